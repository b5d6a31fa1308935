#include "Gauge.h"

#include "Color.h"

#include <QPalette>
#include <algorithm>

namespace classlib {

TGauge::TGauge(QWidget* Parent) : QProgressBar(Parent) {
  setTextVisible(false);
  setMinimum(0);
  Show();
}

void TGauge::SetForeColor(uint32_t Bgr) {
  ForeColor_ = Bgr & 0xFFFFFF;
  QPalette P = palette();
  P.setColor(QPalette::Highlight, ColorFromBgr(ForeColor_));
  setPalette(P);
}

void TGauge::SetProgress(int32_t Position) {
  Progress_ = Position;
  Show();
}

void TGauge::SetMaxValue(int32_t Max) {
  if (Max < 0) return;
  MaxValue_ = Max;
  Show();
}

void TGauge::Show() {
  // A maximum of 0 would make QProgressBar run its busy animation; an empty
  // range shows an empty bar instead.
  setMaximum(std::max(MaxValue_, 1));
  setValue(MaxValue_ == 0 ? 0 : std::clamp(Progress_, 0, MaxValue_));
}

}  // namespace classlib

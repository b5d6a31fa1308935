#include "Gauge.h"

#include "Color.h"

#include <QPainter>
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

// The back colour is the palette's base, which the style's groove uses too.
QColor TGauge::BackColor() const { return palette().color(QPalette::Base); }

void TGauge::SetBackColor(const QColor& Color) {
  QPalette P = palette();
  P.setColor(QPalette::Base, Color);
  setPalette(P);
}

void TGauge::SetBorderStyle(TBorderStyle Style) {
  BorderStyle_ = Style;
  update();
}

void TGauge::paintEvent(QPaintEvent* Event) {
  if (BorderStyle_ == TBorderStyle::bsSingle) {
    QProgressBar::paintEvent(Event);
    return;
  }
  QPainter Painter(this);
  Painter.fillRect(rect(), BackColor());
  const int64_t Span = int64_t(maximum()) - minimum();
  const int64_t Done = std::clamp<int64_t>(int64_t(value()) - minimum(), 0, Span);
  const int Width = Span > 0 ? static_cast<int>(width() * Done / Span) : 0;
  Painter.fillRect(QRect(0, 0, Width, height()), palette().color(QPalette::Highlight));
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

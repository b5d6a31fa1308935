// The gauge: a progress bar with a colour, a position that may run past the
// maximum (then the bar is full) and a maximum that refuses values below 0.
// With a border it is drawn by the style; without one it is flat: its back
// colour, and the part done in its fore colour.
#pragma once

#include <QColor>
#include <QProgressBar>
#include <cstdint>

class QPaintEvent;

namespace classlib {

class TGauge : public QProgressBar {
  Q_OBJECT
 public:
  explicit TGauge(QWidget* Parent = nullptr);

  enum class TBorderStyle { bsNone, bsSingle };

  uint32_t ForeColor() const { return ForeColor_; }
  void SetForeColor(uint32_t Bgr);

  QColor BackColor() const;
  void SetBackColor(const QColor& Color);

  TBorderStyle BorderStyle() const { return BorderStyle_; }
  void SetBorderStyle(TBorderStyle Style);

  int32_t Progress() const { return Progress_; }
  void SetProgress(int32_t Position);  // shown clamped to 0..MaxValue

  int32_t MaxValue() const { return MaxValue_; }
  void SetMaxValue(int32_t Max);  // a value below 0 is refused and changes nothing

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  void Show();

  uint32_t ForeColor_ = 0x000000;
  int32_t Progress_ = 0;
  int32_t MaxValue_ = 100;
  TBorderStyle BorderStyle_ = TBorderStyle::bsSingle;
};

}  // namespace classlib

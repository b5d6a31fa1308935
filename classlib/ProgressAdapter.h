// The progress display a window lends to a device routine: its gauge, its time
// label and one turn of the message loop per step.
#pragma once

#include "ProgRequest.h"

class QLabel;

namespace classlib {

class TGauge;

class TGaugeProgress : public devices::TProgressDisplay {
 public:
  TGaugeProgress(TGauge& Gauge, QLabel& Label) : Gauge_(Gauge), Label_(Label) {}

  void SetForeColor(uint32_t Color) override;
  void SetProgress(int32_t Position) override;
  void SetMaxValue(int32_t MaxValue) override;
  void SetCaption(const std::string& Text) override;
  void ProcessMessages() override;

 private:
  TGauge& Gauge_;
  QLabel& Label_;
};

}  // namespace classlib

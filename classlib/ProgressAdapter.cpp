/*
 * Forwards each progress call to the window's gauge and label. ProcessMessages runs one pass of
 * the Qt event loop so both repaint during a long routine.
 */
#include "ProgressAdapter.h"

#include "Gauge.h"

#include <QCoreApplication>
#include <QLabel>

namespace classlib {

void TGaugeProgress::SetForeColor(uint32_t Color) { Gauge_.SetForeColor(Color); }

void TGaugeProgress::SetProgress(int32_t Position) { Gauge_.SetProgress(Position); }

void TGaugeProgress::SetMaxValue(int32_t MaxValue) { Gauge_.SetMaxValue(MaxValue); }

void TGaugeProgress::SetCaption(const std::string& Text) {
  // The caption bytes are taken as UTF-8.
  Label_.setText(QString::fromStdString(Text));
}

void TGaugeProgress::ProcessMessages() { QCoreApplication::processEvents(); }

}  // namespace classlib

// A box test window on a freshly configured simulated box, and the trace
// helpers its tests share.
#pragma once

#include "SPI.h"
#include "TestSupport.h"
#include "UnitMain.h"

#include <QStringList>
#include <QTest>
#include <fstream>
#include <memory>

namespace boxtest::testing {

// The trace lines with the given names, as written, from line From on.
inline QStringList Lines(const testsupport::TTrace& Trace, std::initializer_list<std::string_view> Names,
                         size_t From = 0) {
  QStringList Result;
  for (size_t I = From; I < Trace.size(); ++I)
    for (std::string_view Name : Names)
      if (Trace[I].Name == Name) Result << QString::fromStdString(Trace[I].Raw);
  return Result;
}

// Every line from From on, as written.
inline QStringList LinesFrom(const testsupport::TTrace& Trace, size_t From) {
  QStringList Result;
  for (size_t I = From; I < Trace.size(); ++I) Result << QString::fromStdString(Trace[I].Raw);
  return Result;
}

struct TBench {
  explicit TBench(std::initializer_list<testsupport::TSimVariable> Variables = {})
      : Sim(Variables) {
    SPI::Initialize();
    Form = std::make_unique<TForm1>();
    Form->show();
  }

  // The box's stored defaults, as if an earlier session had set them. The box
  // saves its own state when it restarts, so they go into a folder of their own.
  void StoreDefaults(const std::string& Body) {
    std::ofstream(StoredState / "box.ini") << "[Defaults]\n" << Body;
    Sim.Reconfigure({{"QUORVEL_SIM_STATE", StoredState.Path().string()}});
  }

  testsupport::TTrace Trace() const { return Sim.Trace(); }
  size_t Mark() const { return Sim.Trace().size(); }

  // A check box takes a click on its indicator or text only, so aim at the left end.
  void Click(QAbstractButton* Button) {
    if (qobject_cast<QCheckBox*>(Button))
      QTest::mouseClick(Button, Qt::LeftButton, {}, QPoint(6, Button->height() / 2));
    else
      QTest::mouseClick(Button, Qt::LeftButton);
  }
  void Connect() {
    Click(Form->ButtonConnect);
    QVERIFY(Form->Connected);
  }
  // Moves the byte count's arrows to Position with the user's clicks.
  void SetSizeExponent(int Position) {
    while (Form->UpDown1->Position() < Position) QTest::mouseClick(Form->UpDown1->UpButton(), Qt::LeftButton);
    while (Form->UpDown1->Position() > Position) QTest::mouseClick(Form->UpDown1->DownButton(), Qt::LeftButton);
  }

  testsupport::TTempFolder StoredState{"boxtest-state"};  // outlives Sim, which saves into it
  testsupport::TSimSetup Sim;
  std::unique_ptr<TForm1> Form;
};

}  // namespace boxtest::testing

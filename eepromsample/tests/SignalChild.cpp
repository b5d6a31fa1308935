// Linked into Feldrin's own main as feldrin_signal_child (test_signals.cpp):
// connects, loads QUORVEL_TEST_FILE through the open dialog and writes it,
// then plays the rest of the scenario in QUORVEL_TEST_SCENARIO and sends the
// program QUORVEL_TEST_SIGNAL from inside the window it opens.
#include "CloseSignalTests.h"
#include "Gauge.h"
#include "UnitAgree.h"
#include "UnitEEPROM.h"
#include "UnitMain.h"

#include <QAction>
#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>

using namespace feldrin;
namespace cs = closesignaltests;
using cs::Expect;
using cs::ExpectModal;
using cs::SendIn;

namespace {

using TSteps = std::vector<std::function<void()>>;

// In an open file dialog: the file named by Variable, then Open or Save.
std::function<void()> Pick(const char* Variable) {
  return [Variable] {
    ExpectModal("QFileDialog");
    auto* Dialog = static_cast<QFileDialog*>(QApplication::activeModalWidget());
    Dialog->selectFile(qEnvironmentVariable(Variable));
    const auto* Buttons = Dialog->findChild<QDialogButtonBox*>();
    Expect(Buttons != nullptr, "the file dialog has no buttons");
    for (QAbstractButton* Button : Buttons->buttons())
      if (Buttons->buttonRole(Button) == QDialogButtonBox::AcceptRole) return Button->click();
    cs::Fail(QStringLiteral("the file dialog has no Open or Save button"));
  };
}

// Connected, the file loaded; then Then.
TSteps Loaded(TSteps Then) {
  TSteps Steps{[] {
                 Form1->PortItems.at(0)->trigger();
                 Expect(ConnectedPort == 0, "not connected");
                 Form1->Load1->trigger();
               },
               Pick("QUORVEL_TEST_FILE")};
  Steps.insert(Steps.end(), Then.begin(), Then.end());
  return Steps;
}

// Written to the chip, then Open opens what the signal comes in.
TSteps Written(std::function<void()> Open, TSteps Then) {
  Then.insert(Then.begin(), [Open] {
    Expect(Form1->DataSize > 0, "nothing loaded");
    Form1->Write1->trigger();
    Open();
  });
  return Loaded(Then);
}

// Run calls At at the write's first page.
void AtTheFirstPage(std::function<void()> At) {
  auto Once = std::make_shared<QMetaObject::Connection>();
  *Once = QObject::connect(FormProg->Gauge1, &QProgressBar::valueChanged, [Once, At = std::move(At)] {
    QObject::disconnect(*Once);
    Expect(Form1->Busy(), "the write is not running");
    At();
  });
}

TSteps StepsFor(const QString& Scenario) {
  if (Scenario == "about") return Written([] { Form1->Options1->trigger(); }, {SendIn("feldrin::TFormAbout")});
  if (Scenario == "save dialog") return Written([] { Form1->Saveas1->trigger(); }, {SendIn("QFileDialog")});
  if (Scenario == "overwrite prompt")
    return Written([] { Form1->Saveas1->trigger(); }, {Pick("QUORVEL_TEST_OTHER_FILE"), SendIn("QMessageBox")});
  if (Scenario == "during a write")
    return Loaded({[] {
      const auto CloseBox = [] { Form1->close(); };
      AtTheFirstPage([CloseBox] { cs::CloseAsTheRowSays(CloseBox); });
      cs::HoldAtTheLastStep(*FormProg->Gauge1, CloseBox);
      Form1->Write1->trigger();
    }});
  if (Scenario == "second signal")
    return Loaded({[] {
      // The first asks the window to close, which waits for the write.
      cs::SendSecondAtClose(*Form1);
      AtTheFirstPage([] { cs::Send(cs::Signal()); });
      Form1->Write1->trigger();
    }});
  if (Scenario == "terminal")
    return {[] {
              Form1->PortItems.at(0)->trigger();
              Expect(ConnectedPort == 0, "not connected");
            },
            cs::ReadyForTheTerminal};
  cs::Fail(QStringLiteral("no scenario ") + Scenario);
}

void Start() {
  cs::LogModalEnds();
  cs::RunSteps(StepsFor(cs::Scenario()));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Start)

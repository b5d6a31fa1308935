// Linked into Quorvel_Test's own main as boxtest_signal_child
// (test_signals.cpp): plays the user of the scenario in QUORVEL_TEST_SCENARIO
// and sends the program QUORVEL_TEST_SIGNAL.
#include "CloseSignalTests.h"
#include "UnitMain.h"

#include <QApplication>
#include <QTimer>

namespace cs = closesignaltests;
using cs::Expect;
using boxtest::TForm1;

namespace {

TForm1& Window() {
  for (QWidget* W : QApplication::topLevelWidgets())
    if (auto* Form = qobject_cast<TForm1*>(W)) return *Form;
  cs::Fail(QStringLiteral("no box test window"));
}

void Connect() {
  Window().ButtonConnect->click();
  Expect(Window().Connected, "not connected");
}

// The write test of 65,536 bytes in 4,096 transfers, with First called at the
// first turn of the loop that the transfer lets run.
void LongTransfer(std::function<void()> First) {
  Window().UpDown1->SetPosition(16);
  QTimer::singleShot(0, std::move(First));
  Window().ButtonWrite->click();
}

std::vector<std::function<void()>> StepsFor(const QString& Scenario) {
  if (Scenario == "window")
    return {[] {
      Connect();
      cs::Send(cs::Signal());
    }};
  if (Scenario == "during a transfer")
    return {[] {
      Connect();
      // Once closed, the window has gone: a close after the line can only be
      // its close box's, which reaches nothing.
      cs::HoldAtTheLastStep(*Window().Gauge1, [] { Window().close(); });
      LongTransfer([] { cs::CloseAsTheRowSays([] { Window().ButtonClose->click(); }); });
    }};
  if (Scenario == "signal after the close button")
    return {[] {
      Connect();
      cs::HoldAtTheLastStep(*Window().Gauge1, [] {});
      LongTransfer([] {
        Window().ButtonClose->click();
        QTimer::singleShot(0, [] { cs::Send(cs::Signal()); });
      });
    }};
  if (Scenario == "second signal")
    return {[] {
      Connect();
      // The first closes the window while the transfer still runs.
      cs::SendSecondAtClose(Window());
      LongTransfer([] { cs::Send(cs::Signal()); });
    }};
  if (Scenario == "terminal") return {Connect, cs::ReadyForTheTerminal};
  if (Scenario == "ignored interrupt")
    return {[] {
              Connect();
              cs::Send(SIGINT);
            },
            [] {
              Expect(Window().isVisible(), "SIGINT closed the window");
              cs::Send(SIGTERM);
            }};
  cs::Fail(QStringLiteral("no scenario ") + Scenario);
}

void Start() {
  cs::LogModalEnds();
  cs::RunSteps(StepsFor(cs::Scenario()));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Start)

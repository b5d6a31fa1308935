// Linked into Corvane's own main as corvane_signal_child (test_signals.cpp):
// once the start-up advertisement is up, plays the user of the scenario in
// QUORVEL_TEST_SCENARIO and sends the program QUORVEL_TEST_SIGNAL from
// inside the window that the scenario opens.
#include "CloseSignalTests.h"
#include "Gauge.h"
#include "UnitAdvertise.h"
#include "UnitAgree.h"
#include "UnitConfig.h"
#include "UnitFeatures.h"
#include "UnitHelp.h"
#include "UnitMain.h"
#include "UnitNewProfile.h"
#include "UnitOptions.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>

using namespace corvane;
namespace cs = closesignaltests;
using cs::Expect;
using cs::ExpectModal;
using cs::SendIn;

namespace {

using TSteps = std::vector<std::function<void()>>;

void CloseAdvertisement() {
  ExpectModal("corvane::TFormAdvertise");
  FormAdvertise->BitBtnOk->click();
}

// Connect, Reload & Write of the remembered file, then what the settings
// keep: a new place, data memory, Verify.
void ConnectAndWrite() {
  FormMain->SpeedButtonConnect->click();
  Expect(Connected, "not connected");
  FormMain->SpeedButtonWrite->click();
  Expect(FormMain->WriteOk, "the write failed");
  FormMain->move(150, 90);
  FormMain->RadioButtonEEPROM->click();
  FormMain->CheckBoxVerify->click();
}

// Connects, writes and opens what Open opens; the signal comes in Class.
TSteps AfterAWrite(std::function<void()> Open, const char* Class) {
  return {CloseAdvertisement, [Open] {
            ConnectAndWrite();
            Open();
          },
          SendIn(Class)};
}

TSteps StepsFor(const QString& Scenario) {
  if (Scenario == "advertisement") return {SendIn("corvane::TFormAdvertise")};
  if (Scenario == "options") return AfterAWrite([] { FormMain->SpeedButtonOptions->click(); }, "corvane::TFormOptions");
  if (Scenario == "profile prompt")
    return {CloseAdvertisement, [] {
              ConnectAndWrite();
              FormMain->SpeedButtonOptions->click();
            },
            [] {
              ExpectModal("corvane::TFormOptions");
              FormOptions->CheckBoxSCK->click();  // a change to save as a new profile
              FormOptions->ButtonSave->click();
            },
            [] {
              ExpectModal("corvane::TFormNewProfile");
              FormNewProfile->EditName->setText(QStringLiteral("Typed"));  // an OK would keep it
              cs::Send(cs::Signal());
            }};
  if (Scenario == "confirmation")
    return {CloseAdvertisement, [] {
              ConnectAndWrite();
              FormMain->SpeedButtonOptions->click();
            },
            [] {
              ExpectModal("corvane::TFormOptions");
              FormOptions->ButtonDelete->click();  // the user profile is selected
            },
            SendIn("QMessageBox")};
  if (Scenario == "about") return AfterAWrite([] { FormMain->SpeedButtonInfo->click(); }, "corvane::TFormAbout");
  // Nothing in the program opens these two after the start; as any opener would.
  if (Scenario == "help") return AfterAWrite([] { FormHelp->ShowHelp(); }, "corvane::TFormHelp");
  if (Scenario == "fuse-bit dialog") return AfterAWrite([] { FormFeatures->exec(); }, "corvane::TFormFeatures");
  if (Scenario == "file dialog") return AfterAWrite([] { FormMain->SpeedButtonFile->click(); }, "QFileDialog");
  if (Scenario == "pop-up menu")
    return {CloseAdvertisement, [] {
              ConnectAndWrite();
              FormMain->PopupMenu1->popup(FormMain->mapToGlobal(QPoint(20, 20)));
            },
            [] {
              Expect(QApplication::activePopupWidget() == FormMain->PopupMenu1, "the pop-up menu is not open");
              cs::Send(cs::Signal());
            }};
  if (Scenario == "refusal box")
    // The box that refuses a write comes while the write road holds the box.
    return {CloseAdvertisement, [] {
              ConnectAndWrite();
              QFile(Config.LastFile).resize(0);
              FormMain->SpeedButtonWrite->click();
            },
            [] {
              Expect(Busy, "the write road is not running");
              ExpectModal("QMessageBox");
              cs::Send(cs::Signal());
            }};
  if (Scenario == "during a write")
    return {CloseAdvertisement, [] {
              FormMain->SpeedButtonConnect->click();
              const auto CloseBox = [] { FormMain->close(); };
              QTimer::singleShot(0, [CloseBox] {
                Expect(Busy, "the write is not running");
                cs::CloseAsTheRowSays(CloseBox);
              });
              cs::HoldAtTheLastStep(*FormMain->Gauge1, CloseBox);
              FormMain->SpeedButtonWrite->click();
              Expect(FormMain->WriteOk, "the write failed");
            }};
  if (Scenario == "write")
    // By hand: a write of the remembered file, the signals from outside.
    return {CloseAdvertisement, [] {
              FormMain->SpeedButtonConnect->click();
              FormMain->SpeedButtonWrite->click();
            }};
  if (Scenario == "second signal")
    return {CloseAdvertisement, [] {
              FormMain->SpeedButtonConnect->click();
              // The first asks the window to close, which waits for the write.
              cs::SendSecondAtClose(*FormMain);
              QTimer::singleShot(0, [] { cs::Send(cs::Signal()); });
              FormMain->SpeedButtonWrite->click();
            }};
  if (Scenario == "parent passes it on")
    // The parent sends the first signal; at the close that it starts, it
    // passes one on, which the close waits to have taken.
    return {CloseAdvertisement, [] {
              ConnectAndWrite();
              cs::CountDeliveries(cs::Signal());
              class TAtClose : public QObject {
               public:
                using QObject::QObject;
                bool eventFilter(QObject*, QEvent* Event) override {
                  if (Event->type() == QEvent::Close && cs::Delivered == 1) {
                    cs::TellParent("closing");
                    cs::WaitForDeliveries(cs::Signal(), 2);
                  }
                  return false;
                }
              };
              FormMain->installEventFilter(new TAtClose(FormMain));
              cs::TellParent("ready");
            }};
  if (Scenario == "terminal") return {CloseAdvertisement, cs::ReadyForTheTerminal};  // connected at the start
  if (Scenario == "ignored interrupt")
    return {CloseAdvertisement, [] {
              ConnectAndWrite();
              FormMain->SpeedButtonOptions->click();
            },
            [] {
              ExpectModal("corvane::TFormOptions");
              struct sigaction Now;
              sigaction(SIGINT, nullptr, &Now);
              Expect(Now.sa_handler == SIG_IGN, "SIGINT is no longer ignored");
              cs::Send(SIGINT);
            },
            [] {
              ExpectModal("corvane::TFormOptions");  // nothing closed it
              cs::Send(SIGTERM);
            }};
  cs::Fail(QStringLiteral("no scenario ") + Scenario);
}

void Start() {
  cs::LogModalEnds();
  const QString Scenario = cs::Scenario();
  if (Scenario == "before the windows") {
    cs::Send(cs::Signal());
    return;
  }
  // The settings' message box, shown before the windows are made; every
  // other scenario starts in the start-up advertisement.
  class TOnShow : public QObject {
   public:
    TOnShow(const char* Class, TSteps Steps, QObject* Parent)
        : QObject(Parent), Class_(Class), Steps_(std::move(Steps)) {}
    bool eventFilter(QObject* Watched, QEvent* Event) override {
      if (Event->type() == QEvent::Show && Watched->inherits(Class_) && !Steps_.empty())
        cs::RunSteps(std::exchange(Steps_, {}));
      return false;
    }

   private:
    const char* Class_;
    TSteps Steps_;
  };
  if (Scenario == "settings box")
    qApp->installEventFilter(new TOnShow("QMessageBox", {SendIn("QMessageBox")}, qApp));
  else
    qApp->installEventFilter(new TOnShow("corvane::TFormAdvertise", StepsFor(Scenario), qApp));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Start)

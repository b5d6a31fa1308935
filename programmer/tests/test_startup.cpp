// Corvane's start-up actions, the two system-menu commands and the handlers
// that open the other windows, against the simulated box.
#include "MessageBox.h"
#include "SPI.h"
#include "StatusBar.h"
#include "SystemMenu.h"
#include "TestSupport.h"
#include "UnitAbout.h"
#include "UnitAdvertise.h"
#include "UnitAgree.h"
#include "UnitConfig.h"
#include "UnitHelp.h"
#include "UnitFeatures.h"
#include "UnitMain.h"
#include "UnitNewProfile.h"
#include "UnitOptions.h"
#include "UnitRead.h"
#include "WindowChecks.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <memory>

using namespace corvane;
namespace ts = testsupport;

namespace {

int Count(const ts::TTrace& T, const char* Name) { return static_cast<int>(ts::Filter(T, Name).size()); }

// Counts how often a widget was shown.
class TShowCounter : public QObject {
 public:
  int Shows = 0;
  bool eventFilter(QObject*, QEvent* E) override {
    if (E->type() == QEvent::Show) ++Shows;
    return false;
  }
};

}  // namespace

class TestStartup : public QObject {
  Q_OBJECT

  QTemporaryDir Home_;
  QString File_;
  QStringList Modals_;  // class names of the modal windows that opened
  std::function<void(QWidget*)> Answer_;

  // Answers the next modal window that opens: records it, then Answer_ or a close.
  void AnswerModals() {
    QTimer::singleShot(0, this, [this] {
      QWidget* Modal = QApplication::activeModalWidget();
      if (!Modal) return;
      Modals_ << QString::fromLatin1(Modal->metaObject()->className());
      if (Answer_) Answer_(Modal); else Modal->close();
    });
  }

  struct TWindows {
    std::unique_ptr<TFormMain> Main;
    std::unique_ptr<TFormOptions> Options;
    std::unique_ptr<TFormAbout> About;
    std::unique_ptr<TFormHelp> Help;
    std::unique_ptr<TFormAdvertise> Advertise;
  };

  TWindows Open() {
    TWindows W;
    W.Main = std::make_unique<TFormMain>();
    FormMain = W.Main.get();
    W.Options = std::make_unique<TFormOptions>(W.Main.get());
    FormOptions = W.Options.get();
    W.About = std::make_unique<TFormAbout>(W.Main.get());
    FormAbout = W.About.get();
    W.Help = std::make_unique<TFormHelp>(W.Main.get());
    FormHelp = W.Help.get();
    W.Advertise = std::make_unique<TFormAdvertise>(W.Main.get());
    FormAdvertise = W.Advertise.get();
    return W;
  }

 private slots:
  void initTestCase() {
    QVERIFY(Home_.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Home_.path()));
    SPI::Initialize();
    classlib::SetMessageHook([](const classlib::TMessageRecord&) { return classlib::mrCancel; });
    File_ = Home_.filePath("a.bin");
    QFile F(File_);
    QVERIFY(F.open(QIODevice::WriteOnly));
    F.write(QByteArray(100, '\x21'));
  }

  void init() {
    Config = TConfig{};
    ProfileList = TProfileList{};
    Connected = false;
    LoadConfig();
    Modals_.clear();
    Answer_ = nullptr;
  }

  void cleanup() {
    FormMain = nullptr;
    FormOptions = nullptr;
    FormAbout = nullptr;
    FormHelp = nullptr;
    FormAdvertise = nullptr;
  }

  void ExecModeChoice_data() {
    QTest::addColumn<bool>("CmdHelp");
    QTest::addColumn<int>("CmdMode");
    QTest::addColumn<int>("Expected");
    QTest::newRow("nothing requested: advertisement") << false << -1 << 3;
    QTest::newRow("help") << true << -1 << 1;
    QTest::newRow("help whatever the mode") << true << 2 << 1;
    QTest::newRow("mode 0") << false << 0 << 2;
    QTest::newRow("mode 3") << false << 3 << 2;
  }
  void ExecModeChoice() {
    QFETCH(bool, CmdHelp);
    QFETCH(int, CmdMode);
    QFETCH(int, Expected);
    ts::TSimSetup Sim;
    Config.CmdHelp = CmdHelp;
    Config.CmdMode = CmdMode;
    TFormMain F;
    QCOMPARE(int(F.ExecMode), Expected);
    QVERIFY(F.TimerExec->isActive());
    QCOMPARE(F.TimerExec->interval(), 500);
    QVERIFY(!F.SpeedButtonHex->isEnabled());
    QVERIFY(!F.copysettingsascommandlineparametersintoclipboard1->isEnabled());
    QVERIFY(!F.viewcommandlineparameters1->isEnabled());
    F.TimerExec->stop();
    // Shown when the message loop starts, not in the turns that the set-up
    // lets through; mode 0 stays hidden until the action.
    QCoreApplication::processEvents();
    QVERIFY(!F.isVisible());
    QEventLoop Loop;
    QTimer::singleShot(0, &Loop, &QEventLoop::quit);
    Loop.exec();
    QCoreApplication::processEvents();
    QCOMPARE(F.isVisible(), CmdMode != 0);
  }

  // What the start-up action does, and whether the program closes or shows.
  void StartAction_data() {
    QTest::addColumn<bool>("CmdHelp");
    QTest::addColumn<int>("CmdMode");
    QTest::addColumn<bool>("GoodWrite");
    QTest::addColumn<QString>("Modal");
    QTest::addColumn<bool>("Closes");
    QTest::newRow("advertisement") << false << -1 << false << "corvane::TFormAdvertise" << false;
    QTest::newRow("help, then close") << true << -1 << false << "corvane::TFormHelp" << true;
    QTest::newRow("mode 0, good write") << false << 0 << true << "" << true;
    QTest::newRow("mode 0, failed write") << false << 0 << false << "" << false;
    QTest::newRow("mode 1, good write") << false << 1 << true << "" << true;
    QTest::newRow("mode 1, failed write") << false << 1 << false << "" << true;
    QTest::newRow("mode 2, good write") << false << 2 << true << "" << true;
    QTest::newRow("mode 2, failed write") << false << 2 << false << "" << false;
    QTest::newRow("mode 3, good write") << false << 3 << true << "" << false;
  }
  void StartAction() {
    QFETCH(bool, CmdHelp);
    QFETCH(int, CmdMode);
    QFETCH(bool, GoodWrite);
    QFETCH(QString, Modal);
    QFETCH(bool, Closes);
    ts::TSimSetup Sim;
    Config.CmdHelp = CmdHelp;
    Config.CmdMode = CmdMode;
    Config.CmdFile = File_;
    Config.Autoconnect = GoodWrite;
    TShowCounter Shows;
    auto W = Open();
    W.Main->installEventFilter(&Shows);
    W.Main->TimerExec->stop();
    AnswerModals();
    W.Main->TimerExecTimer();
    QVERIFY(!W.Main->TimerExec->isActive());
    QCoreApplication::processEvents();
    QCOMPARE(Modals_, Modal.isEmpty() ? QStringList() : QStringList{Modal});
    if (CmdMode >= 0 && !CmdHelp) QCOMPARE(W.Main->WriteOk, GoodWrite);
    QCOMPARE(W.Main->isVisible(), !Closes);
    // Closing runs the ordinary close path: the box is let go.
    if (Closes) QCOMPARE(Count(Sim.Trace(), "Disconnect"), 1);
    // Mode 0 with a good write never shows the window.
    if (CmdMode == 0 && GoodWrite) QCOMPARE(Shows.Shows, 0);
  }

  void SystemMenuCommands() {
    ts::TSimSetup Sim;
    Config.LastFile = File_;
    auto W = Open();
    W.Main->TimerExec->stop();
    // The window's system menu carries the two commands after a separator.
    classlib::TSystemMenu* Menu = classlib::GetSystemMenu(W.Main.get());
    QVERIFY(Menu->Item(TFormMain::CommandWrite));
    QCOMPARE(Menu->Item(TFormMain::CommandWrite)->text(), QString("Reload && Write"));
    QCOMPARE(Menu->Item(TFormMain::CommandReset)->text(), QString("Reset"));

    // Disabled button: nothing happens.
    classlib::PostSysCommand(W.Main.get(), TFormMain::CommandWrite);
    QCoreApplication::processEvents();
    QCOMPARE(Count(Sim.Trace(), "SPIW"), 0);
    W.Main->SpeedButtonConnectClick();
    classlib::PostSysCommand(W.Main.get(), TFormMain::CommandWrite);
    QCoreApplication::processEvents();
    QVERIFY(W.Main->WriteOk);
    QCOMPARE(W.Main->StatusBar1->PanelText(2), QString("Ok"));
    QCOMPARE(Count(Sim.Trace(), "SetReadMode"), 1);
    // Reset: the button is never enabled, so no line moves.
    const size_t Before = Sim.Trace().size();
    classlib::PostSysCommand(W.Main.get(), TFormMain::CommandReset);
    QCoreApplication::processEvents();
    QCOMPARE(Sim.Trace().size(), Before);
    QVERIFY(!W.Main->TimerReset->isActive());

    // Only the two commands are taken; the others keep their course.
    for (int Command : {TFormMain::CommandWrite, TFormMain::CommandReset, int(classlib::SC_MINIMIZE),
                        int(classlib::SC_CLOSE), 0xF202}) {
      classlib::TSysCommandEvent E(Command);
      bool Handled = false;
      W.Main->AppMessage(W.Main.get(), &E, Handled);
      QCOMPARE(Handled, Command == TFormMain::CommandWrite || Command == TFormMain::CommandReset);
    }
    QEvent Other(QEvent::MouseMove);
    bool Handled = true;
    W.Main->AppMessage(W.Main.get(), &Other, Handled);
    QVERIFY(!Handled);
    // Close from the system menu closes as usual.
    W.Main->show();
    classlib::PostSysCommand(W.Main.get(), classlib::SC_CLOSE);
    QCoreApplication::processEvents();
    QVERIFY(!W.Main->isVisible());
  }

  // Reload & Write from the system menu, Options... and Info while a write
  // runs are refused: no second run, no window over the running write.
  void RefusedDuringWrite() {
    ts::TSimSetup Sim;
    Config.LastFile = File_;
    auto W = Open();
    W.Main->TimerExec->stop();
    W.Main->show();
    W.Main->SpeedButtonConnectClick();
    bool Ran = false;
    QMetaObject::invokeMethod(W.Main.get(), [&] {
      Ran = true;
      AnswerModals();  // would close a window that must not open
      classlib::PostSysCommand(W.Main.get(), TFormMain::CommandWrite);
      QTest::mouseClick(W.Main->SpeedButtonOptions, Qt::LeftButton);
      QTest::mouseClick(W.Main->SpeedButtonInfo, Qt::LeftButton);
      W.Main->viewcommandlineparameters1Click();
      W.Main->TimerExecTimer();
    }, Qt::QueuedConnection);
    W.Main->SpeedButtonWriteClick();
    QVERIFY(Ran);
    QCoreApplication::processEvents();
    QCOMPARE(Modals_, QStringList());
    QVERIFY(W.Main->WriteOk);
    QCOMPARE(Count(Sim.Trace(), "SetReadMode"), 1);
    QVERIFY(W.Main->isVisible());
  }

  void OptionsConfirmed_data() {
    QTest::addColumn<int>("Profile");
    QTest::addColumn<bool>("Backup");
    QTest::newRow("AT89S8253 shows Backup") << 1 << true;
    QTest::newRow("AT89S8252 hides it") << 0 << false;
  }
  void OptionsConfirmed() {
    QFETCH(int, Profile);
    QFETCH(bool, Backup);
    ts::TSimSetup Sim;
    Config.ProfileIndex = 1 - Profile;
    auto W = Open();
    W.Main->TimerExec->stop();
    QCOMPARE(W.Main->CheckBoxBackup->isHidden(), Backup);
    Answer_ = [Profile](QWidget*) {
      FormOptions->ComboBox2->setCurrentIndex(Profile);
      FormOptions->accept();
    };
    AnswerModals();
    W.Main->SpeedButtonOptionsClick();
    QCOMPARE(Modals_, QStringList{"corvane::TFormOptions"});
    QCOMPARE(Config.ProfileIndex, Profile);
    QCOMPARE(W.Main->CheckBoxBackup->isHidden(), !Backup);
    QCOMPARE(W.Main->LabelProfile->text(), ProfileList[size_t(Profile)].Name);
    QCOMPARE(W.Main->ExecMode, uint8_t(3));  // later setups choose no action
  }

  void OptionsCancelled() {
    ts::TSimSetup Sim;
    auto W = Open();
    W.Main->TimerExec->stop();
    W.Main->StatusBar1->SetPanelText(0, "mark");
    AnswerModals();
    W.Main->SpeedButtonOptionsClick();
    QCOMPARE(Modals_, QStringList{"corvane::TFormOptions"});
    QCOMPARE(W.Main->StatusBar1->PanelText(0), QString("mark"));
    QCOMPARE(W.Main->LabelProfile->text(), QString("89S8252 (default)"));
  }

  void OptionsWithoutPort() {
    ts::TSimSetup Sim;
    auto W = Open();
    W.Main->TimerExec->stop();
    Answer_ = [](QWidget*) {
      FormOptions->ComboBox1->setCurrentIndex(-1);
      FormOptions->accept();
    };
    AnswerModals();
    W.Main->SpeedButtonOptionsClick();
    QCOMPARE(Config.COMIndex, -1);
    QCOMPARE(W.Main->StatusBar1->PanelText(0), QString());
  }

  void InfoShowsAbout() {
    ts::TSimSetup Sim;
    auto W = Open();
    W.Main->TimerExec->stop();
    AnswerModals();
    W.Main->SpeedButtonInfoClick();
    QCOMPARE(Modals_, QStringList{"corvane::TFormAbout"});
    QCOMPARE(Count(Sim.Trace(), "GetFirmware"), 1);
  }
  // The reset pulse, started from its handler since no control enables the
  // button: reset and CS high with the Write LED, then 100 ms later reset
  // low with the Ready LED.
  void ResetPulse() {
    ts::TSimSetup Sim;
    auto W = Open();
    W.Main->TimerExec->stop();
    W.Main->SpeedButtonConnectClick();
    QVERIFY(Connected);
    W.Main->SpeedButtonReset->setEnabled(true);
    const size_t Before = Sim.Trace().size();
    const auto CallsSince = [&] {
      const ts::TTrace Trace = Sim.Trace();
      QStringList Calls;
      for (size_t I = Before; I < Trace.size(); ++I) Calls << QString::fromStdString(Trace[I].Raw);
      return Calls;
    };
    W.Main->SpeedButtonResetClick();
    QVERIFY(W.Main->TimerReset->isActive());
    QCOMPARE(W.Main->TimerReset->interval(), 100);
    QCOMPARE(CallsSince(), (QStringList{"SetEnables 1 1", "SetLEDs 1 0"}));
    // The timer's expiry, raised here rather than waited for.
    QVERIFY(QMetaObject::invokeMethod(W.Main->TimerReset, "timeout"));
    QVERIFY(!W.Main->TimerReset->isActive());
    QCOMPARE(CallsSince(), (QStringList{"SetEnables 1 1", "SetLEDs 1 0", "SetEnables 0 1", "SetLEDs 0 1"}));
  }

  // Each of these windows opens centred on the screen that shows the main
  // window; CentredWithTwoScreens runs this again with the main window on
  // the second of two screens.
  void Centred_data() {
    QTest::addColumn<QString>("Window");
    for (const char* Name : {"about", "help", "advertisement", "options", "save-profile prompt", "fuse bits"})
      QTest::newRow(Name) << Name;
  }
  void Centred() {
    QFETCH(QString, Window);
    ts::TSimSetup Sim;
    auto W = Open();
    TFormNewProfile NewProfile(W.Main.get());
    FormNewProfile = &NewProfile;
    TFormFeatures Features(W.Main.get());
    W.Main->TimerExec->stop();
    QScreen* Shows = QGuiApplication::screens().back();
    W.Main->move(Shows->availableGeometry().topLeft() + QPoint(30, 20));
    W.Main->show();
    QVERIFY(QTest::qWaitForWindowExposed(W.Main.get()));
    QCOMPARE(QGuiApplication::screenAt(W.Main->geometry().center()), Shows);

    QRect Seen;
    Answer_ = [&](QWidget* Modal) {
      Seen = Modal->frameGeometry();
      windowchecks::CheckCentred(*Modal, Shows->availableGeometry());
      Modal->move(Shows->availableGeometry().topLeft());  // the next opening centres it again
      Modal->close();
    };
    for (int Opening = 0; Opening < 2; ++Opening) {
      AnswerModals();
      QString Name, Info;
      if (Window == "about") W.About->ShowAbout(0);
      else if (Window == "help") W.Help->ShowHelp();
      else if (Window == "advertisement") W.Advertise->ShowAdvertisement();
      else if (Window == "options") W.Options->Execute();
      else if (Window == "save-profile prompt") NewProfile.Execute(Name, Info);
      else Features.exec();  // nothing in the program opens it: as any opener would
      QCOMPARE(Modals_.size(), Opening + 1);
      QVERIFY(!Seen.isEmpty());
      if (QTest::currentTestFailed()) return;
    }
    FormNewProfile = nullptr;
  }
  void CentredWithTwoScreens() {
    if (QGuiApplication::screens().size() > 1) QSKIP("this is the child");
    windowchecks::RunWithTwoScreens(QStringLiteral("Centred"));
  }

  // The program's whole road as its main block runs it: settings read, the
  // eight windows, the message loop with the start-up write, the close that
  // it posts ending the loop, the settings saved.
  void WholeProgram_data() {
    QTest::addColumn<int>("CmdMode");
    QTest::newRow("mode 0: hidden, closes after the good write") << 0;
    QTest::newRow("mode 1: closes after the write") << 1;
  }
  void WholeProgram() {
    QFETCH(int, CmdMode);
    ts::TSimSetup Sim;
    const QString Ini = Home_.filePath("Corvane.ini");
    QFile::remove(Ini);
    {
      QFile F(Ini);
      QVERIFY(F.open(QIODevice::WriteOnly));
      F.write(QStringLiteral("; kept\n[Settings]\nAutoconnect=5\nStartaddress=32\nVerify=1\nLast file=%1\n"
                             "Custom=kept too\n").arg(File_).toUtf8());
    }
    LoadConfig();
    Config.CmdMode = CmdMode;  // what a reader of the arguments would have set

    TShowCounter Shows;
    auto Main = std::make_unique<TFormMain>();
    FormMain = Main.get();
    Main->installEventFilter(&Shows);
    auto Options = std::make_unique<TFormOptions>(Main.get());
    FormOptions = Options.get();
    auto About = std::make_unique<TFormAbout>(Main.get());
    FormAbout = About.get();
    auto NewProfile = std::make_unique<TFormNewProfile>(Main.get());
    FormNewProfile = NewProfile.get();
    auto Features = std::make_unique<TFormFeatures>(Main.get());
    FormFeatures = Features.get();
    auto Help = std::make_unique<TFormHelp>(Main.get());
    FormHelp = Help.get();
    auto Read = std::make_unique<TFormRead>();
    FormRead = Read.get();
    auto Advertise = std::make_unique<TFormAdvertise>(Main.get());
    FormAdvertise = Advertise.get();

    // Only a guard against a loop that never ends; the test fails then. It
    // counts idle time only: every turn of the loop restarts it, so a loaded
    // machine that runs the road slowly cannot trip it, while a loop left
    // waiting with nothing more to do does.
    bool Stuck = false;
    QTimer Guard;
    Guard.setSingleShot(true);
    Guard.setInterval(20000);
    connect(&Guard, &QTimer::timeout, this, [&Stuck] {
      Stuck = true;
      QCoreApplication::exit(1);
    });
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, &Guard,
            qOverload<>(&QTimer::start));
    Guard.start();
    QCOMPARE(Shows.Shows, 0);  // all eight windows exist, the loop has not started
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!Stuck);
    QVERIFY(SaveConfig());
    FormMain = nullptr;

    QVERIFY(Main->WriteOk);
    QCOMPARE(Shows.Shows, CmdMode == 0 ? 0 : 1);
    const ts::TTrace Trace = Sim.Trace();
    QCOMPARE(Count(Trace, "SetReadMode"), 1);
    QCOMPARE(Trace.back().Name, std::string("Disconnect"));
    QFile Code(QString::fromStdString((Sim.ChipFolder() / "code.bin").string()));
    QVERIFY(Code.open(QIODevice::ReadOnly));
    QCOMPARE(Code.readAll().mid(32, 100), QByteArray(100, '\x21'));
    QFile Saved(Ini);
    QVERIFY(Saved.open(QIODevice::ReadOnly));
    const QByteArray Text = Saved.readAll();
    for (const char* Line : {"; kept\n", "Custom=kept too\n", "Autoconnect=1\n", "Startaddress=32\n", "Verify=1\n",
                             "FileType=1\n", "Version=1.4\n", "x=10\n", "w=800\n"})
      QVERIFY2(Text.contains(Line), Line);
    QVERIFY(Text.contains("Last file=" + File_.toUtf8() + "\n"));
  }
};

QTEST_MAIN(TestStartup)
#include "test_startup.moc"

// The signal tests run each program as a child: its own main, with a script
// linked in that drives its windows as a user would and sends the program a
// signal from inside the window or dialog that is open. The parent reads what
// the child left: its exit status, the box's trace, the chip's files, the
// settings, and a log of how the modal windows ended.
//
// Child, in a Q_COREAPP_STARTUP_FUNCTION:
//   closesignaltests::LogModalEnds();
//   closesignaltests::RunSteps({[] { ...click Connect... }, [] { ...open a dialog... },
//                               [] { closesignaltests::Send(closesignaltests::Signal()); }});
// Parent:
//   closesignaltests::TChildRun Run(QStringLiteral("corvane_signal_child"));
//   Run.Set("QUORVEL_TEST_SCENARIO", "options");
//   closesignaltests::TChildEnd End;
//   Run.Run(End);
#pragma once

#include "Forms.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QMap>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace closesignaltests {

// ---- In the child -----------------------------------------------------------

// The exit status of a child whose script found the program other than it expected.
constexpr int ScriptFailed = 99;

inline QString Scenario() { return qEnvironmentVariable("QUORVEL_TEST_SCENARIO"); }
inline int Signal(const char* Variable = "QUORVEL_TEST_SIGNAL") { return qEnvironmentVariableIntValue(Variable); }

// Sends Signal to this process, as kill from another one does.
inline void Send(int Signal) { ::kill(::getpid(), Signal); }

[[noreturn]] inline void Fail(const QString& Why) {
  std::fprintf(stderr, "signal child: %s\n", qPrintable(Why));
  std::_Exit(ScriptFailed);
}

inline void Expect(bool Condition, const char* What) {
  if (!Condition) Fail(QString::fromLatin1(What));
}

// The active modal window is of class Class (or derives from it).
inline void ExpectModal(const char* Class) {
  const QWidget* Modal = QApplication::activeModalWidget();
  if (!Modal || !Modal->inherits(Class))
    Fail(QStringLiteral("%1 is not open, %2 is")
             .arg(QLatin1String(Class), QLatin1String(Modal ? Modal->metaObject()->className() : "none")));
}

// Tells the parent (TChildRun::WhenTold) that the child is where the test
// wants it, with a line on standard output.
inline void TellParent(const char* Line) {
  std::fprintf(stdout, "%s\n", Line);
  std::fflush(stdout);
}

// Counting the deliveries of a signal, each passed on to the program's own
// handler, so that the child can wait for one that the parent sends and
// the program takes without a trace.
inline volatile sig_atomic_t Delivered = 0;
inline struct sigaction ProgramsHandler;

inline void CountAndPassOn(int Signal, siginfo_t* Info, void* Context) {
  Delivered = Delivered + 1;
  if (ProgramsHandler.sa_flags & SA_SIGINFO)
    ProgramsHandler.sa_sigaction(Signal, Info, Context);
  else if (ProgramsHandler.sa_handler != SIG_DFL && ProgramsHandler.sa_handler != SIG_IGN)
    ProgramsHandler.sa_handler(Signal);
}

inline void CountDeliveries(int Signal) {
  struct sigaction Counting;
  ::sigaction(Signal, nullptr, &ProgramsHandler);
  Counting = ProgramsHandler;
  Counting.sa_sigaction = CountAndPassOn;
  Counting.sa_flags |= SA_SIGINFO;
  ::sigaction(Signal, &Counting, nullptr);
}

// Waits until Count deliveries have come, without missing one that comes
// between the look and the wait.
inline void WaitForDeliveries(int Signal, int Count) {
  sigset_t Block, Before;
  sigemptyset(&Block);
  sigaddset(&Block, Signal);
  ::sigprocmask(SIG_BLOCK, &Block, &Before);
  while (Delivered < Count) ::sigsuspend(&Before);
  ::sigprocmask(SIG_SETMASK, &Before, nullptr);
}

// The terminal tests' last step, once the box is connected and a window is
// up: "ready <process id>" on standard output, the terminal. The first event
// after a SIGHUP (the one that would start the close) then waits for the
// shell to end, which the kernel's SIGHUP to the foreground job precedes:
// both SIGHUPs of the terminal's end reach the program before it has closed,
// however fast it closes (two that come before it runs are one). It also
// waits for its parent (sh, make's sh) to end by the shell's SIGHUP, so that
// the test, a subreaper, learns how the program ended; not for make itself
// (a recipe that execs the program), which waits for the program to end.
inline void ReadyForTheTerminal() {
  class THold : public QObject {
   public:
    THold(QObject* Parent, int Shell, int Opener)
        : QObject(Parent), Ended_{{{Shell, POLLIN, 0}, {Opener, POLLIN, 0}}} {}
    bool eventFilter(QObject*, QEvent*) override {
      if (Delivered == 0 || Held_) return false;
      Held_ = true;
      for (pollfd& Ended : Ended_)
        while (Ended.fd >= 0 && ::poll(&Ended, 1, -1) < 0 && errno == EINTR) {
        }
      return false;
    }

   private:
    std::array<pollfd, 2> Ended_;
    bool Held_ = false;
  };
  const auto Open = [](pid_t Pid) {
    const int Fd = static_cast<int>(::syscall(SYS_pidfd_open, Pid, 0));
    Expect(Fd >= 0, "no pidfd for the shell or the parent");
    return Fd;
  };
  CountDeliveries(SIGHUP);
  QFile Parent(QStringLiteral("/proc/%1/comm").arg(::getppid()));
  const bool ByMake = Parent.open(QIODevice::ReadOnly) && Parent.readAll().trimmed() == "make";
  qApp->installEventFilter(new THold(qApp, Open(::getsid(0)), ByMake ? -1 : Open(::getppid())));
  TellParent(("ready " + std::to_string(::getpid())).c_str());
}

// A step: the signal, from inside the modal window of class Class.
inline std::function<void()> SendIn(const char* Class) {
  return [Class] {
    ExpectModal(Class);
    Send(Signal());
  };
}

// Sends the second signal, QUORVEL_TEST_SECOND_SIGNAL, as soon as Window is
// asked to close: while the program closes.
inline void SendSecondAtClose(QWidget& Window) {
  class TOnClose : public QObject {
   public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* Event) override {
      if (Event->type() == QEvent::Close) Send(Signal("QUORVEL_TEST_SECOND_SIGNAL"));
      return false;
    }
  };
  Window.installEventFilter(new TOnClose(&Window));
}

// The close of a row: QUORVEL_TEST_SIGNAL, or with none the window's own close.
inline void CloseAsTheRowSays(const std::function<void()>& WindowsOwnClose) {
  if (Signal() > 0)
    Send(Signal());
  else
    WindowsOwnClose();
}

// Holds the box operation whose progress Gauge shows at its last step, the
// first time Gauge is full: tells the parent "held" and waits for its
// answer (TChildRun::Answer), then sends QUORVEL_TEST_SECOND_SIGNAL, if any,
// or with QUORVEL_TEST_CLOSE_AGAIN closes the window once more by its own
// close. What the program has said by then, it said while the operation ran.
inline void HoldAtTheLastStep(QProgressBar& Gauge, std::function<void()> WindowsOwnClose) {
  auto Once = std::make_shared<QMetaObject::Connection>();
  auto Hold = [Once, &Gauge, WindowsOwnClose = std::move(WindowsOwnClose)](int Value) {
    if (Value < Gauge.maximum()) return;
    QObject::disconnect(*Once);
    TellParent("held");
    char Answer = 0;
    while (::read(STDIN_FILENO, &Answer, 1) < 0 && errno == EINTR) {
    }
    if (const int Second = Signal("QUORVEL_TEST_SECOND_SIGNAL"); Second > 0)
      Send(Second);
    else if (qEnvironmentVariableIntValue("QUORVEL_TEST_CLOSE_AGAIN") != 0)
      WindowsOwnClose();
  };
  *Once = QObject::connect(&Gauge, &QProgressBar::valueChanged, std::move(Hold));
}

// Runs the steps one after another, each the next time an event loop waits
// for events: the step after one that opens a modal window runs inside that
// window's loop, once it is up.
inline void RunSteps(std::vector<std::function<void()>> Steps) {
  struct TScript {
    std::vector<std::function<void()>> Steps;
    void From(std::shared_ptr<TScript> Self, size_t I) {
      if (I >= Steps.size()) return;
      classlib::WhenIdle(qApp, [Self, I] {
        Self->From(Self, I + 1);
        Self->Steps[I]();
      });
    }
  };
  auto Script = std::make_shared<TScript>();
  Script->Steps = std::move(Steps);
  Script->From(Script, 0);
}

// Appends "<class> <result>" to the file QUORVEL_TEST_LOG whenever a modal
// window or a pop-up menu is hidden: a dialog's result, the role of the
// button that answered a message box ("NoRole"), nothing for a menu.
inline void LogModalEnds() {
  class TLog : public QObject {
   public:
    using QObject::QObject;
    static QString RoleName(QMessageBox::ButtonRole Role) {
      switch (Role) {
        case QMessageBox::AcceptRole: return QStringLiteral("AcceptRole");
        case QMessageBox::RejectRole: return QStringLiteral("RejectRole");
        case QMessageBox::YesRole: return QStringLiteral("YesRole");
        case QMessageBox::NoRole: return QStringLiteral("NoRole");
        case QMessageBox::InvalidRole: return QStringLiteral("none");
        default: return QString::number(Role);
      }
    }
    bool eventFilter(QObject* Watched, QEvent* Event) override {
      if (Event->type() != QEvent::Hide || !Watched->isWidgetType()) return false;
      auto* W = static_cast<QWidget*>(Watched);
      if (!W->isWindow() || !(W->isModal() || W->windowType() == Qt::Popup)) return false;
      QString Line = QString::fromLatin1(W->metaObject()->className());
      if (auto* Box = qobject_cast<QMessageBox*>(W)) {
        Line += QLatin1Char(' ') + RoleName(Box->clickedButton() ? Box->buttonRole(Box->clickedButton())
                                                                  : QMessageBox::InvalidRole);
      } else if (auto* Dialog = qobject_cast<QDialog*>(W)) {
        Line += QLatin1Char(' ') + QString::number(Dialog->result());
      }
      QFile Log(qEnvironmentVariable("QUORVEL_TEST_LOG"));
      if (Log.open(QIODevice::Append)) Log.write(Line.toUtf8() + '\n');
      return false;
    }
  };
  qApp->installEventFilter(new TLog(qApp));
}

// ---- In the parent ----------------------------------------------------------

// How the child ended: its exit status, or the signal that killed it.
struct TChildEnd {
  bool Killed = false;
  int Number = -1;
};

// One run of a child program that lies beside the test binary, with its own
// simulated box (trace, state folder) and log in a fresh folder.
class TChildRun {
 public:
  explicit TChildRun(const QString& Program)
      : Program_(QCoreApplication::applicationDirPath() + QLatin1Char('/') + Program) {
    Env_ = QProcessEnvironment::systemEnvironment();
    Set("QUORVEL_SIM_SPEED", "0");
    Set("QUORVEL_SIM_STATE", Path("state"));
    Set("QUORVEL_SIM_TRACE", Path("trace.txt"));
    Set("QUORVEL_TEST_LOG", Path("log.txt"));
  }

  QString Path(const QString& Name) const { return Folder_.filePath(Name); }
  void Set(const QString& Name, const QString& Value) { Env_.insert(Name, Value); }
  // The child starts with SIGINT ignored, as a job that a script starts with & does.
  bool IgnoreInterrupt = false;
  // The child's standard error is a pipe that no one reads any more, as
  // after a `| tee` that Ctrl+C ended.
  bool ErrorReaderGone = false;
  // Run for each line the child tells (TellParent), with its process id:
  // the parent's part.
  std::function<void(const QByteArray& Line, qint64 Pid)> WhenTold;

  // Runs the child to its end. A child that hangs meets a watchdog that a
  // healthy run, however slow the machine, never reaches. Its standard
  // error is kept (Errors) and passed on to the test's once it has ended.
  void Run(TChildEnd& End) {
    QVERIFY(Folder_.isValid());
    QProcess Child;
    Child.setProcessEnvironment(Env_);
    Child.setProcessChannelMode(WhenTold ? QProcess::SeparateChannels : QProcess::ForwardedOutputChannel);
    Child.setStandardErrorFile(Path(QStringLiteral("errors.txt")));
    const bool Ignore = IgnoreInterrupt;
    const bool NoReader = ErrorReaderGone;
    // Whatever this test inherited (a job that a script starts with &
    // ignores SIGINT), the child starts as a program started from a terminal
    // does.
    Child.setChildProcessModifier([Ignore, NoReader] {
      for (const int S : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(S, SIG_DFL);
      if (Ignore) ::signal(SIGINT, SIG_IGN);
      if (int Pipe[2]; NoReader && ::pipe(Pipe) == 0) {
        ::dup2(Pipe[1], STDERR_FILENO);
        ::close(Pipe[0]);
        ::close(Pipe[1]);
      }
      sigset_t Unblock;
      sigemptyset(&Unblock);
      for (const int S : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&Unblock, S);
      ::sigprocmask(SIG_UNBLOCK, &Unblock, nullptr);
    });
    Child.start(Program_, {});
    QVERIFY2(Child.waitForStarted(-1), qPrintable(Program_ + QStringLiteral(": ") + Child.errorString()));
    const qint64 Pid = Child.processId();
    Running_ = &Child;
    while (WhenTold && Child.waitForReadyRead(Watchdog))
      while (Child.canReadLine()) WhenTold(Child.readLine().trimmed(), Pid);
    const bool Ended = Child.state() == QProcess::NotRunning || Child.waitForFinished(Watchdog);
    if (!Ended) {
      Child.kill();
      Child.waitForFinished(-1);
    }
    Running_ = nullptr;
    std::fputs(ErrorText().constData(), stderr);
    QVERIFY2(Ended, "the child did not end");
    End.Killed = Child.exitStatus() == QProcess::CrashExit;
    End.Number = Child.exitCode();  // the signal's number when killed
  }

  // From WhenTold: a line to the child's standard input.
  void Answer() {
    if (!Running_) return;
    Running_->write("\n");
    Running_->waitForBytesWritten(Watchdog);
  }

  // What the child has written on its standard error so far, line by line.
  QStringList Errors() const {
    return QString::fromLocal8Bit(ErrorText()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

  testsupport::TTrace Trace() const { return testsupport::ReadTrace(Path("trace.txt").toStdString()); }
  QStringList Log() const {
    QFile F(Path("log.txt"));
    if (!F.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(F.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  // A memory file of the chip in the state folder, e.g. ("at89s8252", "code.bin").
  QByteArray ChipFile(const QString& Chip, const QString& Name) const {
    QFile F(Path(QStringLiteral("state/%1/%2").arg(Chip, Name)));
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
  }

 private:
  static constexpr int Watchdog = 120000;

  QByteArray ErrorText() const {
    QFile F(Path(QStringLiteral("errors.txt")));
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
  }

  QString Program_;
  QTemporaryDir Folder_;
  QProcessEnvironment Env_;
  QProcess* Running_ = nullptr;
};

// An ini file (Corvane.ini) as "section/key" (lower case) -> value.
inline QMap<QString, QString> ReadIni(const QString& Path) {
  QMap<QString, QString> Values;
  QFile F(Path);
  if (!F.open(QIODevice::ReadOnly)) return Values;
  QString Section;
  for (const QString& Raw : QString::fromUtf8(F.readAll()).split(QLatin1Char('\n'))) {
    const QString Line = Raw.trimmed();
    if (Line.startsWith(QLatin1Char('['))) {
      Section = Line.mid(1, Line.indexOf(QLatin1Char(']')) - 1).toLower();
    } else if (const qsizetype Eq = Line.indexOf(QLatin1Char('=')); Eq > 0) {
      Values.insert(Section + QLatin1Char('/') + Line.left(Eq).toLower(), Line.mid(Eq + 1));
    }
  }
  return Values;
}

// The trace's last line names Entry.
inline bool LastIs(const testsupport::TTrace& Trace, const char* Entry) {
  return !Trace.empty() && Trace.back().Name == Entry;
}

// ---- A close that waits for a running operation -----------------------------

// The line by which Program says that its close waits; Ctrl+C again ends it
// unless SIGINT was ignored from the start.
inline QString WaitLine(const QString& Program, bool CtrlC) {
  return Program + QStringLiteral(": closing once the running operation has finished") +
         (CtrlC ? QStringLiteral("; Ctrl+C again ends it at once") : QString());
}

// The lines of Errors that say a close waits.
inline QStringList WaitLines(const QStringList& Errors) {
  return Errors.filter(QStringLiteral(": closing once the running operation has finished"));
}

// The rows of a close during a box operation that the child holds at its
// last step (HoldAtTheLastStep) until the parent has read its standard error.
inline void WaitRows() {
  QTest::addColumn<int>("Signal");  // 0: the window's own close, no signal
  QTest::addColumn<int>("Second");  // sent once the parent has read the line
  QTest::addColumn<bool>("CloseAgain");  // the window's own close once the line is out
  QTest::addColumn<bool>("IgnoreInterrupt");
  QTest::newRow("SIGTERM") << SIGTERM << 0 << false << false;
  QTest::newRow("SIGINT") << SIGINT << 0 << false << false;
  QTest::newRow("SIGHUP") << SIGHUP << 0 << false << false;
  QTest::newRow("SIGTERM, then SIGHUP") << SIGTERM << SIGHUP << false << false;
  QTest::newRow("SIGTERM, then the window's own close") << SIGTERM << 0 << true << false;
  QTest::newRow("SIGHUP, then Ctrl+C") << SIGHUP << SIGINT << false << false;
  QTest::newRow("SIGINT, then Ctrl+C") << SIGINT << SIGINT << false << false;
  QTest::newRow("SIGTERM, SIGINT ignored") << SIGTERM << 0 << false << true;
  QTest::newRow("the window's own close") << 0 << 0 << false << false;
}

// How a WaitRows row ended.
struct TWaitEnd {
  TChildEnd End;
  // Ctrl+C after the line ended the program at once, without the rest of
  // its close; otherwise the close ran to its end.
  bool AtOnce = false;
};

// Runs a child that holds its operation at the last step (HoldAtTheLastStep)
// and checks that the child said Expected by then, and no more to its end.
inline void RunHeld(TChildRun& Run, TChildEnd& End, const QStringList& Expected) {
  bool Held = false;
  QStringList SaidWhenHeld;
  Run.WhenTold = [&](const QByteArray& Line, qint64) {
    if (Line != "held") return;
    Held = true;
    SaidWhenHeld = WaitLines(Run.Errors());
    Run.Answer();
  };
  Run.Run(End);
  if (QTest::currentTestFailed()) return;
  QVERIFY2(Held, "the operation did not reach its last step");
  QCOMPARE(SaidWhenHeld, Expected);
  QCOMPARE(WaitLines(Run.Errors()), Expected);
}

// Runs the child of the current WaitRows row and checks what Program said:
// a close that a signal started says once that it waits, and had said it
// while the operation still ran; a close from the window says nothing. And
// how it ended: by the first signal, or by Ctrl+C after the line; with no
// signal, as usual.
inline void RunWaitRow(TChildRun& Run, const QString& Program, TWaitEnd& Result) {
  QFETCH(int, Signal);
  QFETCH(int, Second);
  QFETCH(bool, CloseAgain);
  QFETCH(bool, IgnoreInterrupt);
  Run.Set(QStringLiteral("QUORVEL_TEST_SIGNAL"), QString::number(Signal));
  Run.Set(QStringLiteral("QUORVEL_TEST_SECOND_SIGNAL"), QString::number(Second));
  Run.Set(QStringLiteral("QUORVEL_TEST_CLOSE_AGAIN"), QString::number(CloseAgain ? 1 : 0));
  Run.IgnoreInterrupt = IgnoreInterrupt;
  RunHeld(Run, Result.End, Signal > 0 ? QStringList{WaitLine(Program, !IgnoreInterrupt)} : QStringList());
  if (QTest::currentTestFailed()) return;
  Result.AtOnce = Second == SIGINT;
  QCOMPARE(Result.End.Killed, Signal > 0);
  QCOMPARE(Result.End.Number, Result.AtOnce ? SIGINT : Signal);
}

}  // namespace closesignaltests

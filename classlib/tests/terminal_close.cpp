// A terminal window that closes ends each program as its close button does.
// The program (its own main with a script that connects the box and says
// "ready <pid>", a signal child of its signal test) runs as the foreground
// job of an interactive bash on a pseudo-terminal, as from a terminal
// emulator; then the terminal closes (its master). The shell sends the job
// SIGHUP and ends, and the kernel sends the job another as the terminal
// hangs up: the second must join the close, not end the program at once,
// and the close's writes to the terminal that has gone (EIO) change nothing.
#include "CloseSignalTests.h"

#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace cs = closesignaltests;

namespace {

// A word for the shell, whatever the text holds.
QString Quoted(QString Text) {
  return QLatin1Char('\'') + Text.replace(QLatin1Char('\''), QLatin1String("'\\''")) + QLatin1Char('\'');
}

// The processes that the watchdog ends when a run hangs: the shell and its
// job (the program, sh, make).
volatile pid_t Shell = -1;
volatile pid_t Job = -1;
volatile sig_atomic_t WatchdogFired = 0;

void OnWatchdog(int) {
  WatchdogFired = 1;
  if (Job > 0) ::kill(-Job, SIGKILL);
  if (Shell > 0) ::kill(Shell, SIGKILL);
}

// Reads the terminal until the program says "ready <pid>", its pid; -1 when
// the terminal ends first or a healthy run's time, however slow the
// machine, has long passed.
pid_t WaitForReady(int Master) {
  QByteArray Seen;
  // At the start of a line: the shell may end its own output with a bare
  // carriage return (bash turns bracketed paste off with "\e[?2004l\r").
  const QRegularExpression Ready(QStringLiteral("(?:^|[\\r\\n])ready (\\d+)\\r?\\n"));
  for (;;) {
    if (const QRegularExpressionMatch Match = Ready.match(QString::fromLatin1(Seen)); Match.hasMatch())
      return static_cast<pid_t>(Match.captured(1).toInt());
    pollfd Wait{Master, POLLIN, 0};
    if (::poll(&Wait, 1, 120000) <= 0) return -1;
    char Bytes[512];
    const ssize_t Count = ::read(Master, Bytes, sizeof Bytes);
    if (Count <= 0) return -1;
    Seen.append(Bytes, Count);
  }
}

}  // namespace

class TestTerminalClose : public QObject {
  Q_OBJECT

  QTemporaryDir Folder_;
  QString Path(const QString& Name) const { return Folder_.filePath(Name); }

  // The environment of the shell on the terminal, as a terminal emulator
  // passes its own on, with the simulated box of this run.
  std::vector<std::string> Environment(const QString& Chip) const {
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QStringLiteral("QUORVEL_SIM_SPEED"), QStringLiteral("0"));
    Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    Env.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(QUORVEL_SIM_DIR));
    Env.insert(QStringLiteral("QUORVEL_SIM_STATE"), Path(QStringLiteral("state")));
    Env.insert(QStringLiteral("QUORVEL_SIM_TRACE"), Path(QStringLiteral("trace.txt")));
    if (!Chip.isEmpty()) Env.insert(QStringLiteral("QUORVEL_SIM_CHIP"), Chip);
    Env.insert(QStringLiteral("QUORVEL_TEST_SCENARIO"), QStringLiteral("terminal"));
    Env.insert(QStringLiteral("QUORVEL_TEST_LOG"), Path(QStringLiteral("log.txt")));
    Env.insert(QStringLiteral("XDG_CONFIG_HOME"), Path(QStringLiteral("config")));
    Env.insert(QStringLiteral("HISTFILE"), Path(QStringLiteral("history")));
    Env.insert(QStringLiteral("PS1"), QStringLiteral("$ "));
    std::vector<std::string> Lines;
    for (const QString& Line : Env.toStringList()) Lines.push_back(Line.toStdString());
    return Lines;
  }

  // The command line typed into the shell that runs Binary in the way Start.
  QString CommandLine(const QString& Start, const QString& Binary, const QString& Chip) const {
    if (Start == "directly") return Quoted(Binary);
    if (Start == "sh -c") return QStringLiteral("sh -c %1").arg(Quoted(Quoted(Binary) + QStringLiteral("; true")));
    // A Makefile with a run target: as ours, whose program takes the shell's
    // place, or with the shell between make and the program.
    QFile Makefile(Path(QStringLiteral("Makefile")));
    if (!Makefile.open(QIODevice::WriteOnly)) return {};
    QString Recipe = QStringLiteral("LD_LIBRARY_PATH=%1 QUORVEL_SIM_STATE=%2")
                         .arg(Quoted(QStringLiteral(QUORVEL_SIM_DIR)), Quoted(Path(QStringLiteral("state"))));
    if (!Chip.isEmpty()) Recipe += QStringLiteral(" QUORVEL_SIM_CHIP=") + Chip;
    Recipe = QStringLiteral("run:\n\t%1%2 %3\n").arg(Start == "make, exec" ? "exec env " : "", Recipe, Quoted(Binary));
    Makefile.write(Recipe.replace(QLatin1Char('$'), QLatin1String("$$")).toUtf8());
    Makefile.close();
    return QStringLiteral("make -f %1").arg(Quoted(Makefile.fileName()));
  }

  // Starts an interactive bash on a new pseudo-terminal, its controlling
  // terminal, and types Line into it: the master, or -1.
  int StartShell(const std::vector<std::string>& Env, const QString& Line) {
    const int Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (Master < 0 || ::grantpt(Master) != 0 || ::unlockpt(Master) != 0) return -1;
    const std::string Slave = ::ptsname(Master);
    std::vector<char*> Envp;
    for (const std::string& Entry : Env) Envp.push_back(const_cast<char*>(Entry.c_str()));
    Envp.push_back(nullptr);
    const pid_t Pid = ::fork();
    if (Pid == 0) {
      ::setsid();
      const int Fd = ::open(Slave.c_str(), O_RDWR);
      if (Fd < 0 || ::ioctl(Fd, TIOCSCTTY, 0) != 0) ::_exit(127);
      for (const int Std : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(Fd, Std);
      if (Fd > STDERR_FILENO) ::close(Fd);
      for (const int S : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGALRM, SIGCHLD}) ::signal(S, SIG_DFL);
      sigset_t None;
      sigemptyset(&None);
      ::sigprocmask(SIG_SETMASK, &None, nullptr);
      char Bash[] = "bash", NoRc[] = "--norc", NoProfile[] = "--noprofile", Interactive[] = "-i";
      char* Argv[] = {Bash, NoRc, NoProfile, Interactive, nullptr};
      ::execve("/bin/bash", Argv, Envp.data());
      ::_exit(127);
    }
    if (Pid < 0) return -1;
    Shell = Pid;
    // Typed ahead: the terminal keeps it until the shell reads its line.
    const QByteArray Typed = Line.toUtf8() + '\n';
    if (::write(Master, Typed.constData(), Typed.size()) != Typed.size()) return -1;
    return Master;
  }

 private slots:
  void initTestCase() {
    QVERIFY(Folder_.isValid());
    // The program outlives the shell, its parent or grandparent: its end
    // then comes to this process.
    QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    struct sigaction Watchdog {};
    Watchdog.sa_handler = OnWatchdog;
    sigemptyset(&Watchdog.sa_mask);
    QCOMPARE(::sigaction(SIGALRM, &Watchdog, nullptr), 0);
  }

  void init() {
    QVERIFY(QDir(Path(QString())).removeRecursively());
    QVERIFY(QDir().mkpath(Path(QStringLiteral("config"))));
    Shell = -1;
    Job = -1;
  }

  void ClosesAsTheCloseButton_data() {
    QTest::addColumn<QString>("Binary");
    QTest::addColumn<QString>("Chip");
    QTest::addColumn<QString>("Start");
    const struct {
      const char* Name;
      const char* Binary;
      const char* Chip;
    } Programs[] = {{"Corvane", CORVANE_CHILD, ""},
                    {"Feldrin", FELDRIN_CHILD, "25lc040"},
                    {"Quorvel_Test", BOXTEST_CHILD, "loopback"}};
    for (const auto& P : Programs)
      for (const char* Start : {"directly", "sh -c", "make", "make, exec"})
        QTest::addRow("%s, %s", P.Name, Start) << P.Binary << P.Chip << Start;
  }
  void ClosesAsTheCloseButton() {
    QFETCH(QString, Binary);
    QFETCH(QString, Chip);
    QFETCH(QString, Start);
    const bool Corvane = Chip.isEmpty();
    if (Corvane) {
      QFile Ini(Path(QStringLiteral("config/Corvane.ini")));
      QVERIFY(Ini.open(QIODevice::WriteOnly));
      Ini.write("[Settings]\nAutoconnect=1\nProfiles=1\nProfileIndex=2\n[0]\nName=Mine\nType=0\nWaitErase=-1\n");
    }
    const int Master = StartShell(Environment(Chip), CommandLine(Start, Binary, Chip));
    QVERIFY2(Master >= 0, std::strerror(errno));
    const pid_t Program = WaitForReady(Master);
    Job = ::tcgetpgrp(Master);
    ::close(Master);  // the terminal window closes

    // Every process of the session ends. The program's parent has ended
    // before it (ReadyForTheTerminal), so its end comes here; where make is
    // its parent, make's end, which waits for the program's and then ends by
    // the signal that ended make.
    const bool ByMake = Start == "make, exec";
    WatchdogFired = 0;
    ::alarm(120);
    int ProgramStatus = -1;
    for (;;) {
      int Status = 0;
      const pid_t Ended = ::waitpid(-1, &Status, 0);
      if (Ended == (ByMake ? Job : Program)) ProgramStatus = Status;
      if (Ended < 0 && errno != EINTR) break;
    }
    ::alarm(0);
    QVERIFY2(Program > 0, "the program did not get ready");
    QVERIFY2(!WatchdogFired, "the program did not end");

    const testsupport::TTrace Trace = testsupport::ReadTrace(Path(QStringLiteral("trace.txt")).toStdString());
    QVERIFY2(cs::LastIs(Trace, "Disconnect"), Trace.empty() ? "no trace" : Trace.back().Raw.c_str());
    QCOMPARE(testsupport::Filter(Trace, "Disconnect").size(), size_t{1});
    if (Corvane) {
      const QMap<QString, QString> Ini = cs::ReadIni(Path(QStringLiteral("config/Corvane.ini")));
      QCOMPARE(Ini.value(QStringLiteral("general/version")), QStringLiteral("1.4"));  // written anew
      QCOMPARE(Ini.value(QStringLiteral("settings/autoconnect")), QStringLiteral("1"));
      QCOMPARE(Ini.value(QStringLiteral("0/name")), QStringLiteral("Mine"));
    }
    QVERIFY2(WIFSIGNALED(ProgramStatus), qPrintable(QString::number(ProgramStatus)));
    QCOMPARE(WTERMSIG(ProgramStatus), SIGHUP);
  }
};

QTEST_GUILESS_MAIN(TestTerminalClose)
#include "terminal_close.moc"

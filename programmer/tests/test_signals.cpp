// SIGTERM, SIGINT and SIGHUP close Corvane as its close button does, whatever
// window is open: Corvane's own main runs in a child (corvane_signal_child,
// from SignalChild.cpp) on the simulated box, and the signal comes from
// inside the window of each scenario.
#include "CloseSignalTests.h"

#include <QFile>
#include <QMap>
#include <QtTest>
#include <csignal>

namespace cs = closesignaltests;

namespace {

QByteArray Pattern(int Size) {
  QByteArray Bytes(Size, 0);
  for (int I = 0; I < Size; ++I) Bytes[I] = static_cast<char>((I * 7 + I / 256) & 0xFF);
  return Bytes;
}

// A child with its settings folder, a file remembered as the last one, and
// one user profile, which is the current one. A profile that lacks its erase
// wait is corrected at the start, which a message box tells.
struct TCorvane {
  cs::TChildRun Run{QStringLiteral("corvane_signal_child")};
  QByteArray File;

  TCorvane(const QString& Scenario, int Signal, const QByteArray& Image, bool Autoconnect,
           bool ProfileToCorrect = false)
      : File(Image) {
    Run.Set(QStringLiteral("QUORVEL_TEST_SCENARIO"), Scenario);
    Run.Set(QStringLiteral("QUORVEL_TEST_SIGNAL"), QString::number(Signal));
    Run.Set(QStringLiteral("XDG_CONFIG_HOME"), Run.Path(QStringLiteral("config")));
    QVERIFY(QDir().mkpath(Run.Path(QStringLiteral("config"))));
    QFile Data(ImagePath());
    QVERIFY(Data.open(QIODevice::WriteOnly));
    Data.write(File);
    Data.close();
    QFile Ini(IniPath());
    QVERIFY(Ini.open(QIODevice::WriteOnly));
    Ini.write(QStringLiteral("[Settings]\nAutoconnect=%1\nLast file=%2\nProfiles=1\nProfileIndex=2\n"
                             "[0]\nName=Mine\nInfo=kept\nType=0\n%3")
                  .arg(Autoconnect ? 1 : 0)
                  .arg(ImagePath(), ProfileToCorrect ? QString() : QStringLiteral("WaitErase=-1\n"))
                  .toUtf8());
  }
  QString ImagePath() const { return Run.Path(QStringLiteral("image.bin")); }
  QString IniPath() const { return Run.Path(QStringLiteral("config/Corvane.ini")); }
  QMap<QString, QString> Ini() const { return cs::ReadIni(IniPath()); }
  QByteArray Flash() const { return Run.ChipFile(QStringLiteral("at89s8252"), QStringLiteral("code.bin")); }
};

}  // namespace

class TestSignals : public QObject {
  Q_OBJECT

  QByteArray Small_;  // examples/blink.bin, a program a user writes

  // What a close of the program leaves: its end by the signal, the
  // box disconnected last, the settings saved with the user profile as it
  // was, no word of a wait (nothing ran); after a write, the chip holds it
  // and the settings the changes made.
  void CheckClosed(const TCorvane& C, const cs::TChildEnd& End, int Signal, bool Wrote) {
    QCOMPARE(End.Killed, true);
    QCOMPARE(End.Number, Signal);
    const testsupport::TTrace Trace = C.Run.Trace();
    QVERIFY2(cs::LastIs(Trace, "Disconnect"), Trace.empty() ? "no trace" : Trace.back().Raw.c_str());
    const QMap<QString, QString> Ini = C.Ini();
    QCOMPARE(Ini.value(QStringLiteral("general/version")), QStringLiteral("1.4"));  // written anew
    QCOMPARE(Ini.value(QStringLiteral("settings/profiles")), QStringLiteral("1"));
    QCOMPARE(Ini.value(QStringLiteral("0/name")), QStringLiteral("Mine"));
    QCOMPARE(Ini.value(QStringLiteral("settings/last file")), C.ImagePath());
    QCOMPARE(cs::WaitLines(C.Run.Errors()), QStringList());
    if (!Wrote) return;
    QCOMPARE(C.Flash().left(C.File.size()), C.File);
    QCOMPARE(Ini.value(QStringLiteral("main/x")), QStringLiteral("150"));
    QCOMPARE(Ini.value(QStringLiteral("main/y")), QStringLiteral("90"));
    QCOMPARE(Ini.value(QStringLiteral("settings/memory")), QStringLiteral("1"));
    QCOMPARE(Ini.value(QStringLiteral("settings/verify")), QStringLiteral("1"));
  }

 private slots:
  void initTestCase() {
    QFile F(qEnvironmentVariable("QUORVEL_SOURCE_DIR") + QStringLiteral("/examples/blink.bin"));
    QVERIFY2(F.open(QIODevice::ReadOnly), qPrintable(F.fileName()));
    Small_ = F.readAll();
  }

  // The dialogs end innermost first with their Cancel (a confirmation with
  // No, never Yes), then the main window closes.
  void ClosesAsTheCloseButton_data() {
    QTest::addColumn<QString>("Scenario");
    QTest::addColumn<int>("Signal");
    QTest::addColumn<QStringList>("Ends");  // how the modal windows ended, in order

    const QString Advert = QStringLiteral("corvane::TFormAdvertise 1");
    const QString Options = QStringLiteral("corvane::TFormOptions 0");
    QTest::newRow("options, SIGTERM") << "options" << SIGTERM << QStringList{Advert, Options};
    QTest::newRow("options, SIGINT") << "options" << SIGINT << QStringList{Advert, Options};
    QTest::newRow("options, SIGHUP") << "options" << SIGHUP << QStringList{Advert, Options};
    QTest::newRow("profile prompt in the options") << "profile prompt" << SIGINT
                                                   << QStringList{Advert, "corvane::TFormNewProfile 0", Options};
    QTest::newRow("confirmation in the options") << "confirmation" << SIGHUP
                                                 << QStringList{Advert, "QMessageBox NoRole", Options};
    QTest::newRow("about") << "about" << SIGTERM << QStringList{Advert, "corvane::TFormAbout 0"};
    QTest::newRow("help") << "help" << SIGINT << QStringList{Advert, "corvane::TFormHelp 0"};
    QTest::newRow("fuse-bit dialog") << "fuse-bit dialog" << SIGHUP << QStringList{Advert, "corvane::TFormFeatures 0"};
    QTest::newRow("file dialog") << "file dialog" << SIGTERM << QStringList{Advert, "QFileDialog 0"};
    QTest::newRow("pop-up menu") << "pop-up menu" << SIGINT << QStringList{Advert, "QMenu"};
    QTest::newRow("refusal box of the write road") << "refusal box" << SIGHUP
                                                   << QStringList{Advert, "QMessageBox RejectRole"};
  }
  void ClosesAsTheCloseButton() {
    QFETCH(QString, Scenario);
    QFETCH(int, Signal);
    QFETCH(QStringList, Ends);
    TCorvane C(Scenario, Signal, Small_, false);
    cs::TChildEnd End;
    C.Run.Run(End);
    if (QTest::currentTestFailed()) return;
    CheckClosed(C, End, Signal, true);
    QCOMPARE(C.Run.Log(), Ends);
  }

  // With no write: a connection made at the start, and the signal before any
  // window exists, in the message box that the reading of the settings
  // shows before them (its one button is its only answer), or in the
  // start-up advertisement.
  void ClosesAtTheStart_data() {
    QTest::addColumn<QString>("Scenario");
    QTest::addColumn<int>("Signal");
    QTest::addColumn<QString>("FirstEnd");  // empty: whatever the start got to
    QTest::newRow("before the windows") << "before the windows" << SIGHUP << QString();
    QTest::newRow("settings' message box") << "settings box" << SIGINT << "QMessageBox AcceptRole";
    QTest::newRow("advertisement") << "advertisement" << SIGTERM << "corvane::TFormAdvertise 0";
  }
  void ClosesAtTheStart() {
    QFETCH(QString, Scenario);
    QFETCH(int, Signal);
    QFETCH(QString, FirstEnd);
    TCorvane C(Scenario, Signal, Small_, true, Scenario == "settings box");
    cs::TChildEnd End;
    C.Run.Run(End);
    if (QTest::currentTestFailed()) return;
    CheckClosed(C, End, Signal, false);
    QCOMPARE(testsupport::Filter(C.Run.Trace(), "Connect").size(), size_t{1});
    const QStringList Log = C.Run.Log();
    if (!FirstEnd.isEmpty()) QCOMPARE(Log.value(0), FirstEnd);
    QVERIFY2(!Log.contains(QStringLiteral("corvane::TFormAdvertise 1")), qPrintable(Log.join(QLatin1Char(','))));
  }

  // The close that the signal asks for waits for the running write, as the
  // close button's does, and says so at once: the chip holds all of it.
  // Ctrl+C after that line ends the program at once, with nothing saved.
  void WaitsForARunningWrite_data() { cs::WaitRows(); }
  void WaitsForARunningWrite() {
    TCorvane C(QStringLiteral("during a write"), 0, Pattern(1024), false);
    cs::TWaitEnd End;
    cs::RunWaitRow(C.Run, QStringLiteral("Corvane"), End);
    if (QTest::currentTestFailed()) return;
    const testsupport::TTrace Trace = C.Run.Trace();
    if (End.AtOnce) {
      QVERIFY(testsupport::Filter(Trace, "Disconnect").empty());
      QVERIFY(!C.Ini().contains(QStringLiteral("general/version")));
      return;
    }
    QCOMPARE(C.Flash().left(C.File.size()), C.File);
    QVERIFY(cs::LastIs(Trace, "Disconnect"));
    QCOMPARE(testsupport::Filter(Trace, "Disconnect").size(), size_t{1});
    QCOMPARE(C.Ini().value(QStringLiteral("general/version")), QStringLiteral("1.4"));
  }

  // A second signal while the program closes (here: while the close waits
  // for the write): a SIGTERM or SIGHUP joins the close, which waits for the
  // write and ends as usual by the first (a closing terminal sends SIGHUP
  // twice, a logout SIGTERM and SIGHUP); a SIGINT, the user's Ctrl+C again,
  // ends it at once, killed by it with nothing saved.
  void SecondSignal_data() {
    QTest::addColumn<int>("First");
    QTest::addColumn<int>("Second");
    QTest::addColumn<bool>("AtOnce");
    QTest::newRow("SIGTERM twice") << SIGTERM << SIGTERM << false;
    QTest::newRow("SIGHUP twice") << SIGHUP << SIGHUP << false;
    QTest::newRow("SIGINT twice") << SIGINT << SIGINT << true;
    QTest::newRow("SIGTERM, then SIGHUP") << SIGTERM << SIGHUP << false;
    QTest::newRow("SIGINT, then SIGTERM") << SIGINT << SIGTERM << false;
    QTest::newRow("SIGTERM, then SIGINT") << SIGTERM << SIGINT << true;
    QTest::newRow("SIGHUP, then SIGINT") << SIGHUP << SIGINT << true;
  }
  void SecondSignal() {
    QFETCH(int, First);
    QFETCH(int, Second);
    QFETCH(bool, AtOnce);
    TCorvane C(QStringLiteral("second signal"), First, Pattern(1024), false);
    C.Run.Set(QStringLiteral("QUORVEL_TEST_SECOND_SIGNAL"), QString::number(Second));
    cs::TChildEnd End;
    C.Run.Run(End);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(End.Killed, true);
    QCOMPARE(End.Number, AtOnce ? Second : First);
    const testsupport::TTrace Trace = C.Run.Trace();
    if (AtOnce) {
      QVERIFY(testsupport::Filter(Trace, "Disconnect").empty());
      QVERIFY(!C.Ini().contains(QStringLiteral("general/version")));
      return;
    }
    QCOMPARE(C.Flash().left(C.File.size()), C.File);
    QVERIFY(cs::LastIs(Trace, "Disconnect"));
    QCOMPARE(C.Ini().value(QStringLiteral("general/version")), QStringLiteral("1.4"));
    QCOMPARE(cs::WaitLines(C.Run.Errors()).size(), 1);  // none for the one that joined
  }

  // A box that opens once the close is under way is answered too, so that
  // the program never waits for a user who may be gone: here the settings'
  // save after the loop finds Corvane.ini read-only and says so.
  void BoxDuringTheCloseIsAnswered() {
    TCorvane C(QStringLiteral("options"), SIGTERM, Small_, false);
    QVERIFY(QFile::setPermissions(C.IniPath(), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    cs::TChildEnd End;
    C.Run.Run(End);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(End.Killed, true);
    QCOMPARE(End.Number, SIGTERM);
    QVERIFY(cs::LastIs(C.Run.Trace(), "Disconnect"));
    QCOMPARE(C.Run.Log(), (QStringList{"corvane::TFormAdvertise 1", "corvane::TFormOptions 0", "QMessageBox AcceptRole"}));
    QVERIFY(!C.Ini().contains(QStringLiteral("general/version")));
  }

  // The parent passing the signal on (make forwards a SIGTERM that reached
  // its whole process group, so the program gets it twice) is no second
  // signal, not even a SIGINT: the close ends as usual.
  void ParentPassingItOnJoinsTheClose_data() {
    QTest::addColumn<int>("Signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
  }
  void ParentPassingItOnJoinsTheClose() {
    QFETCH(int, Signal);
    TCorvane C(QStringLiteral("parent passes it on"), Signal, Small_, false);
    QByteArrayList Told;
    C.Run.WhenTold = [&Told, Signal](const QByteArray& Line, qint64 Pid) {
      Told += Line;
      ::kill(static_cast<pid_t>(Pid), Signal);  // "ready": the first; "closing": passed on
    };
    cs::TChildEnd End;
    C.Run.Run(End);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(Told, (QByteArrayList{"ready", "closing"}));
    CheckClosed(C, End, Signal, true);
  }

  // A standard error that nobody reads any more: the text of the box that
  // the close answers goes nowhere, and the close goes on to its end.
  void ClosesWithoutAReaderOfStandardError() {
    TCorvane C(QStringLiteral("refusal box"), SIGTERM, Small_, false);
    C.Run.ErrorReaderGone = true;
    cs::TChildEnd End;
    C.Run.Run(End);
    if (QTest::currentTestFailed()) return;
    CheckClosed(C, End, SIGTERM, true);
    QCOMPARE(C.Run.Log(), (QStringList{"corvane::TFormAdvertise 1", "QMessageBox RejectRole"}));
  }

  // Started with SIGINT ignored (a job that a script starts with &), the program
  // keeps it ignored: SIGINT in the options dialog changes nothing, and
  // SIGTERM then closes it.
  void IgnoredInterruptStaysIgnored() {
    TCorvane C(QStringLiteral("ignored interrupt"), SIGTERM, Small_, false);
    C.Run.IgnoreInterrupt = true;
    cs::TChildEnd End;
    C.Run.Run(End);
    if (QTest::currentTestFailed()) return;
    CheckClosed(C, End, SIGTERM, true);
    QCOMPARE(C.Run.Log(), (QStringList{"corvane::TFormAdvertise 1", "corvane::TFormOptions 0"}));
  }
};

QTEST_GUILESS_MAIN(TestSignals)
#include "test_signals.moc"

// SIGTERM, SIGINT and SIGHUP close Quorvel_Test as its Close button does:
// a connection is ended first, and during a transfer at once, the transfer
// running on to its end before the program ends. Its own main runs in a
// child (boxtest_signal_child, from SignalChild.cpp) on a loopback plug.
#include "CloseSignalTests.h"

#include <QtTest>
#include <csignal>

namespace cs = closesignaltests;

namespace {

struct TBoxTest {
  cs::TChildRun Run{QStringLiteral("boxtest_signal_child")};
  TBoxTest(const QString& Scenario, int Signal) {
    Run.Set(QStringLiteral("QUORVEL_SIM_CHIP"), QStringLiteral("loopback"));
    Run.Set(QStringLiteral("QUORVEL_TEST_SCENARIO"), Scenario);
    Run.Set(QStringLiteral("QUORVEL_TEST_SIGNAL"), QString::number(Signal));
  }
};

// Where the line named Name stands in the trace; -1 for nowhere.
int IndexOf(const testsupport::TTrace& Trace, const char* Name) {
  for (size_t I = 0; I < Trace.size(); ++I)
    if (Trace[I].Name == Name) return static_cast<int>(I);
  return -1;
}

}  // namespace

class TestSignals : public QObject {
  Q_OBJECT

 private slots:
  void ClosesAsTheCloseButton_data() {
    QTest::addColumn<int>("Signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
  }
  void ClosesAsTheCloseButton() {
    QFETCH(int, Signal);
    TBoxTest B(QStringLiteral("window"), Signal);
    cs::TChildEnd End;
    B.Run.Run(End);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(End.Killed, true);
    QCOMPARE(End.Number, Signal);
    const testsupport::TTrace Trace = B.Run.Trace();
    QVERIFY(cs::LastIs(Trace, "Disconnect"));
    QCOMPARE(testsupport::Filter(Trace, "Disconnect").size(), size_t{1});
    QCOMPARE(cs::WaitLines(B.Run.Errors()), QStringList());  // no transfer ran
  }

  // As the Close button during a transfer: the box is disconnected at once,
  // all 4,096 transfers still run, then the program ends; a signal's close
  // says at once that it waits for them, and Ctrl+C after that line ends the
  // program without waiting.
  void DisconnectsAtOnceDuringATransfer_data() { cs::WaitRows(); }
  void DisconnectsAtOnceDuringATransfer() {
    TBoxTest B(QStringLiteral("during a transfer"), 0);
    cs::TWaitEnd End;
    cs::RunWaitRow(B.Run, QStringLiteral("Quorvel Test"), End);
    if (QTest::currentTestFailed()) return;
    const testsupport::TTrace Trace = B.Run.Trace();
    const testsupport::TTrace Transfers = testsupport::Filter(Trace, "SPIW");
    QCOMPARE(Transfers.size(), size_t{4096});
    QCOMPARE(testsupport::Filter(Trace, "Disconnect").size(), size_t{1});
    const int Disconnect = IndexOf(Trace, "Disconnect");
    QVERIFY2(Disconnect < IndexOf(Trace, "SPIW") + 16,
             qPrintable(QStringLiteral("Disconnect at line %1 of %2").arg(Disconnect).arg(Trace.size())));
  }

  // A signal after the Close button, the window gone but the transfer still
  // running: the close it asks for waits for the transfer too, and says so.
  void SignalAfterTheCloseButton() {
    TBoxTest B(QStringLiteral("signal after the close button"), SIGTERM);
    cs::TChildEnd End;
    cs::RunHeld(B.Run, End, {cs::WaitLine(QStringLiteral("Quorvel Test"), true)});
    if (QTest::currentTestFailed()) return;
    QCOMPARE(End.Killed, true);
    QCOMPARE(End.Number, SIGTERM);
    QCOMPARE(testsupport::Filter(B.Run.Trace(), "SPIW").size(), size_t{4096});
  }

  // A second signal while the program closes, the transfer still running:
  // SIGTERM again joins the close, the transfer runs to its end; SIGINT
  // again (Ctrl+C twice) ends the program at once.
  void SecondSignal_data() {
    QTest::addColumn<int>("Signal");
    QTest::addColumn<bool>("AtOnce");
    QTest::newRow("SIGTERM twice") << SIGTERM << false;
    QTest::newRow("SIGINT twice") << SIGINT << true;
  }
  void SecondSignal() {
    QFETCH(int, Signal);
    QFETCH(bool, AtOnce);
    TBoxTest B(QStringLiteral("second signal"), Signal);
    B.Run.Set(QStringLiteral("QUORVEL_TEST_SECOND_SIGNAL"), QString::number(Signal));
    cs::TChildEnd End;
    B.Run.Run(End);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(End.Killed, true);
    QCOMPARE(End.Number, Signal);
    const testsupport::TTrace Trace = B.Run.Trace();
    if (AtOnce) {
      QVERIFY(testsupport::Filter(Trace, "SPIW").size() < 4096);
      return;
    }
    QCOMPARE(testsupport::Filter(Trace, "SPIW").size(), size_t{4096});
    QCOMPARE(testsupport::Filter(Trace, "Disconnect").size(), size_t{1});
    QCOMPARE(cs::WaitLines(B.Run.Errors()).size(), 1);  // none for the one that joined
  }

  // Started with SIGINT ignored, the program keeps running through one;
  // SIGTERM then closes it.
  void IgnoredInterruptStaysIgnored() {
    TBoxTest B(QStringLiteral("ignored interrupt"), SIGTERM);
    B.Run.IgnoreInterrupt = true;
    cs::TChildEnd End;
    B.Run.Run(End);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(End.Killed, true);
    QCOMPARE(End.Number, SIGTERM);
    QVERIFY(cs::LastIs(B.Run.Trace(), "Disconnect"));
  }
};

QTEST_GUILESS_MAIN(TestSignals)
#include "test_signals.moc"

// SIGTERM, SIGINT and SIGHUP close Feldrin as its close box does, whatever
// window is open, after a running write: Feldrin's own main runs in a child
// (feldrin_signal_child, from SignalChild.cpp) on a simulated 25LC040.
#include "CloseSignalTests.h"

#include <QFile>
#include <QtTest>
#include <csignal>

namespace cs = closesignaltests;

namespace {

QByteArray Pattern(int Size, int Seed) {
  QByteArray Bytes(Size, 0);
  for (int I = 0; I < Size; ++I) Bytes[I] = static_cast<char>((I * 13 + Seed) & 0xFF);
  return Bytes;
}

// A child with a 512-byte file to load and write, and another file that a
// save could overwrite.
struct TFeldrin {
  cs::TChildRun Run{QStringLiteral("feldrin_signal_child")};
  const QByteArray File = Pattern(512, 1);
  const QByteArray Other = Pattern(40, 7);

  TFeldrin(const QString& Scenario, int Signal) {
    Run.Set(QStringLiteral("QUORVEL_SIM_CHIP"), QStringLiteral("25lc040"));
    Run.Set(QStringLiteral("QUORVEL_TEST_SCENARIO"), Scenario);
    Run.Set(QStringLiteral("QUORVEL_TEST_SIGNAL"), QString::number(Signal));
    Run.Set(QStringLiteral("QUORVEL_TEST_FILE"), Run.Path(QStringLiteral("data.bin")));
    Run.Set(QStringLiteral("QUORVEL_TEST_OTHER_FILE"), Run.Path(QStringLiteral("other.bin")));
    for (const auto& [Name, Bytes] : {std::pair{"data.bin", File}, std::pair{"other.bin", Other}}) {
      QFile F(Run.Path(QString::fromLatin1(Name)));
      QVERIFY(F.open(QIODevice::WriteOnly));
      F.write(Bytes);
    }
  }
  QByteArray Chip() const { return Run.ChipFile(QStringLiteral("25lc040"), QStringLiteral("code.bin")); }
  QByteArray OtherNow() const {
    QFile F(Run.Path(QStringLiteral("other.bin")));
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
  }
};

}  // namespace

class TestSignals : public QObject {
  Q_OBJECT

  void CheckClosed(const TFeldrin& F, const cs::TChildEnd& End, int Signal) {
    QCOMPARE(End.Killed, true);
    QCOMPARE(End.Number, Signal);
    const testsupport::TTrace Trace = F.Run.Trace();
    QVERIFY(cs::LastIs(Trace, "Disconnect"));
    QCOMPARE(testsupport::Filter(Trace, "Disconnect").size(), size_t{1});
    QCOMPARE(F.Chip(), F.File);
  }

 private slots:
  // After a write, the dialogs end with their Cancel (the overwrite
  // question with No: the other file stays as it was), then the window.
  void ClosesAsTheCloseBox_data() {
    QTest::addColumn<QString>("Scenario");
    QTest::addColumn<int>("Signal");
    QTest::addColumn<QStringList>("Ends");
    const QString Opened = QStringLiteral("QFileDialog 1");
    QTest::newRow("about") << "about" << SIGTERM << QStringList{Opened, "feldrin::TFormAbout 0"};
    QTest::newRow("save dialog") << "save dialog" << SIGINT << QStringList{Opened, "QFileDialog 0"};
    QTest::newRow("overwrite prompt") << "overwrite prompt" << SIGHUP
                                      << QStringList{Opened, "QFileDialog 1", "QMessageBox NoRole"};
  }
  void ClosesAsTheCloseBox() {
    QFETCH(QString, Scenario);
    QFETCH(int, Signal);
    QFETCH(QStringList, Ends);
    TFeldrin F(Scenario, Signal);
    cs::TChildEnd End;
    F.Run.Run(End);
    if (QTest::currentTestFailed()) return;
    CheckClosed(F, End, Signal);
    QCOMPARE(F.Run.Log(), Ends);
    QCOMPARE(F.OtherNow(), F.Other);
    QCOMPARE(cs::WaitLines(F.Run.Errors()), QStringList());  // the write had ended
  }

  // The close waits for the running write, and says so at once: the chip
  // holds all of it. Ctrl+C after that line ends the program at once.
  void WaitsForARunningWrite_data() { cs::WaitRows(); }
  void WaitsForARunningWrite() {
    TFeldrin F(QStringLiteral("during a write"), 0);
    cs::TWaitEnd End;
    cs::RunWaitRow(F.Run, QStringLiteral("Feldrin"), End);
    if (QTest::currentTestFailed()) return;
    const testsupport::TTrace Trace = F.Run.Trace();
    if (End.AtOnce) {
      QVERIFY(testsupport::Filter(Trace, "Disconnect").empty());
      return;
    }
    QVERIFY(cs::LastIs(Trace, "Disconnect"));
    QCOMPARE(testsupport::Filter(Trace, "Disconnect").size(), size_t{1});
    QCOMPARE(F.Chip(), F.File);
  }

  // A second signal while the close waits for the write: SIGHUP again (a
  // closing terminal sends two) joins the close; SIGINT again (Ctrl+C twice)
  // ends the program at once.
  void SecondSignal_data() {
    QTest::addColumn<int>("Signal");
    QTest::addColumn<bool>("AtOnce");
    QTest::newRow("SIGHUP twice") << SIGHUP << false;
    QTest::newRow("SIGINT twice") << SIGINT << true;
  }
  void SecondSignal() {
    QFETCH(int, Signal);
    QFETCH(bool, AtOnce);
    TFeldrin F(QStringLiteral("second signal"), Signal);
    F.Run.Set(QStringLiteral("QUORVEL_TEST_SECOND_SIGNAL"), QString::number(Signal));
    cs::TChildEnd End;
    F.Run.Run(End);
    if (QTest::currentTestFailed()) return;
    if (!AtOnce) {
      QCOMPARE(cs::WaitLines(F.Run.Errors()).size(), 1);  // none for the one that joined
      return CheckClosed(F, End, Signal);
    }
    QCOMPARE(End.Killed, true);
    QCOMPARE(End.Number, Signal);
    QVERIFY(testsupport::Filter(F.Run.Trace(), "Disconnect").empty());
  }

  // A standard error that nobody reads any more: the overwrite question's
  // text goes nowhere, and the close goes on to its end.
  void ClosesWithoutAReaderOfStandardError() {
    TFeldrin F(QStringLiteral("overwrite prompt"), SIGTERM);
    F.Run.ErrorReaderGone = true;
    cs::TChildEnd End;
    F.Run.Run(End);
    if (QTest::currentTestFailed()) return;
    CheckClosed(F, End, SIGTERM);
    QCOMPARE(F.OtherNow(), F.Other);
  }
};

QTEST_GUILESS_MAIN(TestSignals)
#include "test_signals.moc"

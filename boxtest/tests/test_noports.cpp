// The box test window on a box library that lists no serial port.
#include "BoxTestBench.h"

using boxtest::testing::LinesFrom;
using boxtest::testing::TBench;

class TestNoPorts : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    SPI::Initialize();
    QVERIFY(SPI::PortList.empty());
  }

  void ConnectPassesNoPortAndIsRefused() {
    TBench B;
    QCOMPARE(B.Form->ComboBox1->count(), 0);
    B.Click(B.Form->ButtonConnect);
    QCOMPARE(B.Form->StatusBar1->SimpleText(), QStringLiteral("selected COM port cannot be opened"));
    QVERIFY(!B.Form->Connected);
    QCOMPARE(LinesFrom(B.Trace(), 0), (QStringList{"Connect -1 1 -> 1", "GetLines"}));
  }
};

QTEST_MAIN(TestNoPorts)
#include "test_noports.moc"

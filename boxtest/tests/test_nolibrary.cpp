// The box test window with no box library to be found: every entry is its
// do-nothing fallback.
#include "SPI.h"
#include "UnitMain.h"

#include <QTest>

using boxtest::TForm1;

class TestNoLibrary : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    SPI::Initialize();
    QVERIFY(SPI::detail::IsFallback("Connect"));
  }

  void EmptyPortListAndConnectReportsTheMissingLibrary() {
    TForm1 Form;
    Form.show();
    QCOMPARE(Form.ComboBox1->count(), 0);
    QCOMPARE(Form.ComboBox1->currentIndex(), -1);
    QTest::mouseClick(Form.ButtonConnect, Qt::LeftButton);
    QCOMPARE(Form.StatusBar1->SimpleText(), QStringLiteral("Quorvel Library (Quorvel.dll) not found"));
    QVERIFY(!Form.Connected);
    QCOMPARE(Form.ButtonConnect->text(), QStringLiteral("Co&nnect"));
    QVERIFY(Form.ComboBox1->isEnabled());
    QVERIFY(!Form.CheckBoxReady->isChecked());
    // The line query ran with nothing written into its six zeros.
    QCOMPARE(Form.LabelMISO->text(), QStringLiteral("0"));
    QCOMPARE(Form.LabelResetFB->text(), QStringLiteral("0"));
  }

  void QueriesFindNothingAndTheTestFails() {
    TForm1 Form;
    Form.show();
    QTest::mouseClick(Form.CheckBoxMOSI, Qt::LeftButton);
    QTest::mouseClick(Form.CheckBoxDefCS, Qt::LeftButton);
    QTest::mouseClick(Form.ButtonLines, Qt::LeftButton);
    QVERIFY(!Form.CheckBoxMOSI->isChecked());
    QTest::mouseClick(Form.ButtonQueryDefault, Qt::LeftButton);
    QVERIFY(!Form.CheckBoxDefCS->isChecked());
    QCOMPARE(Form.ComboBoxSpeed->currentIndex(), 0);
    // The incoming block starts as the complement and stays so. With one byte
    // the outgoing block is a single 0, which a zero-filled block would match.
    for (int Position : {0, 1}) {
      QCOMPARE(Form.UpDown1->Position(), Position);
      QTest::mouseClick(Form.ButtonWriteRead, Qt::LeftButton);
      QCOMPARE(Form.LabelVerify->text(), QStringLiteral("failed"));
      QTest::mouseClick(Form.UpDown1->UpButton(), Qt::LeftButton);
    }
  }
};

QTEST_MAIN(TestNoLibrary)
#include "test_nolibrary.moc"

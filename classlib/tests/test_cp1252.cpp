// The Windows-1252 table: every defined byte and its character map to each
// other, and only bytes without a printable character show the glyph.
#include "Cp1252.h"

#include <QTest>

using namespace classlib;

class TestCp1252 : public QObject {
  Q_OBJECT
 private slots:
  void roundTrip();
};

void TestCp1252::roundTrip() {
  int Defined = 0;
  for (int B = 0; B < 256; ++B) {
    const auto C = Cp1252ToUnicode(uint8_t(B));
    if (!C) continue;
    ++Defined;
    QCOMPARE(UnicodeToCp1252(*C), std::optional<uint8_t>(uint8_t(B)));
    // No printable byte shows as the glyph of another.
    QVERIFY(ByteCharText(uint8_t(B)) != QString(QChar(NonPrintableGlyph)) || B < 0x20 || B == 0x7F ||
            B == 0xAD);
  }
  QCOMPARE(Defined, 251);
  QVERIFY(!UnicodeToCp1252(NonPrintableGlyph));
  QVERIFY(!UnicodeToCp1252(0x3A9));     // Greek capital omega
  QVERIFY(!UnicodeToCp1252(0x1F600));   // outside the basic plane
  QVERIFY(!UnicodeToCp1252(0x81));      // undefined in the set
}

QTEST_MAIN(TestCp1252)
#include "test_cp1252.moc"

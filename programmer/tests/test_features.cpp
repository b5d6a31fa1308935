// The fuse-bit dialog against the simulated box: the bit edits, the write by
// device type read back from the trace and the chip's stored fuses, and the
// release of reset at every close.
#include "MessageBox.h"
#include "SPI.h"
#include "TestSupport.h"
#include "UnitAgree.h"
#include "UnitFeatures.h"
#include "WindowTexts.h"

#include <QCheckBox>
#include <QFrame>
#include <QPushButton>
#include <QTest>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

using namespace corvane;
using Bytes = std::vector<uint8_t>;
Q_DECLARE_METATYPE(Bytes)

namespace {

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty vector, so a
// missing fuses.bin shows up as a comparison failure rather than a crash.
Bytes ReadFile(const std::filesystem::path& P) {
  std::ifstream F(P, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(F), {});
}

// The SPIW lines of a trace, one byte vector each.
std::vector<Bytes> Writes(const testsupport::TTrace& Trace) {
  // Filter matches the tag exactly, not as a prefix: writeRefused relies on "SPIW" lines staying
  // empty while "SPIWR" lines are counted separately.
  std::vector<Bytes> Result;
  for (const auto& L : testsupport::Filter(Trace, "SPIW")) Result.push_back(testsupport::OutBytes(L));
  return Result;
}

}  // namespace

// Each private slot is one test case; Messages collects every message box the dialog would have
// shown, and Form is rebuilt for every test so no bit or panel state leaks between rows.
class TestFeatures : public QObject {
  Q_OBJECT
  std::vector<classlib::TMessageRecord> Messages;
  std::unique_ptr<TFormFeatures> Form;

 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void created();
  void texts();
  void ckopt_data();
  void ckopt();
  void clickBits_data();
  void clickBits();
  void keys_data();
  void keys();
  void writeByType_data();
  void writeByType();
  void writeRefused_data();
  void writeRefused();
  void close_data();
  void close();
  void closeWaitsForRunningOperation();
};

// The hook stands in for every message box for the whole run: it records the record and answers
// mrOk at once, so an error dialog never blocks a test waiting for a click.
void TestFeatures::initTestCase() {
  SPI::Initialize();
  classlib::SetMessageHook([this](const classlib::TMessageRecord& R) {
    Messages.push_back(R);
    return classlib::mrOk;
  });
}

// Busy is global and closeWaitsForRunningOperation sets it; clearing it here keeps a test that
// failed midway from leaving every later button click ignored.
void TestFeatures::init() {
  Messages.clear();
  Busy = false;
  Form = std::make_unique<TFormFeatures>();
}

void TestFeatures::cleanup() {
  Form->hide();  // no close: the close path is tested on its own
  Form.reset();
}

// Checks the freshly built dialog: panel stacking, client size, the visible button row and the
// zeroed device and fuse state, all before any opener has set them.
void TestFeatures::created() {
  QCOMPARE(Form->Panel2->pos(), QPoint(0, 0));
  QCOMPARE(Form->Panel2->geometry(), Form->Panel1->geometry());
  // Panel2 lies above Panel1, so the AVR panel is covered.
  const QObjectList& Kids = Form->children();
  QVERIFY(Kids.indexOf(Form->Panel2) > Kids.indexOf(Form->Panel1));
  // The client size is the outer constants minus 8 in width and 27 in height.
  QCOMPARE(Form->size(), QSize(TFormFeatures::OuterWidth - 8, TFormFeatures::OuterHeight - 27));
  Form->show();
  QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
  // The button row is in view under the panel, the lower half is cut off.
  QVERIFY(Form->BitBtnWrite->geometry().bottom() < Form->height());
  QVERIFY(Form->BitBtnWrite->geometry().top() >= Form->Panel2->geometry().bottom());
  // childAt returns Panel2 itself at the centre of the AVR edit, which proves nothing of Panel1
  // shows through there; the coordinates line up because both panels sit at the origin.
  QCOMPARE(Form->childAt(Form->CKSEL2->geometry().center()), static_cast<QWidget*>(Form->Panel2));
  QCOMPARE(Form->CKOPT->width(), 17);
  // Read-only means typed characters never replace the caption; the keys test relies on this when
  // non-space keys leave "SUT1" shown.
  QVERIFY(Form->CKOPT->isReadOnly());
  for (QCheckBox* C : {Form->CheckBoxFuse1, Form->CheckBoxFuse4, Form->CheckBoxLock3}) QVERIFY(!C->isChecked());
  QCOMPARE(Form->DeviceType, uint8_t(0));
  QCOMPARE(Form->FuseHigh, uint8_t(0));
  QCOMPARE(Form->Request.Data, nullptr);
}

// Both panels' texts as designed: row captions, bit-number headers, and
// each edit showing its own name until it is first toggled.
void TestFeatures::texts() {
  using testsupport::TShown;
  // TextMismatches returns one readable line per widget whose caption differs, so an empty string
  // means every entry matched and a failure prints the full list.
  const QString Wrong = testsupport::TextMismatches(Form.get(), {
      {"FormFeatures", TShown::Caption, "Features"},
      {"Label1", TShown::Caption, "CKOPT"},
      {"Label2", TShown::Caption, "clock option"},
      {"Label3", TShown::Caption, "CKSEL"},
      {"Label4", TShown::Caption, "clock selection"},
      {"Label5", TShown::Caption, "SUT"},
      {"Label6", TShown::Caption, "startup time"},
      {"Label10", TShown::Caption, "3"},
      {"Label9", TShown::Caption, "2"},
      {"Label8", TShown::Caption, "1"},
      {"Label7", TShown::Caption, "0"},
      {"CKOPT", TShown::Caption, "CKOPT"},
      {"CKSEL3", TShown::Caption, "CKSEL3"},
      {"CKSEL2", TShown::Caption, "CKSEL2"},
      {"CKSEL1", TShown::Caption, "CKSEL1"},
      {"CKSEL0", TShown::Caption, "CKSEL0"},
      {"SUT1", TShown::Caption, "SUT1"},
      {"SUT0", TShown::Caption, "SUT0"},
      {"BitBtnWrite", TShown::Caption, "&Write"},
      {"BitBtn2", TShown::Caption, "&Close"},
      {"Label14", TShown::Caption, "4"},
      {"Label13", TShown::Caption, "3"},
      {"Label12", TShown::Caption, "2"},
      {"Label11", TShown::Caption, "1"},
      {"Label15", TShown::Caption, "Fuse"},
      {"Label16", TShown::Caption, "Lock Bit"},
      {"CheckBoxFuse4", TShown::Caption, ""},
      {"CheckBoxFuse3", TShown::Caption, ""},
      {"CheckBoxFuse2", TShown::Caption, ""},
      {"CheckBoxFuse1", TShown::Caption, ""},
      {"CheckBoxLock3", TShown::Caption, ""},
      {"CheckBoxLock2", TShown::Caption, ""},
      {"CheckBoxLock1", TShown::Caption, ""},
  });
  QVERIFY2(Wrong.isEmpty(), qPrintable(Wrong));
}

// Device type numbers with the fuse byte and bit that CKOPT flips for each; types 4 and 0 map to
// no bit at all.
void TestFeatures::ckopt_data() {
  QTest::addColumn<int>("deviceType");
  QTest::addColumn<int>("lowMask");
  QTest::addColumn<int>("highMask");
  QTest::newRow("ATtiny: fuse low bit 7") << 2 << 0x80 << 0;
  QTest::newRow("ATmega: fuse high bit 4") << 3 << 0 << 0x10;
  QTest::newRow("AT89S8253: nothing") << 4 << 0 << 0;
  QTest::newRow("AT89S8252: nothing") << 0 << 0 << 0;
}

// Starting from 0x5A and 0xA5, the first click must XOR in only the row's mask and the second must
// restore both bytes. For type 2: 0x5A ^ 0x80 = 0xDA, bit 7 set, so the edit shows "1", then "0"
// after the second click.
void TestFeatures::ckopt() {
  QFETCH(int, deviceType);
  QFETCH(int, lowMask);
  QFETCH(int, highMask);
  Form->DeviceType = uint8_t(deviceType);
  Form->FuseLow = 0x5A;
  Form->FuseHigh = 0xA5;
  Form->show();
  Form->Panel1->raise();  // as an opener for the AVR types would
  QTest::mouseClick(Form->CKOPT, Qt::LeftButton);
  QCOMPARE(Form->FuseLow, uint8_t(0x5A ^ lowMask));
  QCOMPARE(Form->FuseHigh, uint8_t(0xA5 ^ highMask));
  const bool Flipped = lowMask || highMask;
  // Taken after the first click, so it is the new state of the flipped bit; for type 3, 0xA5 ^
  // 0x10 = 0xB5 has bit 4 set, giving "1".
  const bool Bit = (Form->FuseLow & lowMask) || (Form->FuseHigh & highMask);
  QCOMPARE(Form->CKOPT->text(), Flipped ? QString(Bit ? "1" : "0") : QStringLiteral("CKOPT"));
  QTest::mouseClick(Form->CKOPT, Qt::LeftButton);
  QCOMPARE(Form->FuseLow, uint8_t(0x5A));
  QCOMPARE(Form->FuseHigh, uint8_t(0xA5));
  if (Flipped) QCOMPARE(Form->CKOPT->text(), QString(Bit ? "0" : "1"));
}

// The six low-fuse edits map to bits 0 to 5 in order: CKSEL0 to CKSEL3 in the low nibble, then
// SUT0 and SUT1.
void TestFeatures::clickBits_data() {
  QTest::addColumn<QString>("edit");
  QTest::addColumn<int>("mask");
  QTest::newRow("CKSEL0") << "CKSEL0" << 0x01;
  QTest::newRow("CKSEL1") << "CKSEL1" << 0x02;
  QTest::newRow("CKSEL2") << "CKSEL2" << 0x04;
  QTest::newRow("CKSEL3") << "CKSEL3" << 0x08;
  QTest::newRow("SUT0") << "SUT0" << 0x10;
  QTest::newRow("SUT1") << "SUT1" << 0x20;
}

// With FuseLow starting at zero, the first click must leave exactly the row's mask and the second
// must clear it again, while FuseHigh is never touched.
void TestFeatures::clickBits() {
  QFETCH(QString, edit);
  QFETCH(int, mask);
  // Every device type: only CKOPT looks at it.
  Form->DeviceType = 4;
  Form->FuseLow = 0x00;
  Form->show();
  Form->Panel1->raise();
  auto* E = Form->findChild<TBitEdit*>(edit);
  QVERIFY(E);
  QTest::mouseClick(E, Qt::LeftButton);
  QCOMPARE(Form->FuseLow, uint8_t(mask));
  QCOMPARE(E->text(), QStringLiteral("1"));
  QCOMPARE(Form->FuseHigh, uint8_t(0));
  QTest::mouseClick(E, Qt::LeftButton);
  QCOMPARE(Form->FuseLow, uint8_t(0));
  QCOMPARE(E->text(), QStringLiteral("0"));
}

// Space toggles with no modifier, Shift or Ctrl; digits, Return, letters and Delete must change
// neither the fuse bytes nor the caption.
void TestFeatures::keys_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("modifiers");
  QTest::addColumn<bool>("toggles");
  QTest::newRow("space") << int(Qt::Key_Space) << int(Qt::NoModifier) << true;
  QTest::newRow("shift+space") << int(Qt::Key_Space) << int(Qt::ShiftModifier) << true;
  QTest::newRow("ctrl+space") << int(Qt::Key_Space) << int(Qt::ControlModifier) << true;
  QTest::newRow("1") << int(Qt::Key_1) << int(Qt::NoModifier) << false;
  QTest::newRow("enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << false;
  QTest::newRow("x") << int(Qt::Key_X) << int(Qt::NoModifier) << false;
  QTest::newRow("delete") << int(Qt::Key_Delete) << int(Qt::NoModifier) << false;
}

// Type 3 is used so CKOPT targets FuseHigh bit 4 (0x10) while SUT1 targets FuseLow bit 5 (0x20).
void TestFeatures::keys() {
  QFETCH(int, key);
  QFETCH(int, modifiers);
  QFETCH(bool, toggles);
  Form->DeviceType = 3;
  Form->show();
  Form->Panel1->raise();
  Form->activateWindow();
  Form->SUT1->setFocus();
  QTest::keyClick(Form->SUT1, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
  QCOMPARE(Form->FuseLow, uint8_t(toggles ? 0x20 : 0));
  QCOMPARE(Form->SUT1->text(), toggles ? QStringLiteral("1") : QStringLiteral("SUT1"));
  // keyClick delivers the event straight to CKOPT, so focus need not move there first.
  QTest::keyClick(Form->CKOPT, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
  QCOMPARE(Form->FuseHigh, uint8_t(toggles ? 0x10 : 0));
}

// For the AVR rows the two writes carry FuseLow 0xE1 and FuseHigh 0xD9 as set by the test. For
// AT89S8253 the boxes land in the low bits: fuses 0x05 give 0x10|0x05 = 0x15, lock 0x02 gives
// 0xE0|0x02 = 0xE2, and the stored bytes are 0xF0|0x05 = 0xF5 and 0xF8|0x02 = 0xFA.
void TestFeatures::writeByType_data() {
  QTest::addColumn<int>("deviceType");
  QTest::addColumn<QString>("chip");
  QTest::addColumn<int>("fuseBoxes");  // bit i: CheckBoxFuse(i + 1)
  QTest::addColumn<int>("lockBoxes");  // bit i: CheckBoxLock(i + 1)
  QTest::addColumn<std::vector<Bytes>>("writes");
  QTest::addColumn<Bytes>("storedFuses");
  QTest::newRow("ATtiny") << 2 << "attiny" << 0 << 0
                          << std::vector<Bytes>{{0xAC, 0xA0, 0x00, 0xE1}, {0xAC, 0xA8, 0x00, 0xD9}}
                          << Bytes{0xE1, 0xD9};
  QTest::newRow("ATmega") << 3 << "atmega" << 0 << 0
                          << std::vector<Bytes>{{0xAC, 0xA0, 0x00, 0xE1}, {0xAC, 0xA8, 0x00, 0xD9}}
                          << Bytes{0xE1, 0xD9};
  QTest::newRow("AT89S8253 fuse 1, fuse 3, lock 2")
      << 4 << "at89s8253" << 0x05 << 0x02
      << std::vector<Bytes>{{0xAC, 0x15, 0x00, 0x00}, {0xAC, 0xE2, 0x00, 0x00}} << Bytes{0xF5, 0xFA};
  QTest::newRow("AT89S8253 all") << 4 << "at89s8253" << 0x0F << 0x07
                                 << std::vector<Bytes>{{0xAC, 0x1F, 0x00, 0x00}, {0xAC, 0xE7, 0x00, 0x00}}
                                 << Bytes{0xFF, 0xFF};
}

void TestFeatures::writeByType() {
  QFETCH(int, deviceType);
  QFETCH(QString, chip);
  QFETCH(int, fuseBoxes);
  QFETCH(int, lockBoxes);
  QFETCH(std::vector<Bytes>, writes);
  QFETCH(Bytes, storedFuses);
  testsupport::TSimSetup Sim({{"QUORVEL_SIM_CHIP", chip.toStdString()}});
  QCOMPARE(SPI::Connect(0, 1), 0);
  SPI::SetReadMode(deviceType == 4 ? 1 : 0);  // as the main window's connect leaves the box

  Form->DeviceType = uint8_t(deviceType);
  Form->FuseHigh = 0xD9;
  Form->FuseLow = 0xE1;
  QCheckBox* Fuse[] = {Form->CheckBoxFuse1, Form->CheckBoxFuse2, Form->CheckBoxFuse3, Form->CheckBoxFuse4};
  QCheckBox* Lock[] = {Form->CheckBoxLock1, Form->CheckBoxLock2, Form->CheckBoxLock3};
  for (int I = 0; I < 4; ++I) Fuse[I]->setChecked(fuseBoxes & (1 << I));
  for (int I = 0; I < 3; ++I) Lock[I]->setChecked(lockBoxes & (1 << I));
  Form->show();
  QTest::mouseClick(Form->BitBtnWrite, Qt::LeftButton);

  // A successful write shows no message and leaves Busy cleared, so other windows are not locked
  // out afterwards.
  QVERIFY(Messages.empty());
  QVERIFY(!Busy);
  if (deviceType == 4) {
    QCOMPARE(Form->Fuses8253, uint8_t(fuseBoxes));
    QCOMPARE(Form->Lock8253, uint8_t(lockBoxes));
  }
  // Only the SPIW instruction lines are compared, in order, so reads and level changes around the
  // write do not affect the result.
  QCOMPARE(Writes(Sim.Trace()), writes);
  // Reset stays high until the dialog closes.
  const auto Enables = testsupport::Filter(Sim.Trace(), "SetEnables");
  QCOMPARE(QString::fromStdString(Enables.back().Raw), QStringLiteral("SetEnables 1 1"));
  SPI::Disconnect();
  // The chip folder is read after Disconnect, once the session has ended, to confirm the simulated
  // chip actually kept the bytes.
  QCOMPARE(ReadFile(Sim.ChipFolder() / "fuses.bin"), storedFuses);
}

// Types 0, 1 and 6 have no write routine and send nothing; type 2 with no chip attached attempts a
// read exchange of 32 SPIWR transfers but never reaches a write instruction.
void TestFeatures::writeRefused_data() {
  QTest::addColumn<int>("deviceType");
  QTest::addColumn<QString>("chip");
  QTest::addColumn<bool>("transfers");
  QTest::newRow("AT89S8252: no routine") << 0 << "at89s8252" << false;
  QTest::newRow("AT90xx: no routine") << 1 << "at89s8252" << false;
  QTest::newRow("AT89S53: no routine") << 6 << "at89s8253" << false;
  QTest::newRow("ATtiny without chip") << 2 << "none" << true;
}

// A refused write yields exactly one error box with only an OK button, and it leaves the ticked
// box and the open dialog as they were so the user can retry.
void TestFeatures::writeRefused() {
  QFETCH(int, deviceType);
  QFETCH(QString, chip);
  QFETCH(bool, transfers);
  testsupport::TSimSetup Sim({{"QUORVEL_SIM_CHIP", chip.toStdString()}});
  QCOMPARE(SPI::Connect(0, 1), 0);
  Form->DeviceType = uint8_t(deviceType);
  Form->CheckBoxFuse1->setChecked(true);
  Form->show();
  QTest::mouseClick(Form->BitBtnWrite, Qt::LeftButton);
  QCOMPARE(Messages.size(), size_t(1));
  QCOMPARE(Messages[0].Text, QStringLiteral("Error programming fuse bits!"));
  QCOMPARE(Messages[0].Type, classlib::TMsgDlgType::mtError);
  QCOMPARE(Messages[0].Buttons, unsigned(classlib::mbOK));
  const auto Trace = Sim.Trace();
  QVERIFY(testsupport::Filter(Trace, "SPIW").empty());  // no write instruction went out
  QCOMPARE(testsupport::Filter(Trace, "SPIWR").size(), size_t(transfers ? 32 : 0));
  QVERIFY(Form->CheckBoxFuse1->isChecked());
  QVERIFY(Form->isVisible());
}

void TestFeatures::close_data() {
  QTest::addColumn<bool>("written");
  QTest::addColumn<bool>("escape");
  QTest::newRow("never written, Close button") << false << false;
  QTest::newRow("never written, Escape") << false << true;
  QTest::newRow("after a write, Close button") << true << false;
}

// Every way of closing, with or without an earlier write, must add exactly the same two trace
// lines: reset released, then the pins restored from Request.
void TestFeatures::close() {
  QFETCH(bool, written);
  QFETCH(bool, escape);
  testsupport::TSimSetup Sim({{"QUORVEL_SIM_CHIP", "attiny"}});
  QCOMPARE(SPI::Connect(0, 1), 0);
  Form->DeviceType = 2;
  // SCK, MISO and MOSI get unequal values so the order of the fields in the SetLevels line can be
  // checked.
  Form->Request.SCK = true;
  Form->Request.MISO = false;
  Form->Request.MOSI = true;
  Form->show();
  QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
  if (written) QTest::mouseClick(Form->BitBtnWrite, Qt::LeftButton);
  // Taken after the optional write, so only lines produced by the close itself are counted.
  const size_t Before = Sim.Trace().size();
  if (escape)
    QTest::keyClick(Form.get(), Qt::Key_Escape);
  else
    QTest::mouseClick(Form->BitBtn2, Qt::LeftButton);
  QVERIFY(!Form->isVisible());
  const auto Trace = Sim.Trace();
  QCOMPARE(Trace.size(), Before + 2);
  // The first field drops to 0 from the 1 that a write leaves behind.
  QCOMPARE(QString::fromStdString(Trace[Before].Raw), QStringLiteral("SetEnables 0 1"));
  QCOMPARE(QString::fromStdString(Trace[Before + 1].Raw), QStringLiteral("SetLevels 1 1 0"));  // SCK, MOSI, MISO
}

// While Busy is set, both Close and Write are ignored entirely: no message, not a single trace
// line, and the dialog stays open. Once Busy clears, the same Close click works and releases reset
// exactly once.
void TestFeatures::closeWaitsForRunningOperation() {
  testsupport::TSimSetup Sim;
  Form->show();
  Busy = true;  // another window's operation is running
  QTest::mouseClick(Form->BitBtn2, Qt::LeftButton);
  QTest::mouseClick(Form->BitBtnWrite, Qt::LeftButton);
  QVERIFY(Form->isVisible());
  QVERIFY(Messages.empty());
  QVERIFY(Sim.Trace().empty());
  Busy = false;
  QTest::mouseClick(Form->BitBtn2, Qt::LeftButton);
  QVERIFY(!Form->isVisible());
  QCOMPARE(testsupport::Filter(Sim.Trace(), "SetEnables").size(), size_t(1));
}

// QTEST_MAIN creates the application and runs every slot. The moc include is required because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestFeatures)
#include "test_features.moc"

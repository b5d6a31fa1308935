// The box test window against the simulated box, read back from its trace.
#include "BoxTestBench.h"
#include "WindowChecks.h"
#include "WindowTexts.h"

#include <QApplication>
#include <QTimer>

using boxtest::TForm1;
using boxtest::testing::Lines;
using boxtest::testing::LinesFrom;
using boxtest::testing::TBench;
using testsupport::TSimVariable;

// Each test slot builds its own TBench, so no state carries over between tests. Most slots call
// B.Mark() to take the trace length, then compare only the entries after it, which leaves out the
// calls made while the test set up its state.
class TestWindow : public QObject {
  Q_OBJECT
 private slots:
  // Runs once, before any test slot.
  void initTestCase() { SPI::Initialize(); }

  void StartsFromTheDesign() {
    TBench B;
    TForm1& F = *B.Form;
    // The designed client area, larger only where a font needs it.
    const QSize Design(409, 506);
    // expandedTo only grows a size, so this holds exactly when the window is at least 409 wide and
    // at least 506 high.
    QCOMPARE(F.size().expandedTo(Design), F.size());
    // When the size hint fits inside the design size, no font has forced the window to grow, so it
    // must be exactly the designed size.
    if (F.sizeHint().boundedTo(Design) == F.sizeHint()) QCOMPARE(F.size(), Design);
    F.show();
    QVERIFY(QTest::qWaitForWindowExposed(&F));
    windowchecks::CheckNothingCut(F);
    QCOMPARE(F.ComboBox1->count(), 2);
    QCOMPARE(F.ComboBox1->currentText(), QStringLiteral("COM1"));
    QVERIFY(F.ComboBox1->isEnabled());
    QCOMPARE(F.StatusBar1->SimpleText(), TForm1::CopyrightLine());
    QVERIFY(!TForm1::CopyrightLine().isEmpty());
    // Every checkbox, including the default-level boxes, starts unchecked; the object name
    // identifies the one that fails.
    for (QCheckBox* Box : F.findChildren<QCheckBox*>()) QVERIFY2(!Box->isChecked(), qPrintable(Box->objectName()));
    QVERIFY(F.Edit1->isReadOnly());
    QCOMPARE(F.UpDown1->Position(), 0);
    QCOMPARE(F.UpDown1->Min(), 0);
    QCOMPARE(F.UpDown1->Max(), 16);
    QVERIFY(!F.UpDown1->Wrap());
    QCOMPARE(F.ComboBoxSpeed->currentIndex(), -1);
    QCOMPARE(F.Gauge1->MaxValue(), 1);
    QCOMPARE(F.Gauge1->Progress(), 0);
    QCOMPARE(F.Gauge1->ForeColor(), 0x800000u);
    // Creating the window asks the box nothing.
    QVERIFY(B.Trace().empty());
  }

  // Every caption and design text of the window, group by group (the groups'
  // blanks included), and the cycle times in index order.
  void Captions() {
    using testsupport::TShown;
    TBench B;
    const QString Wrong = testsupport::TextMismatches(B.Form.get(), {
        {"Form1", TShown::Caption, "Quorvel - the first test"},
        {"Label3", TShown::Caption, "Do not connect any device to SPI connector, while you are using this program!"},
        {"GroupBoxPort", TShown::Caption, " Serial Port "},
        {"ButtonConnect", TShown::Caption, "Co&nnect"},
        {"GroupBoxLEDs", TShown::Caption, " LEDs "},
        {"CheckBoxReady", TShown::Caption, "&Ready"},
        {"CheckBoxWrite", TShown::Caption, "&Write"},
        {"GroupBoxOutputs", TShown::Caption, " Outputs "},
        {"CheckBoxReset", TShown::Caption, "Re&set"},
        {"CheckBoxMOSI", TShown::Caption, "&MOSI"},
        {"CheckBoxSCK", TShown::Caption, "SC&K"},
        {"CheckBoxCS", TShown::Caption, "&CS"},
        {"GroupBoxInputs", TShown::Caption, " Inputs "},
        {"Label1", TShown::Caption, "MISO:"},
        {"LabelMISO", TShown::Caption, "?"},
        {"Label2", TShown::Caption, "Reset Feedback:"},
        {"LabelResetFB", TShown::Caption, "?"},
        {"ButtonLines", TShown::Caption, "&query"},
        {"GroupBoxDefaults", TShown::Caption, " Default Levels "},
        {"ButtonQueryDefault", TShown::Caption, "query default levels"},
        {"CheckBoxDefSCK", TShown::Caption, "SCK"},
        {"CheckBoxDefMOSI", TShown::Caption, "MOSI"},
        {"CheckBoxDefMISO", TShown::Caption, "MISO"},
        {"CheckBoxDefCS", TShown::Caption, "CS"},
        {"CheckBoxDefReset", TShown::Caption, "Reset"},
        {"Label4", TShown::Caption, "SCK cycle time:"},
        {"ComboBoxSpeed", TShown::Items,
         "76µs|188µs|400µs|595µs|790µs|1000µs|1180µs|1400µs|1600µs|1780µs|2000µs|2200µs|2400µs|2600µs|2800µs|3000µs"},
        {"CheckBoxReadMode", TShown::Caption, "read after clock"},
        {"ButtonSetDefaults", TShown::Caption, "current settings as default"},
        {"GroupBoxTestData", TShown::Caption, " Test Data "},
        {"Label5", TShown::Caption, "Connect MOSI and MISO, to get correct verification."},
        {"Edit1", TShown::Caption, "1"},
        {"Label6", TShown::Caption, "Bytes to write"},
        {"ButtonWrite", TShown::Caption, "write test data (full speed)"},
        {"ButtonWriteRead", TShown::Caption, "write and read test data"},
        {"Label7", TShown::Caption, "Verification:"},
        {"LabelVerify", TShown::Caption, "?"},
        {"ButtonClose", TShown::Caption, "C&lose"},
    });
    QVERIFY2(Wrong.isEmpty(), qPrintable(Wrong));
  }

  // Connect's result, its status text and what the window does on that path.
  void ConnectResults_data() {
    // Fault is passed to the simulator; an empty Fault means the connect succeeds. Calls is the
    // whole trace from the start, written as it appears in the trace: a name, its arguments, then
    // "->" and the results.
    QTest::addColumn<QString>("Fault");
    QTest::addColumn<QString>("Status");
    QTest::addColumn<QStringList>("Calls");
    // GetFirmware's 20 is 0x14, which is shown as "1.4". GetLines returns ResetFB CS SCK MOSI MISO
    // Reset = 0 1 0 0 1 0, so only CS changes from 0 to 1, and the single write-back is SetLines 1
    // 0 0 0 (in CS SCK MOSI Reset order).
    QTest::newRow("0 connected")
        << "" << "connected (Firmware: 1.4)"
        << QStringList{"Connect 0 1 -> 0", "GetFirmware -> 20", "SetLEDs 0 1", "GetLines -> 0 1 0 0 1 0",
                       "SetLines 1 0 0 0"};
    // On a failed connect, the box gets no firmware query and no LED call. The line query still
    // runs, and its entry shows no results.
    QTest::newRow("1 port not opened")
        << "connect=1" << "selected COM port cannot be opened"
        << QStringList{"Connect 0 1 -> 1", "GetLines"};
    QTest::newRow("2 box not connected")
        << "connect=2" << "Quorvel is not connected to selected COM port"
        << QStringList{"Connect 0 1 -> 2", "GetLines"};
    QTest::newRow("3 firmware not supported")
        << "connect=3" << "firmware not supported" << QStringList{"Connect 0 1 -> 3", "GetLines"};
  }
  void ConnectResults() {
    QFETCH(QString, Fault);
    QFETCH(QString, Status);
    QFETCH(QStringList, Calls);
    // The bench starts the simulator with this environment entry, so one row's fault cannot reach
    // the other rows.
    TBench B({{"QUORVEL_SIM_FAULT", Fault.toStdString()}});
    B.Click(B.Form->ButtonConnect);
    const bool Ok = Fault.isEmpty();
    QCOMPARE(B.Form->StatusBar1->SimpleText(), Status);
    QCOMPARE(B.Form->Connected, Ok);
    QCOMPARE(B.Form->ButtonConnect->text(), Ok ? QStringLiteral("Disco&nnect") : QStringLiteral("Co&nnect"));
    QCOMPARE(B.Form->ComboBox1->isEnabled(), !Ok);
    QCOMPARE(B.Form->CheckBoxReady->isChecked(), Ok);
    QCOMPARE(LinesFrom(B.Trace(), 0), Calls);
  }

  void FirmwareText_data() {
    QTest::addColumn<QString>("Firmware");
    QTest::addColumn<QString>("Status");
    // Each hex digit of the firmware byte is shown unchanged: the high digit before the dot, the
    // low digit after it.
    QTest::newRow("0x1A") << "0x1A" << "connected (Firmware: 1.A)";
    QTest::newRow("0xF0") << "0xF0" << "connected (Firmware: F.0)";
    QTest::newRow("0x0B") << "0x0B" << "connected (Firmware: 0.B)";
  }
  void FirmwareText() {
    QFETCH(QString, Firmware);
    QFETCH(QString, Status);
    TBench B({{"QUORVEL_SIM_FIRMWARE", Firmware.toStdString()}});
    B.Connect();
    QCOMPARE(B.Form->StatusBar1->SimpleText(), Status);
  }

  void ConnectWithWriteCheckedSendsBothLedStates() {
    TBench B;
    // The tick on the closed box comes before the mark, so its own SetLEDs is left out of the
    // compared list.
    B.Click(B.Form->CheckBoxWrite);
    const size_t From = B.Mark();
    B.Connect();
    QVERIFY(!B.Form->CheckBoxWrite->isChecked());
    QVERIFY(B.Form->CheckBoxReady->isChecked());
    // During connect, Ready is switched on while Write is still ticked (SetLEDs 1 1). Then Write
    // is cleared (SetLEDs 0 1). SetLEDs takes Write first, then Ready.
    QCOMPARE(Lines(B.Trace(), {"Connect", "GetFirmware", "SetLEDs", "GetLines"}, From),
             (QStringList{"Connect 0 1 -> 0", "GetFirmware -> 20", "SetLEDs 1 1", "SetLEDs 0 1",
                          "GetLines -> 0 1 0 0 1 0"}));
  }

  void DisconnectComesBeforeTheLedsAndTheQuery() {
    TBench B;
    B.Connect();
    B.Click(B.Form->CheckBoxWrite);
    const size_t From = B.Mark();
    B.Click(B.Form->ButtonConnect);
    QVERIFY(!B.Form->Connected);
    QCOMPARE(B.Form->StatusBar1->SimpleText(), TForm1::CopyrightLine());
    QCOMPARE(B.Form->ButtonConnect->text(), QStringLiteral("Co&nnect"));
    QVERIFY(B.Form->ComboBox1->isEnabled());
    // The closed box writes nothing into the line query: all four outputs go to 0.
    QCOMPARE(LinesFrom(B.Trace(), From),
             (QStringList{"Disconnect", "SetLEDs 1 0", "SetLEDs 0 0", "GetLines", "SetLines 0 0 0 0"}));
    // The closed box returns no levels, so both input labels fall back to "0".
    QCOMPARE(B.Form->LabelMISO->text(), QStringLiteral("0"));
    QCOMPARE(B.Form->LabelResetFB->text(), QStringLiteral("0"));
  }

  void EitherLedBoxSendsBothStates_data() {
    QTest::addColumn<QStringList>("Boxes");
    QTest::addColumn<QStringList>("Calls");
    QTest::newRow("Ready") << QStringList{"CheckBoxReady"} << QStringList{"SetLEDs 0 1"};
    QTest::newRow("Write") << QStringList{"CheckBoxWrite"} << QStringList{"SetLEDs 1 0"};
    QTest::newRow("Write, Ready, Write")
        << QStringList{"CheckBoxWrite", "CheckBoxReady", "CheckBoxWrite"}
        << QStringList{"SetLEDs 1 0", "SetLEDs 1 1", "SetLEDs 0 1"};
  }
  void EitherLedBoxSendsBothStates() {
    QFETCH(QStringList, Boxes);
    QFETCH(QStringList, Calls);
    TBench B;
    B.Connect();
    B.Click(B.Form->CheckBoxReady);  // off again, so each row starts from 0 0
    const size_t From = B.Mark();
    // Every click sends both LED states, Write then Ready. For example, the third row goes from 1
    // 0 to 1 1 to 0 1.
    for (const QString& Name : Boxes) B.Click(B.Form->findChild<QCheckBox*>(Name));
    QCOMPARE(LinesFrom(B.Trace(), From), Calls);
  }

  void OutputBoxSendsAllFourLines() {
    TBench B;
    B.Connect();
    const size_t From = B.Mark();
    // SetLines always carries all four outputs in the order CS SCK MOSI Reset. After the connect
    // the state is 1 0 0 0, so ticking Reset sends 1 0 0 1.
    B.Click(B.Form->CheckBoxReset);
    B.Click(B.Form->CheckBoxMOSI);
    B.Click(B.Form->CheckBoxCS);  // CS was on after the connect
    QCOMPARE(LinesFrom(B.Trace(), From),
             (QStringList{"SetLines 1 0 0 1", "SetLines 1 0 1 1", "SetLines 0 0 1 1"}));
  }

  // Boxes ticked while the box is closed reach it nowhere; the query on
  // connect then writes the read levels back, one box at a time in the
  // order CS, SCK, MOSI, Reset.
  void LineQueryWritesBackInOrder_data() {
    QTest::addColumn<QStringList>("Ticked");
    QTest::addColumn<QString>("Stored");
    QTest::addColumn<QStringList>("Calls");
    // A row's list contains only the boxes whose read level differs from their ticked state. In
    // the second row SCK and MOSI start at 1: CS becomes 1 (1 1 1 0), then SCK becomes 0 (1 0 1
    // 0), then MOSI becomes 0 (1 0 0 0).
    QTest::newRow("factory, nothing ticked") << QStringList{} << "" << QStringList{"SetLines 1 0 0 0"};
    QTest::newRow("factory, SCK and MOSI ticked")
        << QStringList{"CheckBoxSCK", "CheckBoxMOSI"} << ""
        << QStringList{"SetLines 1 1 1 0", "SetLines 1 0 1 0", "SetLines 1 0 0 0"};
    // All boxes start ticked at 1 1 1 1. CS, SCK and MOSI each fall to 0, one call at a time. The
    // stored Reset 1 matches the tick, so Reset makes no fourth call.
    QTest::newRow("stored Reset 1 CS 0, all ticked")
        << QStringList{"CheckBoxCS", "CheckBoxSCK", "CheckBoxMOSI", "CheckBoxReset"} << "CS=0\nReset=1\n"
        << QStringList{"SetLines 0 1 1 1", "SetLines 0 0 1 1", "SetLines 0 0 0 1"};
    // CS is already ticked and the box reads 1, so CS sends nothing. Reset goes from 0 to 1, which
    // gives the only call.
    QTest::newRow("stored Reset 1, CS ticked")
        << QStringList{"CheckBoxCS"} << "Reset=1\n" << QStringList{"SetLines 1 0 0 1"};
  }
  void LineQueryWritesBackInOrder() {
    QFETCH(QStringList, Ticked);
    QFETCH(QString, Stored);
    QFETCH(QStringList, Calls);
    TBench B;
    if (!Stored.isEmpty()) B.StoreDefaults(Stored.toStdString());
    for (const QString& Name : Ticked) B.Click(B.Form->findChild<QCheckBox*>(Name));
    const size_t From = B.Mark();
    B.Connect();
    const auto Trace = B.Trace();
    QCOMPARE(Lines(Trace, {"SetLines"}, From), Calls);
    // The last call writes exactly what was read: CS SCK MOSI Reset of "GetLines ResetFB CS SCK MOSI MISO Reset".
    const auto Read = testsupport::Filter(Trace, "GetLines").back().Results;
    // Read indices 1, 2, 3 and 5 are CS, SCK, MOSI and Reset in the results order. Index 0
    // (ResetFB) and index 4 (MISO) go to the labels instead.
    QCOMPARE(Calls.last(), QStringLiteral("SetLines %1 %2 %3 %4")
                               .arg(QString::fromStdString(Read[1]), QString::fromStdString(Read[2]),
                                    QString::fromStdString(Read[3]), QString::fromStdString(Read[5])));
    QCOMPARE(B.Form->LabelResetFB->text(), QString::fromStdString(Read[0]));
    QCOMPARE(B.Form->LabelMISO->text(), QString::fromStdString(Read[4]));
  }

  void DefaultsQueryWritesNothing_data() {
    QTest::addColumn<QString>("Stored");
    // One character per default box, '1' for checked. Speed is the combo index expected after the
    // query.
    QTest::addColumn<QString>("Checked");  // CS SCK MOSI MISO Reset
    QTest::addColumn<int>("Speed");
    // With nothing stored, only the CS default reads as set, and the cycle time index is 0.
    QTest::newRow("factory") << "" << "10000" << 0;
    QTest::newRow("all set, 3000µs") << "CS=1\nSCK=1\nMOSI=1\nMISO=1\nReset=1\nCycleTime=15\n" << "11111" << 15;
    QTest::newRow("MOSI and Reset, 595µs") << "CS=0\nMOSI=1\nReset=1\nCycleTime=3\n" << "00101" << 3;
  }
  void DefaultsQueryWritesNothing() {
    QFETCH(QString, Stored);
    QFETCH(QString, Checked);
    QFETCH(int, Speed);
    TBench B;
    if (!Stored.isEmpty()) B.StoreDefaults(Stored.toStdString());
    B.Connect();
    const size_t From = B.Mark();
    B.Click(B.Form->ButtonQueryDefault);
    const auto Trace = B.Trace();
    QStringList Names;
    // Only the names are collected, so the check ignores arguments and results. The point is that
    // no Set call follows the two reads.
    for (size_t I = From; I < Trace.size(); ++I) Names << QString::fromStdString(Trace[I].Name);
    QCOMPARE(Names, (QStringList{"GetDefaults", "GetCycleTime"}));
    const QCheckBox* Boxes[] = {B.Form->CheckBoxDefCS, B.Form->CheckBoxDefSCK, B.Form->CheckBoxDefMOSI,
                                B.Form->CheckBoxDefMISO, B.Form->CheckBoxDefReset};
    QString Seen;
    for (const QCheckBox* Box : Boxes) Seen += Box->isChecked() ? '1' : '0';
    QCOMPARE(Seen, Checked);
    QCOMPARE(B.Form->ComboBoxSpeed->currentIndex(), Speed);
  }

  void DefaultsFromAClosedBoxLeaveTheBoxesUnchecked() {
    TBench B;
    // These ticks must be cleared by the query itself, because a closed box returns no levels for
    // it.
    B.Click(B.Form->CheckBoxDefCS);
    B.Click(B.Form->CheckBoxDefMISO);
    B.Click(B.Form->ButtonQueryDefault);
    for (QCheckBox* Box : {B.Form->CheckBoxDefCS, B.Form->CheckBoxDefSCK, B.Form->CheckBoxDefMOSI,
                           B.Form->CheckBoxDefMISO, B.Form->CheckBoxDefReset})
      QVERIFY2(!Box->isChecked(), qPrintable(Box->objectName()));
    // The closed box gives GetDefaults no results and returns 0 for GetCycleTime.
    QCOMPARE(LinesFrom(B.Trace(), 0), (QStringList{"GetDefaults", "GetCycleTime -> 0"}));
  }

  // SetEnables takes Reset before CS, although the group lists CS first.
  void SetDefaultsMakesItsCallsInOrder_data() {
    QTest::addColumn<QStringList>("Ticked");
    QTest::addColumn<int>("Speed");
    QTest::addColumn<QStringList>("Calls");
    // The argument orders can be read from the rows: SetLevels takes SCK MOSI MISO (see the "1 0
    // 1" for SCK and MISO), and SetEnables takes Reset CS.
    QTest::newRow("nothing ticked, 188µs")
        << QStringList{} << 1
        << QStringList{"SetLevels 0 0 0", "SetEnables 0 0", "SetCycleTime 1", "SetReadMode 0"};
    QTest::newRow("CS only, 3000µs")
        << QStringList{"CheckBoxDefCS"} << 15
        << QStringList{"SetLevels 0 0 0", "SetEnables 0 1", "SetCycleTime 15", "SetReadMode 0"};
    QTest::newRow("Reset only")
        << QStringList{"CheckBoxDefReset"} << 0
        << QStringList{"SetLevels 0 0 0", "SetEnables 1 0", "SetCycleTime 0", "SetReadMode 0"};
    QTest::newRow("SCK, MISO, read mode")
        << QStringList{"CheckBoxDefSCK", "CheckBoxDefMISO", "CheckBoxReadMode"} << 7
        << QStringList{"SetLevels 1 0 1", "SetEnables 0 0", "SetCycleTime 7", "SetReadMode 1"};
    QTest::newRow("MOSI")
        << QStringList{"CheckBoxDefMOSI"} << 2
        << QStringList{"SetLevels 0 1 0", "SetEnables 0 0", "SetCycleTime 2", "SetReadMode 0"};
  }
  void SetDefaultsMakesItsCallsInOrder() {
    QFETCH(QStringList, Ticked);
    QFETCH(int, Speed);
    QFETCH(QStringList, Calls);
    TBench B;
    B.Connect();
    for (const QString& Name : Ticked) B.Click(B.Form->findChild<QCheckBox*>(Name));
    // The combo index is sent unchanged as the cycle time: index 15 gives SetCycleTime 15.
    B.Form->ComboBoxSpeed->setCurrentIndex(Speed);
    const size_t From = B.Mark();
    B.Click(B.Form->ButtonSetDefaults);
    QCOMPARE(LinesFrom(B.Trace(), From), Calls);
    // The box stored them.
    B.Click(B.Form->ButtonConnect);
    B.Connect();
    const size_t Query = B.Mark();
    B.Click(B.Form->ButtonQueryDefault);
    QCOMPARE(Lines(B.Trace(), {"GetCycleTime"}, Query), QStringList{QStringLiteral("GetCycleTime -> %1").arg(Speed)});
  }

  // With no cycle time picked, the box's stored one is asked for and kept.
  void SetDefaultsWithoutCycleTimeKeepsTheStoredOne() {
    TBench B;
    B.StoreDefaults("CycleTime=9\n");
    B.Connect();
    // Connecting does not read the defaults, so the speed combo stays unpicked.
    QCOMPARE(B.Form->ComboBoxSpeed->currentIndex(), -1);
    const size_t From = B.Mark();
    B.Click(B.Form->ButtonSetDefaults);
    QCOMPARE(LinesFrom(B.Trace(), From),
             (QStringList{"GetCycleTime -> 9", "SetLevels 0 0 0", "SetEnables 0 0", "SetCycleTime 9",
                          "SetReadMode 0"}));
  }

  void UpDownShowsTheByteCount_data() {
    QTest::addColumn<int>("Position");
    QTest::addColumn<QString>("Text");
    // The edit shows 2 to the power of the position: 0 gives 1, 10 gives 1024, 16 gives 65536.
    QTest::newRow("0") << 0 << "1";
    QTest::newRow("1") << 1 << "2";
    QTest::newRow("10") << 10 << "1024";
    QTest::newRow("16") << 16 << "65536";
  }
  void UpDownShowsTheByteCount() {
    QFETCH(int, Position);
    QFETCH(QString, Text);
    TBench B;
    B.SetSizeExponent(Position);
    // At position 0 the first call may not change anything, so the text is checked only after
    // moving to 16 and back, which forces a real change.
    if (Position > 0) QCOMPARE(B.Form->Edit1->text(), Text);
    B.SetSizeExponent(16);
    B.SetSizeExponent(Position);
    QCOMPARE(B.Form->Edit1->text(), Text);
    // No wrap at either end.
    QTest::mouseClick(Position == 16 ? B.Form->UpDown1->UpButton() : B.Form->UpDown1->DownButton(),
                      Qt::LeftButton);
    // Inside the range, the click moves the position by one. Only at 0 or 16 must the text stay
    // the same.
    if (Position == 0 || Position == 16) QCOMPARE(B.Form->Edit1->text(), Text);
    // Changing the byte count reaches the box in no way.
    QVERIFY(B.Trace().empty());
  }

  // Chunks of at most 16 bytes, the pattern 0..255 repeating, the gauge full.
  void TransferChunks_data() {
    QTest::addColumn<bool>("Read");
    QTest::addColumn<int>("Position");
    QTest::addColumn<int>("Calls");
    QTest::addColumn<int>("LastCount");
    for (bool Read : {false, true}) {
      const char* Kind = Read ? "write and read" : "write";
      // Every transfer sends 2^position bytes in 16-byte chunks, so the last chunk is smaller only
      // below 16 bytes. For example, 8 bytes give one call of 8, 32 bytes give two calls of 16,
      // and 65536 bytes give 4096 calls.
      QTest::addRow("%s, position 0", Kind) << Read << 0 << 1 << 1;
      QTest::addRow("%s, position 3", Kind) << Read << 3 << 1 << 8;
      QTest::addRow("%s, position 4", Kind) << Read << 4 << 1 << 16;
      QTest::addRow("%s, position 5", Kind) << Read << 5 << 2 << 16;
      QTest::addRow("%s, position 16", Kind) << Read << 16 << 4096 << 16;
    }
  }
  void TransferChunks() {
    QFETCH(bool, Read);
    QFETCH(int, Position);
    QFETCH(int, Calls);
    QFETCH(int, LastCount);
    // The loopback simulator returns each written byte, so a write-and-read verifies as "ok".
    TBench B({{"QUORVEL_SIM_CHIP", "loopback"}});
    B.Connect();
    B.SetSizeExponent(Position);
    const size_t From = B.Mark();
    B.Click(Read ? B.Form->ButtonWriteRead : B.Form->ButtonWrite);
    const auto Trace = B.Trace();
    testsupport::TTrace Tail(Trace.begin() + static_cast<ptrdiff_t>(From), Trace.end());
    const auto Transfers = testsupport::Filter(Tail, {"SPIW", "SPIWR"});
    // If the filtered list is as long as the whole tail, every call after the mark was a transfer.
    QCOMPARE(Transfers.size(), Tail.size());  // nothing else reaches the box
    QCOMPARE(static_cast<int>(Transfers.size()), Calls);
    for (const auto& Line : Transfers) {
      QCOMPARE(QString::fromStdString(Line.Name), Read ? QStringLiteral("SPIWR") : QStringLiteral("SPIW"));
      QVERIFY(!testsupport::IsRefused(Line));
      QVERIFY(testsupport::OutBytes(Line).size() <= 16);
    }
    QCOMPARE(static_cast<int>(testsupport::OutBytes(Transfers.back()).size()), LastCount);
    const auto Out = testsupport::AllOutBytes(Tail);
    QCOMPARE(static_cast<int>(Out.size()), 1 << Position);
    // The index runs over all chunks together, so the pattern must continue across chunk
    // boundaries rather than restart in each chunk.
    for (size_t I = 0; I < Out.size(); ++I)
      if (Out[I] != static_cast<uint8_t>(I % 256)) QFAIL(qPrintable(QStringLiteral("byte %1 is %2").arg(I).arg(Out[I])));
    QCOMPARE(B.Form->Gauge1->MaxValue(), 1 << Position);
    QCOMPARE(B.Form->Gauge1->value(), B.Form->Gauge1->maximum());
    // A write-only transfer leaves the verification label at its initial "?".
    QCOMPARE(B.Form->LabelVerify->text(), Read ? QStringLiteral("ok") : QStringLiteral("?"));
  }

  void Verdict_data() {
    QTest::addColumn<QString>("Chip");
    QTest::addColumn<bool>("Connect");
    QTest::addColumn<QString>("Verdict");
    QTest::newRow("loopback") << "loopback" << true << "ok";
    // "failed" is expected both when nothing comes back and when the bytes come back shifted by
    // one place.
    QTest::newRow("no wire") << "none" << true << "failed";
    QTest::newRow("echo, a byte late") << "echo" << true << "failed";
    QTest::newRow("loopback, not connected") << "loopback" << false << "failed";
  }
  void Verdict() {
    QFETCH(QString, Chip);
    QFETCH(bool, Connect);
    QFETCH(QString, Verdict);
    TBench B({{"QUORVEL_SIM_CHIP", Chip.toStdString()}});
    if (Connect) B.Connect();
    B.SetSizeExponent(10);
    B.Click(B.Form->ButtonWriteRead);
    QCOMPARE(B.Form->LabelVerify->text(), Verdict);
  }

  // A click on the other transfer button during a transfer runs that one to
  // its end inside the first, which then goes on with its own blocks.
  void SecondTransferRunsInsideTheFirst() {
    TBench B({{"QUORVEL_SIM_CHIP", "loopback"}});
    B.Connect();
    B.SetSizeExponent(16);
    int Turns = 0;
    QString VerdictInside;
    // The timer can only fire while the first transfer handles events, so Turns being 1 after the
    // click shows the inner run happened inside that click.
    QTimer::singleShot(0, B.Form.get(), [&] {
      ++Turns;
      // Five gives the inner run 32 bytes, that is, two 16-byte SPIWR chunks.
      B.SetSizeExponent(5);
      B.Click(B.Form->ButtonWriteRead);
      VerdictInside = B.Form->LabelVerify->text();
    });
    const size_t From = B.Mark();
    B.Click(B.Form->ButtonWrite);
    QCOMPARE(Turns, 1);
    QCOMPARE(VerdictInside, QStringLiteral("ok"));
    const auto Trace = B.Trace();
    QStringList Shape;  // runs of equal entry names
    QList<int> Runs;
    for (size_t I = From; I < Trace.size(); ++I) {
      const QString Name = QString::fromStdString(Trace[I].Name);
      // Starts a new run whenever the entry name changes, so Runs holds the length of each block
      // of equal names.
      if (Shape.isEmpty() || Shape.last() != Name) {
        Shape << Name;
        Runs << 0;
      }
      ++Runs.last();
    }
    QCOMPARE(Shape, (QStringList{"SPIW", "SPIWR", "SPIW"}));
    // 1 + 4095 outer SPIW chunks make 4096, which is 65536 / 16. The inner run takes 2 chunks,
    // which is 32 / 16.
    QCOMPARE(Runs, (QList<int>{1, 2, 4095}));
    // The outer run kept its own pattern across the inner one.
    testsupport::TTrace Outer;
    for (size_t I = From; I < Trace.size(); ++I)
      if (Trace[I].Name == "SPIW") Outer.push_back(Trace[I]);
    const auto Out = testsupport::AllOutBytes(Outer);
    QCOMPARE(Out.size(), size_t{65536});
    for (size_t I = 0; I < Out.size(); ++I)
      if (Out[I] != static_cast<uint8_t>(I % 256)) QFAIL("outer pattern broken");
    // The inner run set the shared gauge's maximum; the outer one filled it.
    QCOMPARE(B.Form->Gauge1->MaxValue(), 32);
    QCOMPARE(B.Form->Gauge1->value(), B.Form->Gauge1->maximum());
  }

  // Close during a transfer disconnects at once; the transfer still runs to
  // its end, and the message loop ends after it.
  void CloseDuringTransfer() {
    TBench B({{"QUORVEL_SIM_CHIP", "loopback"}});
    B.Connect();
    B.SetSizeExponent(16);
    const size_t From = B.Mark();
    bool TransferReturned = false;
    bool VisibleAfterTransfer = true;
    QTimer::singleShot(0, B.Form.get(), [&] {
      // Queued before the transfer starts, so the close click fires from the transfer's own event
      // handling while bytes are still being sent.
      QTimer::singleShot(0, B.Form.get(), [&] { B.Click(B.Form->ButtonClose); });
      B.Click(B.Form->ButtonWriteRead);
      TransferReturned = true;
      VisibleAfterTransfer = B.Form->isVisible();
    });
    // Runs the application loop until the close started inside the transfer ends it. Code 0 means
    // an ordinary exit.
    const int Code = QApplication::exec();
    QCOMPARE(Code, 0);
    QVERIFY(TransferReturned);
    QVERIFY(!VisibleAfterTransfer);
    const auto Trace = B.Trace();
    QStringList Names;
    for (size_t I = From; I < Trace.size(); ++I)
      if (Names.isEmpty() || Names.last() != QString::fromStdString(Trace[I].Name))
        Names << QString::fromStdString(Trace[I].Name);
    // One run of transfers, the single Disconnect from the close, then the remaining transfers.
    // The transfer does not stop early.
    QCOMPARE(Names, (QStringList{"SPIWR", "Disconnect", "SPIWR"}));
    // All 4096 chunks of the 65536 bytes are still sent, before and after the Disconnect together.
    QCOMPARE(Lines(Trace, {"SPIWR"}, From).size(), 4096);
    QCOMPARE(Lines(Trace, {"Disconnect"}, From).size(), 1);
    // The rest went to a closed box, which reads 0xFF.
    QCOMPARE(B.Form->LabelVerify->text(), QStringLiteral("failed"));
  }

  void ClosePaths_data() {
    QTest::addColumn<bool>("CloseButton");
    QTest::addColumn<bool>("Connect");
    QTest::addColumn<int>("Disconnects");
    // Only the Close button disconnects a connected box. Closing through the window frame reaches
    // the box with no call at all.
    QTest::newRow("Close, connected") << true << true << 1;
    QTest::newRow("Close, not connected") << true << false << 0;
    QTest::newRow("close box, connected") << false << true << 0;
    QTest::newRow("close box, not connected") << false << false << 0;
  }
  void ClosePaths() {
    QFETCH(bool, CloseButton);
    QFETCH(bool, Connect);
    QFETCH(int, Disconnects);
    TBench B;
    if (Connect) B.Connect();
    const size_t From = B.Mark();
    if (CloseButton)
      B.Click(B.Form->ButtonClose);
    else
      QVERIFY(B.Form->close());  // the window's close box
    QVERIFY(!B.Form->isVisible());
    QCOMPARE(Lines(B.Trace(), {"Disconnect"}, From).size(), Disconnects);
    // The count equals the Disconnect count, so nothing besides that Disconnect reaches the box on
    // any close path.
    QCOMPARE(LinesFrom(B.Trace(), From).size(), Disconnects);
  }
};

QTEST_MAIN(TestWindow)
#include "test_window.moc"

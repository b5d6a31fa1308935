/*
 * Builds the box test window in code and sends each control straight to one SPI entry. The
 * constructor lays out the controls, wires their signals, then fills the port list, in that order.
 * Connect and disconnect flip Connected, which the Close button also reads. LED and output check
 * boxes send their state on every toggle, so the code's own setChecked calls reach the box too.
 * The two test transfers send a 0..255 pattern of 2^Position bytes through InChunks, which counts
 * the running transfers in Transfers_ so that Close can wait for them.
 */
#include "UnitMain.h"

#include "CloseSignals.h"
#include "SPI.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <vector>

namespace boxtest {

namespace {

// The largest chunk the box takes in one transfer call.
constexpr int32_t MaxChunk = 16;
// Top of the byte count's arrows and the clamp in TestDataSize, so 1 << exponent stays well inside
// int32_t.
constexpr int MaxSizeExponent = 16;  // 2^16 = 65,536 bytes
constexpr uint32_t clNavy = 0x800000;

// The speed box lists these in order, and the box's cycle time value is the index into this list.
// A value outside 0..CycleTimeCount-1 counts as no selection.
const char* const CycleTimes[] = {"76µs",   "188µs",  "400µs",  "595µs",  "790µs",  "1000µs",
                                  "1180µs", "1400µs", "1600µs", "1780µs", "2000µs", "2200µs",
                                  "2400µs", "2600µs", "2800µs", "3000µs"};
// Bound for every range check on cycle time indexes, here 16.
constexpr int CycleTimeCount = static_cast<int>(std::size(CycleTimes));

// Turns a check box into the 0/1 flag that the SPI setters take.
uint8_t Flag(const QCheckBox* Box) { return Box->isChecked() ? 1 : 0; }

// Masks to the low four bits, so each call yields exactly one digit. For example, firmware 0x1A
// shows as "1.A": 0x1A >> 4 gives "1" and 0x1A gives "A".
QString HexDigit(unsigned Nibble) { return QString::number(Nibble & 0xF, 16).toUpper(); }

// Gives each group its own grid with the spacing that all groups share. The group takes ownership
// of the layout.
QGridLayout* GridOf(QGroupBox* Group) {
  auto* Grid = new QGridLayout(Group);
  Grid->setContentsMargins(8, 4, 8, 6);
  Grid->setHorizontalSpacing(8);
  Grid->setVerticalSpacing(4);
  return Grid;
}

// The block of N test bytes: 0, 1, ..., 255, 0, 1, ...
std::vector<uint8_t> TestPattern(int32_t N) {
  // The size comes from TestDataSize, so it is 1..65,536 and never negative.
  std::vector<uint8_t> Block(static_cast<size_t>(N));
  for (size_t I = 0; I < Block.size(); ++I) Block[I] = static_cast<uint8_t>(I);
  return Block;
}

}  // namespace

QString TForm1::CopyrightLine() {
  return QStringLiteral("(c) 2026 Pellmark Bench Tools - www.pellmark.example");
}

// Handlers are connected only after setup, so the ranges and positions set there call none of
// them.
TForm1::TForm1(QWidget* Parent) : QMainWindow(Parent) {
  SetupControls();
  ConnectHandlers();
  FormCreate();
}

void TForm1::SetupControls() {
  // The flags leave out a maximize button, which suits the fixed size set at the end.
  setWindowTitle(QStringLiteral("Quorvel - the first test"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setCentralWidget(Client);
  setStatusBar(StatusBar1);

  // Gives each control its design name, so findChild and style sheets can reach it by that name.
  const std::pair<QObject*, const char*> Names[] = {
      {this, "Form1"},
      {Client, "Client"},
      {Label3, "Label3"},
      {GroupBoxPort, "GroupBoxPort"},
      {ComboBox1, "ComboBox1"},
      {ButtonConnect, "ButtonConnect"},
      {GroupBoxLEDs, "GroupBoxLEDs"},
      {CheckBoxReady, "CheckBoxReady"},
      {CheckBoxWrite, "CheckBoxWrite"},
      {GroupBoxOutputs, "GroupBoxOutputs"},
      {CheckBoxReset, "CheckBoxReset"},
      {CheckBoxMOSI, "CheckBoxMOSI"},
      {CheckBoxSCK, "CheckBoxSCK"},
      {CheckBoxCS, "CheckBoxCS"},
      {GroupBoxInputs, "GroupBoxInputs"},
      {Label1, "Label1"},
      {LabelMISO, "LabelMISO"},
      {Label2, "Label2"},
      {LabelResetFB, "LabelResetFB"},
      {ButtonLines, "ButtonLines"},
      {GroupBoxDefaults, "GroupBoxDefaults"},
      {ButtonQueryDefault, "ButtonQueryDefault"},
      {CheckBoxDefSCK, "CheckBoxDefSCK"},
      {CheckBoxDefMOSI, "CheckBoxDefMOSI"},
      {CheckBoxDefMISO, "CheckBoxDefMISO"},
      {CheckBoxDefCS, "CheckBoxDefCS"},
      {CheckBoxDefReset, "CheckBoxDefReset"},
      {Label4, "Label4"},
      {ComboBoxSpeed, "ComboBoxSpeed"},
      {CheckBoxReadMode, "CheckBoxReadMode"},
      {ButtonSetDefaults, "ButtonSetDefaults"},
      {GroupBoxTestData, "GroupBoxTestData"},
      {Label5, "Label5"},
      {Edit1, "Edit1"},
      {UpDown1, "UpDown1"},
      {Label6, "Label6"},
      {ButtonWrite, "ButtonWrite"},
      {ButtonWriteRead, "ButtonWriteRead"},
      {Gauge1, "Gauge1"},
      {Label7, "Label7"},
      {LabelVerify, "LabelVerify"},
      {ButtonClose, "ButtonClose"},
      {StatusBar1, "StatusBar1"},
  };
  for (const auto& [Object, Name] : Names) Object->setObjectName(QLatin1String(Name));

  Label3->setText(QStringLiteral(
      "Do not connect any device to SPI connector, while you are using this program!"));
  QFont Bold = Label3->font();
  Bold.setBold(true);
  Label3->setFont(Bold);
  Label3->setStyleSheet(QStringLiteral("color: #FF0000;"));
  Label3->setWordWrap(true);
  Label3->setAlignment(Qt::AlignCenter);

  GroupBoxPort->setTitle(QStringLiteral(" Serial Port "));
  ButtonConnect->setText(QStringLiteral("Co&nnect"));
  GroupBoxLEDs->setTitle(QStringLiteral(" LEDs "));
  CheckBoxReady->setText(QStringLiteral("&Ready"));
  CheckBoxWrite->setText(QStringLiteral("&Write"));
  GroupBoxOutputs->setTitle(QStringLiteral(" Outputs "));
  CheckBoxReset->setText(QStringLiteral("Re&set"));
  CheckBoxMOSI->setText(QStringLiteral("&MOSI"));
  CheckBoxSCK->setText(QStringLiteral("SC&K"));
  CheckBoxCS->setText(QStringLiteral("&CS"));
  GroupBoxInputs->setTitle(QStringLiteral(" Inputs "));
  Label1->setText(QStringLiteral("MISO:"));
  LabelMISO->setText(QStringLiteral("?"));
  Label2->setText(QStringLiteral("Reset Feedback:"));
  LabelResetFB->setText(QStringLiteral("?"));
  ButtonLines->setText(QStringLiteral("&query"));
  GroupBoxDefaults->setTitle(QStringLiteral(" Default Levels "));
  ButtonQueryDefault->setText(QStringLiteral("query default levels"));
  CheckBoxDefSCK->setText(QStringLiteral("SCK"));
  CheckBoxDefMOSI->setText(QStringLiteral("MOSI"));
  CheckBoxDefMISO->setText(QStringLiteral("MISO"));
  CheckBoxDefCS->setText(QStringLiteral("CS"));
  CheckBoxDefReset->setText(QStringLiteral("Reset"));
  Label4->setText(QStringLiteral("SCK cycle time:"));
  for (const char* Item : CycleTimes) ComboBoxSpeed->addItem(QString::fromUtf8(Item));
  // -1 leaves the speed unpicked until the defaults are queried. ButtonSetDefaultsClick reads -1
  // as "nothing picked".
  ComboBoxSpeed->setCurrentIndex(-1);
  CheckBoxReadMode->setText(QStringLiteral("read after clock"));
  ButtonSetDefaults->setText(QStringLiteral("current settings as default"));
  GroupBoxTestData->setTitle(QStringLiteral(" Test Data "));
  Label5->setText(QStringLiteral("Connect MOSI and MISO, to get correct verification."));
  // "1" is 2^0, matching the arrows' start position of 0.
  Edit1->setText(QStringLiteral("1"));
  // Read-only, because only UpDown1Click writes the count, always as a power of two.
  Edit1->setReadOnly(true);
  Edit1->setAlignment(Qt::AlignRight);
  // Room for the widest count, "65536", with a margin.
  Edit1->setFixedWidth(Edit1->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 12);
  // 0..16 without wrap, so the count runs from 1 to 65,536 bytes and stops at either end.
  UpDown1->SetRange(0, MaxSizeExponent);
  UpDown1->SetPosition(0);
  UpDown1->SetIncrement(1);
  UpDown1->SetWrap(false);
  UpDown1->setFixedHeight(Edit1->sizeHint().height());
  Label6->setText(QStringLiteral("Bytes to write"));
  ButtonWrite->setText(QStringLiteral("write test data (full speed)"));
  ButtonWriteRead->setText(QStringLiteral("write and read test data"));
  Gauge1->SetForeColor(clNavy);
  // Each transfer sets the gauge's real maximum to its byte count first, so 1 only avoids an empty
  // range before then.
  Gauge1->SetMaxValue(1);
  Gauge1->SetProgress(0);
  Gauge1->setFixedHeight(16);
  Label7->setText(QStringLiteral("Verification:"));
  LabelVerify->setText(QStringLiteral("?"));
  // Wide enough for either verdict, so the layout never waits on a text change.
  LabelVerify->setMinimumWidth(LabelVerify->fontMetrics().horizontalAdvance(QStringLiteral("failed")) + 4);
  ButtonClose->setText(QStringLiteral("C&lose"));

  // Layout: two pairs of small groups side by side, then the two wide ones.
  auto* Port = GridOf(GroupBoxPort);
  Port->addWidget(ComboBox1, 0, 0);
  Port->addWidget(ButtonConnect, 0, 1);
  // The port list takes the spare width and the button keeps its own.
  Port->setColumnStretch(0, 1);

  auto* LEDs = GridOf(GroupBoxLEDs);
  LEDs->addWidget(CheckBoxReady, 0, 0);
  LEDs->addWidget(CheckBoxWrite, 0, 1);

  auto* Outputs = GridOf(GroupBoxOutputs);
  Outputs->addWidget(CheckBoxReset, 0, 0);
  Outputs->addWidget(CheckBoxMOSI, 0, 1);
  Outputs->addWidget(CheckBoxSCK, 1, 0);
  Outputs->addWidget(CheckBoxCS, 1, 1);

  auto* Inputs = GridOf(GroupBoxInputs);
  Inputs->addWidget(Label1, 0, 0);
  Inputs->addWidget(LabelMISO, 0, 1);
  Inputs->addWidget(Label2, 1, 0);
  Inputs->addWidget(LabelResetFB, 1, 1);
  // Spans both columns, held at the left edge.
  Inputs->addWidget(ButtonLines, 2, 0, 1, 2, Qt::AlignLeft);
  Inputs->setColumnStretch(1, 1);

  auto* Defaults = GridOf(GroupBoxDefaults);
  Defaults->addWidget(CheckBoxDefSCK, 0, 0);
  Defaults->addWidget(CheckBoxDefMOSI, 0, 1);
  Defaults->addWidget(CheckBoxDefMISO, 0, 2);
  Defaults->addWidget(ButtonQueryDefault, 0, 3, 1, 2);
  Defaults->addWidget(CheckBoxDefCS, 1, 0);
  Defaults->addWidget(CheckBoxDefReset, 1, 1);
  Defaults->addWidget(Label4, 1, 3);
  Defaults->addWidget(ComboBoxSpeed, 1, 4);
  Defaults->addWidget(CheckBoxReadMode, 2, 0, 1, 3);
  Defaults->addWidget(ButtonSetDefaults, 2, 3, 1, 2);
  Defaults->setColumnStretch(4, 1);

  auto* TestData = GridOf(GroupBoxTestData);
  TestData->addWidget(Label5, 0, 0, 1, 2);
  auto* Count = new QHBoxLayout;
  Count->setSpacing(0);
  Count->addWidget(Edit1);
  Count->addWidget(UpDown1);
  Count->addSpacing(8);
  Count->addWidget(Label6);
  Count->addStretch(1);
  TestData->addLayout(Count, 1, 0, 1, 2);
  TestData->addWidget(ButtonWrite, 2, 0);
  TestData->addWidget(ButtonWriteRead, 2, 1);
  TestData->addWidget(Gauge1, 3, 0, 1, 2);
  auto* Verify = new QHBoxLayout;
  Verify->setSpacing(6);
  Verify->addWidget(Label7);
  Verify->addWidget(LabelVerify);
  Verify->addStretch(1);
  TestData->addLayout(Verify, 4, 0, 1, 2);

  auto* Main = new QGridLayout(Client);
  Main->setContentsMargins(8, 6, 8, 4);
  Main->setHorizontalSpacing(8);
  Main->setVerticalSpacing(4);
  Main->addWidget(Label3, 0, 0, 1, 2);
  Main->addWidget(GroupBoxPort, 1, 0);
  Main->addWidget(GroupBoxLEDs, 1, 1);
  Main->addWidget(GroupBoxOutputs, 2, 0);
  Main->addWidget(GroupBoxInputs, 2, 1);
  Main->addWidget(GroupBoxDefaults, 3, 0, 1, 2);
  Main->addWidget(GroupBoxTestData, 4, 0, 1, 2);
  Main->addWidget(ButtonClose, 5, 1, Qt::AlignRight);
  Main->setColumnStretch(0, 1);
  Main->setColumnStretch(1, 1);
  // Row 6 is empty and takes any extra height when the fixed size is larger than the layout needs.
  Main->setRowStretch(6, 1);

  // The designed client area, or more where this platform's fonts need it;
  // then fixed.
  setFixedSize(sizeHint().expandedTo(QSize(DesignClientWidth, DesignClientHeight)));
  // Centres the window on the primary screen and leaves it in place when there is none.
  if (const QScreen* Screen = QGuiApplication::primaryScreen())
    move(Screen->availableGeometry().center() - rect().center());
}

void TForm1::ConnectHandlers() {
  connect(ButtonConnect, &QPushButton::clicked, this, &TForm1::ButtonConnectClick);
  // The LED and output boxes follow their state, whether the user or the code changes it.
  connect(CheckBoxReady, &QCheckBox::toggled, this, &TForm1::CheckBoxReadyClick);
  // Both LED boxes share one handler, which sends both flags each time.
  connect(CheckBoxWrite, &QCheckBox::toggled, this, &TForm1::CheckBoxReadyClick);
  // All four output boxes share one handler, which writes all four lines together.
  connect(CheckBoxReset, &QCheckBox::toggled, this, &TForm1::CheckBoxResetClick);
  connect(CheckBoxMOSI, &QCheckBox::toggled, this, &TForm1::CheckBoxResetClick);
  connect(CheckBoxSCK, &QCheckBox::toggled, this, &TForm1::CheckBoxResetClick);
  connect(CheckBoxCS, &QCheckBox::toggled, this, &TForm1::CheckBoxResetClick);
  connect(ButtonLines, &QPushButton::clicked, this, &TForm1::ButtonLinesClick);
  connect(ButtonQueryDefault, &QPushButton::clicked, this, &TForm1::ButtonQueryDefaultClick);
  connect(ButtonSetDefaults, &QPushButton::clicked, this, &TForm1::ButtonSetDefaultsClick);
  // The handler ignores which arrow was pressed and reads the new position.
  connect(UpDown1, &classlib::TUpDown::Click, this, &TForm1::UpDown1Click);
  connect(ButtonWrite, &QPushButton::clicked, this, &TForm1::ButtonWriteClick);
  connect(ButtonWriteRead, &QPushButton::clicked, this, &TForm1::ButtonWriteReadClick);
  connect(ButtonClose, &QPushButton::clicked, this, &TForm1::ButtonCloseClick);
}

void TForm1::FormCreate() {
  // A port's index in PortList is its index here, and Connect takes that index.
  for (const std::string& Name : SPI::PortList) ComboBox1->addItem(QString::fromStdString(Name));
  // With no ports listed the box shows nothing selected, and currentIndex then stays -1.
  ComboBox1->setCurrentIndex(ComboBox1->count() > 0 ? 0 : -1);
  StatusBar1->SetSimpleText(CopyrightLine());
  Connected = false;
}

void TForm1::FormClose() {}

void TForm1::closeEvent(QCloseEvent* Event) {
  FormClose();
  Event->accept();
}

// Toggles the connection. Both outcomes end in the shared tail below, which syncs the controls
// with Connected.
void TForm1::ButtonConnectClick() {
  if (Connected) {
    SPI::Disconnect();
    StatusBar1->SetSimpleText(CopyrightLine());
    ButtonConnect->setText(QStringLiteral("Co&nnect"));
    Connected = false;
  } else {
    // With no port listed this is -1, which the box answers with "cannot be opened".
    const int32_t Result = SPI::Connect(ComboBox1->currentIndex(), 1);
    // Any result not listed here leaves the status text as it was and Connected false.
    switch (Result) {
      case SPI::crConnected: {
        const unsigned Firmware = SPI::GetFirmware();
        StatusBar1->SetSimpleText(QStringLiteral("connected (Firmware: %1.%2)")
                                      .arg(HexDigit(Firmware >> 4), HexDigit(Firmware)));
        ButtonConnect->setText(QStringLiteral("Disco&nnect"));
        Connected = true;
        break;
      }
      case SPI::crPortNotOpened:
        StatusBar1->SetSimpleText(QStringLiteral("selected COM port cannot be opened"));
        break;
      case SPI::crBoxNotConnected:
        StatusBar1->SetSimpleText(QStringLiteral("Quorvel is not connected to selected COM port"));
        break;
      case SPI::crFirmwareNotSupported:
        StatusBar1->SetSimpleText(QStringLiteral("firmware not supported"));
        break;
      case SPI::crLibraryMissing:
        StatusBar1->SetSimpleText(QStringLiteral("Quorvel Library (Quorvel.dll) not found"));
        break;
      default:
        break;
    }
  }
  // The port choice is locked only while connected. The Ready LED follows Connected and the Write
  // LED is turned off; each box that changes sends the LEDs through CheckBoxReadyClick. The lines
  // are then read back, so the inputs and outputs show the box's state.
  ComboBox1->setEnabled(!Connected);
  CheckBoxReady->setChecked(Connected);
  CheckBoxWrite->setChecked(false);
  ButtonLinesClick();
}

// Write's flag goes first and Ready's second.
void TForm1::CheckBoxReadyClick() { SPI::SetLEDs(Flag(CheckBoxWrite), Flag(CheckBoxReady)); }

void TForm1::ButtonLinesClick() {
  // Zeros beforehand, so an entry that writes nothing shows 0 and unchecks the outputs.
  uint8_t ResetFB = 0, CS = 0, SCK = 0, MOSI = 0, MISO = 0, Reset = 0;
  SPI::GetLines(&ResetFB, &CS, &SCK, &MOSI, &MISO, &Reset);
  // Each output box that changes writes the lines back at once, through its handler.
  LabelResetFB->setText(QString::number(ResetFB));
  CheckBoxCS->setChecked(CS != 0);
  CheckBoxSCK->setChecked(SCK != 0);
  CheckBoxMOSI->setChecked(MOSI != 0);
  CheckBoxReset->setChecked(Reset != 0);
  LabelMISO->setText(QString::number(MISO));
}

void TForm1::CheckBoxResetClick() {
  // All four are sent together, in the order CS, SCK, MOSI, Reset.
  SPI::SetLines(Flag(CheckBoxCS), Flag(CheckBoxSCK), Flag(CheckBoxMOSI), Flag(CheckBoxReset));
}

void TForm1::ButtonQueryDefaultClick() {
  uint8_t CS = 0, SCK = 0, MOSI = 0, MISO = 0, Reset = 0;
  SPI::GetDefaults(&CS, &SCK, &MOSI, &MISO, &Reset);
  CheckBoxDefCS->setChecked(CS != 0);
  CheckBoxDefSCK->setChecked(SCK != 0);
  CheckBoxDefMOSI->setChecked(MOSI != 0);
  CheckBoxDefMISO->setChecked(MISO != 0);
  CheckBoxDefReset->setChecked(Reset != 0);
  const int32_t Index = SPI::GetCycleTime();
  // An index out of range clears the selection instead of picking a wrong entry.
  ComboBoxSpeed->setCurrentIndex(Index >= 0 && Index < CycleTimeCount ? Index : -1);
}

void TForm1::ButtonSetDefaultsClick() {
  int32_t CycleTime = ComboBoxSpeed->currentIndex();
  if (CycleTime < 0) {
    // Nothing picked yet: keep the box's stored cycle time rather than overwrite it.
    CycleTime = SPI::GetCycleTime();
    // A stored value out of range falls back to index 0, the shortest cycle time.
    if (CycleTime < 0 || CycleTime >= CycleTimeCount) CycleTime = 0;
  }
  // Levels, enables, cycle time, then read mode, each from the default boxes. Reset and CS are
  // passed to SetEnables, not SetLevels.
  SPI::SetLevels(Flag(CheckBoxDefSCK), Flag(CheckBoxDefMOSI), Flag(CheckBoxDefMISO));
  SPI::SetEnables(Flag(CheckBoxDefReset), Flag(CheckBoxDefCS));
  SPI::SetCycleTime(CycleTime);
  SPI::SetReadMode(Flag(CheckBoxReadMode));
}

void TForm1::UpDown1Click(classlib::TUpDown::TUDBtnType) {
  // Shifts as 64-bit, so any position the arrows allow is safe. Position 16 gives 65536.
  Edit1->setText(QString::number(int64_t{1} << UpDown1->Position()));
}

int32_t TForm1::TestDataSize() const {
  // The clamp keeps the shift in range even if the arrows hold an odd position. For example,
  // position 10 gives 1,024 bytes.
  return int32_t{1} << std::clamp(UpDown1->Position(), 0, MaxSizeExponent);
}

// Both transfers let the message loop run after every chunk and disable
// nothing: a click meanwhile runs inside the transfer, on blocks of its own.
void TForm1::InChunks(int32_t N, const std::function<void(int32_t At, int32_t Count)>& Send) {
  ++Transfers_;
  // For example, with N = 100 Send runs seven times: six chunks of 16 at 0, 16, ..., 80, then 4 at
  // 96. With N = 0 it never runs.
  for (int32_t Sent = 0; Sent < N;) {
    const int32_t Chunk = std::min(MaxChunk, N - Sent);
    Send(Sent, Chunk);
    Sent += Chunk;
    // The caller sets the gauge maximum to N beforehand, so this reaches full at the end.
    Gauge1->SetProgress(Sent);
    QCoreApplication::processEvents();
  }
  // Runs only once every chunk has been sent. Until then, ButtonCloseClick sees a transfer under
  // way.
  --Transfers_;
}

void TForm1::ButtonWriteClick() {
  const int32_t N = TestDataSize();
  // Set before the first chunk, so the progress values line up with the block.
  Gauge1->SetMaxValue(N);
  std::vector<uint8_t> Out = TestPattern(N);
  // Out is captured by reference and outlives the loop, because InChunks returns only after the
  // last chunk.
  InChunks(N, [&](int32_t At, int32_t Count) { SPI::SPIW(Out.data() + At, Count); });
}

void TForm1::ButtonWriteReadClick() {
  const int32_t N = TestDataSize();
  Gauge1->SetMaxValue(N);
  // Clears the old verdict for the length of the transfer.
  LabelVerify->setText(QStringLiteral("?"));
  std::vector<uint8_t> Out = TestPattern(N);
  // The complement, so that a transfer that returns nothing cannot pass.
  std::vector<uint8_t> In(Out.size());
  std::transform(Out.begin(), Out.end(), In.begin(),
                 [](uint8_t B) { return static_cast<uint8_t>(~B); });
  InChunks(N, [&](int32_t At, int32_t Count) {
    // Each chunk's answer lands in In at the same offset and overwrites its complement there.
    SPI::SPIWR(Out.data() + At, In.data() + At, Count);
  });
  // Whole blocks are compared, so a single wrong or missing byte anywhere gives "failed".
  LabelVerify->setText(Out == In ? QStringLiteral("ok") : QStringLiteral("failed"));
}

void TForm1::ButtonCloseClick() {
  // Disconnects only a live connection, and does so before the window closes.
  if (Connected) SPI::Disconnect();
  close();
  // The window goes, also when it has gone already, but the program ends
  // only once the transfer's handler has returned.
  if (Transfers_ > 0) classlib::CloseWaits();
}

}  // namespace boxtest

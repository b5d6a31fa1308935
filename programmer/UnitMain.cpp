/*
 * The main programmer window. It builds its buttons, its memory and start-address panel, its file
 * panel and its status bar, restores its state from Config, checks the last file or the
 * command-line file, and may connect to the box. The write path rereads the chosen file with the
 * reader that loaded it and checks its size against the chip memory. It then fills a TProgRequest
 * from the current profile and hands it to the writer for the chip type, which reports progress to
 * the gauge. A shared Busy flag makes most handlers refuse to act while a write runs, makes the
 * event filter block the memory choice, and makes a close wait. TimerExec runs the start-up action
 * that SetupDlg picks on its first run, and FormClose writes the state back into Config.
 */
#include "UnitMain.h"

#include "CloseSignals.h"
#include "Cursor.h"
#include "Forms.h"
#include "Gauge.h"
#include "IntelHex.h"
#include "MessageBox.h"
#include "ProgRequest.h"
#include "ProgressAdapter.h"
#include "SPI.h"
#include "StatusBar.h"
#include "SystemMenu.h"
#include "UnitAbout.h"
#include "UnitAdvertise.h"
#include "UnitAgree.h"
#include "UnitHelp.h"
#include "UnitOptions.h"
#include "UnitConfig.h"
#include "UpDown.h"

#include "Unit89S8252.h"
#include "Unit89S8253.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QRadioButton>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

namespace corvane {

// Global pointer to the main window; the destructor clears it only while it still refers to this
// instance.
TFormMain* FormMain = nullptr;

namespace {

// Device memories that the write road checks a file against.
constexpr int32_t Flash8252 = 8192;
constexpr int32_t Flash8253 = 12288;
// The EEPROM limit is the same for both chip types; only the flash limit depends on the profile
// type.
constexpr int32_t Eeprom89S = 2048;
// Largest file that the file check accepts.
constexpr int64_t MaxCheckedFile = 0x20000;

// Shown in both file labels while no file is loaded; LoadFile puts it back when a failed load
// leaves the name label empty.
const QString NoFileSelected = QStringLiteral("(no file selected)");

// Builds a text-only button that stretches horizontally and is at least 25 pixels high; the icon
// buttons change their style and size afterwards.
QToolButton* MakeButton(QWidget* Parent, const char* Name, const QString& Caption,
                        const QString& Hint) {
  auto* B = new QToolButton(Parent);
  B->setObjectName(QLatin1String(Name));
  B->setText(Caption);
  B->setToolTip(Hint);
  B->setToolButtonStyle(Qt::ToolButtonTextOnly);
  B->setAutoRaise(false);
  B->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  B->setMinimumHeight(25);
  return B;
}

QLabel* MakeLabel(QWidget* Parent, const char* Name, const QString& Caption) {
  auto* L = new QLabel(Caption, Parent);
  L->setObjectName(QLatin1String(Name));
  return L;
}

// An index outside SPI::PortList gives an empty string, so a stale COMIndex blanks the port panel
// instead of reading past the list.
QString PortName(int32_t Index) {
  if (Index < 0 || static_cast<size_t>(Index) >= SPI::PortList.size()) return {};
  return QString::fromStdString(SPI::PortList[static_cast<size_t>(Index)]);
}

const TProfile& CurrentProfile() {
  // Clamps ProfileIndex into 0..ProfileListSize-1, so a stored index out of range selects the
  // first or last profile; for example, 7 with five profiles gives profile 4. ProfileListSize must
  // be at least 1, because std::clamp needs a low bound that is not above the high one.
  return ProfileList[static_cast<size_t>(std::clamp(Config.ProfileIndex, 0, ProfileListSize - 1))];
}

// Filter index 2, the intel hex entry of the dialog filter, selects the hex reader; every other
// index, including 3 for any file, reads raw binary. Sets the format label as a side effect and
// returns the reader's code, where 0 is success.
int ReadFile(int FilterIndex, const QString& FileName, std::vector<uint8_t>& Data, QLabel* Format) {
  const std::string Name = FileName.toStdString();
  if (FilterIndex == 2) {
    Format->setText(QStringLiteral("Intel Hex"));
    return IntelHex::LoadHexFile(Name, Data);
  }
  Format->setText(QStringLiteral("binary"));
  return IntelHex::LoadBinFile(Name, Data);
}

}  // namespace

// Maps writer result codes to the short texts of status panel 2; an unknown code leaves the panel
// empty. CreateControls sizes that panel for these texts.
QString WriteResultText(int32_t Result) {
  switch (Result) {
    case wrOk: return QStringLiteral("Ok");
    case wrNoData: return QStringLiteral("file is empty");
    case wrFailed: return QStringLiteral("failed");
    case wrNoDevice: return QStringLiteral("no device");
    case wrOutOfRange: return QStringLiteral("out of range");
    case wrNotSupported: return QStringLiteral("not supported");
    default: return {};
  }
}

// Code 0 shows the credit line, so a successful load puts the credit back into the message panel.
// LoadFile also sets code 4 itself when a file is too large.
QString LoadResultText(int32_t Result) {
  switch (Result) {
    case 0: return TFormMain::CreditLine();
    case 1: return QStringLiteral("error at opening file");
    case 2: return QStringLiteral("file is empty");
    case 3: return QStringLiteral("checksum error");
    case 4: return QStringLiteral("file exceeds 8 kByte");
    default: return {};
  }
}

QString TFormMain::CreditLine() { return QStringLiteral("Corvane 1.4 · Pellmark"); }

// The order is needed: the controls must exist before ConnectEvents wires their signals, and
// FormCreate reads both the controls and Config.
TFormMain::TFormMain(QWidget* Parent) : QMainWindow(Parent) {
  setObjectName(QStringLiteral("FormMain"));
  classlib::SetMainForm(this);  // created first, as the main block does
  CreateControls();
  ConnectEvents();
  FormCreate();
}

TFormMain::~TFormMain() {
  // Events still flow while the controls go; the hook must not reach a half-destroyed window.
  classlib::SetAppMessageHook({});
  // Clears the global only if it still points here, so a later window assigned to it is not lost.
  if (FormMain == this) FormMain = nullptr;
}

void TFormMain::CreateControls() {
  setWindowTitle(QStringLiteral("µC Programmer over Quorvel"));
  // Gives a fixed-size window with minimize and close buttons but no maximize button.
  setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

  auto* Central = new QWidget(this);
  Central->setObjectName(QStringLiteral("Central"));
  auto* Column = new QVBoxLayout(Central);
  Column->setContentsMargins(4, 4, 4, 2);
  Column->setSpacing(4);

  // Buttons
  auto* Row1 = new QHBoxLayout;
  Row1->setSpacing(2);
  SpeedButtonFile = MakeButton(Central, "SpeedButtonFile", QStringLiteral("&File..."),
                               QStringLiteral("Choose file to write to µController"));
  SpeedButtonConnect = MakeButton(Central, "SpeedButtonConnect", QStringLiteral("&Connect"),
                                  QStringLiteral("Open serial port and connect to Quorvel"));
  // Checkable, so the button shows the connection state; SpeedButtonConnectClick sets the check
  // from Connected after every attempt.
  SpeedButtonConnect->setCheckable(true);
  SpeedButtonOptions = MakeButton(Central, "SpeedButtonOptions", QStringLiteral("&Options..."),
                                  QStringLiteral("Setup serial port and verify"));
  SpeedButtonInfo = MakeButton(Central, "SpeedButtonInfo", QString(),
                               QStringLiteral("About this program and the Quorvel"));
  SpeedButtonInfo->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
  SpeedButtonInfo->setToolButtonStyle(Qt::ToolButtonIconOnly);
  SpeedButtonInfo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  SpeedButtonInfo->setFixedSize(32, 25);
  SpeedButtonExit = MakeButton(Central, "SpeedButtonExit", QString(), QStringLiteral("Exit program"));
  SpeedButtonExit->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
  SpeedButtonExit->setToolButtonStyle(Qt::ToolButtonIconOnly);
  SpeedButtonExit->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  SpeedButtonExit->setFixedSize(32, 25);
  for (QToolButton* B : {SpeedButtonFile, SpeedButtonConnect, SpeedButtonOptions, SpeedButtonInfo, SpeedButtonExit})
    Row1->addWidget(B);
  Column->addLayout(Row1);

  auto* Row2 = new QHBoxLayout;
  Row2->setSpacing(2);
  SpeedButtonWrite = MakeButton(Central, "SpeedButtonWrite", QStringLiteral("Reload && &Write"),
                                QStringLiteral("Reload choosen file and write to µController"));
  // Write starts disabled; SetWriteEnabled turns it on once a file is loaded and the box is
  // connected.
  SpeedButtonWrite->setEnabled(false);
  SpeedButtonReset = MakeButton(Central, "SpeedButtonReset", QStringLiteral("&Reset"),
                                QStringLiteral("reset pulse 100ms for connected microcontroller"));
  SpeedButtonReset->setEnabled(false);
  SpeedButtonHex = MakeButton(Central, "SpeedButtonHex", QStringLiteral("&Hex..."),
                              QStringLiteral("read & write microcontroller with hex dump view"));
  // The stretch factors 3:1:1 make Write three times as wide as Reset or Hex.
  Row2->addWidget(SpeedButtonWrite, 3);
  Row2->addWidget(SpeedButtonReset, 1);
  Row2->addWidget(SpeedButtonHex, 1);
  Column->addLayout(Row2);

  // Memory, start address, Verify and Backup
  auto* Panel1 = new QFrame(Central);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameShape(QFrame::StyledPanel);
  auto* Grid1 = new QGridLayout(Panel1);
  Grid1->setContentsMargins(6, 4, 6, 4);
  Grid1->setHorizontalSpacing(10);
  Grid1->setVerticalSpacing(2);
  RadioButtonFlash = new QRadioButton(QStringLiteral("&program memory (Flash)"), Panel1);
  RadioButtonFlash->setObjectName(QStringLiteral("RadioButtonFlash"));
  RadioButtonFlash->setToolTip(QStringLiteral("write into Flash memory"));
  RadioButtonFlash->setChecked(true);
  RadioButtonEEPROM = new QRadioButton(QStringLiteral("&data memory (E²PROM)"), Panel1);
  RadioButtonEEPROM->setObjectName(QStringLiteral("RadioButtonEEPROM"));
  RadioButtonEEPROM->setToolTip(QStringLiteral("write into E²PROM memory"));
  LabelAddress = MakeLabel(Panel1, "LabelAddress", QStringLiteral("&Start address:"));
  EditAddress = new QLineEdit(QStringLiteral("0000h"), Panel1);
  EditAddress->setObjectName(QStringLiteral("EditAddress"));
  EditAddress->setToolTip(QStringLiteral("first address for writing data"));
  // Read-only: the address changes only through the spin buttons and SetStartAddress, which keep
  // it in range and in hex form.
  EditAddress->setReadOnly(true);
  EditAddress->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Wide enough for a five-character hex number with the h suffix in this font, plus 14 pixels for
  // the frame.
  EditAddress->setFixedWidth(EditAddress->fontMetrics().horizontalAdvance(QStringLiteral("DDDDDh")) + 14);
  LabelAddress->setBuddy(EditAddress);
  auto* AddressRow = new QHBoxLayout;
  AddressRow->setSpacing(1);
  AddressRow->addWidget(EditAddress);
  // The four spin buttons step the address by 0x1000, 0x100, 0x10 and 1, one per hex digit,
  // through the handlers that ConnectEvents wires.
  classlib::TSpinButton** Spins[] = {&SpinButton1, &SpinButton2, &SpinButton3, &SpinButton4};
  for (int i = 0; i < 4; ++i) {
    *Spins[i] = new classlib::TSpinButton(Panel1);
    (*Spins[i])->setObjectName(QStringLiteral("SpinButton%1").arg(i + 1));
    AddressRow->addWidget(*Spins[i]);
  }
  AddressRow->addStretch(1);
  CheckBoxVerify = new QCheckBox(QStringLiteral("&Verify"), Panel1);
  CheckBoxVerify->setObjectName(QStringLiteral("CheckBoxVerify"));
  CheckBoxVerify->setToolTip(QStringLiteral("read data after write and verify"));
  CheckBoxBackup = new QCheckBox(QStringLiteral("&Backup"), Panel1);
  CheckBoxBackup->setObjectName(QStringLiteral("CheckBoxBackup"));
  CheckBoxBackup->setToolTip(QStringLiteral("Backup/restore EEPROM/flash contents"));
  Grid1->addWidget(RadioButtonFlash, 0, 0);
  Grid1->addWidget(RadioButtonEEPROM, 1, 0);
  Grid1->addWidget(LabelAddress, 0, 1);
  Grid1->addLayout(AddressRow, 1, 1);
  Grid1->addWidget(CheckBoxVerify, 0, 2);
  Grid1->addWidget(CheckBoxBackup, 1, 2);
  Grid1->setColumnStretch(1, 1);
  Column->addWidget(Panel1);

  // File, profile and progress
  auto* Panel2 = new QFrame(Central);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel2->setFrameShape(QFrame::StyledPanel);
  auto* Grid2 = new QGridLayout(Panel2);
  Grid2->setContentsMargins(6, 4, 6, 4);
  Grid2->setHorizontalSpacing(8);
  Grid2->setVerticalSpacing(1);
  // A long path keeps its start and its file name.
  LabelFileName = new classlib::TElidedLabel(Panel2, Qt::ElideMiddle);
  LabelFileName->setObjectName(QStringLiteral("LabelFileName"));
  LabelFileSize = MakeLabel(Panel2, "LabelFileSize", QString());
  LabelFormat = MakeLabel(Panel2, "LabelFormat", QStringLiteral("?"));
  LabelProfile = new classlib::TElidedLabel(Panel2);
  LabelProfile->setObjectName(QStringLiteral("LabelProfile"));
  // Captions and value labels are paired by index into grid rows 0 to 3; each value label spans
  // columns 1 and 2.
  const char* Captions[] = {"File name:", "Data size:", "File format:", "Profile:"};
  QLabel* Values[] = {LabelFileName, LabelFileSize, LabelFormat, LabelProfile};
  for (int i = 0; i < 4; ++i) {
    Grid2->addWidget(MakeLabel(Panel2, qPrintable(QStringLiteral("Label%1").arg(i + 1)),
                               QString::fromLatin1(Captions[i])), i, 0);
    Grid2->addWidget(Values[i], i, 1, 1, 2);
  }
  Grid2->addWidget(MakeLabel(Panel2, "Label5", QStringLiteral("Write / read progress:")), 4, 0, 1, 2);
  LabelTime = MakeLabel(Panel2, "LabelTime", QStringLiteral("0s"));
  LabelTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Grid2->addWidget(LabelTime, 4, 2);
  Gauge1 = new classlib::TGauge(Panel2);
  Gauge1->setObjectName(QStringLiteral("Gauge1"));
  Gauge1->SetProgress(0);
  Gauge1->setFixedHeight(14);
  Grid2->addWidget(Gauge1, 5, 0, 1, 3);
  Grid2->setColumnStretch(1, 1);
  Column->addWidget(Panel2);
  Column->addStretch(1);
  setCentralWidget(Central);

  // Status bar: port, connection, write result, messages (the rest of the bar)
  StatusBar1 = new classlib::TStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setContentsMargins(0, 0, 3, 0);  // the last panel's frame stays inside the window
  const QFontMetrics Fm = StatusBar1->fontMetrics();
  // Takes the larger of the designed width and each text's width plus 12 pixels, so the longest
  // status text still fits with this platform's font.
  auto Fit = [&Fm](int Designed, std::initializer_list<const char*> Texts) {
    int W = Designed;
    for (const char* T : Texts) W = std::max(W, Fm.horizontalAdvance(QString::fromUtf8(T)) + 12);
    return W;
  };
  StatusBar1->AddPanel(Fit(42, {"COM1", "COM12"}), QStringLiteral("COM1"));
  StatusBar1->AddPanel(Fit(68, {"opened", "closed"}), QStringLiteral("closed"));
  StatusBar1->AddPanel(Fit(50, {"Ok", "failed", "no device", "out of range", "file is empty", "not supported"}));
  // Panel 3 is the message panel; its width here is 0, and its minimum width is set below from the
  // longest message it can show.
  StatusBar1->AddPanel(0, QStringLiteral("xxx"));
  int Messages = 0;
  for (const char* T : {"COM interface can't be opened", "no COM interface present", "firmware not supported",
                        "Quorvel not connected", "Quorvel.dll not found", "error at opening file",
                        "file exceeds 8 kByte"})
    Messages = std::max(Messages, Fm.horizontalAdvance(QString::fromUtf8(T)) + 12);
  Messages = std::max(Messages, Fm.horizontalAdvance(CreditLine()) + 12);
  StatusBar1->SetPanelMinimumWidth(3, Messages);
  setStatusBar(StatusBar1);

  OpenDialog1.Title = QStringLiteral("Choose file for later reload & write");
  // Filter entries are counted from 1: 1 is binary, 2 is intel hex and 3 is any file. ReadFile
  // relies on 2 meaning hex.
  OpenDialog1.Filter = QStringLiteral("binary files|*.bin|intel hex|*.hex;*.obj|any binary file|*.*");
  OpenDialog1.FilterIndex = 1;
  OpenDialog1.PathMustExist = true;
  OpenDialog1.FileMustExist = true;
  OpenDialog1.HideReadOnly = true;

  TimerReset = new QTimer(this);
  TimerReset->setObjectName(QStringLiteral("TimerReset"));
  // The length of the reset pulse: TimerResetTimer ends the pulse on the first timeout.
  TimerReset->setInterval(100);
  TimerExec = new QTimer(this);
  TimerExec->setObjectName(QStringLiteral("TimerExec"));
  // While a write runs, TimerExecTimer returns without stopping the timer, so the start-up action
  // is retried every 500 ms.
  TimerExec->setInterval(500);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  copysettingsascommandlineparametersintoclipboard1 =
      PopupMenu1->addAction(QStringLiteral("&copy settings as command line parameters into clipboard"));
  copysettingsascommandlineparametersintoclipboard1->setObjectName(
      QStringLiteral("copysettingsascommandlineparametersintoclipboard1"));
  viewcommandlineparameters1 = PopupMenu1->addAction(QStringLiteral("&view command line parameters"));
  viewcommandlineparameters1->setObjectName(QStringLiteral("viewcommandlineparameters1"));
  // A right-click on Options opens PopupMenu1 at the point of the click, through the lambda in
  // ConnectEvents.
  SpeedButtonOptions->setContextMenuPolicy(Qt::CustomContextMenu);

  // The user may not change the memory choice while a write runs.
  RadioButtonFlash->installEventFilter(this);
  RadioButtonEEPROM->installEventFilter(this);

  // The designed client area is 393 x 284; the window grows only where this
  // platform's fonts need more for the design's own texts, and neither the
  // user nor a later text changes its size.
  Central->setMinimumSize(393, 284 - StatusBar1->sizeHint().height());
  ensurePolished();
  // Fixing the size only after polishing lets the size hint include the style's margins.
  setFixedSize(sizeHint());
}

void TFormMain::ConnectEvents() {
  connect(SpeedButtonFile, &QToolButton::clicked, this, &TFormMain::SpeedButtonFileClick);
  connect(SpeedButtonConnect, &QToolButton::clicked, this, &TFormMain::SpeedButtonConnectClick);
  connect(SpeedButtonOptions, &QToolButton::clicked, this, &TFormMain::SpeedButtonOptionsClick);
  connect(SpeedButtonOptions, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& At) { PopupMenu1->popup(SpeedButtonOptions->mapToGlobal(At)); });
  connect(SpeedButtonInfo, &QToolButton::clicked, this, &TFormMain::SpeedButtonInfoClick);
  connect(SpeedButtonExit, &QToolButton::clicked, this, &TFormMain::SpeedButtonExitClick);
  connect(SpeedButtonWrite, &QToolButton::clicked, this, &TFormMain::SpeedButtonWriteClick);
  connect(SpeedButtonReset, &QToolButton::clicked, this, &TFormMain::SpeedButtonResetClick);
  connect(SpeedButtonHex, &QToolButton::clicked, this, &TFormMain::SpeedButtonHexClick);
  // Only the switch to EEPROM re-clamps the address; the switch back to flash needs no clamp,
  // because the flash range 0..0x1FFF contains the EEPROM range 0..0x7FF.
  connect(RadioButtonEEPROM, &QRadioButton::toggled, this, [this](bool Checked) {
    if (Checked) RadioButtonEEPROMClick();
  });
  connect(SpinButton1, &classlib::TSpinButton::DownClick, this, &TFormMain::SpinButton1DownClick);
  connect(SpinButton1, &classlib::TSpinButton::UpClick, this, &TFormMain::SpinButton1UpClick);
  connect(SpinButton2, &classlib::TSpinButton::DownClick, this, &TFormMain::SpinButton2DownClick);
  connect(SpinButton2, &classlib::TSpinButton::UpClick, this, &TFormMain::SpinButton2UpClick);
  connect(SpinButton3, &classlib::TSpinButton::DownClick, this, &TFormMain::SpinButton3DownClick);
  connect(SpinButton3, &classlib::TSpinButton::UpClick, this, &TFormMain::SpinButton3UpClick);
  connect(SpinButton4, &classlib::TSpinButton::DownClick, this, &TFormMain::SpinButton4DownClick);
  connect(SpinButton4, &classlib::TSpinButton::UpClick, this, &TFormMain::SpinButton4UpClick);
  connect(copysettingsascommandlineparametersintoclipboard1, &QAction::triggered, this,
          &TFormMain::copysettingsascommandlineparametersintoclipboard1Click);
  connect(viewcommandlineparameters1, &QAction::triggered, this, &TFormMain::viewcommandlineparameters1Click);
  connect(TimerExec, &QTimer::timeout, this, &TFormMain::TimerExecTimer);
  connect(TimerReset, &QTimer::timeout, this, &TFormMain::TimerResetTimer);
}

void TFormMain::FormCreate() {
  copysettingsascommandlineparametersintoclipboard1->setEnabled(false);
  viewcommandlineparameters1->setEnabled(false);
  SpeedButtonHex->setEnabled(false);
  // ExecMode stays 0 until the first run of SetupDlg picks the start-up action.
  ExecMode = 0;
  classlib::TSystemMenu* SystemMenu = classlib::GetSystemMenu(this, false);
  SystemMenu->AppendSeparator();
  SystemMenu->AppendItem(CommandWrite, QStringLiteral("Reload && Write"));
  SystemMenu->AppendItem(CommandReset, QStringLiteral("Reset"));
  // The hook sends the system-menu commands CommandWrite and CommandReset to AppMessage; the
  // destructor removes it again.
  classlib::SetAppMessageHook(
      [this](QObject* Receiver, QEvent* Event, bool& Handled) { AppMessage(Receiver, Event, Handled); }, this);

  move(Config.X, Config.Y);
  LabelFileName->clear();
  LabelFileSize->clear();
  // Must come before SetStartAddress, which clamps to the range of whichever memory is checked.
  if (Config.Memory) RadioButtonEEPROM->setChecked(true);
  SetStartAddress(Config.Startaddress);
  CheckBoxVerify->setChecked(Config.Verify);
  CheckBoxBackup->setChecked(Config.Backup);
  // The dialog's filter decides which reader LoadFile uses, so it is set before loading.
  OpenDialog1.FilterIndex = Config.FileType;
  // The stored file keeps the reader it was stored with, even when it cannot
  // be loaded now: it may be back at the next start.
  LoadedFilterIndex_ = Config.FileType;
  // A file named on the command line takes precedence over the last file.
  LoadFile(!Config.CmdFile.isEmpty() ? Config.CmdFile : Config.LastFile);
  Connected = false;
  // With no ports, panel 0 is blanked, Connect is disabled and Autoconnect is skipped.
  if (SPI::PortList.empty()) {
    StatusBar1->SetPanelText(0, QString());
    StatusBar1->SetPanelText(3, QStringLiteral("no COM interface present"));
    SpeedButtonConnect->setEnabled(false);
  } else {
    if (Config.CmdPort > 0) {
      for (size_t i = 0; i < SPI::PortList.size(); ++i) {
        bool Ok = false;
        // Reads the port number from the characters after a three-letter prefix: "COM12" gives 12
        // and "COM3" gives 3. If several names match, the last one wins.
        const int Number = QString::fromStdString(SPI::PortList[i]).mid(3, 2).toInt(&Ok, 10);
        if (Ok && Number == Config.CmdPort) Config.COMIndex = static_cast<int32_t>(i);
      }
    }
    // Connects on the COMIndex just chosen; ShowPort then shows that port in panel 0.
    if (Config.Autoconnect) SpeedButtonConnectClick();
    ShowPort();
  }
  LabelProfile->setText(CurrentProfile().Name);
  // Once the message loop runs.
  if (Config.CmdMode != 0) classlib::WhenIdle(this, [this] { show(); });
  // SetupDlg arms TimerExec only while FirstSetup is set, so the start-up action runs once and not
  // after each Options dialog.
  FirstSetup = true;
  SetupDlg();
}

void TFormMain::ShowPort() { StatusBar1->SetPanelText(0, PortName(Config.COMIndex)); }

// Write needs both a remembered file and an open connection; callers re-evaluate this after every
// change of either.
void TFormMain::SetWriteEnabled() { SpeedButtonWrite->setEnabled(!Config.LastFile.isEmpty() && Connected); }

// Reads the file only to check and measure it; the data is thrown away, and the write path reads
// the file again. On failure, LastFile, the name and the size keep the previous good file.
void TFormMain::LoadFile(const QString& FileName) {
  if (FileName.isEmpty()) {
    LabelFileName->setText(NoFileSelected);
    LabelFileSize->setText(NoFileSelected);
    StatusBar1->SetPanelText(3, CreditLine());
    return;
  }
  int Result = 0;
  size_t Size = 0;
  {
    std::vector<uint8_t> Data;
    Result = ReadFile(OpenDialog1.FilterIndex, FileName, Data, LabelFormat);
    Size = Data.size();
  }  // only a check: the image goes at once
  // A file larger than 0x20000 bytes is reported as code 4, even when the reader succeeded.
  if (Size > MaxCheckedFile) Result = 4;
  if (Result == 0) {
    Config.LastFile = FileName;
    // Remembers the reader that succeeded, so the write and the next start reread the file the
    // same way, even if the dialog's filter changes later.
    LoadedFilterIndex_ = OpenDialog1.FilterIndex;
    LabelFileName->setText(FileName);
    LabelFileSize->setText(QStringLiteral("%1 Byte").arg(Size));
  }
  StatusBar1->SetPanelText(3, LoadResultText(Result));
  Gauge1->SetProgress(0);
  SetWriteEnabled();
  LabelFileName->setToolTip(LabelFileName->text());
  // Only when no earlier file is shown does a failure put the placeholder back into both labels.
  if (Result > 0 && LabelFileName->text().isEmpty()) {
    LabelFileName->setText(NoFileSelected);
    LabelFileSize->setText(NoFileSelected);
  }
}

void TFormMain::SetStartAddress(int32_t Address) {
  // The range is 0..0x7FF for EEPROM and 0..0x1FFF for flash; for example, 0x1F00 clamps to 0x7FF
  // once EEPROM is chosen.
  const int32_t Max = RadioButtonEEPROM->isChecked() ? 0x7FF : 0x1FFF;
  Address = std::clamp(Address, 0, Max);
  Config.Startaddress = Address;
  // Four uppercase hex digits, padded with zeros, then "h": 0x7FF shows as 07FFh.
  EditAddress->setText(QStringLiteral("%1h").arg(QStringLiteral("%1").arg(Address, 4, 16, QLatin1Char('0')).toUpper()));
}

void TFormMain::SpinBy(int32_t Step) {
  // Refused during a write, so the start address that the running request uses cannot change under
  // it.
  if (Busy) return;
  // A step past either end stops at the limit: in flash, 0x1F80 + 0x100 gives 0x1FFF, and 0x0050 -
  // 0x100 gives 0.
  SetStartAddress(Config.Startaddress + Step);
}

void TFormMain::SpinButton1DownClick() { SpinBy(-0x1000); }
void TFormMain::SpinButton1UpClick() { SpinBy(0x1000); }
void TFormMain::SpinButton2DownClick() { SpinBy(-0x100); }
void TFormMain::SpinButton2UpClick() { SpinBy(0x100); }
void TFormMain::SpinButton3DownClick() { SpinBy(-0x10); }
void TFormMain::SpinButton3UpClick() { SpinBy(0x10); }
void TFormMain::SpinButton4DownClick() { SpinBy(-1); }
void TFormMain::SpinButton4UpClick() { SpinBy(1); }

void TFormMain::RadioButtonEEPROMClick() { SetStartAddress(Config.Startaddress); }

void TFormMain::SetupDlg() {
  const uint8_t Type = CurrentProfile().Type;
  // Profiles of type dtAT89S52 or dtAT89S53 get no EEPROM choice: the memory is forced to flash
  // and the radio button is hidden. Backup is visible only for dtAT89S8253.
  const bool FlashOnly = Type == dtAT89S52 || Type == dtAT89S53;
  CheckBoxBackup->setVisible(Type == dtAT89S8253);
  if (FlashOnly) {
    Config.Memory = false;
    RadioButtonFlash->setChecked(true);
  }
  RadioButtonEEPROM->setVisible(!FlashOnly);
  // Lets the visibility changes take effect before the timer is started.
  QCoreApplication::processEvents();
  if (FirstSetup) {
    FirstSetup = false;
    // Help on the command line gives mode 1; otherwise a non-negative CmdMode gives the automatic
    // write (2) and a negative one the advertisement (3).
    ExecMode = Config.CmdHelp ? 1 : Config.CmdMode >= 0 ? 2 : 3;
    TimerExec->start();
  }
}

void TFormMain::SpeedButtonFileClick() {
  if (Busy) return;
  // Cancelling the dialog leaves the current file untouched.
  if (!OpenDialog1.Execute(this)) return;
  LoadFile(OpenDialog1.FileName);
}

void TFormMain::SpeedButtonConnectClick() {
  if (Busy) {
    // The click has already moved the button; it stays as the connection is.
    SpeedButtonConnect->setChecked(Connected);
    return;
  }
  {
    // The hourglass lasts until the end of the block; processEvents repaints the cursor and the
    // button before the blocking port calls.
    classlib::THourglass Hourglass;
    QCoreApplication::processEvents();
    if (Connected) {
      SPI::SetReady(0);
      SPI::Disconnect();
      StatusBar1->SetPanelText(1, QStringLiteral("closed"));
      StatusBar1->SetPanelText(2, QString());
      StatusBar1->SetPanelText(3, CreditLine());
      Connected = false;
    } else {
      const int32_t Result = SPI::Connect(Config.COMIndex, 1);
      switch (Result) {
        case SPI::crConnected: {
          StatusBar1->SetPanelText(1, QStringLiteral("opened"));
          StatusBar1->SetPanelText(3, CreditLine());
          Connected = true;
          const TProfile& P = CurrentProfile();
          SPI::SetEnables(0, 1);
          SPI::SetLevels(P.SCK, P.MOSI, P.MISO);
          SPI::SetCycleTime(0);
          break;
        }
        case SPI::crPortNotOpened:
          StatusBar1->SetPanelText(3, QStringLiteral("COM interface can't be opened"));
          break;
        case SPI::crBoxNotConnected:
          StatusBar1->SetPanelText(3, QStringLiteral("Quorvel not connected"));
          break;
        case SPI::crFirmwareNotSupported:
          StatusBar1->SetPanelText(3, QStringLiteral("firmware not supported"));
          break;
        case SPI::crLibraryMissing:
          StatusBar1->SetPanelText(3, QStringLiteral("Quorvel.dll not found"));
          break;
        // Any other code leaves the message panel as it was.
        default: break;
      }
    }
    SpeedButtonConnect->setChecked(Connected);
    SetWriteEnabled();
    // Reset is disabled after every connect or disconnect, and the gauge is cleared.
    SpeedButtonReset->setEnabled(false);
    Gauge1->SetProgress(0);
  }
}

void TFormMain::SpeedButtonWriteClick() {
  // A second write, from the button or the system menu, waits for nothing:
  // it is refused while one runs.
  if (Busy) return;
  // Cleared before the enable check, so TimerExecTimer never sees the success of an earlier write.
  WriteOk = false;
  if (!SpeedButtonWrite->isEnabled()) return;
  TBusyGuard Guard;
  classlib::THourglass Hourglass;
  StatusBar1->SetPanelText(2, QString());

  std::vector<uint8_t> Data;
  // Rereads the file named in the label with LoadedFilterIndex_, so the file is written as it is
  // on disk now, not as it was when it was chosen.
  int32_t Code = ReadFile(LoadedFilterIndex_, LabelFileName->text(), Data, LabelFormat);
  // A HEX file with a bad record counts as no data, whatever it handed over.
  if (Code == IntelHex::lrChecksum) Data.clear();
  const int64_t Size = static_cast<int64_t>(Data.size());
  LabelFileSize->setText(QStringLiteral("%1 Byte").arg(Size));

  const TProfile& Profile = CurrentProfile();
  const bool Eeprom = RadioButtonEEPROM->isChecked();
  // Other profile types get the limit 0xFFFF. Example: dtAT89S8253 flash with start 0x1000 and a
  // 9000-byte file gives 4096 + 9000 = 13096, which is more than 12288, so the code becomes 3.
  int64_t Limit = 0xFFFF;
  if (Profile.Type == dtAT89S8252) Limit = Eeprom ? Eeprom89S : Flash8252;
  if (Profile.Type == dtAT89S8253) Limit = Eeprom ? Eeprom89S : Flash8253;
  // The range check comes last, so it overrides an empty file or a reader error. A size of 0 never
  // trips it, since every start address is below its memory limit.
  if (Size == 0) Code = 2;
  if (Config.Startaddress + Size > Limit) Code = 3;

  switch (Code) {
    case 0: break;
    case 1:
      classlib::MessageDlg(QStringLiteral("Can't open file!"), classlib::TMsgDlgType::mtError, classlib::mbCancel, this);
      break;
    case 2:
      classlib::MessageDlg(QStringLiteral("File is empty!"), classlib::TMsgDlgType::mtInformation, classlib::mbCancel, this);
      break;
    // Every other code, including a reader's checksum code, is reported as a range error and
    // becomes 3.
    default:
      Code = 3;
      classlib::MessageDlg(QStringLiteral("File size exceeds memory range with given start address!"),
                           classlib::TMsgDlgType::mtError, classlib::mbCancel, this);
      break;
  }

  if (Code == 0) {
    devices::TProgRequest Request;
    // The request points into Data, which stays alive until it is cleared after the writer
    // returns.
    Request.Data = Data.data();
    Request.Size = static_cast<int32_t>(Size);
    Request.StartAddress = Config.Startaddress;
    Request.EEPROM = Eeprom;
    Request.SCK = Profile.SCK;
    Request.MISO = Profile.MISO;
    Request.MOSI = Profile.MOSI;
    Request.WaitFlash = Profile.WaitFlash;
    Request.WaitEEPROM = Profile.WaitEEPROM;
    Request.WaitErase = Profile.WaitErase;
    Request.Verify = CheckBoxVerify->isChecked();
    Request.Backup = CheckBoxBackup->isChecked();

    // The box takes a wait unsigned: -1 ("does not apply") would wait for
    // more than an hour, so a negative wait falls back to the chip's own.
    auto Sane = [](int32_t& Wait, int32_t Builtin) { if (Wait < 0) Wait = Builtin; };
    // Drives Gauge1 and LabelTime for the length of the write.
    classlib::TGaugeProgress Progress(*Gauge1, *LabelTime);
    switch (Profile.Type) {
      case dtAT89S8252: {
        const TProfile Builtin = DefaultProfile(0);
        Sane(Request.WaitFlash, Builtin.WaitFlash);
        Sane(Request.WaitEEPROM, Builtin.WaitEEPROM);
        Code = devices::Write89S8252(Request, Progress);
        break;
      }
      case dtAT89S8253: {
        const TProfile Builtin = DefaultProfile(1);
        Sane(Request.WaitFlash, Builtin.WaitFlash);
        Sane(Request.WaitEEPROM, Builtin.WaitEEPROM);
        Sane(Request.WaitErase, Builtin.WaitErase);
        Code = devices::Write89S8253(Request, Progress);
        break;
      }
      // Types other than the two 8252/8253 types pass the size check with the limit 0xFFFF, then
      // end here.
      default:
        Code = wrNotSupported;
        break;
    }
    // Releases the image's memory before the result goes to panel 2.
    Data.clear();
    Data.shrink_to_fit();
    StatusBar1->SetPanelText(2, WriteResultText(Code));
  }
  // Any refused case or failed write leaves WriteOk false, which TimerExecTimer reads to decide
  // whether to close.
  WriteOk = Code == 0;
}

void TFormMain::FormCloseQuery(bool& CanClose) {
  // Disconnects even if no connection was made, and never refuses the close.
  SPI::SetReady(0);
  SPI::Disconnect();
  SpeedButtonConnect->setChecked(false);
  CanClose = true;
}

void TFormMain::FormClose() {
  Config.X = x();
  Config.Y = y();
  Config.Memory = RadioButtonEEPROM->isChecked();
  Config.Verify = CheckBoxVerify->isChecked();
  Config.Backup = CheckBoxBackup->isChecked();
  // A kept file is read at the next start with the reader that loaded it.
  Config.FileType = Config.LastFile.isEmpty() ? OpenDialog1.FilterIndex : LoadedFilterIndex_;
}

void TFormMain::closeEvent(QCloseEvent* Event) {
  if (Busy) {
    // The running operation keeps the box and the window; the close follows it.
    DeferClose([P = QPointer<TFormMain>(this)] {
      if (P) P->close();
    });
    classlib::CloseWaits();
    Event->ignore();
    return;
  }
  bool CanClose = true;
  FormCloseQuery(CanClose);
  if (!CanClose) {
    Event->ignore();
    return;
  }
  FormClose();
  Event->accept();
  // A window never shown (hidden start-up write) is no last window whose
  // close ends the loop; closing the main window ends it all the same.
  if (!isVisible() && QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(0);
}

bool TFormMain::eventFilter(QObject* Watched, QEvent* Event) {
  // Input is swallowed only while busy, so neither a click nor a key can switch the memory during
  // a write; all other events pass on.
  if (Busy && (Watched == RadioButtonFlash || Watched == RadioButtonEEPROM)) {
    switch (Event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::Shortcut:
        return true;
      default: break;
    }
  }
  return QMainWindow::eventFilter(Watched, Event);
}

void TFormMain::SpeedButtonExitClick() { close(); }

void TFormMain::SpeedButtonResetClick() {
  // Also reachable from the system menu, which does not go through the button, hence the check of
  // the button's enabled state.
  if (!SpeedButtonReset->isEnabled() || Busy) return;
  // Starts the pulse; TimerResetTimer restores the enables and the LEDs after 100 ms.
  SPI::SetEnables(1, 1);
  SPI::SetLEDs(1, 0);
  TimerReset->start();
}

void TFormMain::TimerResetTimer() {
  // Stopping on the first timeout makes the timer fire only once.
  TimerReset->stop();
  SPI::SetEnables(0, 1);
  SPI::SetLEDs(0, 1);
}

void TFormMain::AppMessage(QObject*, QEvent* Event, bool& Handled) {
  // Events that are not system commands go on unhandled.
  if (Event->type() != classlib::TSysCommandEvent::EventType()) {
    Handled = false;
    return;
  }
  // Other window commands take their normal course.
  switch (static_cast<classlib::TSysCommandEvent*>(Event)->Command()) {
    case CommandWrite:
      SpeedButtonWriteClick();
      Handled = true;
      break;
    case CommandReset:
      SpeedButtonResetClick();
      Handled = true;
      break;
    default: break;
  }
}

void TFormMain::SpeedButtonOptionsClick() {
  // A modal window would hold a running write in its loop; the options may
  // also change the profile that the write reads.
  if (Busy || FormOptions == nullptr) return;
  if (!FormOptions->Execute()) return;
  LabelProfile->setText(CurrentProfile().Name);
  ShowPort();
  // Re-applies the profile-dependent visibility; FirstSetup is already false, so TimerExec is not
  // armed again.
  SetupDlg();
}

void TFormMain::SpeedButtonInfoClick() {
  if (Busy || FormAbout == nullptr) return;
  // Passes the box firmware number to the About window.
  FormAbout->ShowAbout(static_cast<uint32_t>(SPI::GetFirmware()));
}

void TFormMain::SpeedButtonHexClick() {}

void TFormMain::viewcommandlineparameters1Click() {
  if (Busy || FormHelp == nullptr) return;
  FormHelp->ShowHelp();
}

void TFormMain::copysettingsascommandlineparametersintoclipboard1Click() {}

// Queued, so the close runs only after the current handler and any modal window opened in it have
// returned.
void TFormMain::PostClose() { QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection); }

void TFormMain::ShowToFront() {
  show();
  raise();
  activateWindow();
}

void TFormMain::TimerExecTimer() {
  if (Busy) return;  // the action waits for a running write; the timer fires again
  TimerExec->stop();
  switch (ExecMode) {
    case 1:
      // Help mode shows the help, then queues the close; ShowToFront still shows the window until
      // the queued close runs.
      if (FormHelp) FormHelp->ShowHelp();
      PostClose();
      ShowToFront();
      break;
    case 2:
      SpeedButtonWriteClick();
      // CmdMode 0 or 2 closes only after a successful write and otherwise stays open for the user;
      // 1 closes whatever the result; any other value keeps the window open.
      if (Config.CmdMode == 0 || Config.CmdMode == 2) {
        if (WriteOk) PostClose(); else ShowToFront();
      } else if (Config.CmdMode == 1) {
        PostClose();
      } else {
        ShowToFront();
      }
      break;
    case 3:
      // Advertisement mode, the normal start without a command-line mode.
      if (FormAdvertise) FormAdvertise->ShowAdvertisement();
      ShowToFront();
      break;
    default:
      // ExecMode 0, before any setup has run, only shows the window.
      ShowToFront();
      break;
  }
}

}  // namespace corvane

/*
 * Builds the main window in code: a menu bar, a hex grid whose THexGridModel shows Data, a status
 * bar, two file dialogs, and one checkable item per serial port the SPI library reports. The file
 * commands fill Data and DataSize from a binary or Intel Hex file, or save them. The EEPROM
 * commands go through RunOperation, which sets Busy_ and disables the menu while FormProg reads or
 * writes. ConnectedPort is set by PortItemClick and gates the EEPROM commands; every successful
 * connect is followed by FormProg->SetupBox. A close requested during an operation is deferred
 * through CloseWaiting_ and finished by the handler that started the operation.
 */
#include "UnitMain.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTableView>
#include <algorithm>

#include "CloseSignals.h"
#include "FileDialog.h"
#include "HexGridModel.h"
#include "IntelHex.h"
#include "MessageBox.h"
#include "SPI.h"
#include "StatusBar.h"
#include "UnitAbout.h"
#include "UnitEEPROM.h"
#include "UnitStrings.h"

namespace feldrin {

using classlib::MessageDlg;
using classlib::TMsgDlgType;

TForm1* Form1 = nullptr;

namespace {

// Size of the 25LC040 in bytes: Read fills exactly this many, Write clips to it, and Erase writes
// all of them.
constexpr int32_t kChipSize = 512;

// Only the low nibble is used, so HexDigit(0x23) gives "3" and HexDigit(0x23 >> 4) gives "2".
QString HexDigit(unsigned Value) { return QString::number(Value & 0x0F, 16).toUpper(); }

// A string grid has no search as you type: typed keys never move the cursor.
class TStringGrid : public QTableView {
 public:
  using QTableView::QTableView;
  void keyboardSearch(const QString&) override {}
};

}  // namespace

// Order matters: CreateDesign makes the Quorvel1 menu that FormCreate fills with port items, and
// ConnectEvents must come last or those items would get no handler.
TForm1::TForm1(QWidget* Parent) : QMainWindow(Parent) {
  CreateDesign();
  FormCreate();
  ConnectEvents();
}

// The two file dialogs are created in CreateDesign with no parent passed, so the window deletes
// them here itself.
TForm1::~TForm1() {
  delete OpenDialog1;
  delete SaveDialog1;
}

void TForm1::CreateDesign() {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("EEPROM programming over Quorvel (25LC040)"));
  resize(616, 466);
  // Centres the 616x466 window on the primary screen's free area; with no screen it stays where Qt
  // puts it.
  if (const QScreen* Screen = QGuiApplication::primaryScreen()) {
    QRect Frame(QPoint(0, 0), size());
    Frame.moveCenter(Screen->availableGeometry().center());
    move(Frame.topLeft());
  }

  MainMenu1 = menuBar();
  MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
  File1 = MainMenu1->addMenu(QStringLiteral("&File"));
  File1->setObjectName(QStringLiteral("File1"));
  Load1 = File1->addAction(QStringLiteral("&Load..."));
  Load1->setObjectName(QStringLiteral("Load1"));
  Saveas1 = File1->addAction(QStringLiteral("&Save as..."));
  Saveas1->setObjectName(QStringLiteral("Saveas1"));
  // Save, Read, Write and Erase start disabled; ApplyMenuStates enables them once there is data or
  // a connected port.
  Saveas1->setEnabled(false);
  N1 = File1->addSeparator();
  N1->setObjectName(QStringLiteral("N1"));
  Exit1 = File1->addAction(QStringLiteral("&Exit"));
  Exit1->setObjectName(QStringLiteral("Exit1"));

  EEPROM1 = MainMenu1->addMenu(QStringLiteral("&EEPROM"));
  EEPROM1->setObjectName(QStringLiteral("EEPROM1"));
  Read1 = EEPROM1->addAction(QStringLiteral("&Read"));
  Read1->setObjectName(QStringLiteral("Read1"));
  Read1->setEnabled(false);
  Write1 = EEPROM1->addAction(QStringLiteral("&Write"));
  Write1->setObjectName(QStringLiteral("Write1"));
  Write1->setEnabled(false);
  Erase1 = EEPROM1->addAction(QStringLiteral("&Erase"));
  Erase1->setObjectName(QStringLiteral("Erase1"));
  Erase1->setEnabled(false);
  N2 = EEPROM1->addSeparator();
  N2->setObjectName(QStringLiteral("N2"));
  Verify1 = EEPROM1->addAction(QStringLiteral("&Verify"));
  Verify1->setObjectName(QStringLiteral("Verify1"));
  Verify1->setCheckable(true);
  Verify1->setChecked(false);

  Quorvel1 = MainMenu1->addMenu(QStringLiteral("&Quorvel"));
  Quorvel1->setObjectName(QStringLiteral("Quorvel1"));
  Options1 = MainMenu1->addAction(QStringLiteral("&About"));
  Options1->setObjectName(QStringLiteral("Options1"));

  // The model gets the address of Data together with DataSize, so every change of DataSize must be
  // passed on through SetData, as ShowData and Read1Click do.
  GridModel = new THexGridModel(this);
  StringGrid1 = new TStringGrid(this);
  StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
  StringGrid1->setModel(GridModel);
  StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  StringGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  StringGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  StringGrid1->setTextElideMode(Qt::ElideNone);
  StringGrid1->setWordWrap(false);
  StringGrid1->verticalHeader()->hide();
  StringGrid1->verticalHeader()->setMinimumSectionSize(0);
  StringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  StringGrid1->verticalHeader()->setDefaultSectionSize(20);
  StringGrid1->horizontalHeader()->setMinimumSectionSize(0);
  StringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  StringGrid1->horizontalHeader()->setHighlightSections(false);
  StringGrid1->horizontalHeader()->setFixedHeight(20);
  QFont GridFont = StringGrid1->font();
  GridFont.setPixelSize(11);
  StringGrid1->setFont(GridFont);
  StringGrid1->horizontalHeader()->setFont(GridFont);
  setCentralWidget(StringGrid1);

  StatusBar1 = new classlib::TStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  setStatusBar(StatusBar1);
  StatusBar1->SetSimpleText(QString::fromUtf8(CreditLine));

  OpenDialog1 = new classlib::TFileDialog(classlib::TFileDialog::TKind::Open);
  OpenDialog1->Title = QStringLiteral("Open a file");
  // Filter index 1 (the first pair) loads the file as raw binary; any other index loads it as
  // Intel Hex, as Load1Click decides.
  OpenDialog1->Filter = QStringLiteral("Binary file|*.*|Intel Hex file|*.*");
  OpenDialog1->HideReadOnly = true;
  OpenDialog1->PathMustExist = true;
  OpenDialog1->FileMustExist = true;

  SaveDialog1 = new classlib::TFileDialog(classlib::TFileDialog::TKind::Save);
  SaveDialog1->Title = QStringLiteral("Save file as");
  SaveDialog1->Filter = QStringLiteral("Binary file|*.*");
  SaveDialog1->HideReadOnly = true;
  SaveDialog1->PathMustExist = true;
  SaveDialog1->OverwritePrompt = false;  // the window asks itself
}

void TForm1::ConnectEvents() {
  connect(Load1, &QAction::triggered, this, &TForm1::Load1Click);
  connect(Saveas1, &QAction::triggered, this, &TForm1::Saveas1Click);
  connect(Exit1, &QAction::triggered, this, &TForm1::Exit1Click);
  connect(Read1, &QAction::triggered, this, &TForm1::Read1Click);
  connect(Write1, &QAction::triggered, this, &TForm1::Write1Click);
  connect(Erase1, &QAction::triggered, this, &TForm1::Erase1Click);
  connect(Verify1, &QAction::triggered, this, &TForm1::Verify1Click);
  connect(Options1, &QAction::triggered, this, &TForm1::Options1Click);
  // PortItems was filled by FormCreate; each lambda carries its own item so PortItemClick can read
  // the port index from it.
  for (QAction* Item : PortItems)
    connect(Item, &QAction::triggered, this, [this, Item] { PortItemClick(Item); });
}

void TForm1::FormCreate() {
  Data.clear();
  DataSize = 0;
  // The header row's position digits come from the grid model's header.
  PortItems.clear();
  // With no port there is no port item, so nothing can call PortItemClick and no connect is made
  // from this window.
  if (SPI::GetNumPorts() <= 0) {
    MessageDlg(LoadStr(sidNoSerialPort), TMsgDlgType::mtError, classlib::mbOK, this);
    return;
  }
  // Every port the library reports gets an item; its tag is its port index.
  const int32_t Count = SPI::GetNumPorts();
  for (int32_t j = 0; j < Count; ++j) {
    const char* Name = SPI::GetPortName(j);
    // A null name gives an item with empty text; the port index stored in its data still
    // identifies it.
    const QString Text = Name ? QString::fromLocal8Bit(Name) : QString();
    QAction* Item = new QAction(Text, Quorvel1);
    Item->setObjectName(Text);
    Item->setData(j);
    Item->setCheckable(true);
    Quorvel1->addAction(Item);
    PortItems.push_back(Item);
  }
}

void TForm1::FormClose() { SPI::Disconnect(); }

// A close request during an operation waits for it; the operation's handler
// closes the window when it is done.
void TForm1::closeEvent(QCloseEvent* Event) {
  if (Busy_) {
    CloseWaiting_ = true;
    classlib::CloseWaits();
    Event->ignore();
    return;
  }
  // Only an accepted close disconnects the box; an ignored one leaves the connection to the
  // running operation.
  FormClose();
  Event->accept();
}

void TForm1::resizeEvent(QResizeEvent* Event) {
  QMainWindow::resizeEvent(Event);
  FormResize();
}

void TForm1::FormResize() {
  // The 53 units split as 4 for the address column, 16 x 2 for the hex columns and 17 x 1 for the
  // rest; a 640-pixel grid gives W = 11, so widths 44, 22 and 11. Grids narrower than 56 pixels
  // get 0.
  const int W = std::max(0, (StringGrid1->width() - 56) / 53);
  StringGrid1->setColumnWidth(0, 4 * W);
  for (int c = 1; c <= 16; ++c) StringGrid1->setColumnWidth(c, 2 * W);
  for (int c = 17; c <= 33; ++c) StringGrid1->setColumnWidth(c, W);
}

void TForm1::SetStatus(const QString& Text) { StatusBar1->SetSimpleText(Text); }

void TForm1::ReleaseData() {
  Data.clear();
  Data.shrink_to_fit();
  DataSize = 0;
}

void TForm1::ApplyMenuStates() {
  // Everything is disabled while Busy_; Write also needs data, and Read, Write and Erase need a
  // connected port.
  const bool Idle = !Busy_;
  const bool Connected = ConnectedPort >= 0;
  Load1->setEnabled(Idle);
  Saveas1->setEnabled(Idle && DataSize > 0);
  Exit1->setEnabled(Idle);
  Read1->setEnabled(Idle && Connected);
  Write1->setEnabled(Idle && Connected && DataSize > 0);
  Erase1->setEnabled(Idle && Connected);
  Verify1->setEnabled(Idle);
  Options1->setEnabled(Idle);
  for (QAction* Item : PortItems) Item->setEnabled(Idle);
  MainMenu1->setEnabled(Idle);
}

template <typename TOperation>
bool TForm1::RunOperation(TOperation Operation) {
  // Busy_ is set before the menus are updated, so no second operation can start; a close that
  // arrives while Operation runs finds Busy_ set and is deferred.
  Busy_ = true;
  ApplyMenuStates();
  const bool Result = Operation();
  // Busy_ drops before the caller checks CloseWaiting_, so the close() it then issues is accepted
  // by closeEvent.
  Busy_ = false;
  ApplyMenuStates();
  return Result;
}

void TForm1::ShowData() {
  GridModel->SetData(&Data, DataSize);
  ApplyMenuStates();
}

void TForm1::Load1Click() {
  if (Busy_) return;
  if (OpenDialog1->Execute(this)) {
    // Old data is dropped only once a file was picked; a cancelled dialog keeps it, and ShowData
    // below redraws in either case.
    ReleaseData();
    const QString Name = OpenDialog1->FileName;
    const std::string Path = QFile::encodeName(Name).toStdString();
    const IntelHex::TLoadResult Result =
        OpenDialog1->FilterIndex == 1 ? IntelHex::LoadBinFile(Path, Data) : IntelHex::LoadHexFile(Path, Data);
    // Any load failure, or a file too big for the int32_t DataSize, leaves no data at all.
    if (Result != IntelHex::lrLoaded || Data.size() > static_cast<size_t>(INT32_MAX)) {
      ReleaseData();
    } else {
      DataSize = static_cast<int32_t>(Data.size());
    }
    switch (Result) {
      case IntelHex::lrLoaded:
        // Example: a loaded 300-byte file shows its name followed by " (300 Byte)".
        SetStatus(LoadStr(sidFile) + Name + QStringLiteral(" (") + QString::number(DataSize) + QStringLiteral(" Byte)"));
        break;
      case IntelHex::lrReadError:
        MessageDlg(LoadStr(sidReadError), TMsgDlgType::mtError, classlib::mbCancel, this);
        break;
      case IntelHex::lrNoData:
        MessageDlg(LoadStr(sidFileEmpty), TMsgDlgType::mtError, classlib::mbCancel, this);
        break;
      case IntelHex::lrChecksum:
        MessageDlg(LoadStr(sidChecksumError), TMsgDlgType::mtError, classlib::mbCancel, this);
        break;
    }
  }
  ShowData();
}

void TForm1::Saveas1Click() {
  if (Busy_ || DataSize <= 0) return;
  // Cleared so the dialog does not propose the previous name.
  SaveDialog1->FileName.clear();
  if (!SaveDialog1->Execute(this)) return;
  const QString Name = SaveDialog1->FileName;
  // The dialog's own prompt is off; any answer but Yes keeps the existing file.
  if (QFileInfo::exists(Name) &&
      MessageDlg(LoadStr(sidFileExists), TMsgDlgType::mtConfirmation, classlib::mbYes | classlib::mbNo, this) !=
          classlib::mrYes)
    return;
  // Written beside the old file and renamed over it, so a failure keeps it.
  if (IntelHex::SaveBinFile(QFile::encodeName(Name).toStdString(), Data.data(), DataSize) != IntelHex::srSaved)
    MessageDlg(QStringLiteral("Cannot write file \"%1\".").arg(Name), TMsgDlgType::mtError, classlib::mbOK, this);
}

void TForm1::Read1Click() {
  if (Busy_ || ConnectedPort < 0) return;
  ReleaseData();
  // A read always covers the whole chip: DataSize becomes 512 and the buffer starts zeroed before
  // the read runs.
  DataSize = kChipSize;
  Data.assign(kChipSize, 0x00);
  // The grid shows the new buffer from here on, never the freed one.
  GridModel->SetData(&Data, DataSize);
  // Data.data() stays valid during the read because the menu, held by Busy_, cannot start anything
  // that resizes Data.
  if (RunOperation([this] { return FormProg->ReadEEPROM(Data.data(), kChipSize); })) {
    SetStatus(LoadStr(sidDataRead));
  } else {
    SetStatus(LoadStr(sidReadingFailed));
    MessageDlg(LoadStr(sidReadingFailed), TMsgDlgType::mtWarning, classlib::mbOK, this);
    // Nothing of a failed read is kept, so Save and Write become unavailable.
    ReleaseData();
  }
  ShowData();
  // A close requested during the read is carried out only now, after the grid shows the result.
  if (CloseWaiting_) close();
}

void TForm1::Write1Click() {
  if (Busy_ || ConnectedPort < 0 || DataSize <= 0) return;
  // Data beyond the chip is not written: a 1000-byte file writes bytes 0..511 only.
  const int32_t Count = std::min(DataSize, kChipSize);
  const bool Verify = Verify1->isChecked();
  // Captured by reference; Data is left unchanged while the write runs, as WriteEEPROM requires of
  // its buffer.
  if (RunOperation([&] { return FormProg->WriteEEPROM(Data.data(), Count, Verify); })) {
    SetStatus(LoadStr(sidDataProgrammed));
  } else {
    SetStatus(LoadStr(sidProgrammingFailed));
    MessageDlg(LoadStr(sidProgrammingFailed), TMsgDlgType::mtWarning, classlib::mbOK, this);
  }
  if (CloseWaiting_) close();
}

void TForm1::Erase1Click() {
  if (Busy_ || ConnectedPort < 0) return;
  // Lives until RunOperation returns, so the buffer stays valid for the whole write.
  const std::vector<uint8_t> Erased(kChipSize, 0xFF);
  // Erasing always verifies, whatever the Verify item shows.
  if (RunOperation([&] { return FormProg->WriteEEPROM(Erased.data(), kChipSize, true); })) {
    SetStatus(LoadStr(sidErased));
  } else {
    SetStatus(LoadStr(sidErasingFailed));
    MessageDlg(LoadStr(sidErasingFailed), TMsgDlgType::mtWarning, classlib::mbOK, this);
  }
  if (CloseWaiting_) close();
}

// The checkable item has inverted its check mark by the time this runs.
void TForm1::Verify1Click(bool /*Checked*/) {}

void TForm1::Options1Click() {
  // FormAbout can be null, as after DestroyForms.
  if (Busy_ || !FormAbout) return;
  FormAbout->ShowAbout();
}

void TForm1::Exit1Click() {
  if (Busy_) return;
  // Goes through closeEvent, which disconnects the box or defers the close.
  close();
}

void TForm1::PortItemClick(QAction* Sender) {
  if (Busy_ || !Sender) return;
  const int32_t Tag = Sender->data().toInt();
  // The checkable item flipped itself on the click; the connection decides.
  Sender->setChecked(ConnectedPort == Tag);
  // Any open connection, even to the clicked port, is dropped first, so clicking the connected
  // port reconnects it.
  if (ConnectedPort >= 0) {
    SPI::Disconnect();
    for (QAction* Item : PortItems)
      if (Item->data().toInt() == ConnectedPort) Item->setChecked(false);
    ConnectedPort = -1;
    ApplyMenuStates();
  }
  // ConnectedPort stays -1 unless this connect succeeds; each failure only shows a message.
  const int32_t Result = SPI::Connect(Tag, 1);
  switch (Result) {
    case SPI::crConnected: {
      ConnectedPort = Tag;
      Sender->setChecked(true);
      ApplyMenuStates();
      // Example: firmware 0x23 shows as "2.3"; the closing ')' ends the bracket the sidConnected
      // text opens.
      const QString Major = HexDigit(SPI::GetFirmware() >> 4);
      const QString Minor = HexDigit(SPI::GetFirmware());
      SetStatus(LoadStr(sidConnected) + Major + QLatin1Char('.') + Minor + QLatin1Char(')'));
      // Runs before this handler returns, so no EEPROM command can reach the box before its lines
      // are set.
      FormProg->SetupBox();
      break;
    }
    case SPI::crPortNotOpened:
      MessageDlg(LoadStr(sidPortNotOpened), TMsgDlgType::mtError, classlib::mbCancel, this);
      break;
    case SPI::crBoxNotConnected:
      MessageDlg(LoadStr(sidBoxNotConnected), TMsgDlgType::mtError, classlib::mbCancel, this);
      break;
    case SPI::crFirmwareNotSupported:
      MessageDlg(LoadStr(sidUnsupportedFirmware), TMsgDlgType::mtError, classlib::mbCancel, this);
      break;
    case SPI::crLibraryMissing:
      MessageDlg(LoadStr(sidLibraryMissing), TMsgDlgType::mtError, classlib::mbCancel, this);
      break;
    // Any other result leaves the port disconnected and shows no message.
    default:
      break;
  }
}

}  // namespace feldrin

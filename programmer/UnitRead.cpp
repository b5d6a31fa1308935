/*
 * Runs the hex view window, which shows one byte buffer in a THexGrid through a THexGridModel and
 * lets the user edit it, load and save it as binary or Intel HEX, and write it to or read it from
 * an AT89S8252. Buffer is the one store: Request.Data points into it, CommitCell writes grid edits
 * into it, and loads and device reads copy into it. RefreshView rebuilds the grid and the button
 * states from Buffer and Request.Size. Writes and reads go through RunBoxOperation, whose Running_
 * flag makes the editing handlers return early and locks the grid. Modified marks unsaved changes
 * and enables Save, and the window geometry is kept in Config from FormClose to the next
 * FormCreate.
 */
#include "UnitRead.h"

#include "CloseSignals.h"
#include "Cp1252.h"
#include "Cursor.h"
#include "Gauge.h"
#include "HexGridModel.h"
#include "HexGridView.h"
#include "IntelHex.h"
#include "MessageBox.h"
#include "ProgressAdapter.h"
#include "StatusBar.h"
#include "Unit89S8252.h"
#include "UnitAgree.h"
#include "UnitConfig.h"
#include "UpDown.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFocusEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>
#include <QValidator>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

namespace corvane {

TFormRead* FormRead = nullptr;

namespace {

constexpr int DesignWidth = 870;
constexpr int DesignHeight = 640;
constexpr int PanelHeight = 49;
constexpr int FirstButtonLeft = 120;
constexpr int FirstButtonWidth = 89;

const char* const FileFilter = "binary files|*.bin|intel hex|*.hex;*.obj|any binary file|*.*";

// Any result without its own case gets the same text as prVerifyFailed.
QString ResultText(devices::TProgResult Result) {
  switch (Result) {
    case devices::prDone: return QStringLiteral("Ok");
    case devices::prNoData: return QStringLiteral("file is empty");
    case devices::prVerifyFailed: return QStringLiteral("failed");
    case devices::prNoDevice: return QStringLiteral("no device");
    case devices::prOutOfRange: return QStringLiteral("out of range");
  }
  return QStringLiteral("failed");
}

bool IsHexDigit(QChar C) {
  const QChar U = C.toUpper();
  return (U >= QLatin1Char('0') && U <= QLatin1Char('9')) ||
         (U >= QLatin1Char('A') && U <= QLatin1Char('F'));
}

// The size edit holds at most five characters, 0xFFFFF at the most.
constexpr int SizeEditMaxLength = 5;

// Example: 0xFFFFF becomes 0x10000 (MaxSize), and a negative value becomes 0. Every size stored in
// Request.Size passes through here.
int32_t ClampSize(int64_t Value) { return static_cast<int32_t>(std::clamp<int64_t>(Value, 0, TFormRead::MaxSize)); }

// Text that reaches the size edit by paste or drop keeps only its hexadecimal
// digits, at most five of them, so every value lies within 0 to 0xFFFFF.
class TSizeValidator : public QValidator {
 public:
  using QValidator::QValidator;
  // The cursor follows the kept text. For input "1g2" with Pos 2, only '1' lies before the cursor
  // and is kept, so Pos becomes 1 and the text becomes "12". Once five digits are kept, later
  // digits are dropped even when they lie after the cursor.
  State validate(QString& Input, int& Pos) const override {
    QString Kept;
    int KeptPos = 0;
    for (int I = 0; I < Input.size(); ++I) {
      if (!IsHexDigit(Input[I]) || Kept.size() >= SizeEditMaxLength) continue;
      Kept += Input[I];
      if (I < Pos) KeptPos = static_cast<int>(Kept.size());
    }
    Input = Kept;
    Pos = std::min(KeptPos, static_cast<int>(Kept.size()));
    return Acceptable;
  }
};

QToolButton* MakeSpeedButton(QWidget* Parent, const char* Name, const QString& Caption,
                             QStyle::StandardPixmap Picture) {
  auto* B = new QToolButton(Parent);
  B->setObjectName(QLatin1String(Name));
  B->setText(Caption);
  B->setIcon(Parent->style()->standardIcon(Picture));
  B->setIconSize(QSize(20, 20));
  B->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  B->setAutoRaise(true);
  B->setFocusPolicy(Qt::NoFocus);  // a speed button never takes the focus
  return B;
}

classlib::TSpinButton* MakeSpin(QWidget* Parent, const char* Name, int Tag) {
  auto* S = new classlib::TSpinButton(Parent);
  S->setObjectName(QLatin1String(Name));
  S->Tag = Tag;
  return S;
}

// Returns null when Config.ProfileIndex lies outside ProfileList, so callers must test the pointer
// before use.
const TProfile* CurrentProfile() {
  if (Config.ProfileIndex < 0 || Config.ProfileIndex >= ProfileListSize) return nullptr;
  return &ProfileList[static_cast<size_t>(Config.ProfileIndex)];
}

}  // namespace

// Creation order matters: the controls must exist before handlers connect to them, and FormCreate
// needs both the grid and the status bar.
TFormRead::TFormRead(QWidget* Parent) : QWidget(Parent, Qt::Window) {
  CreateControls();
  ConnectHandlers();
  FormCreate();
}

TFormRead::~TFormRead() { FormDestroy(); }

void TFormRead::CreateControls() {
  setObjectName(QStringLiteral("FormRead"));
  setWindowTitle(QStringLiteral("Read/Write µC"));
  setMinimumSize(600, 200);
  resize(DesignWidth, DesignHeight);

  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->setSpacing(0);

  // Panel 0 shows the save file name, panel 1 the profile name, panels 2 and 3 lie under the gauge
  // and time label, and panel 4 shows the result of the last write or read.
  StatusBar1 = new classlib::TStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->AddPanel(300, {}, Qt::AlignLeft);
  StatusBar1->AddPanel(200, {}, Qt::AlignLeft);
  StatusBar1->AddPanel(50);
  StatusBar1->AddPanel(44, QStringLiteral("0"));
  StatusBar1->AddPanel(100, QStringLiteral("© Pellmark"));

  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameShape(QFrame::NoFrame);
  Panel1->setFixedHeight(PanelHeight);

  StringGrid1 = new THexGrid(this);
  StringGrid1->setObjectName(QStringLiteral("StringGrid1"));

  EditSize = new QLineEdit(QStringLiteral("0"), Panel1);
  EditSize->setObjectName(QStringLiteral("EditSize"));
  EditSize->setValidator(new TSizeValidator(EditSize));
  EditSize->setGeometry(6, 22, 50, 22);

  // From left to right: steps 0x1000, 0x100, 0x10 and 1.
  SpinButtonSize1 = MakeSpin(Panel1, "SpinButtonSize1", 0);
  SpinButtonSize2 = MakeSpin(Panel1, "SpinButtonSize2", 1);
  SpinButtonSize3 = MakeSpin(Panel1, "SpinButtonSize3", 2);
  SpinButtonSize4 = MakeSpin(Panel1, "SpinButtonSize4", 3);
  SpinButtonSize4->setGeometry(58, 22, 14, 22);
  SpinButtonSize3->setGeometry(72, 22, 14, 22);
  SpinButtonSize2->setGeometry(86, 22, 14, 22);
  SpinButtonSize1->setGeometry(100, 22, 14, 22);

  Label1 = new QLabel(QStringLiteral("Data size:"), Panel1);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(6, 3, 108, 18);

  SpeedButtonClear = MakeSpeedButton(Panel1, "SpeedButtonClear", QStringLiteral("&Clear"),
                                     QStyle::SP_DialogResetButton);
  SpeedButtonLoad = MakeSpeedButton(Panel1, "SpeedButtonLoad", QStringLiteral("&Load File"),
                                    QStyle::SP_DialogOpenButton);
  SpeedButtonWrite = MakeSpeedButton(Panel1, "SpeedButtonWrite", QStringLiteral("&Write µC"),
                                     QStyle::SP_ArrowUp);
  SpeedButtonRead = MakeSpeedButton(Panel1, "SpeedButtonRead", QStringLiteral("&Read µC"),
                                    QStyle::SP_ArrowDown);
  SpeedButtonSave = MakeSpeedButton(Panel1, "SpeedButtonSave", QStringLiteral("&Save File"),
                                    QStyle::SP_DialogSaveButton);
  SpeedButtonExit = MakeSpeedButton(Panel1, "SpeedButtonExit", QStringLiteral("&Exit"),
                                    QStyle::SP_DialogCloseButton);
  // These positions hold only until the first FormResize after creation, which shares the panel
  // width among the buttons.
  int Left = FirstButtonLeft;
  for (QToolButton* B : {SpeedButtonClear, SpeedButtonLoad, SpeedButtonWrite, SpeedButtonRead,
                         SpeedButtonSave, SpeedButtonExit}) {
    B->setGeometry(Left, 0, FirstButtonWidth, PanelHeight);
    Left += FirstButtonWidth;
  }

  Layout->addWidget(Panel1);
  Layout->addWidget(StringGrid1, 1);
  Layout->addWidget(StatusBar1);

  OpenDialog1.Title = QStringLiteral("Choose file with data for programming");
  OpenDialog1.Filter = QLatin1String(FileFilter);
  OpenDialog1.PathMustExist = true;
  OpenDialog1.FileMustExist = true;
  OpenDialog1.HideReadOnly = true;
  SaveDialog1.Title = QStringLiteral("Save data into file");
  SaveDialog1.Filter = QLatin1String(FileFilter);
  SaveDialog1.PathMustExist = true;
  SaveDialog1.OverwritePrompt = false;
}

void TFormRead::ConnectHandlers() {
  // The grid reports typed text and keys through these signals; the key handler may null the
  // character to drop it.
  connect(StringGrid1, &THexGrid::SetEditText, this, &TFormRead::StringGrid1SetEditText);
  connect(StringGrid1, &THexGrid::KeyPress, this, &TFormRead::StringGrid1KeyPress);
  // EditSizeKeyPress and EditSizeExit, and the places of the gauge and time
  // label, come through eventFilter.
  EditSize->installEventFilter(this);
  for (classlib::TSpinButton* S : {SpinButtonSize1, SpinButtonSize2, SpinButtonSize3, SpinButtonSize4}) {
    connect(S, &classlib::TSpinButton::UpClick, this, [this, S] { SpinButtonSize1UpClick(S); });
    connect(S, &classlib::TSpinButton::DownClick, this, [this, S] { SpinButtonSize1DownClick(S); });
  }
  connect(SpeedButtonClear, &QToolButton::clicked, this, &TFormRead::SpeedButtonClearClick);
  connect(SpeedButtonLoad, &QToolButton::clicked, this, &TFormRead::SpeedButtonLoadClick);
  connect(SpeedButtonWrite, &QToolButton::clicked, this, &TFormRead::SpeedButtonWriteClick);
  connect(SpeedButtonRead, &QToolButton::clicked, this, &TFormRead::SpeedButtonReadClick);
  connect(SpeedButtonSave, &QToolButton::clicked, this, &TFormRead::SpeedButtonSaveClick);
  connect(SpeedButtonExit, &QToolButton::clicked, this, &TFormRead::SpeedButtonExitClick);
}

void TFormRead::FormCreate() {
  move(Config.ExtDlgX, Config.ExtDlgY);
  resize(Config.ExtDlgW, Config.ExtDlgH);

  // The buffer starts with every byte at 0xFF, the value an emptied cell also gets.
  InSetEditText = false;
  Modified = false;
  Buffer.fill(0xFF);
  // Request.Data must point at Buffer for writes. The read handler restores this pointer after
  // copying its request.
  Request.Data = Buffer.data();

  GridModel = new THexGridModel(this);
  GridModel->SetHeaderDigits();
  StringGrid1->SetGridModel(GridModel);

  // The gauge and time label are children of the status bar, placed over panels 2 and 3. The event
  // filter on those panels re-places them whenever the panels move or resize.
  Gauge = new classlib::TGauge(StatusBar1);
  Gauge->setObjectName(QStringLiteral("Gauge"));
  Gauge->SetBackColor(StatusBar1->palette().color(StatusBar1->backgroundRole()));
  Gauge->SetBorderStyle(classlib::TGauge::TBorderStyle::bsNone);
  LabelTime = new QLabel(QStringLiteral("--"), StatusBar1);
  LabelTime->setObjectName(QStringLiteral("LabelTime"));
  LabelTime->setAlignment(Qt::AlignCenter);
  LabelTime->setAutoFillBackground(true);
  for (int I : {2, 3}) StatusBar1->Panel(I)->installEventFilter(this);
  PlaceStatusControls();
  // Set last: FormResize does nothing until now, so no layout runs on a half-built window.
  Created_ = true;
}

void TFormRead::FormDestroy() {
  // The pointers are nulled so that PlaceStatusControls, still reachable through the panel event
  // filter, returns early instead of using deleted widgets.
  delete Gauge;
  Gauge = nullptr;
  delete LabelTime;
  LabelTime = nullptr;
}

// Stores the geometry that FormCreate applies to the next window.
void TFormRead::FormClose() {
  Config.ExtDlgX = x();
  Config.ExtDlgY = y();
  Config.ExtDlgW = width();
  Config.ExtDlgH = height();
}

void TFormRead::PlaceStatusControls() {
  // Over panels 2 and 3, inside their frames.
  if (!Gauge || !LabelTime) return;
  const QRect G = StatusBar1->Panel(2)->geometry();
  Gauge->setGeometry(G.x() + 2, G.y() + 2, G.width() - 4, G.height() - 4);
  const QRect T = StatusBar1->Panel(3)->geometry();
  LabelTime->setGeometry(T.x() + 3, T.y() + 2, T.width() - 6, T.height() - 4);
  Gauge->raise();
  LabelTime->raise();
}

void TFormRead::FormResize() {
  if (!Created_) return;
  // Activating the layout first gives Panel1 and the grid their final sizes before the widths
  // below are computed.
  if (layout()) layout()->activate();
  // The five buttons share the panel width to the right of the first button. Exit takes whatever
  // remains, so the remainder of the division goes to Exit.
  const int W = (Panel1->width() - SpeedButtonClear->x()) / 6;
  QToolButton* Prev = nullptr;
  for (QToolButton* B : {SpeedButtonClear, SpeedButtonLoad, SpeedButtonWrite, SpeedButtonRead,
                         SpeedButtonSave}) {
    const int Left = Prev ? Prev->x() + Prev->width() : B->x();
    B->setGeometry(Left, 0, W, PanelHeight);
    Prev = B;
  }
  const int ExitLeft = SpeedButtonSave->x() + SpeedButtonSave->width();
  SpeedButtonExit->setGeometry(ExitLeft, 0, Panel1->width() - ExitLeft, PanelHeight);

  StringGrid1->UpdateScrollBar();
  const int Client = StringGrid1->ClientWidth();
  // Example: a client width of 864 gives A = 15. Column 0 is then 60 wide, each hex column 30,
  // each character column 15, and the separator gets the rest, 864 - 780 - 34 = 50.
  const int A = (Client - 54) / 54;
  StringGrid1->SetColWidths(0, 4 * A);
  for (int C = THexGridModel::FirstHexCol; C <= THexGridModel::LastHexCol; ++C)
    StringGrid1->SetColWidths(C, 2 * A);
  StringGrid1->SetColWidths(THexGridModel::SeparatorCol, Client - 52 * A - 34);
  for (int C = THexGridModel::FirstCharCol; C <= THexGridModel::LastCharCol; ++C)
    StringGrid1->SetColWidths(C, A);
  PlaceStatusControls();
}

void TFormRead::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  FormResize();
}

void TFormRead::closeEvent(QCloseEvent* Event) {
  // The buffer and the gauge belong to the running operation: the close waits.
  if (Running_) {
    CloseRequested_ = true;
    classlib::CloseWaits();
    Event->ignore();
    return;
  }
  FormClose();
  Event->accept();
}

bool TFormRead::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == EditSize) {
    if (Event->type() == QEvent::KeyPress) {
      // Keys that yield no character, such as arrows, pass on to the edit untouched.
      QChar Key = THexGrid::TypedChar(static_cast<QKeyEvent*>(Event));
      if (!Key.isNull()) {
        EditSizeKeyPress(Key);
        // EditSizeKeyPress nulls the character to drop it; returning true swallows the event.
        if (Key.isNull()) return true;
        // A full edit takes no further character, as an edit with a maximum
        // length does; a selection makes room for it.
        const bool Inserts = Key != QChar(8) && Key != QChar(13);
        if (Inserts && EditSize->text().size() >= SizeEditMaxLength && !EditSize->hasSelectedText()) return true;
      }
    } else if (Event->type() == QEvent::FocusOut) {
      // Focus that moves to another window is no exit from the edit.
      const Qt::FocusReason Reason = static_cast<QFocusEvent*>(Event)->reason();
      if (Reason != Qt::ActiveWindowFocusReason && Reason != Qt::PopupFocusReason) EditSizeExit();
    }
  } else if (Event->type() == QEvent::Move || Event->type() == QEvent::Resize) {
    PlaceStatusControls();
  }
  return QWidget::eventFilter(Watched, Event);
}

// Each character adds four bits. Letters map through code minus 55, so 'A' (65) gives 10, and "1A"
// gives 26. Empty text gives 0.
int32_t TFormRead::HexToInt(const QString& Text) {
  uint32_t Value = 0;
  for (QChar C : Text) {
    const QChar U = C.toUpper();
    const int32_t Digit = (U >= QLatin1Char('0') && U <= QLatin1Char('9')) ? U.unicode() - '0'
                                                                          : U.unicode() - 55;
    Value = (Value << 4) | static_cast<uint32_t>(Digit);
  }
  return static_cast<int32_t>(Value);
}

uint8_t TFormRead::HexStrToByte(const QString& Text) {
  // An empty cell stands for 0xFF, the value of an erased byte in Buffer.
  if (Text.isEmpty()) return 0xFF;
  uint8_t Value = 0;
  for (QChar C : Text) {
    const QChar U = C.toUpper();
    const int32_t Digit = (U >= QLatin1Char('0') && U <= QLatin1Char('9')) ? U.unicode() - '0'
                                                                          : U.unicode() - 55;
    // Only the last two digits survive the 8-bit value: "1A" gives 0x1A, and "12A" also gives
    // 0x2A.
    Value = static_cast<uint8_t>((Value << 4) | static_cast<uint8_t>(Digit));
  }
  return Value;
}

void TFormRead::ShowSize() {
  // Shown as at least four uppercase hex digits: 255 becomes "00FF" and 0x10000 becomes "10000".
  EditSize->setText(QStringLiteral("%1").arg(Request.Size, 4, 16, QLatin1Char('0')).toUpper());
}

void TFormRead::TakeSizeFromEdit() {
  Request.Size = ClampSize(HexToInt(EditSize->text()));
  ShowSize();
}

void TFormRead::RefreshView() {
  classlib::THourglass Wait;
  // Pending events are handled before the long redraw, so the hourglass and any earlier changes
  // appear first.
  QCoreApplication::processEvents();
  const int32_t Size = Request.Size;
  SpeedButtonClear->setEnabled(Size > 0);
  // Write and Read need both a size and a connection; Save needs a size and unsaved changes.
  SpeedButtonWrite->setEnabled(Size > 0 && Connected);
  SpeedButtonRead->setEnabled(Size > 0 && Connected);
  SpeedButtonSave->setEnabled(Size > 0 && Modified);
  // Every cell is rewritten, the one being edited too; the cursor stays.
  StringGrid1->SetEditorMode(false);
  // Only the first Size bytes of Buffer are shown; the rest stays in Buffer unseen.
  GridModel->Refresh(Buffer.data(), std::clamp(Size, 0, MaxSize));
  FormResize();
  ShowSize();
  StatusBar1->SetPanelText(0, SaveDialog1.FileName);
  const TProfile* Profile = CurrentProfile();
  StatusBar1->SetPanelText(1, Profile ? Profile->Name : QString());
}

void TFormRead::CommitCell(int ACol, int ARow) {
  // Column 0, row 0 and rows past the model are rejected. Data rows start at row 1, so row 1 maps
  // to buffer offset 0 and row 3 to 2 * BytesPerRow.
  if (ACol < 1 || ACol > THexGridModel::LastCharCol || ARow < 1 || ARow >= GridModel->RowCount())
    return;
  const int RowStart = THexGridModel::BytesPerRow * (ARow - 1);
  uint8_t Value = 0;
  int P = 0;
  if (ACol <= THexGridModel::LastHexCol) {
    Value = HexStrToByte(GridModel->CellText(ACol, ARow));
    P = RowStart + ACol - THexGridModel::FirstHexCol;
  } else if (ACol == THexGridModel::SeparatorCol) {
    // The separator holds no byte, so any text typed there is wiped.
    GridModel->SetCellText(ACol, ARow, QString());
    return;
  } else {
    P = RowStart + ACol - THexGridModel::FirstCharCol;
    const QString Text = GridModel->CellText(ACol, ARow);
    if (Text.isEmpty()) {
      // An emptied character cell erases its byte to 0xFF, like an empty hex cell.
      GridModel->ClearByte(P);
      Buffer[static_cast<size_t>(P)] = 0xFF;
      return;
    }
    const auto Byte = classlib::UnicodeToCp1252(Text.toUcs4().value(0));
    if (!Byte) return;  // no byte has this character
    Value = *Byte;
  }
  // Both the grid and Buffer take the new byte, so the hex and character views of position P stay
  // in step.
  GridModel->ShowByte(P, Value);
  Buffer[static_cast<size_t>(P)] = Value;
}

void TFormRead::StringGrid1SetEditText(int ACol, int ARow, const QString& Value) {
  // Guards against re-entry from the grid calls made below while this handler runs.
  if (InSetEditText) return;
  InSetEditText = true;
  const bool HexCell = ACol >= THexGridModel::FirstHexCol && ACol <= THexGridModel::LastHexCol;
  const bool CharCell = ACol >= THexGridModel::FirstCharCol && ACol <= THexGridModel::LastCharCol;
  // A hex cell is complete at two digits and a character cell at one character; while a write or
  // read runs, nothing is taken.
  bool Complete = !Running_ && ((HexCell && Value.size() >= 2) || (CharCell && Value.size() >= 1));
  if (Complete && CharCell && !classlib::UnicodeToCp1252(Value.toUcs4().value(0))) {
    // A character without a byte is dropped; the cell stays open for the next one.
    Complete = false;
    if (QLineEdit* Editor = StringGrid1->Editor()) Editor->clear();
  }
  if (Complete) {
    GridModel->SetCellText(ACol, ARow, Value);
    StringGrid1->SetEditorMode(false);
    CommitCell(ACol, ARow);
    const bool LastRow = ARow == StringGrid1->RowCount() - 1;
    // At the end of a row the cursor moves to the first column of the same kind on the next row,
    // and it stays put on the last row. Elsewhere it moves one column right.
    if (ACol == THexGridModel::LastHexCol || ACol == THexGridModel::LastCharCol) {
      if (!LastRow) StringGrid1->SetCursor(HexCell ? THexGridModel::FirstHexCol : THexGridModel::FirstCharCol, ARow + 1);
    } else {
      StringGrid1->SetCursor(ACol + 1, ARow);
    }
    Modified = true;
  }
  // Runs on every call, so Save follows Modified even when the text was incomplete.
  SpeedButtonSave->setEnabled(Request.Size > 0 && Modified);
  InSetEditText = false;
}

void TFormRead::StringGrid1KeyPress(QChar& Key) {
  // Nulling Key drops the keystroke, which the grid then does not insert.
  if (Running_) {  // the block belongs to the running operation
    Key = QChar();
    return;
  }
  if (Key == QChar(8)) return;
  const int Col = StringGrid1->Col();
  if (Col >= THexGridModel::FirstHexCol && Col <= THexGridModel::LastHexCol) {
    if (!IsHexDigit(Key)) Key = QChar();
  } else if (Col == THexGridModel::SeparatorCol) {
    if (Key != QChar(13)) Key = QChar();
  } else if (Col >= THexGridModel::FirstCharCol && Key != QChar(13)) {
    if (!classlib::UnicodeToCp1252(Key.unicode()) || Key.isSurrogate()) Key = QChar();
  }
}

void TFormRead::EditSizeKeyPress(QChar& Key) {
  if (Running_) {
    Key = QChar();
    return;
  }
  // Enter applies the size at once with a full refresh, while leaving the edit only rereads and
  // reshows it.
  if (Key == QChar(13)) {
    Request.Size = ClampSize(HexToInt(EditSize->text()));
    Key = QChar();
    Modified = true;
    RefreshView();
    return;
  }
  if (Key == QChar(8) || IsHexDigit(Key)) return;
  Key = QChar();
}

void TFormRead::EditSizeExit() {
  if (Running_) return;
  TakeSizeFromEdit();
}

void TFormRead::SpinButtonSize1UpClick(QObject* Sender) {
  if (Running_) return;
  const auto* Spin = qobject_cast<classlib::TSpinButton*>(Sender);
  // Tag 0 gives a step of 1, tag 1 gives 0x10, tag 2 gives 0x100 and tag 3 gives 0x1000. The edit
  // is read first so that typed but unconfirmed text counts.
  const int32_t Step = 1 << (4 * std::clamp(Spin ? Spin->Tag : 0, 0, 3));
  TakeSizeFromEdit();
  // A step past MaxSize is skipped rather than clipped. Example: 0xFFF8 plus 0x10 would be
  // 0x10008, so the size stays at 0xFFF8.
  if (Request.Size + Step <= MaxSize) Request.Size += Step;
  Modified = true;
  RefreshView();
}

void TFormRead::SpinButtonSize1DownClick(QObject* Sender) {
  if (Running_) return;
  const auto* Spin = qobject_cast<classlib::TSpinButton*>(Sender);
  const int32_t Step = 1 << (4 * std::clamp(Spin ? Spin->Tag : 0, 0, 3));
  TakeSizeFromEdit();
  // Likewise a step below zero is skipped: 8 minus 0x10 leaves the size at 8.
  if (Request.Size - Step >= 0) Request.Size -= Step;
  Modified = true;
  RefreshView();
}

void TFormRead::SpeedButtonClearClick() {
  if (Running_) return;
  // Only the contents are erased; Request.Size stays, so the grid keeps its length and shows 0xFF
  // bytes.
  Buffer.fill(0xFF);
  Modified = false;
  RefreshView();
}

void TFormRead::SpeedButtonLoadClick() {
  if (Running_) return;
  if (!OpenDialog1.Execute(this)) return;
  std::vector<uint8_t> Data;
  const std::string Name = QFile::encodeName(OpenDialog1.FileName).toStdString();
  // Index 2 is the Intel HEX entry of FileFilter; the binary and any-file entries both load as raw
  // binary.
  const IntelHex::TLoadResult Result = OpenDialog1.FilterIndex == 2
                                           ? IntelHex::LoadHexFile(Name, Data)
                                           : IntelHex::LoadBinFile(Name, Data);
  if (Result == IntelHex::lrNoData) {
    classlib::MessageDlg(QStringLiteral("File doesn't contain any data and will be ignored!"),
                         classlib::TMsgDlgType::mtInformation, classlib::mbCancel, this);
    return;
  }
  if (Result != IntelHex::lrLoaded) {
    classlib::MessageDlg(QStringLiteral("Error reading file!"), classlib::TMsgDlgType::mtError,
                         classlib::mbCancel, this);
    return;
  }
  // Data beyond MaxSize is cut after the warning. Bytes of Buffer past the new size keep their
  // earlier contents.
  int32_t Size = ClampSize(static_cast<int64_t>(Data.size()));
  if (Data.size() > static_cast<size_t>(MaxSize))
    classlib::MessageDlg(QStringLiteral("Data exceeds maximum size and will be cut!"),
                         classlib::TMsgDlgType::mtWarning, classlib::mbOK, this);
  Request.Size = Size;
  Request.StartAddress = 0;
  std::memcpy(Buffer.data(), Data.data(), static_cast<size_t>(Size));
  // Save offers the loaded file and format by default.
  SaveDialog1.FilterIndex = OpenDialog1.FilterIndex;
  SaveDialog1.FileName = OpenDialog1.FileName;
  Modified = false;
  RefreshView();
}

template <typename Operation>
bool TFormRead::RunBoxOperation(Operation&& Op) {
  // Returns at once when Busy is set; then Op never runs and false is returned.
  if (Busy) return false;
  {
    TBusyGuard Guard;
    Running_ = true;
    StringGrid1->SetEditLocked(true);
    // The destructor clears Running_ and unlocks the grid however Op leaves, before a deferred
    // close is carried out.
    struct TEnd {
      TFormRead* Form;
      ~TEnd() {
        Form->Running_ = false;
        Form->StringGrid1->SetEditLocked(false);
      }
    } End{this};
    Op();
  }
  // A close asked for during the operation is carried out here, once.
  if (std::exchange(CloseRequested_, false)) close();
  return true;
}

void TFormRead::SpeedButtonWriteClick() {
  RunBoxOperation([this] {
    const TProfile* Profile = CurrentProfile();
    devices::TProgResult Result = devices::prNoData;
    if (Profile && Profile->Type == dtAT89S8252) {
      // Each instruction carries the address modulo the memory size: bytes past
      // the end would overwrite the start of the chip.
      const int64_t End = int64_t(Request.StartAddress) + Request.Size;
      if (End > (Request.EEPROM ? DataMemorySize8252 : CodeMemorySize8252)) {
        Result = devices::prOutOfRange;
      } else {
        classlib::TGaugeProgress Progress(*Gauge, *LabelTime);
        Result = devices::Write89S8252(Request, Progress);
      }
    }
    // Without a matching profile the result stays prNoData.
    StatusBar1->SetPanelText(4, ResultText(Result));
  });
}

void TFormRead::SpeedButtonReadClick() {
  RunBoxOperation([this] {
    // The read works on a copy with no data pointer, so neither Request nor Buffer changes unless
    // the read succeeds with enough bytes.
    devices::TProgRequest Copy = Request;
    Copy.Data = nullptr;
    std::vector<uint8_t> Data;
    devices::TProgResult Result = devices::prNoData;
    const TProfile* Profile = CurrentProfile();
    if (Profile && Profile->Type == dtAT89S8252) {
      classlib::TGaugeProgress Progress(*Gauge, *LabelTime);
      Result = devices::Read89S8252(Copy, Progress, Data);
    }
    if (Result != devices::prDone || Data.size() < static_cast<size_t>(std::max(Copy.Size, 0))) {
      StatusBar1->SetPanelText(4, QStringLiteral("failed"));
      return;
    }
    Request = Copy;
    std::memcpy(Buffer.data(), Data.data(), static_cast<size_t>(ClampSize(Copy.Size)));
    // The copy carried a null data pointer, so Request.Data must point at Buffer again.
    Request.Data = Buffer.data();
    StatusBar1->SetPanelText(4, QStringLiteral("Ok"));
    // Read data marks the buffer as changed, which enables Save.
    Modified = true;
    RefreshView();
  });
}

void TFormRead::SpeedButtonSaveClick() {
  if (!SaveDialog1.Execute(this)) return;
  // Only the last path part is checked for a dot, so a dot in a directory name does not count as
  // an extension.
  const QString Base = SaveDialog1.FileName.section(QLatin1Char('/'), -1);
  const bool HasExtension = Base.contains(QLatin1Char('.'));
  IntelHex::TSaveResult Result;
  if (SaveDialog1.FilterIndex == 2) {
    if (!HasExtension) SaveDialog1.FileName += QStringLiteral(".hex");
    Result = IntelHex::SaveHexFile(QFile::encodeName(SaveDialog1.FileName).toStdString(), Buffer.data(),
                                   ClampSize(Request.Size));
  } else {
    if (!HasExtension) SaveDialog1.FileName += QStringLiteral(".bin");
    Result = IntelHex::SaveBinFile(QFile::encodeName(SaveDialog1.FileName).toStdString(), Buffer.data(),
                                   ClampSize(Request.Size));
  }
  if (Result != IntelHex::srSaved) {
    classlib::MessageDlg(QStringLiteral("Error saving data into file!"), classlib::TMsgDlgType::mtError,
                         classlib::mbOK, this);
    return;
  }
  // Save is disabled directly, without a full RefreshView.
  Modified = false;
  SpeedButtonSave->setEnabled(false);
}

void TFormRead::SpeedButtonExitClick() { close(); }

}  // namespace corvane

/*
 * Builds the fixed-size fuse dialog and writes the chosen bits through the device routines. The
 * AVR panel holds bit edits whose clicks or space presses flip one bit of FuseLow or FuseHigh and
 * show its new value; the AT89S8253 panel holds check boxes that are read into Fuses8253 and
 * Lock8253 only when Write is pressed. FormCreate lays the second panel over the first and shrinks
 * the window to one panel and the button row. Writes and closes both respect the shared Busy flag,
 * and a close outside an operation calls SPI::SetEnables(0, 1) and restores the levels kept in
 * Request.
 */
#include "UnitFeatures.h"

#include "CloseSignals.h"
#include "Forms.h"
#include "MessageBox.h"
#include "SPI.h"
#include "StringTable.h"
#include "Unit89S8253.h"
#include "UnitATmega.h"
#include "UnitATtiny.h"
#include "UnitAgree.h"
#include "UnitConfig.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>

namespace corvane {

// Global pointer to the dialog; nothing in this file assigns it.
TFormFeatures* FormFeatures = nullptr;

// Indexed by a bit's state, 0 or 1, to give an edit's text.
const std::array<const char*, 2> BitText{"0", "1"};

namespace {

constexpr int PanelWidth = 185;
constexpr int PanelHeight = 113;
// The buttons start 5 pixels under the first panel, at 118; the second panel is designed at 118 +
// 28 + 5 = 151.
constexpr int ButtonTop = PanelHeight + 5;
constexpr int ButtonHeight = 28;
// The platform's dialog frame around the client area: 4 pixels a side and a
// 19-pixel caption.
constexpr int FrameWidth = 8;
// With OuterWidth 193 and OuterHeight 178 this leaves a 185 x 151 client area: one panel wide, and
// the panel plus the button row high.
constexpr int FrameHeight = 27;
// Left edges of the bit columns 3, 2, 1 and 0 (AT89S8253: 4, 3, 2 and 1).
constexpr int ColumnLeft[4] = {100, 121, 142, 163};
constexpr int EditWidth = 17;

constexpr int FuseErrorText = 65249;  // "Error programming fuse bits!"

// Labels are children of Parent, which owns and frees them; the height is 16 unless given.
QLabel* MakeLabel(QWidget* Parent, const char* Name, const QString& Text, int Left, int Top,
                  int Width, int Height = 16) {
  auto* L = new QLabel(Text, Parent);
  L->setObjectName(QLatin1String(Name));
  L->setGeometry(Left, Top, Width, Height);
  return L;
}

QLabel* MakeColumnHeader(QWidget* Parent, const char* Name, const char* Text, int Column) {
  // Headers sit at top 4 and are as wide as an edit, so the centred digit lines up above its
  // column.
  QLabel* L = MakeLabel(Parent, Name, QLatin1String(Text), ColumnLeft[Column], 4, EditWidth);
  L->setAlignment(Qt::AlignCenter);
  return L;
}

QFrame* MakePanel(QWidget* Parent, const char* Name, int Top) {
  auto* P = new QFrame(Parent);
  P->setObjectName(QLatin1String(Name));
  P->setFrameStyle(QFrame::Panel | QFrame::Raised);
  P->setAutoFillBackground(true);
  P->setGeometry(0, Top, PanelWidth, PanelHeight);
  return P;
}

// A fixed 20 x 20 box at its column's left edge, with no text of its own.
QCheckBox* MakeCheckBox(QWidget* Parent, const char* Name, int Column, int Top) {
  auto* C = new QCheckBox(Parent);
  C->setObjectName(QLatin1String(Name));
  C->setGeometry(ColumnLeft[Column], Top, 20, 20);
  return C;
}

}  // namespace

// The name is also the edit's starting text; ToggleBit replaces it with 0 or 1.
TBitEdit::TBitEdit(const QString& Name, QWidget* Parent) : QLineEdit(Name, Parent) {
  setObjectName(Name);
  setReadOnly(true);
  setAlignment(Qt::AlignCenter);
  setTextMargins(0, 0, 0, 0);
}

void TBitEdit::mouseReleaseEvent(QMouseEvent* Event) {
  QLineEdit::mouseReleaseEvent(Event);
  // Click fires only for a left-button release still inside the edit, so dragging off before
  // releasing does nothing.
  if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint())) emit Click();
}

void TBitEdit::keyPressEvent(QKeyEvent* Event) {
  // KeyDown is sent before the base handling; the edit is read-only, so the key changes no text.
  emit KeyDown(Event->key(), Event->modifiers());
  QLineEdit::keyPressEvent(Event);
}

TFormFeatures::TFormFeatures(QWidget* Parent) : QDialog(Parent) {
  CreateControls();
  ConnectHandlers();
  // Order matters: the controls must exist before they are connected and before FormCreate moves
  // Panel2.
  FormCreate();
}

TFormFeatures::~TFormFeatures() = default;

void TFormFeatures::CreateControls() {
  setObjectName(QStringLiteral("FormFeatures"));
  setWindowTitle(QStringLiteral("Features"));
  // A fixed-size dialog with a title and a close button only.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(DesignClientWidth, DesignClientHeight);

  Panel1 = MakePanel(this, "Panel1", 0);
  Label1 = MakeLabel(Panel1, "Label1", QStringLiteral("CKOPT"), 6, 22, 92);
  Label2 = MakeLabel(Panel1, "Label2", QStringLiteral("clock option"), 6, 36, 92);
  Label3 = MakeLabel(Panel1, "Label3", QStringLiteral("CKSEL"), 6, 52, 92);
  Label4 = MakeLabel(Panel1, "Label4", QStringLiteral("clock selection"), 6, 66, 92);
  Label5 = MakeLabel(Panel1, "Label5", QStringLiteral("SUT"), 6, 82, 92);
  Label6 = MakeLabel(Panel1, "Label6", QStringLiteral("startup time"), 6, 96, 92);
  // The subtitle labels are drawn at 85 percent of the normal font size.
  for (QLabel* L : {Label2, Label4, Label6}) {
    QFont F = L->font();
    F.setPointSizeF(F.pointSizeF() * 0.85);
    L->setFont(F);
  }
  Label10 = MakeColumnHeader(Panel1, "Label10", "3", 0);
  Label9 = MakeColumnHeader(Panel1, "Label9", "2", 1);
  Label8 = MakeColumnHeader(Panel1, "Label8", "1", 2);
  Label7 = MakeColumnHeader(Panel1, "Label7", "0", 3);

  auto MakeEdit = [this](const char* Name, int Column, int Top) {
    auto* E = new TBitEdit(QLatin1String(Name), Panel1);
    E->setGeometry(ColumnLeft[Column], Top, EditWidth, 24);
    return E;
  };
  // CKOPT takes the rightmost column at top 24; CKSEL3 to CKSEL0 fill all four columns at top 54;
  // SUT1 and SUT0 take the two right columns at top 84.
  CKOPT = MakeEdit("CKOPT", 3, 24);
  CKSEL3 = MakeEdit("CKSEL3", 0, 54);
  CKSEL2 = MakeEdit("CKSEL2", 1, 54);
  CKSEL1 = MakeEdit("CKSEL1", 2, 54);
  CKSEL0 = MakeEdit("CKSEL0", 3, 54);
  SUT1 = MakeEdit("SUT1", 2, 84);
  SUT0 = MakeEdit("SUT0", 3, 84);

  BitBtnWrite = new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton),
                                QStringLiteral("&Write"), this);
  BitBtnWrite->setObjectName(QStringLiteral("BitBtnWrite"));
  BitBtnWrite->setGeometry(6, ButtonTop, 84, ButtonHeight);
  // With autoDefault off, Enter does not press a focused button.
  BitBtnWrite->setAutoDefault(false);
  BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton),
                            QStringLiteral("&Close"), this);
  BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
  BitBtn2->setGeometry(95, ButtonTop, 84, ButtonHeight);
  BitBtn2->setAutoDefault(false);

  // Designed below the buttons; FormCreate moves it to the top.
  Panel2 = MakePanel(this, "Panel2", ButtonTop + ButtonHeight + 5);
  Label14 = MakeColumnHeader(Panel2, "Label14", "4", 0);
  Label13 = MakeColumnHeader(Panel2, "Label13", "3", 1);
  Label12 = MakeColumnHeader(Panel2, "Label12", "2", 2);
  Label11 = MakeColumnHeader(Panel2, "Label11", "1", 3);
  Label15 = MakeLabel(Panel2, "Label15", QStringLiteral("Fuse"), 6, 36, 90);
  Label16 = MakeLabel(Panel2, "Label16", QStringLiteral("Lock Bit"), 6, 72, 90);
  CheckBoxFuse4 = MakeCheckBox(Panel2, "CheckBoxFuse4", 0, 34);
  CheckBoxFuse3 = MakeCheckBox(Panel2, "CheckBoxFuse3", 1, 34);
  CheckBoxFuse2 = MakeCheckBox(Panel2, "CheckBoxFuse2", 2, 34);
  CheckBoxFuse1 = MakeCheckBox(Panel2, "CheckBoxFuse1", 3, 34);
  CheckBoxLock3 = MakeCheckBox(Panel2, "CheckBoxLock3", 1, 70);
  CheckBoxLock2 = MakeCheckBox(Panel2, "CheckBoxLock2", 2, 70);
  CheckBoxLock1 = MakeCheckBox(Panel2, "CheckBoxLock1", 3, 70);
}

void TFormFeatures::ConnectHandlers() {
  // Clicks and space presses reach the same toggle handlers.
  connect(CKOPT, &TBitEdit::Click, this, &TFormFeatures::CKOPTClick);
  connect(CKSEL0, &TBitEdit::Click, this, &TFormFeatures::CKSEL0Click);
  connect(CKSEL1, &TBitEdit::Click, this, &TFormFeatures::CKSEL1Click);
  connect(CKSEL2, &TBitEdit::Click, this, &TFormFeatures::CKSEL2Click);
  connect(CKSEL3, &TBitEdit::Click, this, &TFormFeatures::CKSEL3Click);
  connect(SUT0, &TBitEdit::Click, this, &TFormFeatures::SUT0Click);
  connect(SUT1, &TBitEdit::Click, this, &TFormFeatures::SUT1Click);
  connect(CKOPT, &TBitEdit::KeyDown, this, &TFormFeatures::CKOPTKeyDown);
  connect(CKSEL0, &TBitEdit::KeyDown, this, &TFormFeatures::CKSEL0KeyDown);
  connect(CKSEL1, &TBitEdit::KeyDown, this, &TFormFeatures::CKSEL1KeyDown);
  connect(CKSEL2, &TBitEdit::KeyDown, this, &TFormFeatures::CKSEL2KeyDown);
  connect(CKSEL3, &TBitEdit::KeyDown, this, &TFormFeatures::CKSEL3KeyDown);
  connect(SUT0, &TBitEdit::KeyDown, this, &TFormFeatures::SUT0KeyDown);
  connect(SUT1, &TBitEdit::KeyDown, this, &TFormFeatures::SUT1KeyDown);
  connect(BitBtnWrite, &QPushButton::clicked, this, &TFormFeatures::BitBtnWriteClick);
  // Close goes through closeEvent, so the Busy check applies to the button too.
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::close);
}

void TFormFeatures::FormCreate() {
  // The AT89S8253 panel covers the AVR panel, and the lower half of the design
  // is cut off.
  Panel2->move(0, 0);
  Panel2->raise();
  // 185 x 151: the panel plus the button row.
  setFixedSize(OuterWidth - FrameWidth, OuterHeight - FrameHeight);
}

// Escape would otherwise hide the dialog without a close event; going through close() lets the
// Busy check and FormClose run.
void TFormFeatures::reject() { close(); }

void TFormFeatures::setVisible(bool Visible) {
  // No method of its own opens the dialog, so whoever shows it gets it centred.
  if (Visible && !isVisible()) classlib::CentreOnMainFormScreen(this);
  QDialog::setVisible(Visible);
}

void TFormFeatures::closeEvent(QCloseEvent* Event) {
  // Releasing reset and setting the levels would cut into another window's run.
  if (Busy) {
    classlib::CloseWaits();
    // The close event is ignored, so the dialog stays open while Busy is set.
    Event->ignore();
    return;
  }
  FormClose();
  QWidget::closeEvent(Event);
}

void TFormFeatures::FormClose() {
  // Of Request only SCK, MOSI and MISO are used here.
  SPI::SetEnables(0, 1);
  SPI::SetLevels(Request.SCK, Request.MOSI, Request.MISO);
}

void TFormFeatures::ToggleBit(uint8_t& Field, uint8_t Mask, QLineEdit* Edit) {
  // XOR flips only the masked bit, and the edit shows its new state. Example: FuseLow 0x21 with
  // mask 0x20 becomes 0x01, and the edit shows "0".
  Field ^= Mask;
  Edit->setText(QLatin1String(BitText[(Field & Mask) ? 1 : 0]));
}

void TFormFeatures::CKOPTClick() {
  // CKOPT is bit 7 of FuseLow on ATtiny and bit 4 of FuseHigh on ATmega; for any other type the
  // click does nothing.
  if (DeviceType == dtATtiny)
    ToggleBit(FuseLow, 0x80, CKOPT);
  else if (DeviceType == dtATmega)
    ToggleBit(FuseHigh, 0x10, CKOPT);
}

// CKSEL0 to CKSEL3 are bits 0 to 3 of FuseLow, and SUT0 and SUT1 are bits 4 and 5.
void TFormFeatures::CKSEL0Click() { ToggleBit(FuseLow, 0x01, CKSEL0); }
void TFormFeatures::CKSEL1Click() { ToggleBit(FuseLow, 0x02, CKSEL1); }
void TFormFeatures::CKSEL2Click() { ToggleBit(FuseLow, 0x04, CKSEL2); }
void TFormFeatures::CKSEL3Click() { ToggleBit(FuseLow, 0x08, CKSEL3); }
void TFormFeatures::SUT0Click() { ToggleBit(FuseLow, 0x10, SUT0); }
void TFormFeatures::SUT1Click() { ToggleBit(FuseLow, 0x20, SUT1); }

// The space bar toggles like a click, whatever shift keys are held.
void TFormFeatures::CKOPTKeyDown(int Key, Qt::KeyboardModifiers) { if (Key == Qt::Key_Space) CKOPTClick(); }
void TFormFeatures::CKSEL0KeyDown(int Key, Qt::KeyboardModifiers) { if (Key == Qt::Key_Space) CKSEL0Click(); }
void TFormFeatures::CKSEL1KeyDown(int Key, Qt::KeyboardModifiers) { if (Key == Qt::Key_Space) CKSEL1Click(); }
void TFormFeatures::CKSEL2KeyDown(int Key, Qt::KeyboardModifiers) { if (Key == Qt::Key_Space) CKSEL2Click(); }
void TFormFeatures::CKSEL3KeyDown(int Key, Qt::KeyboardModifiers) { if (Key == Qt::Key_Space) CKSEL3Click(); }
void TFormFeatures::SUT0KeyDown(int Key, Qt::KeyboardModifiers) { if (Key == Qt::Key_Space) SUT0Click(); }
void TFormFeatures::SUT1KeyDown(int Key, Qt::KeyboardModifiers) { if (Key == Qt::Key_Space) SUT1Click(); }

void TFormFeatures::BitBtnWriteClick() {
  // No second operation may start while one runs.
  if (Busy) return;
  bool Result = false;
  {
    // The guard's scope ends before the message box, so Busy is cleared and any stored close is
    // queued before the error is shown.
    TBusyGuard Guard;
    switch (DeviceType) {
      case dtATtiny:
        Result = devices::WriteFusesATtiny(FuseHigh, FuseLow);
        break;
      case dtATmega:
        Result = devices::WriteFusesATmega(FuseHigh, FuseLow);
        break;
      case dtAT89S8253:
        // Example: Fuse1 and Fuse3 checked give 0x05; the lock boxes fill bits 0 to 2 the same
        // way.
        Fuses8253 = uint8_t((CheckBoxFuse1->isChecked() ? 0x01 : 0) | (CheckBoxFuse2->isChecked() ? 0x02 : 0) |
                            (CheckBoxFuse3->isChecked() ? 0x04 : 0) | (CheckBoxFuse4->isChecked() ? 0x08 : 0));
        Lock8253 = uint8_t((CheckBoxLock1->isChecked() ? 0x01 : 0) | (CheckBoxLock2->isChecked() ? 0x02 : 0) |
                           (CheckBoxLock3->isChecked() ? 0x04 : 0));
        Result = devices::WriteFuses89S8253(Fuses8253, Lock8253);
        break;
      // Other types write nothing; Result stays false, so the error message is shown.
      default:
        break;
    }
  }
  if (!Result)
    classlib::MessageDlg(LoadStr(FuseErrorText), classlib::TMsgDlgType::mtError, classlib::mbOK, this);
}

}  // namespace corvane

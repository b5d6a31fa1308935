/*
 * Shows a modal QMessageBox whose icon and title follow the message type and whose buttons follow
 * the flag set, then maps the pressed button back to a modal result. A hook set through
 * SetMessageHook replaces the box entirely. The hook lives in one function-local static that every
 * call shares.
 */
#include "MessageBox.h"

#include <QMessageBox>
#include <QPushButton>

namespace classlib {

namespace {

// Empty until SetMessageHook stores a function; while it is empty, MessageDlg shows real boxes.
TMessageHook& Hook() {
  static TMessageHook H;
  return H;
}

QMessageBox::Icon IconOf(TMsgDlgType Type) {
  switch (Type) {
    case TMsgDlgType::mtError: return QMessageBox::Critical;
    case TMsgDlgType::mtInformation: return QMessageBox::Information;
    case TMsgDlgType::mtWarning: return QMessageBox::Warning;
    case TMsgDlgType::mtConfirmation: return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

QString TitleOf(TMsgDlgType Type) {
  switch (Type) {
    case TMsgDlgType::mtError: return QStringLiteral("Error");
    case TMsgDlgType::mtInformation: return QStringLiteral("Information");
    case TMsgDlgType::mtWarning: return QStringLiteral("Warning");
    case TMsgDlgType::mtConfirmation: return QStringLiteral("Confirm");
  }
  return {};
}

}  // namespace

void SetMessageHook(TMessageHook H) { Hook() = std::move(H); }

TModalResult MessageDlg(const QString& Text, TMsgDlgType Type, unsigned Buttons, QWidget* Parent) {
  // While a hook is set, the record goes to it and its answer is returned unchanged; no widget is
  // created.
  if (Hook()) return Hook()(TMessageRecord{Text, Type, Buttons});

  // Each CR in the text becomes LF, so "a\r\nb" shows with an empty line between a and b.
  QMessageBox Box(IconOf(Type), TitleOf(Type), QString(Text).replace(QChar(13), QChar(10)),
                  QMessageBox::NoButton, Parent);
  Box.setTextFormat(Qt::PlainText);  // a profile or file name in the text stays as typed
  // Added in the designed order; each keeps its own role so Escape maps sensibly.
  QAbstractButton* Ok = (Buttons & mbOK) ? Box.addButton(QMessageBox::Ok) : nullptr;
  QAbstractButton* Yes = (Buttons & mbYes) ? Box.addButton(QMessageBox::Yes) : nullptr;
  QAbstractButton* No = (Buttons & mbNo) ? Box.addButton(QMessageBox::No) : nullptr;
  QAbstractButton* Cancel = (Buttons & mbCancel) ? Box.addButton(QMessageBox::Cancel) : nullptr;
  // A set with no known flag, such as Buttons 0 or 16, still gets one OK button.
  if (!Ok && !Yes && !No && !Cancel) Ok = Box.addButton(QMessageBox::Ok);
  Box.exec();
  QAbstractButton* Pressed = Box.clickedButton();
  if (Pressed && Pressed == Ok) return mrOk;
  if (Pressed && Pressed == Yes) return mrYes;
  if (Pressed && Pressed == No) return mrNo;
  if (Pressed && Pressed == Cancel) return mrCancel;
  // Closed without a button: the box's escape answer.
  if (Cancel) return mrCancel;
  if (No) return mrNo;
  if (Ok) return mrOk;
  return mrNone;
}

}  // namespace classlib

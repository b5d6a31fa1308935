// Message boxes of the kinds error, information, warning and confirmation with
// exactly the designed buttons. Every window shows them through MessageDlg, so
// tests can answer and record them by installing a hook.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace classlib {

enum class TMsgDlgType { mtError, mtInformation, mtWarning, mtConfirmation };

// Button sets as designed; the result names the button pressed.
enum TMsgDlgButton : unsigned { mbOK = 1, mbCancel = 2, mbYes = 4, mbNo = 8 };
enum TModalResult { mrNone = 0, mrOk, mrCancel, mrYes, mrNo };

struct TMessageRecord {
  QString Text;       // as handed over (a character 13 stays in it)
  TMsgDlgType Type;
  unsigned Buttons;   // TMsgDlgButton flags
};

TModalResult MessageDlg(const QString& Text, TMsgDlgType Type, unsigned Buttons,
                        QWidget* Parent = nullptr);

// Tests: while set, MessageDlg calls this instead of showing a box.
using TMessageHook = std::function<TModalResult(const TMessageRecord&)>;
void SetMessageHook(TMessageHook Hook);

}  // namespace classlib

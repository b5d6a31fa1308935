// File open and save dialogs with the original design's properties: a title, a
// filter written "text|patterns|text|patterns", a 1-based filter index and the
// chosen file name. Execute answers true when a file was chosen. Tests install
// a hook that plays the user.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace classlib {

class TFileDialog {
 public:
  enum class TKind { Open, Save };
  explicit TFileDialog(TKind Kind) : Kind_(Kind) {}

  TKind Kind() const { return Kind_; }
  QString Title;
  QString Filter;           // "binary files|*.bin|intel hex|*.hex;*.obj"
  int FilterIndex = 1;      // 1-based, as designed
  QString FileName;         // in: initial name; out: the chosen file
  QString DefaultExt;       // appended to a name typed without extension (empty: none)
  bool PathMustExist = false;
  bool FileMustExist = false;
  bool OverwritePrompt = false;  // save only: ask before replacing a file
  bool HideReadOnly = true;

  // Shows the dialog modally; on true, FileName and FilterIndex hold the choice.
  bool Execute(QWidget* Parent = nullptr);

 private:
  TKind Kind_;
};

// Tests: while set, Execute calls this instead of showing a dialog.
using TFileDialogHook = std::function<bool(TFileDialog&)>;
void SetFileDialogHook(TFileDialogHook Hook);

}  // namespace classlib

// File open and save dialogs with the original design's properties: a title, a
// filter written "text|patterns|text|patterns", a 1-based filter index and the
// chosen file name. Execute answers true when a file was chosen. Tests install
// a hook that plays the user.
#pragma once

#include <QString>
#include <QStringList>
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

// The filter "text|patterns|..." as Qt name filters, "text (patterns)" with the
// ';' between patterns made a blank; "*.*" stands for every file, as designed.
QStringList QtNameFilters(const QString& Filter);
// 1-based filter index <-> Qt name filter; an index outside the list gives the
// first filter, a name filter not in the list gives 1.
QString QtNameFilterAt(const QStringList& NameFilters, int FilterIndex);
int FilterIndexOf(const QStringList& NameFilters, const QString& NameFilter);

// Tests: while set, Execute calls this instead of showing a dialog.
using TFileDialogHook = std::function<bool(TFileDialog&)>;
void SetFileDialogHook(TFileDialogHook Hook);

}  // namespace classlib

/*
 * Translates the designed dialog properties into a QFileDialog and back. The '|' filter becomes Qt
 * name filters, and the 1-based index selects one and is recovered from the user's pick. Execute
 * defers wholly to the hook when one is set. Otherwise it runs the dialog modally, reopening it
 * until a choice passes the existence checks or the user cancels.
 */
#include "FileDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace classlib {

namespace {

// A function-local static, so the hook exists before any caller sets it; an empty function means
// no hook.
TFileDialogHook& Hook() {
  static TFileDialogHook H;
  return H;
}

}  // namespace

void SetFileDialogHook(TFileDialogHook H) { Hook() = std::move(H); }

QStringList QtNameFilters(const QString& Filter) {
  QStringList Result;
  if (Filter.isEmpty()) return Result;
  const QStringList Parts = Filter.split(QLatin1Char('|'));
  // Parts go in pairs, text then patterns; a trailing text without patterns gets "*". For example,
  // "bin|*.bin|all" gives "bin (*.bin)" and "all (*)".
  for (qsizetype I = 0; I < Parts.size(); I += 2) {
    const QString Text = Parts[I].trimmed();
    QStringList Patterns;
    if (I + 1 < Parts.size()) {
      for (QString P : Parts[I + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        P = P.trimmed();
        // "*.*" matched every file on the original platform, even one without a dot.
        if (P == QLatin1String("*.*")) P = QStringLiteral("*");
        if (!P.isEmpty()) Patterns << P;
      }
    }
    if (Patterns.isEmpty()) Patterns << QStringLiteral("*");
    Result << QStringLiteral("%1 (%2)").arg(Text, Patterns.join(QLatin1Char(' ')));
  }
  return Result;
}

QString QtNameFilterAt(const QStringList& NameFilters, int FilterIndex) {
  if (NameFilters.isEmpty()) return {};
  // With two filters, index 0 or 5 both give the first filter rather than failing.
  if (FilterIndex < 1 || FilterIndex > NameFilters.size()) return NameFilters.first();
  return NameFilters[FilterIndex - 1];
}

int FilterIndexOf(const QStringList& NameFilters, const QString& NameFilter) {
  const qsizetype I = NameFilters.indexOf(NameFilter);
  return I < 0 ? 1 : static_cast<int>(I) + 1;
}

bool TFileDialog::Execute(QWidget* Parent) {
  if (Hook()) return Hook()(*this);

  const QStringList NameFilters = QtNameFilters(Filter);
  QFileDialog Dialog(Parent, Title);
  Dialog.setAcceptMode(Kind_ == TKind::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  Dialog.setFileMode(Kind_ == TKind::Open && FileMustExist ? QFileDialog::ExistingFile
                                                           : QFileDialog::AnyFile);
  // Qt confirms overwriting by default, so the prompt is switched off unless a save asks for it.
  if (!OverwritePrompt || Kind_ == TKind::Open) Dialog.setOption(QFileDialog::DontConfirmOverwrite);
  // HideReadOnly needs nothing: Qt's dialogs never offer an "open read-only" box.
  if (!NameFilters.isEmpty()) {
    Dialog.setNameFilters(NameFilters);
    Dialog.selectNameFilter(QtNameFilterAt(NameFilters, FilterIndex));
  }
  if (!DefaultExt.isEmpty()) Dialog.setDefaultSuffix(DefaultExt);
  if (!FileName.isEmpty()) {
    const QFileInfo Initial(FileName);
    // Without an existing folder Qt's default folder is kept, but the name is still preselected.
    if (Initial.dir().exists()) Dialog.setDirectory(Initial.absolutePath());
    Dialog.selectFile(Initial.fileName());
  }

  for (;;) {
    if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty()) return false;
    const QString Chosen = Dialog.selectedFiles().first();
    const QFileInfo Info(Chosen);
    // A failed check warns over the dialog and loops back to show it again rather than returning
    // false.
    if (PathMustExist && !Info.absoluteDir().exists()) {
      QMessageBox::warning(&Dialog, Title,
                           QStringLiteral("The folder %1 does not exist.").arg(Info.absolutePath()));
      continue;
    }
    if (FileMustExist && !Info.exists()) {
      QMessageBox::warning(&Dialog, Title,
                           QStringLiteral("The file %1 does not exist.").arg(Chosen));
      continue;
    }
    // FileName and FilterIndex change only here; a cancel leaves both as they were.
    FileName = Chosen;
    if (!NameFilters.isEmpty()) FilterIndex = FilterIndexOf(NameFilters, Dialog.selectedNameFilter());
    return true;
  }
}

}  // namespace classlib

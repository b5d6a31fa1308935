/*
 * Checks how the file dialog wrapper turns its filter text into Qt name filters, how it maps
 * 1-based filter indexes both ways, and how TFileDialog::Execute carries its fields into a dialog
 * and the user's choice back out. A hook installed with SetFileDialogHook can answer Execute in
 * place of a user, and cleanup removes it after every test. The real-dialog tests run QFileDialog
 * offscreen. Zero-delay timers fire inside Execute's modal loop, find the active modal widget and
 * act on it as a user would: they check its settings, pick a file and a filter, and accept, reject
 * or answer a message box.
 */
#include "FileDialog.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace classlib;

namespace {
// Descriptions and patterns alternate, split by '|'; several patterns of one entry are split by
// ';'. The three entries make 1 to 3 the valid filter indexes below.
const QString Filter = QStringLiteral("binary files|*.bin|intel hex|*.hex;*.obj|any binary file|*.*");
}

class TestFileDialog : public QObject {
  Q_OBJECT
 private slots:
  // Runs after each test function. Without it, the hook set in HookPlaysTheUser would go on
  // answering Execute in the tests that expect a real dialog.
  void cleanup() { SetFileDialogHook(nullptr); }

  // Each description takes its patterns in parentheses, joined by blanks; "*.*" becomes "*".
  void FilterBecomesQtNameFilters_data() {
    QTest::addColumn<QString>("Filter");
    QTest::addColumn<QStringList>("Expected");
    QTest::newRow("three kinds") << Filter
                                 << QStringList{"binary files (*.bin)", "intel hex (*.hex *.obj)",
                                                "any binary file (*)"};
    // No filter text gives no name filters at all, not one empty entry.
    QTest::newRow("empty") << QString() << QStringList{};
    // A description with no pattern after it is given "(*)".
    QTest::newRow("text without patterns") << QStringLiteral("everything")
                                           << QStringList{"everything (*)"};
    // Blanks around patterns are trimmed and the empty pattern between "; ;" is dropped: " *.hex ;
    // ;*.ihx" gives "*.hex *.ihx".
    QTest::newRow("blanks and empty patterns")
        << QStringLiteral("hex | *.hex ; ;*.ihx") << QStringList{"hex (*.hex *.ihx)"};
  }
  void FilterBecomesQtNameFilters() {
    QFETCH(QString, Filter);
    QFETCH(QStringList, Expected);
    QCOMPARE(QtNameFilters(Filter), Expected);
  }

  // Index is 1-based. Both 0 and 4, one past the three entries, select the first name, and mapping
  // that name back gives 1, not the out-of-range index.
  void FilterIndexMapsBothWays_data() {
    QTest::addColumn<int>("Index");
    QTest::addColumn<QString>("NameFilter");
    QTest::addColumn<int>("Back");
    QTest::newRow("first") << 1 << "binary files (*.bin)" << 1;
    QTest::newRow("second") << 2 << "intel hex (*.hex *.obj)" << 2;
    QTest::newRow("third") << 3 << "any binary file (*)" << 3;
    QTest::newRow("0 is the first") << 0 << "binary files (*.bin)" << 1;
    QTest::newRow("past the end is the first") << 4 << "binary files (*.bin)" << 1;
  }
  void FilterIndexMapsBothWays() {
    QFETCH(int, Index);
    QFETCH(QString, NameFilter);
    QFETCH(int, Back);
    const QStringList Names = QtNameFilters(Filter);
    QCOMPARE(QtNameFilterAt(Names, Index), NameFilter);
    QCOMPARE(FilterIndexOf(Names, NameFilter), Back);
  }

  // A name missing from the list maps to 1, so the caller never gets 0 or -1.
  void UnknownNameFilterIsTheFirst() {
    QCOMPARE(FilterIndexOf(QtNameFilters(Filter), QStringLiteral("other (*.txt)")), 1);
  }

  // The hook is given the dialog itself. Its writes to FileName and FilterIndex are what Execute
  // leaves behind, and its return value becomes Execute's result.
  void HookPlaysTheUser() {
    TFileDialog Dialog(TFileDialog::TKind::Open);
    Dialog.Title = QStringLiteral("Open");
    Dialog.Filter = Filter;
    Dialog.FilterIndex = 2;
    int Calls = 0;
    SetFileDialogHook([&](TFileDialog& D) {
      ++Calls;
      // Returning false when the title or index did not arrive makes Execute fail the check at
      // 115, so a field that is not handed to the hook is caught.
      if (D.Title != QStringLiteral("Open") || D.FilterIndex != 2) return false;
      D.FileName = QStringLiteral("/tmp/a.hex");
      D.FilterIndex = 3;
      return true;
    });
    QVERIFY(Dialog.Execute());
    QCOMPARE(Calls, 1);
    QCOMPARE(Dialog.FileName, QStringLiteral("/tmp/a.hex"));
    QCOMPARE(Dialog.FilterIndex, 3);
  }

  // The real dialog, offscreen: configured as designed, and the user's choice
  // of file and filter comes back with a 1-based index.
  void RealDialogCarriesTheDesign_data() {
    // Open runs with FileMustExist, and Save runs with and without OverwritePrompt. The selected
    // file exists, so only the last row can lead to a replace question.
    QTest::addColumn<bool>("Save");
    QTest::addColumn<bool>("OverwritePrompt");
    QTest::newRow("open, file must exist") << false << false;
    QTest::newRow("save, no overwrite prompt") << true << false;
    QTest::newRow("save, overwrite prompt") << true << true;
  }
  void RealDialogCarriesTheDesign() {
    QFETCH(bool, Save);
    QFETCH(bool, OverwritePrompt);
    QTemporaryDir Dir;
    QVERIFY(Dir.isValid());
    const QString Existing = Dir.filePath(QStringLiteral("image.hex"));
    {
      QFile F(Existing);
      QVERIFY(F.open(QIODevice::WriteOnly));
      F.write(":00000001FF\r\n");
    }
    TFileDialog Dialog(Save ? TFileDialog::TKind::Save : TFileDialog::TKind::Open);
    Dialog.Title = QStringLiteral("Choose an image");
    Dialog.Filter = Filter;
    Dialog.FilterIndex = 2;
    Dialog.FileName = Dir.filePath(QStringLiteral("start.bin"));
    Dialog.FileMustExist = !Save;
    Dialog.PathMustExist = true;
    Dialog.OverwritePrompt = OverwritePrompt;

    bool Seen = false;
    bool Prompted = false;
    QTimer::singleShot(0, this, [&] {
      auto* D = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!D) return;
      Seen = true;
      QCOMPARE(D->windowTitle(), QStringLiteral("Choose an image"));
      QCOMPARE(D->nameFilters(), QtNameFilters(Filter));
      // FilterIndex 2 selects the second name filter when the dialog opens.
      QCOMPARE(D->selectedNameFilter(), QStringLiteral("intel hex (*.hex *.obj)"));
      QCOMPARE(D->acceptMode(), Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
      QCOMPARE(D->fileMode(), Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
      // Both sides go through canonicalPath, so a temporary folder reached through a symbolic link
      // still compares equal.
      QCOMPARE(QDir(D->directory()).canonicalPath(), QDir(Dir.path()).canonicalPath());
      D->selectNameFilter(QStringLiteral("any binary file (*)"));
      D->selectFile(Existing);
      // A replace question, if one comes, is answered No.
      QTimer::singleShot(0, this, [&] {
        if (auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
          Prompted = true;
          Box->button(QMessageBox::No)->click();
        }
      });
      static_cast<QDialog*>(D)->accept();  // QFileDialog hides it; its own checks run
      // If the dialog is still shown after the question was answered No, reject ends it so Execute
      // can return.
      if (D->isVisible()) D->reject();
    });
    const bool Chosen = Dialog.Execute();
    QVERIFY(Seen);
    // A replace question comes only when saving with OverwritePrompt set. Answering it No makes
    // Execute return false, and then neither the name nor the filter is checked.
    QCOMPARE(Prompted, Save && OverwritePrompt);
    QCOMPARE(Chosen, !Prompted);
    if (Prompted) return;
    QCOMPARE(QFileInfo(Dialog.FileName).canonicalFilePath(), QFileInfo(Existing).canonicalFilePath());
    // The user switched to "any binary file (*)", the third entry, so the index comes back as 3
    // and not as the starting 2.
    QCOMPARE(Dialog.FilterIndex, 3);
  }

  // A name in a folder that does not exist: refused with a warning and the
  // dialog shown again when the path must exist, taken as it is otherwise.
  void MissingFolder_data() {
    QTest::addColumn<bool>("PathMustExist");
    QTest::newRow("path must exist") << true;
    QTest::newRow("any path") << false;
  }
  // The name is typed into a folder that was never created under Dir.
  void MissingFolder() {
    QFETCH(bool, PathMustExist);
    QTemporaryDir Dir;
    QVERIFY(Dir.isValid());
    const QString Missing = Dir.filePath(QStringLiteral("missing/image.bin"));
    TFileDialog Dialog(TFileDialog::TKind::Save);
    Dialog.Title = QStringLiteral("Save image");
    Dialog.Filter = Filter;
    Dialog.PathMustExist = PathMustExist;
    QStringList Seen;
    // Plays the user on whatever window is modal now, then again once it is gone.
    std::function<void()> Play = [&] {
      QWidget* Modal = QApplication::activeModalWidget();
      if (auto* Box = qobject_cast<QMessageBox*>(Modal)) {
        Seen << QStringLiteral("warning");
        QTimer::singleShot(0, this, Play);
        Box->button(QMessageBox::Ok)->click();
      } else if (auto* D = qobject_cast<QFileDialog*>(Modal)) {
        Seen << QStringLiteral("dialog");
        // The second time the dialog appears it is rejected, which ends Execute with false.
        if (Seen.size() > 1) return D->reject();
        QTimer::singleShot(0, this, Play);
        // Typed into the name box, as a user would.
        auto* Name = D->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(Name);
        Name->setText(Missing);
        static_cast<QDialog*>(D)->accept();
      }
    };
    QTimer::singleShot(0, this, Play);
    const bool Chosen = Dialog.Execute();
    if (PathMustExist) {
      // With PathMustExist the sequence is dialog, warning, dialog again. The user cancels, so
      // nothing is chosen and FileName is left empty.
      QCOMPARE(Seen, (QStringList{"dialog", "warning", "dialog"}));
      QVERIFY(!Chosen);
      QVERIFY(Dialog.FileName.isEmpty());
    } else {
      // Without PathMustExist, no warning appears and the typed path is returned unchanged.
      QCOMPARE(Seen, QStringList{"dialog"});
      QVERIFY(Chosen);
      QCOMPARE(Dialog.FileName, Missing);
    }
  }
};

QTEST_MAIN(TestFileDialog)
#include "test_filedialog.moc"

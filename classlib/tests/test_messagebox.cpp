/*
 * Tests MessageDlg in two ways. With a hook installed through SetMessageHook, the hook receives
 * each call's text, type and button set as a TMessageRecord, and its return value becomes the
 * dialog result. Without a hook, a real QMessageBox appears; a zero-delay timer inspects the
 * active modal box and presses one of its buttons so the modal call can return. The cleanup slot
 * clears the hook after every test function, so a hook set in one test never answers dialogs in
 * the next.
 */
#include "MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace classlib;

// Registering these types lets QTest data columns and QFETCH carry Qt's message-box enums and the
// library's dialog type.
Q_DECLARE_METATYPE(QMessageBox::StandardButtons)
Q_DECLARE_METATYPE(QMessageBox::StandardButton)
Q_DECLARE_METATYPE(QMessageBox::Icon)
Q_DECLARE_METATYPE(classlib::TMsgDlgType)

class TestMessageBox : public QObject {
  Q_OBJECT
 private slots:
  // QtTest calls this after each test function, so the capturing hook below never outlives the
  // local list it writes into.
  void cleanup() { SetMessageHook(nullptr); }

  void HookAnswersAndRecords() {
    QList<TMessageRecord> Seen;
    // The lambda captures Seen by reference and answers mrYes whatever buttons are offered; the
    // second call offers only Cancel yet still returns mrYes, so the hook's answer is passed
    // through unchanged.
    SetMessageHook([&](const TMessageRecord& R) {
      Seen << R;
      return mrYes;
    });
    // QChar(13) is a carriage return; the record must hold the text exactly as passed, with no
    // line-break conversion before the hook sees it.
    const QString Text = QStringLiteral("first line") + QChar(13) + QStringLiteral("second");
    QCOMPARE(MessageDlg(Text, TMsgDlgType::mtConfirmation, mbYes | mbNo), mrYes);
    QCOMPARE(MessageDlg(QStringLiteral("gone"), TMsgDlgType::mtError, mbCancel), mrYes);
    QCOMPARE(Seen.size(), 2);
    QCOMPARE(Seen[0].Text, Text);
    QCOMPARE(Seen[0].Type, TMsgDlgType::mtConfirmation);
    // unsigned{} gives the expected value the same type as the Buttons field, which QCOMPARE needs
    // to compare the two.
    QCOMPARE(Seen[0].Buttons, unsigned{mbYes | mbNo});
    QCOMPARE(Seen[1].Type, TMsgDlgType::mtError);
    QCOMPARE(Seen[1].Buttons, unsigned{mbCancel});
  }

  // Without a hook the real box shows exactly the designed buttons and icon;
  // pressing one gives its result.
  void RealBoxHasExactlyTheDesignedButtons_data() {
    QTest::addColumn<TMsgDlgType>("Type");
    QTest::addColumn<unsigned>("Buttons");
    QTest::addColumn<QMessageBox::Icon>("Icon");
    QTest::addColumn<QMessageBox::StandardButtons>("Shown");
    QTest::addColumn<QMessageBox::StandardButton>("Press");
    QTest::addColumn<int>("Result");
    // Each row gives the library's type and buttons, the icon and exact standard-button set the
    // box must show, the button to press, and the result MessageDlg must return after that press.
    QTest::newRow("error, Cancel only")
        << TMsgDlgType::mtError << unsigned{mbCancel} << QMessageBox::Critical
        << QMessageBox::StandardButtons(QMessageBox::Cancel) << QMessageBox::Cancel
        << int{mrCancel};
    QTest::newRow("information, OK only")
        << TMsgDlgType::mtInformation << unsigned{mbOK} << QMessageBox::Information
        << QMessageBox::StandardButtons(QMessageBox::Ok) << QMessageBox::Ok << int{mrOk};
    QTest::newRow("warning, OK only")
        << TMsgDlgType::mtWarning << unsigned{mbOK} << QMessageBox::Warning
        << QMessageBox::StandardButtons(QMessageBox::Ok) << QMessageBox::Ok << int{mrOk};
    QTest::newRow("confirmation, Yes")
        << TMsgDlgType::mtConfirmation << unsigned{mbYes | mbNo} << QMessageBox::Question
        << (QMessageBox::Yes | QMessageBox::No) << QMessageBox::Yes << int{mrYes};
    QTest::newRow("confirmation, No")
        << TMsgDlgType::mtConfirmation << unsigned{mbYes | mbNo} << QMessageBox::Question
        << (QMessageBox::Yes | QMessageBox::No) << QMessageBox::No << int{mrNo};
  }
  void RealBoxHasExactlyTheDesignedButtons() {
    QFETCH(TMsgDlgType, Type);
    QFETCH(unsigned, Buttons);
    QFETCH(QMessageBox::Icon, Icon);
    QFETCH(QMessageBox::StandardButtons, Shown);
    QFETCH(QMessageBox::StandardButton, Press);
    QFETCH(int, Result);
    // These are written by the timer lambda while MessageDlg's modal loop runs and are checked
    // only after it returns.
    bool Checked = false;
    QMessageBox::StandardButtons SeenButtons;
    QMessageBox::Icon SeenIcon = QMessageBox::NoIcon;
    QString SeenText;
    Qt::TextFormat SeenFormat = Qt::AutoText;
    // The single shot fires from the event loop the modal box runs, so by then the box is the
    // active modal widget; if none is found, Checked stays false and QVERIFY fails instead of the
    // test hanging.
    QTimer::singleShot(0, this, [&] {
      auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!Box) return;
      Checked = true;
      SeenButtons = Box->standardButtons();
      SeenIcon = Box->icon();
      SeenText = Box->text();
      SeenFormat = Box->textFormat();
      // Clicking closes the box and ends MessageDlg's modal loop; without this click the call
      // would never return.
      Box->button(Press)->click();
    });
    // One string tests both rules: the carriage return must become a newline and the tags must
    // stay literal text.
    const QString Text = QStringLiteral("one") + QChar(13) + QStringLiteral("<u>two</u>");
    QCOMPARE(int{MessageDlg(Text, Type, Buttons)}, Result);
    QVERIFY(Checked);
    QCOMPARE(SeenButtons, Shown);
    QCOMPARE(SeenIcon, Icon);
    // A character 13 breaks the line on screen, too; a name with tags in it
    // shows them as typed.
    QCOMPARE(SeenText, QStringLiteral("one\n<u>two</u>"));
    QCOMPARE(SeenFormat, Qt::PlainText);
  }
};

QTEST_MAIN(TestMessageBox)
#include "test_messagebox.moc"

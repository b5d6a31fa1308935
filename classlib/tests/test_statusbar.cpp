/*
 * Checks TStatusBar, whose panels are added left to right, with AddPanel returning each index, and
 * whose texts are set and read by that index. The last panel stretches to the bar's right edge.
 * SetSimpleText hides the panels behind a single label named SimplePanel. Long texts go to
 * TElidedLabel, which shortens only the shown text and keeps the full text in text() and the hint,
 * so the window keeps its size. THourglass shows a wait cursor while it lives and removes it when
 * its scope ends, including during an exception.
 */
#include "Cursor.h"
#include "Forms.h"
#include "StatusBar.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTest>
#include <stdexcept>

using classlib::THourglass;
using classlib::TElidedLabel;
using classlib::TStatusBar;

class TestStatusBar : public QObject {
  Q_OBJECT
 private slots:
  void PanelsKeepTheirWidthsAndTexts() {
    TStatusBar Bar;
    Bar.resize(500, 24);
    QCOMPARE(Bar.AddPanel(120, QStringLiteral("COM1")), 0);
    QCOMPARE(Bar.AddPanel(80, QStringLiteral("Ok"), Qt::AlignLeft), 1);
    // Width 0 and no text make an empty panel at index 2.
    QCOMPARE(Bar.AddPanel(0), 2);
    Bar.show();
    QCOMPARE(Bar.PanelCount(), 3);
    QCOMPARE(Bar.Panel(0)->width(), 120);
    QCOMPARE(Bar.Panel(1)->width(), 80);
    QVERIFY(Bar.Panel(1)->alignment() & Qt::AlignLeft);
    Bar.SetPanelText(1, QStringLiteral("failed"));
    QCOMPARE(Bar.PanelText(1), QStringLiteral("failed"));
    QCOMPARE(Bar.PanelText(0), QStringLiteral("COM1"));
    // Out of range is no crash and no text.
    Bar.SetPanelText(7, QStringLiteral("x"));
    QCOMPARE(Bar.PanelText(-1), QString());
    QCOMPARE(Bar.Panel(3), nullptr);
  }

  void PanelsRunFromTheLeftAndTheLastReachesTheRightEdge() {
    TStatusBar Bar;
    Bar.resize(500, 24);
    Bar.AddPanel(120, QStringLiteral("COM1"));
    Bar.AddPanel(80, QStringLiteral("Ok"));
    Bar.AddPanel(60, QStringLiteral("last"));
    Bar.show();
    // Positions are only laid out once the window is exposed, so the geometry is checked after the
    // wait.
    QVERIFY(QTest::qWaitForWindowExposed(&Bar));
    QVERIFY(Bar.Panel(0)->x() < 10);
    QCOMPARE(Bar.Panel(0)->width(), 120);
    QCOMPARE(Bar.Panel(1)->width(), 80);
    QVERIFY(Bar.Panel(1)->x() > Bar.Panel(0)->geometry().right());
    // Given 60, the last panel grows into the rest of the 500-pixel bar after 120 and 80.
    QVERIFY(Bar.Panel(2)->width() > 60);
    QVERIFY(Bar.width() - Bar.Panel(2)->geometry().right() < 10);
  }

  // Panels show file and profile names: tags in them stay characters.
  void TextsShowAsTyped() {
    TStatusBar Bar;
    Bar.AddPanel(120);
    Bar.AddPanel(0);
    Bar.SetPanelText(1, QStringLiteral("<u>x</u>"));
    // Every panel, including the one never given text, must use plain text, so "<u>x</u>" shows
    // its tags.
    for (int I = 0; I < Bar.PanelCount(); ++I) QCOMPARE(Bar.Panel(I)->textFormat(), Qt::PlainText);
    Bar.SetSimpleText(QStringLiteral("<b>file</b>.bin"));
    QCOMPARE(Bar.SimpleText(), QStringLiteral("<b>file</b>.bin"));
    const auto* Simple = Bar.findChild<QLabel*>(QStringLiteral("SimplePanel"));
    QVERIFY(Simple);
    QCOMPARE(Simple->textFormat(), Qt::PlainText);
  }

  // A long file name in a panel or in the simple text leaves the window at
  // its size: the text is shortened in the middle and shows whole in its hint.
  void LongTextsKeepTheWindowsSize_data() {
    QTest::addColumn<int>("Panel");  // -1: the simple text
    QTest::newRow("fixed panel") << 0;
    QTest::newRow("last panel") << 1;
    QTest::newRow("simple text") << -1;
  }
  void LongTextsKeepTheWindowsSize() {
    QFETCH(int, Panel);
    QMainWindow Window;
    // Inside a real main window, a label that grew with its text would raise the window's minimum
    // size hint or size.
    Window.setCentralWidget(new QWidget(&Window));
    auto* Bar = new TStatusBar(&Window);
    Window.setStatusBar(Bar);
    Bar->AddPanel(120);
    Bar->AddPanel(0);
    Window.resize(400, 200);
    Window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Window));
    const QSize Size = Window.size();
    const QSize Least = Window.minimumSizeHint();
    // 300 'd' characters make the text far wider than the 400-pixel window.
    const QString Text = QStringLiteral("File: /tmp/%1/big.bin (600 Byte)").arg(QString(300, QLatin1Char('d')));
    if (Panel < 0)
      Bar->SetSimpleText(Text);
    else
      Bar->SetPanelText(Panel, Text);
    // Lets the layout updates caused by the new text run before the sizes are compared.
    QCoreApplication::processEvents();
    QVERIFY(Window.minimumSizeHint().width() <= Least.width());
    QCOMPARE(Window.size(), Size);
    const auto* Label = Panel < 0 ? Bar->findChild<TElidedLabel*>(QStringLiteral("SimplePanel"))
                                  : qobject_cast<TElidedLabel*>(Bar->Panel(Panel));
    QVERIFY(Label);
    // text() keeps the full string; only ShownText is shortened, keeping its start and end.
    QCOMPARE(Label->text(), Text);
    QVERIFY(Label->IsElided());
    QVERIFY(Label->ShownText().startsWith(QStringLiteral("File: ")));
    QVERIFY(Label->ShownText().endsWith(QStringLiteral("Byte)")));
    QCOMPARE(Label->HintText(), Text);
  }

  void SimpleTextTakesTheWholeBar() {
    TStatusBar Bar;
    Bar.AddPanel(100, QStringLiteral("hidden"));
    Bar.SetSimpleText(QStringLiteral("one"));
    // Setting the simple text twice reuses one label, which the count of SimplePanel children
    // confirms below.
    Bar.SetSimpleText(QStringLiteral("two"));
    Bar.show();
    QCOMPARE(Bar.SimpleText(), QStringLiteral("two"));
    QVERIFY(!Bar.Panel(0)->isVisible());
    QCOMPARE(Bar.findChildren<QLabel*>(QStringLiteral("SimplePanel")).size(), 1);
  }

  void HourglassIsRestoredOnEveryPath() {
    // The test starts without any override cursor, so the final check below proves both guards
    // were removed.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    {
      THourglass Outer;
      QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
      try {
        THourglass Inner;
        // Inner's destructor runs during unwinding and removes only its own cursor, so Outer's
        // wait cursor is still shown after the catch.
        throw std::runtime_error("box gone");
      } catch (const std::runtime_error&) {
      }
      QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    QCOMPARE(QApplication::overrideCursor(), nullptr);
  }
};

QTEST_MAIN(TestStatusBar)
#include "test_statusbar.moc"

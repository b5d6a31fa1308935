// The application-level helpers of the window layer: the eliding label and
// combo box, centring on the main form's screen, and the start of the
// message loop.
#include "Forms.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QListView>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <memory>

using namespace classlib;

namespace {

const QString Long = QStringLiteral("<u>x</u> ") + QString(110, QLatin1Char('n'));

// A fixed-width window with a caption beside the label under test, as the
// main window lays out its file and profile lines.
struct TRow {
  QWidget Window;
  TElidedLabel* Label;
  explicit TRow(Qt::TextElideMode Mode = Qt::ElideRight) {
    auto* Layout = new QHBoxLayout(&Window);
    Layout->addWidget(new QLabel(QStringLiteral("Profile:"), &Window));
    Label = new TElidedLabel(&Window, Mode);
    Layout->addWidget(Label, 1);
    Window.setFixedWidth(200);
    Window.show();
  }
};

// Sends a hover-hint request to W and returns the text of the hint that
// opened, as it reads on the screen (a tip that looks like markup is shown
// as rich text).
QString HoverHint(QWidget* W) {
  QToolTip::hideText();
  QHelpEvent E(QEvent::ToolTip, QPoint(2, 2), W->mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(W, &E);
  if (!QToolTip::isVisible()) return QString();
  const QString Tip = QToolTip::text();
  if (!Qt::mightBeRichText(Tip)) return Tip;
  QTextDocument Shown;
  Shown.setHtml(Tip);
  return Shown.toPlainText();
}

// The offset of Window's frame from the centre of Area (0, 0 when centred to
// the pixel).
QPoint OffCentre(const QWidget& Window, const QRect& Area) {
  const QRect F = Window.frameGeometry();
  return QPoint(2 * (F.x() - Area.x()) + F.width() - Area.width(),
                2 * (F.y() - Area.y()) + F.height() - Area.height()) / 2;
}

}  // namespace

class TestForms : public QObject {
  Q_OBJECT
 private slots:
  void cleanup() { SetMainForm(nullptr); }

  void ElidedLabel_data() {
    QTest::addColumn<QString>("Text");
    QTest::addColumn<QString>("Hint");      // a hint of the label's own
    QTest::addColumn<int>("Mode");
    QTest::addColumn<bool>("Elided");
    QTest::addColumn<QString>("Hovered");   // what hovering shows
    QTest::newRow("fits") << "short" << "" << int(Qt::ElideRight) << false << "";
    QTest::newRow("tags shown as typed") << "<u>x</u>" << "" << int(Qt::ElideRight) << false << "";
    QTest::newRow("too long: whole text as hint") << Long << "" << int(Qt::ElideRight) << true << Long;
    QTest::newRow("too long, own hint kept") << Long << "own" << int(Qt::ElideRight) << true << "own";
    QTest::newRow("fits, own hint kept") << "short" << "own" << int(Qt::ElideRight) << false << "own";
    QTest::newRow("own hint with tags shown as typed") << "short" << "/tmp/<i>dir/x.bin" << int(Qt::ElideRight)
                                                       << false << "/tmp/<i>dir/x.bin";
    QTest::newRow("path keeps both ends") << Long << "" << int(Qt::ElideMiddle) << true << Long;
  }
  void ElidedLabel() {
    QFETCH(QString, Text);
    QFETCH(QString, Hint);
    QFETCH(int, Mode);
    QFETCH(bool, Elided);
    QFETCH(QString, Hovered);
    TRow Row(static_cast<Qt::TextElideMode>(Mode));
    const QSize Before = Row.Window.sizeHint();
    Row.Label->setToolTip(Hint);
    Row.Label->setText(Text);
    QVERIFY(QTest::qWaitForWindowExposed(&Row.Window));
    QCOMPARE(Row.Label->textFormat(), Qt::PlainText);
    QCOMPARE(Row.Label->text(), Text);  // the text itself stays whole
    QCOMPARE(Row.Label->IsElided(), Elided);
    const QString Shown = Row.Label->ShownText();
    if (Elided) {
      QVERIFY(Shown.contains(QChar(0x2026)));
      QVERIFY(Row.Label->fontMetrics().horizontalAdvance(Shown) <= Row.Label->contentsRect().width());
      QVERIFY(Mode == Qt::ElideMiddle ? Shown.endsWith(Text.right(3)) && Shown.startsWith(Text.left(3))
                                      : Shown.startsWith(Text.left(8)));
    } else {
      QCOMPARE(Shown, Text);
    }
    // The text asks for no room: the window's wish stays what it was.
    QCOMPARE(Row.Window.sizeHint(), Before);
    QCOMPARE(Row.Label->HintText(), Hovered);
    QCOMPARE(HoverHint(Row.Label), Hovered);
    QCOMPARE(Row.Label->toolTip(), Hint);  // hovering sets no hint of its own
  }

  // A file name with accented capitals keeps all their ink: some fonts draw
  // the accents above their ascent, where a label of one plain line cuts them.
  void AccentsShowWhole() {
    TRow Row(Qt::ElideMiddle);
    const QString Name = QStringLiteral(u"/tmp/\u00DCbung \u00C9/\u00C4rger \u00C5\u00CA\u00D6.bin");
    Row.Label->setText(Name);
    QVERIFY(QTest::qWaitForWindowExposed(&Row.Window));
    const QImage Shown = Row.Label->grab().toImage();
    const QColor Background = Shown.pixelColor(0, 0);
    // The same text drawn with room to spare all round.
    QImage Free(Shown.width(), 3 * Shown.height(), QImage::Format_ARGB32);
    Free.fill(Background);
    {
      QPainter P(&Free);
      P.setFont(Row.Label->font());
      P.setPen(Row.Label->palette().color(QPalette::WindowText));
      P.drawText(QPoint(0, Shown.height() + Row.Label->fontMetrics().ascent()), Row.Label->ShownText());
    }
    // The rows that hold ink.
    const auto InkRows = [&Background](const QImage& Image) {
      int Rows = 0;
      for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < Image.width(); ++x)
          if (Background.lightness() - Image.pixelColor(x, y).lightness() > 60) {
            ++Rows;
            break;
          }
      return Rows;
    };
    QCOMPARE(InkRows(Shown), InkRows(Free));
  }

  // A profile combo: long names neither widen the dialog nor run over the
  // arrow; the open list shows them whole.
  void ElidedComboBox() {
    QDialog Dialog;
    auto* Layout = new QVBoxLayout(&Dialog);
    auto* Combo = new TElidedComboBox(&Dialog);
    Layout->addWidget(Combo);
    Combo->addItem(QStringLiteral("89S8252 (default)"));
    const QSize Before = Dialog.sizeHint();
    Combo->addItem(Long);
    QCOMPARE(Dialog.sizeHint(), Before);
    QVERIFY(Before.width() < 260);
    Dialog.setFixedSize(260, Before.height());
    Dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Dialog));

    QVERIFY(!Combo->IsElided());
    QCOMPARE(Combo->HintText(), QString());
    Combo->setCurrentIndex(1);
    QVERIFY(Combo->IsElided());
    QVERIFY(Combo->ShownText().endsWith(QChar(0x2026)));
    QCOMPARE(Combo->HintText(), Long);
    QCOMPARE(HoverHint(Combo), Long);
    Combo->showPopup();
    QVERIFY(Combo->view()->isVisible());
    QVERIFY(Combo->view()->width() > Combo->width());
    QVERIFY(Combo->view()->width() >= Combo->view()->sizeHintForColumn(0));
    Combo->hidePopup();
  }

  // Centred on the work area of the screen that shows the main form (the
  // last screen there is; Corvane's start-up test runs its windows with two).
  void Centred_data() {
    QTest::addColumn<QSize>("Size");
    QTest::addColumn<bool>("WithMainForm");
    QTest::newRow("small") << QSize(193, 151) << true;
    QTest::newRow("even and odd") << QSize(442, 487) << true;
    QTest::newRow("no main form: primary screen") << QSize(300, 200) << false;
    QTest::newRow("larger than the screen: top left on it") << QSize(5000, 4000) << true;
  }
  void Centred() {
    QFETCH(QSize, Size);
    QFETCH(bool, WithMainForm);
    QScreen* Target = WithMainForm ? QGuiApplication::screens().back() : QGuiApplication::primaryScreen();
    const QRect Area = Target->availableGeometry();
    QWidget Main;
    Main.resize(400, 300);
    Main.move(Area.topLeft() + QPoint(10, 10));
    Main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Main));
    if (WithMainForm) SetMainForm(&Main);

    QDialog Dialog;
    Dialog.setFixedSize(Size);
    for (int Opening = 0; Opening < 2; ++Opening) {  // again after the user moved it
      CentreOnMainFormScreen(&Dialog);
      Dialog.show();
      QVERIFY(QTest::qWaitForWindowExposed(&Dialog));
      if (Size.width() > Area.width()) {
        QCOMPARE(Dialog.pos(), Area.topLeft());
      } else {
        const QPoint Off = OffCentre(Dialog, Area);
        QVERIFY2(std::abs(Off.x()) <= 1 && std::abs(Off.y()) <= 1,
                 qPrintable(QStringLiteral("%1,%2 off on %3").arg(Off.x()).arg(Off.y()).arg(Target->name())));
      }
      Dialog.hide();
      Dialog.move(Area.topLeft());
    }
  }

  // Runs in the first turn of a loop, queued, once; never in a bare
  // processEvents(), never after its context is gone.
  void AtLoopStart() {
    int Runs = 0;
    int Gone = 0;
    QObject Context;
    WhenIdle(&Context, [&] { ++Runs; });
    {
      auto Short = std::make_unique<QObject>();
      WhenIdle(Short.get(), [&] { ++Gone; });
    }
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(Runs, 0);
    for (int Loop = 0; Loop < 2; ++Loop) {
      QEventLoop L;
      QTimer::singleShot(0, &L, &QEventLoop::quit);
      L.exec();
      QCoreApplication::processEvents();
    }
    QCOMPARE(Runs, 1);
    QCOMPARE(Gone, 0);
  }
};

QTEST_MAIN(TestForms)
#include "test_forms.moc"

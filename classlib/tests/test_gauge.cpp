/*
 * Checks TGauge, a progress bar that stores the progress it is given as it is, while the bar shows
 * it clamped to the range 0 to MaxValue. Colours are set as BGR integers and end up in the
 * palette's Highlight role. Checks TGaugeProgress, which passes maximum, progress, colour and
 * caption calls on to a gauge and a label and can run pending events. Most tests check the result
 * against Qt's own value(), maximum() and palette, and one checks it pixel by pixel.
 */
#include "Color.h"
#include "Gauge.h"
#include "ProgressAdapter.h"

#include <QLabel>
#include <QTest>
#include <QTimer>

using classlib::TGauge;

class TestGauge : public QObject {
  Q_OBJECT
 private slots:
  // Progress() gives back the stored number, while value() gives the clamped one the bar draws.
  void ShownPositionIsClamped_data() {
    QTest::addColumn<int>("Max");
    QTest::addColumn<int>("Position");
    QTest::addColumn<int>("Shown");
    QTest::newRow("inside") << 100 << 40 << 40;
    QTest::newRow("at the maximum") << 100 << 100 << 100;
    // 65536 against a maximum of 16 draws a full bar of 16, and Progress still returns 65536.
    QTest::newRow("above the maximum is a full bar") << 16 << 65536 << 16;
    QTest::newRow("below 0 is an empty bar") << 100 << -5 << 0;
    QTest::newRow("maximum 0") << 0 << 7 << 0;
  }
  void ShownPositionIsClamped() {
    QFETCH(int, Max);
    QFETCH(int, Position);
    QFETCH(int, Shown);
    TGauge Gauge;
    Gauge.SetMaxValue(Max);
    Gauge.SetProgress(Position);
    QCOMPARE(Gauge.Progress(), Position);
    QCOMPARE(Gauge.value(), Shown);
    // Never the busy indicator, whose range is empty.
    QVERIFY(Gauge.maximum() > Gauge.minimum());
    QVERIFY(Gauge.value() <= Gauge.maximum());
  }

  // Lowering the maximum clamps the stored progress again: 500 against a new maximum of 10 fills
  // the bar.
  void LoweringTheMaximumFillsTheBar() {
    TGauge Gauge;
    Gauge.SetMaxValue(1000);
    Gauge.SetProgress(500);
    Gauge.SetMaxValue(10);
    QCOMPARE(Gauge.value(), Gauge.maximum());
  }

  // A negative maximum is ignored, so 50 and the shown 25 remain. Zero is accepted.
  void MaximumBelowZeroIsRefused() {
    TGauge Gauge;
    Gauge.SetMaxValue(50);
    Gauge.SetProgress(25);
    Gauge.SetMaxValue(-1);
    QCOMPARE(Gauge.MaxValue(), 50);
    QCOMPARE(Gauge.value(), 25);
    Gauge.SetMaxValue(0);
    QCOMPARE(Gauge.MaxValue(), 0);
  }

  // BGR puts red in the low byte: 0x123456 gives red 0x56, green 0x34 and blue 0x12.
  void Colours_data() {
    QTest::addColumn<uint>("Bgr");
    QTest::addColumn<QColor>("Expected");
    QTest::newRow("red") << 0x0000FFu << QColor(255, 0, 0);
    QTest::newRow("green") << 0x008000u << QColor(0, 128, 0);
    QTest::newRow("blue") << 0xFF0000u << QColor(0, 0, 255);
    QTest::newRow("navy") << 0x800000u << QColor(0, 0, 128);
    QTest::newRow("mixed") << 0x123456u << QColor(0x56, 0x34, 0x12);
  }
  void Colours() {
    QFETCH(uint, Bgr);
    QFETCH(QColor, Expected);
    QCOMPARE(classlib::ColorFromBgr(Bgr), Expected);
    TGauge Gauge;
    Gauge.SetForeColor(Bgr);
    QCOMPARE(Gauge.ForeColor(), Bgr);
    QCOMPARE(Gauge.palette().color(QPalette::Highlight), Expected);
  }

  // Without a border: the back colour up to the edges, the part done in the fore colour.
  void BorderlessGaugeIsFlat_data() {
    QTest::addColumn<int>("Position");
    QTest::addColumn<int>("DoneWidth");
    QTest::newRow("empty") << 0 << 0;
    // 5 of 10 on a gauge 50 pixels wide fills 25 pixels.
    QTest::newRow("half") << 5 << 25;
    // 30 of 10 is clamped, so all 50 pixels take the fore colour.
    QTest::newRow("past the maximum") << 30 << 50;
  }
  void BorderlessGaugeIsFlat() {
    QFETCH(int, Position);
    QFETCH(int, DoneWidth);
    TGauge Gauge;
    Gauge.resize(50, 12);
    Gauge.SetBorderStyle(TGauge::TBorderStyle::bsNone);
    const QColor Back(0xD4, 0xD0, 0xC8);
    Gauge.SetBackColor(Back);
    QCOMPARE(Gauge.BackColor(), Back);
    Gauge.SetForeColor(0x0000FF);
    Gauge.SetMaxValue(10);
    Gauge.SetProgress(Position);
    const QImage Image = Gauge.grab().toImage();
    QCOMPARE(Image.size(), QSize(50, 12));
    // Every pixel is checked, so any frame, gradient or margin drawn at bsNone fails the test.
    for (int Y = 0; Y < Image.height(); ++Y)
      for (int X = 0; X < Image.width(); ++X)
        QCOMPARE(Image.pixelColor(X, Y), X < DoneWidth ? QColor(Qt::red) : Back);
  }

  void ProgressAdapterDrivesGaugeAndLabel() {
    TGauge Gauge;
    QLabel Label;
    classlib::TGaugeProgress Progress(Gauge, Label);
    Progress.SetForeColor(0x0000FF);
    Progress.SetMaxValue(10);
    // The adapter ignores -3 just as the gauge does, keeping the maximum of 10, and the progress
    // of 12 is drawn as 10.
    Progress.SetMaxValue(-3);
    Progress.SetProgress(12);
    Progress.SetCaption("1,5s");
    QCOMPARE(Gauge.palette().color(QPalette::Highlight), QColor(Qt::red));
    QCOMPARE(Gauge.MaxValue(), 10);
    QCOMPARE(Gauge.value(), 10);
    QCOMPARE(Label.text(), QStringLiteral("1,5s"));

    int Ran = 0;
    // The zero-delay timer runs only if ProcessMessages handles pending events.
    QTimer::singleShot(0, &Label, [&] { ++Ran; });
    Progress.ProcessMessages();
    QCOMPARE(Ran, 1);
  }
};

QTEST_MAIN(TestGauge)
#include "test_gauge.moc"

/*
 * Tests TUpDown and TSpinButton. Setting the position or range from code clamps the position into
 * the range and emits no Click. Each arrow click moves the position by the increment, stops or
 * wraps at the ends, and emits Click after the move. The spin button emits one signal per arrow
 * click. Each test builds its own control, and the click tests show it before clicking its
 * buttons.
 */
#include "UpDown.h"

#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using classlib::TSpinButton;
using classlib::TUpDown;

class TestUpDown : public QObject {
  Q_OBJECT
 private slots:
  void PositionFromCodeRaisesNothing() {
    TUpDown UpDown;
    UpDown.SetRange(0, 16);
    QSignalSpy Clicks(&UpDown, &TUpDown::Click);
    UpDown.SetPosition(5);
    UpDown.SetPosition(99);
    // The position, already clamped from 99 to 16, must follow the narrowed range down to 3, still
    // with no Click.
    UpDown.SetRange(0, 3);
    QCOMPARE(UpDown.Position(), 3);
    QCOMPARE(Clicks.count(), 0);
  }

  void SetPositionIsClamped_data() {
    QTest::addColumn<int>("Position");
    QTest::addColumn<int>("Expected");
    QTest::newRow("below") << -4 << 0;
    QTest::newRow("inside") << 7 << 7;
    QTest::newRow("above") << 17 << 16;
  }
  void SetPositionIsClamped() {
    QFETCH(int, Position);
    QFETCH(int, Expected);
    TUpDown UpDown;
    UpDown.SetRange(0, 16);
    UpDown.SetPosition(Position);
    QCOMPARE(UpDown.Position(), Expected);
  }

  // Clicks on the arrows, starting from a position: where it ends and what was raised.
  void ArrowClicks_data() {
    QTest::addColumn<int>("Start");
    QTest::addColumn<int>("Step");
    QTest::addColumn<bool>("Wrap");
    QTest::addColumn<bool>("Up");
    QTest::addColumn<int>("Clicks");
    QTest::addColumn<int>("Expected");
    QTest::addColumn<int>("Events");
    QTest::newRow("up by one") << 0 << 1 << false << true << 3 << 3 << 3;
    QTest::newRow("down by one") << 5 << 1 << false << false << 2 << 3 << 2;
    QTest::newRow("up by a step") << 0 << 4 << false << true << 2 << 8 << 2;
    // The first click moves 15 to 16 and raises one event. The next two find the position at the
    // maximum and raise none, so Events is 1.
    QTest::newRow("up stops at the maximum") << 15 << 1 << false << true << 3 << 16 << 1;
    QTest::newRow("down stops at the minimum") << 1 << 1 << false << false << 3 << 0 << 1;
    // 14 + 4 = 18 is past 16, so the step ends at 16 rather than being refused.
    QTest::newRow("a step past the maximum stops there") << 14 << 4 << false << true << 1 << 16 << 1;
    // With wrap on, up from the maximum lands on the minimum, and down from the minimum lands on
    // the maximum.
    QTest::newRow("wrap up") << 16 << 1 << true << true << 1 << 0 << 1;
    QTest::newRow("wrap down") << 0 << 1 << true << false << 1 << 16 << 1;
  }
  void ArrowClicks() {
    QFETCH(int, Start);
    QFETCH(int, Step);
    QFETCH(bool, Wrap);
    QFETCH(bool, Up);
    QFETCH(int, Clicks);
    QFETCH(int, Expected);
    QFETCH(int, Events);
    TUpDown UpDown;
    UpDown.SetRange(0, 16);
    UpDown.SetIncrement(Step);
    UpDown.SetWrap(Wrap);
    UpDown.SetPosition(Start);
    UpDown.show();
    QList<int> Seen;
    connect(&UpDown, &TUpDown::Click, this, [&](TUpDown::TUDBtnType Button) {
      QCOMPARE(Button, Up ? TUpDown::btNext : TUpDown::btPrev);
      Seen << UpDown.Position();  // the position has moved before the event
    });
    for (int I = 0; I < Clicks; ++I)
      QTest::mouseClick(Up ? UpDown.UpButton() : UpDown.DownButton(), Qt::LeftButton);
    QCOMPARE(UpDown.Position(), Expected);
    // Only clicks that moved the position are counted, which is why Events can be smaller than
    // Clicks.
    QCOMPARE(Seen.size(), Events);
    // Seen.last() needs at least one event, and every row has Events of 1 or more.
    QCOMPARE(Seen.last(), Expected);
  }

  void SpinButtonRaisesOneEventPerArrow() {
    TSpinButton Spin;
    Spin.show();
    QSignalSpy Up(&Spin, &TSpinButton::UpClick);
    QSignalSpy Down(&Spin, &TSpinButton::DownClick);
    QTest::mouseClick(Spin.UpButton(), Qt::LeftButton);
    QTest::mouseClick(Spin.UpButton(), Qt::LeftButton);
    QTest::mouseClick(Spin.DownButton(), Qt::LeftButton);
    QCOMPARE(Up.count(), 2);
    QCOMPARE(Down.count(), 1);
  }
};

QTEST_MAIN(TestUpDown)
#include "test_updown.moc"

// TUpDown: up/down arrows with a position in Min..Max, a step and no wrap. Its
// Click signal comes from the user's clicks only, after the position has moved
// (an arrow at the end of the range without wrap moves nothing and raises nothing);
// setting the position from code raises nothing.
// TSpinButton: a pair of up/down arrows without a position: UpClick, DownClick.
#pragma once

#include <QWidget>

#include <QToolButton>

namespace classlib {

class TUpDown : public QWidget {
  Q_OBJECT
 public:
  enum TUDBtnType { btNext, btPrev };
  explicit TUpDown(QWidget* Parent = nullptr);

  int Min() const { return Min_; }
  int Max() const { return Max_; }
  int Position() const { return Position_; }
  int Increment() const { return Increment_; }
  bool Wrap() const { return Wrap_; }
  void SetRange(int Min, int Max);
  void SetPosition(int Position);  // clamped to the range; raises nothing
  void SetIncrement(int Step);
  void SetWrap(bool Wrap);

  QToolButton* UpButton() const { return Up_; }
  QToolButton* DownButton() const { return Down_; }

 signals:
  void Click(classlib::TUpDown::TUDBtnType Button);

 private:
  void Step(TUDBtnType Button);

  QToolButton* Up_;
  QToolButton* Down_;
  int Min_ = 0, Max_ = 100, Position_ = 0, Increment_ = 1;
  bool Wrap_ = false;
};

class TSpinButton : public QWidget {
  Q_OBJECT
 public:
  explicit TSpinButton(QWidget* Parent = nullptr);
  int Tag = 0;

  QToolButton* UpButton() const { return Up_; }
  QToolButton* DownButton() const { return Down_; }

 signals:
  void UpClick();
  void DownClick();

 private:
  QToolButton* Up_;
  QToolButton* Down_;
};

}  // namespace classlib

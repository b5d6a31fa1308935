/*
 * Builds two pairs of up and down arrow buttons from shared helpers that make auto-repeating
 * buttons and stack them with no margins. TUpDown keeps a position in Min..Max and moves it by the
 * increment on each click, stopping at or wrapping to the ends, and emits Click only when the
 * position changed; its setters clamp silently. TSpinButton only passes on its buttons' clicks as
 * its own signals.
 */
#include "UpDown.h"

#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace classlib {

namespace {

QToolButton* MakeArrow(QWidget* Parent, Qt::ArrowType Arrow, const char* Name) {
  auto* B = new QToolButton(Parent);
  B->setArrowType(Arrow);
  B->setObjectName(QLatin1String(Name));
  // Holding an arrow down repeats clicked, and each repeat is one step.
  B->setAutoRepeat(true);
  // Clicking an arrow leaves keyboard focus where it was.
  B->setFocusPolicy(Qt::NoFocus);
  B->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  B->setMinimumSize(14, 8);
  return B;
}

QVBoxLayout* StackArrows(QWidget* Owner, QToolButton* Up, QToolButton* Down) {
  auto* L = new QVBoxLayout(Owner);
  L->setContentsMargins(0, 0, 0, 0);
  L->setSpacing(0);
  L->addWidget(Up);
  L->addWidget(Down);
  return L;
}

}  // namespace

TUpDown::TUpDown(QWidget* Parent)
    : QWidget(Parent),
      Up_(MakeArrow(this, Qt::UpArrow, "Up")),
      Down_(MakeArrow(this, Qt::DownArrow, "Down")) {
  StackArrows(this, Up_, Down_);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  // clicked() comes from the user (or an auto-repeat of the user's press), never
  // from SetPosition.
  connect(Up_, &QToolButton::clicked, this, [this] { Step(btNext); });
  connect(Down_, &QToolButton::clicked, this, [this] { Step(btPrev); });
}

void TUpDown::SetRange(int Min, int Max) {
  Min_ = Min;
  // A Max below Min is raised to it: SetRange(10, 5) gives 10..10.
  Max_ = std::max(Min, Max);
  Position_ = std::clamp(Position_, Min_, Max_);
}

void TUpDown::SetPosition(int Position) { Position_ = std::clamp(Position, Min_, Max_); }

void TUpDown::SetIncrement(int Step) { Increment_ = Step; }

void TUpDown::SetWrap(bool Wrap) { Wrap_ = Wrap; }

void TUpDown::Step(TUDBtnType Button) {
  // 64-bit so that a large step near INT_MAX cannot overflow.
  long long Next = static_cast<long long>(Position_) + (Button == btNext ? Increment_ : -Increment_);
  // Wrap jumps to the far end, not by the excess: with 0..100, step 30 and position 90, Up gives
  // 120, which becomes 100 without wrap and 0 with it.
  if (Next > Max_) Next = Wrap_ ? Min_ : Max_;
  if (Next < Min_) Next = Wrap_ ? Max_ : Min_;
  // An arrow pressed at the end of the range moves nothing and raises nothing.
  if (Next == Position_) return;
  // After the two checks above Next lies within Min_..Max_, so it fits an int.
  Position_ = static_cast<int>(Next);
  emit Click(Button);
}

TSpinButton::TSpinButton(QWidget* Parent)
    : QWidget(Parent),
      Up_(MakeArrow(this, Qt::UpArrow, "Up")),
      Down_(MakeArrow(this, Qt::DownArrow, "Down")) {
  StackArrows(this, Up_, Down_);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  connect(Up_, &QToolButton::clicked, this, &TSpinButton::UpClick);
  connect(Down_, &QToolButton::clicked, this, &TSpinButton::DownClick);
}

}  // namespace classlib

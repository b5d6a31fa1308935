#include "StatusBar.h"

#include "Forms.h"

namespace classlib {

TStatusBar::TStatusBar(QWidget* Parent) : QStatusBar(Parent) { setSizeGripEnabled(false); }

int TStatusBar::AddPanel(int Width, const QString& Text, Qt::Alignment Align) {
  // Panels show file and profile names: as typed, and shortened where they do
  // not fit rather than widening the window.
  auto* Label = new TElidedLabel(this, Qt::ElideMiddle);
  Label->setText(Text);
  Label->setAlignment(Align | Qt::AlignVCenter);
  Label->setFrameShape(QFrame::Panel);
  Label->setFrameShadow(QFrame::Sunken);
  Label->setObjectName(QStringLiteral("Panel%1").arg(Panels_.size()));
  Label->setProperty("DesignWidth", Width > 0 ? Width : 0);

  // Panels run from the left edge and the last one reaches the right edge, so
  // the one before the new panel gets its fixed width back.
  if (!Panels_.empty()) {
    QLabel* Previous = Panels_.back();
    removeWidget(Previous);
    const int PreviousWidth = Previous->property("DesignWidth").toInt();
    if (PreviousWidth > 0) {
      Previous->setFixedWidth(PreviousWidth);
      Previous->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    }
    addPermanentWidget(Previous, 0);
    Previous->show();
  }
  // The last panel takes the rest of the bar, and its minimum counts in the
  // window's wish, so the bar never needs more than its window gives it.
  Label->setMinimumWidth(Width > 0 ? Width : 0);
  Label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  addPermanentWidget(Label, 1);
  if (Simple_) {
    for (QLabel* L : Panels_) L->hide();
    Label->hide();
  }
  Panels_.push_back(Label);
  return static_cast<int>(Panels_.size()) - 1;
}

QLabel* TStatusBar::Panel(int Index) const {
  if (Index < 0 || Index >= PanelCount()) return nullptr;
  return Panels_[static_cast<size_t>(Index)];
}

void TStatusBar::SetPanelMinimumWidth(int Index, int Width) {
  QLabel* L = Panel(Index);
  if (!L) return;
  L->setMinimumWidth(Width);
  // A panel not yet shown tells no layout of its change.
  reformat();
}

QString TStatusBar::PanelText(int Index) const {
  QLabel* L = Panel(Index);
  return L ? L->text() : QString();
}

void TStatusBar::SetPanelText(int Index, const QString& Text) {
  if (QLabel* L = Panel(Index)) L->setText(Text);
}

void TStatusBar::SetSimpleText(const QString& Text) {
  if (!Simple_) {
    Simple_ = new TElidedLabel(this, Qt::ElideMiddle);
    Simple_->setObjectName(QStringLiteral("SimplePanel"));
    addWidget(Simple_, 1);
    for (QLabel* L : Panels_) L->hide();
  }
  Simple_->setText(Text);
}

QString TStatusBar::SimpleText() const { return Simple_ ? Simple_->text() : QString(); }

}  // namespace classlib

#include "Forms.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLayout>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolTip>
#include <algorithm>

namespace classlib {

namespace {

QPointer<QWidget>& MainFormPointer() {
  static QPointer<QWidget> P;
  return P;
}

// Shows Hint for a tool-tip event, or nothing when it is empty. A tool tip
// takes a text that looks like markup as rich text, and these hints are file
// and profile names: such a one goes as markup that shows it as typed.
bool ShowHint(QWidget* Control, QEvent* Event, const QString& Hint) {
  if (Hint.isEmpty()) {
    QToolTip::hideText();
    Event->ignore();
  } else {
    const QString Tip = Qt::mightBeRichText(Hint)
                            ? QStringLiteral("<p style='white-space:pre'>%1</p>").arg(Hint.toHtmlEscaped())
                            : Hint;
    QToolTip::showText(static_cast<QHelpEvent*>(Event)->globalPos(), Tip, Control);
  }
  return true;
}

}  // namespace

void SetMainForm(QWidget* Form) { MainFormPointer() = Form; }

QWidget* MainForm() { return MainFormPointer().data(); }

void CentreOnMainFormScreen(QWidget* Window) {
  QScreen* Screen = MainForm() ? MainForm()->screen() : nullptr;
  if (!Screen) Screen = QGuiApplication::primaryScreen();
  if (!Screen) return;
  // The size a layout gives the window is only known once it has run, and
  // its frame only once the platform has a window for it.
  Window->ensurePolished();
  if (QLayout* L = Window->layout()) L->activate();
  Window->winId();
  const QRect Area = Screen->availableGeometry();
  const QSize Frame = Window->frameGeometry().size();
  Window->move(Area.x() + std::max(0, (Area.width() - Frame.width()) / 2),
               Area.y() + std::max(0, (Area.height() - Frame.height()) / 2));
}

void WhenIdle(QObject* Context, std::function<void()> Action) {
  QAbstractEventDispatcher* Dispatcher = QAbstractEventDispatcher::instance();
  if (!Dispatcher) return;
  QObject::connect(
      Dispatcher, &QAbstractEventDispatcher::aboutToBlock, Context,
      [Context, Action = std::move(Action)] { QMetaObject::invokeMethod(Context, Action, Qt::QueuedConnection); },
      static_cast<Qt::ConnectionType>(Qt::AutoConnection | Qt::SingleShotConnection));
}

QString HintOf(const QWidget& Control, bool Shortened, const QString& Whole) {
  if (!Control.toolTip().isEmpty()) return Control.toolTip();
  return Shortened ? Whole : QString();
}

TElidedLabel::TElidedLabel(QWidget* Parent, Qt::TextElideMode Mode) : QLabel(Parent), Mode_(Mode) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  // The layout gives the label the room there is; its text asks for none.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QString TElidedLabel::ShownText() const {
  return fontMetrics().elidedText(text(), Mode_, contentsRect().width());
}

bool TElidedLabel::IsElided() const { return ShownText() != text(); }

QSize TElidedLabel::sizeHint() const {
  // A font's leading counts, and so does the ink of accented capitals, which
  // some fonts (DejaVu Sans) draw above their ascent. The line is centred, so
  // what they need above it is given below it too.
  const QFontMetrics M = fontMetrics();
  const int Above = std::max(0, -M.tightBoundingRect(QStringLiteral(u"\u00C5\u00C9\u00CA\u00D6\u00DC")).top() - M.ascent());
  const QMargins Around = contentsMargins();  // the frame's too
  return QSize(minimumWidth(),
               std::max(M.height(), M.lineSpacing()) + 2 * Above + Around.top() + Around.bottom() + 2 * margin());
}

QSize TElidedLabel::minimumSizeHint() const { return sizeHint(); }

QString TElidedLabel::HintText() const { return HintOf(*this, IsElided(), text()); }

bool TElidedLabel::event(QEvent* Event) {
  if (Event->type() == QEvent::ToolTip) return ShowHint(this, Event, HintText());
  return QLabel::event(Event);
}

void TElidedLabel::paintEvent(QPaintEvent*) {
  QPainter P(this);
  drawFrame(&P);
  style()->drawItemText(&P, contentsRect(), static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment())),
                        palette(), isEnabled(), ShownText(), foregroundRole());
}

TElidedComboBox::TElidedComboBox(QWidget* Parent) : QComboBox(Parent) {
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
}

int TElidedComboBox::TextWidth() const {
  QStyleOptionComboBox Option;
  initStyleOption(&Option);
  // The style draws the label one pixel in from either side of the field.
  return style()->subControlRect(QStyle::CC_ComboBox, &Option, QStyle::SC_ComboBoxEditField, this).width() - 2;
}

QString TElidedComboBox::ShownText() const {
  return fontMetrics().elidedText(currentText(), Qt::ElideRight, TextWidth());
}

bool TElidedComboBox::IsElided() const { return ShownText() != currentText(); }

QString TElidedComboBox::HintText() const { return HintOf(*this, IsElided(), currentText()); }

bool TElidedComboBox::event(QEvent* Event) {
  if (Event->type() == QEvent::ToolTip) return ShowHint(this, Event, HintText());
  return QComboBox::event(Event);
}

void TElidedComboBox::paintEvent(QPaintEvent*) {
  QStylePainter P(this);
  QStyleOptionComboBox Option;
  initStyleOption(&Option);
  P.drawComplexControl(QStyle::CC_ComboBox, Option);
  Option.currentText = ShownText();
  P.drawControl(QStyle::CE_ComboBoxLabel, Option);
}

}  // namespace classlib

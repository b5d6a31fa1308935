// What the original class library's Forms unit gave every window: the
// application's main form, centring on its screen, the start of the message
// loop, and a label for texts of any length.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <functional>

namespace classlib {

// The application's main form: the window that the others centre on.
void SetMainForm(QWidget* Form);
QWidget* MainForm();

// Moves Window so that its frame is centred on the work area of the screen
// that shows the main form (the primary screen without one); a window larger
// than that area keeps its top left corner on it.
void CentreOnMainFormScreen(QWidget* Window);

// Runs Action once, queued, the next time an event loop of this thread waits
// for events: once the handler that runs now, and every loop that it ends,
// has returned. A bare processEvents() never waits. Nothing runs once Context
// is gone. Called before the message loop runs, that is when it starts.
void WhenIdle(QObject* Context, std::function<void()> Action);

// The eliding label and combo box: on hovering, the control's own hint, else
// the whole text while it is shortened (Shortened true). Either is shown as
// typed, never read as markup.
QString HintOf(const QWidget& Control, bool Shortened, const QString& Whole);

// A label for a text that comes from the user or a file: shown as plain text,
// shortened with an ellipsis where it does not fit, and never widening its
// window. Where the label has no hint of its own, hovering over a shortened
// text shows it whole.
class TElidedLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TElidedLabel(QWidget* Parent = nullptr, Qt::TextElideMode Mode = Qt::ElideRight);

  bool IsElided() const;
  QString ShownText() const;  // the text as drawn
  QString HintText() const;   // what hovering shows; empty for nothing

  // One line of the label's font, whatever the text, as wide as the label's
  // minimum width: no text, nor an empty one, moves the window's layout.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;

 private:
  Qt::TextElideMode Mode_;
};

// A drop-down list of texts from the user or a file: its items do not widen
// the window, the shown item is shortened with an ellipsis where it does not
// fit (the open list is as wide as its items need), and its hint is the
// label's.
class TElidedComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit TElidedComboBox(QWidget* Parent = nullptr);

  bool IsElided() const;
  QString ShownText() const;
  QString HintText() const;

 protected:
  bool event(QEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;

 private:
  int TextWidth() const;
};

}  // namespace classlib

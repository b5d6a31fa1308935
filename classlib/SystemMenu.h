// The application's system menu, offered as a pop-up menu of the main window
// (right mouse button on a free area of the window, or the Menu key): the
// window commands and the items the program appends. A chosen command is posted
// to the window as a system-command event, so it passes the application-wide
// message hook before the window sees it; commands the hook leaves alone take
// their normal course.
#pragma once

#include <QEvent>
#include <QObject>
#include <QString>
#include <functional>

class QAction;
class QMenu;
class QPoint;
class QWidget;

namespace classlib {

// Command values of the window commands.
enum TSysCommand : int {
  SC_SIZE = 0xF000,
  SC_MOVE = 0xF010,
  SC_MINIMIZE = 0xF020,
  SC_MAXIMIZE = 0xF030,
  SC_CLOSE = 0xF060,
  SC_RESTORE = 0xF120,
};

// A system command on its way to a window.
class TSysCommandEvent : public QEvent {
 public:
  explicit TSysCommandEvent(int Command);
  static QEvent::Type EventType();
  int Command() const { return Command_; }

 private:
  int Command_;
};

class TSystemMenu;

// The system menu of Window, created on first use; it lives as long as the
// window. Revert false keeps the items appended so far.
TSystemMenu* GetSystemMenu(QWidget* Window, bool Revert = false);

class TSystemMenu : public QObject {
  Q_OBJECT
 public:
  explicit TSystemMenu(QWidget* Window);
  ~TSystemMenu() override;

  void AppendSeparator();
  void AppendItem(int Command, const QString& Text);  // "&&" shows one ampersand
  // Drops the appended items, keeping the window commands.
  void Revert();

  QMenu* Menu() const { return Menu_; }
  QWidget* Window() const { return Window_; }
  // The action of a command, null when the menu has none.
  QAction* Item(int Command) const;

  void Popup(const QPoint& GlobalPos);
  // What choosing an item does: posts the command to the window.
  void Choose(int Command);

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void AddCommand(int Command, const QString& Text);
  void UpdateWindowCommands();
  void DefaultAction(int Command);

  QWidget* Window_;
  QMenu* Menu_;
  QAction* FirstAppended_ = nullptr;
};

// Posts a system command to Window (it arrives through the message loop).
void PostSysCommand(QWidget* Window, int Command);

// The application's message hook: called for every event the application
// delivers, before the receiver and its own filters see it. Setting Handled
// ends the event's processing. One hook at a time; an empty one removes it.
using TAppMessageHook = std::function<void(QObject* Receiver, QEvent* Event, bool& Handled)>;
void SetAppMessageHook(TAppMessageHook Hook);
// The same, removed again when Owner is destroyed (a window whose handler the
// hook calls), unless another hook has replaced it by then.
void SetAppMessageHook(TAppMessageHook Hook, QObject* Owner);

}  // namespace classlib

/*
 * Gives each window one pop-up menu of window commands, held as a child object of the window that
 * also filters the window's events. Choosing an item posts a TSysCommandEvent to the window
 * instead of acting at once; the menu's own filter on the window takes that event when it arrives
 * and carries out the command. Before each pop-up, the window commands are enabled to suit the
 * window's state. A separate lazily made filter on the application runs the one message hook for
 * every event, and its Generation lets an owner-bound hook remove itself only while it is still
 * the current one.
 */
#include "SystemMenu.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace classlib {

namespace {

// The one application-wide filter that stands for the message hook.
class TAppFilter : public QObject {
 public:
  TAppMessageHook Hook;
  unsigned Generation = 0;  // counts the hooks set, so an owner removes only its own

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    // Returning false lets the event go on to its receiver as if no filter were installed.
    if (!Hook) return false;
    bool Handled = false;
    // A copy, so that a hook that replaces itself keeps running to its end.
    const TAppMessageHook Current = Hook;
    Current(Watched, Event, Handled);
    return Handled;
  }
};

// The pointer goes back to null when the filter is destroyed, so a later SetAppMessageHook makes a
// new one.
TAppFilter*& AppFilter() {
  static TAppFilter* Instance = nullptr;
  return Instance;
}

}  // namespace

TSysCommandEvent::TSysCommandEvent(int Command) : QEvent(EventType()), Command_(Command) {}

QEvent::Type TSysCommandEvent::EventType() {
  // Registered once, on the first call; eventFilter compares against this same value.
  static const auto Type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return Type;
}

TSystemMenu* GetSystemMenu(QWidget* Window, bool Revert) {
  if (!Window) return nullptr;
  // The menu is a direct child of its window, so this finds the one made by an earlier call; an
  // empty name matches any.
  auto* Menu = Window->findChild<TSystemMenu*>(QString(), Qt::FindDirectChildrenOnly);
  if (!Menu) {
    Menu = new TSystemMenu(Window);
  } else if (Revert) {
    Menu->Revert();
  }
  return Menu;
}

TSystemMenu::TSystemMenu(QWidget* Window)
    : QObject(Window), Window_(Window), Menu_(new QMenu(Window)) {
  Menu_->setObjectName(QStringLiteral("SystemMenu"));
  AddCommand(SC_RESTORE, QStringLiteral("&Restore"));
  AddCommand(SC_MOVE, QStringLiteral("&Move"));
  AddCommand(SC_SIZE, QStringLiteral("&Size"));
  AddCommand(SC_MINIMIZE, QStringLiteral("Mi&nimize"));
  AddCommand(SC_MAXIMIZE, QStringLiteral("Ma&ximize"));
  Menu_->addSeparator();
  AddCommand(SC_CLOSE, QStringLiteral("&Close"));
  Item(SC_CLOSE)->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
  Item(SC_CLOSE)->setShortcutVisibleInContextMenu(true);
  // Posted commands and context menu requests for the window arrive through this filter.
  Window_->installEventFilter(this);
}

TSystemMenu::~TSystemMenu() = default;

void TSystemMenu::AddCommand(int Command, const QString& Text) {
  QAction* A = Menu_->addAction(Text);
  A->setData(Command);
  // The command stored as data is how Item finds the action again. The signal goes through Choose,
  // so a chosen item reaches the message hook as a posted event.
  connect(A, &QAction::triggered, this, [this, Command] { Choose(Command); });
}

void TSystemMenu::AppendSeparator() {
  QAction* A = Menu_->addSeparator();
  // Only the first appended action is kept, and Revert removes everything from it to the end; the
  // window commands come before it and stay.
  if (!FirstAppended_) FirstAppended_ = A;
}

void TSystemMenu::AppendItem(int Command, const QString& Text) {
  AddCommand(Command, Text);
  // The last action is the one AddCommand has just added.
  if (!FirstAppended_) FirstAppended_ = Menu_->actions().constLast();
}

void TSystemMenu::Revert() {
  if (!FirstAppended_) return;
  const QList<QAction*> All = Menu_->actions();
  // The loop runs over a copy of the list, so removing actions does not shift the indexes; when
  // the action is no longer in the menu, indexOf gives -1 and nothing is removed.
  for (qsizetype I = All.indexOf(FirstAppended_); I >= 0 && I < All.size(); ++I) {
    Menu_->removeAction(All[I]);
    All[I]->deleteLater();
  }
  FirstAppended_ = nullptr;
}

QAction* TSystemMenu::Item(int Command) const {
  for (QAction* A : Menu_->actions())
    if (!A->isSeparator() && A->data().isValid() && A->data().toInt() == Command) return A;
  return nullptr;
}

void TSystemMenu::UpdateWindowCommands() {
  const bool Minimized = Window_->isMinimized();
  const bool Maximized = Window_->isMaximized();
  // A window whose minimum and maximum sizes are equal, say both 400x300, gets Size and Maximize
  // disabled.
  const bool Resizable = Window_->minimumSize() != Window_->maximumSize();
  if (QAction* A = Item(SC_RESTORE)) A->setEnabled(Minimized || Maximized);
  if (QAction* A = Item(SC_MOVE)) A->setEnabled(!Maximized && !Minimized);
  if (QAction* A = Item(SC_SIZE)) A->setEnabled(!Maximized && !Minimized && Resizable);
  if (QAction* A = Item(SC_MINIMIZE)) A->setEnabled(!Minimized);
  if (QAction* A = Item(SC_MAXIMIZE)) A->setEnabled(!Maximized && Resizable);
}

void TSystemMenu::Popup(const QPoint& GlobalPos) {
  UpdateWindowCommands();
  Menu_->popup(GlobalPos);
}

void TSystemMenu::Choose(int Command) { PostSysCommand(Window_, Command); }

void TSystemMenu::DefaultAction(int Command) {
  switch (Command) {
    case SC_RESTORE: Window_->showNormal(); break;
    case SC_MINIMIZE: Window_->showMinimized(); break;
    case SC_MAXIMIZE: Window_->showMaximized(); break;
    case SC_CLOSE: Window_->close(); break;
    case SC_MOVE:
      if (QWindow* W = Window_->windowHandle()) W->startSystemMove();
      break;
    case SC_SIZE:
      if (QWindow* W = Window_->windowHandle()) W->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
      break;
    default: break;  // an appended command nobody took
  }
}

bool TSystemMenu::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched != Window_) return false;
  if (Event->type() == TSysCommandEvent::EventType()) {
    // Returning true keeps the window's own handling from seeing the command.
    DefaultAction(static_cast<TSysCommandEvent*>(Event)->Command());
    return true;
  }
  // A context menu request that no child took: a free area of the window.
  if (Event->type() == QEvent::ContextMenu) {
    auto* Request = static_cast<QContextMenuEvent*>(Event);
    // A request from the keyboard opens the menu a quarter of the way into the window: for 800x600
    // at (200,150), mapped to global coordinates.
    Popup(Request->reason() == QContextMenuEvent::Mouse
              ? Request->globalPos()
              : Window_->mapToGlobal(QPoint(Window_->width() / 4, Window_->height() / 4)));
    return true;
  }
  return false;
}

void PostSysCommand(QWidget* Window, int Command) {
  if (!Window) return;
  // The event is delivered later, from the event loop, and by then the filter exists even on a
  // window that never had a menu.
  GetSystemMenu(Window);  // its filter carries out the window commands
  QCoreApplication::postEvent(Window, new TSysCommandEvent(Command));
}

void SetAppMessageHook(TAppMessageHook Hook) {
  TAppFilter*& Filter = AppFilter();
  // Clearing the hook when none was ever set makes no filter.
  if (!Filter && Hook && QCoreApplication::instance()) {
    Filter = new TAppFilter;
    Filter->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(Filter);
    QObject::connect(Filter, &QObject::destroyed, [] { AppFilter() = nullptr; });
  }
  if (Filter) {
    Filter->Hook = std::move(Hook);
    // Every set, an empty one too, counts, so an owner's disconnect below sees any later
    // replacement.
    ++Filter->Generation;
  }
}

void SetAppMessageHook(TAppMessageHook Hook, QObject* Owner) {
  SetAppMessageHook(std::move(Hook));
  TAppFilter* Filter = AppFilter();
  if (!Owner || !Filter) return;
  // For example, hook A set with owner X gives Generation 1, and hook B then gives 2; when X is
  // destroyed 2 is not 1, so B stays.
  const unsigned Mine = Filter->Generation;
  QObject::connect(Owner, &QObject::destroyed, Filter, [Filter, Mine] {
    if (Filter->Generation == Mine) SetAppMessageHook({});
  });
}

}  // namespace classlib

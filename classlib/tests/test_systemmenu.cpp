// The application's system menu: its window commands and appended items, the
// pop-up on a free area of the window, and the order in which a chosen command
// reaches the message hook and the window.
#include "SystemMenu.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

using namespace classlib;

namespace {

// Records what reaches the hook and, after it, the window's own filters.
struct TTrace : QObject {
  QWidget* Window = nullptr;
  QStringList Seen;
  QList<int> Handle;  // commands the hook marks handled

  explicit TTrace(QWidget* W) : Window(W) {
    SetAppMessageHook([this](QObject* Receiver, QEvent* Event, bool& Handled) {
      if (Event->type() != TSysCommandEvent::EventType()) return;
      const int Command = static_cast<TSysCommandEvent*>(Event)->Command();
      Seen << QStringLiteral("hook %1 %2").arg(Command, 0, 16).arg(Receiver == Window);
      Handled = Handle.contains(Command);
    });
    Window->installEventFilter(this);
  }
  ~TTrace() override { SetAppMessageHook({}); }

  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == TSysCommandEvent::EventType())
      Seen << QStringLiteral("window %1").arg(static_cast<TSysCommandEvent*>(Event)->Command(), 0, 16);
    return false;
  }
};

struct TWindow {
  QWidget Window;
  QLabel* Free = nullptr;
  QLineEdit* Edit = nullptr;
  TWindow() {
    auto* L = new QVBoxLayout(&Window);
    Free = new QLabel(QStringLiteral("label"), &Window);
    Edit = new QLineEdit(&Window);
    L->addWidget(Free);
    L->addWidget(Edit);
    Window.resize(300, 200);
    Window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Window));
  }
};

void ContextMenu(QWidget* Target, QContextMenuEvent::Reason Reason) {
  QContextMenuEvent Event(Reason, QPoint(5, 5), Target->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(Target, &Event);
}

QStringList Texts(const QMenu* Menu) {
  QStringList Result;
  for (const QAction* A : Menu->actions()) Result << (A->isSeparator() ? QStringLiteral("-") : A->text());
  return Result;
}

}  // namespace

class TestSystemMenu : public QObject {
  Q_OBJECT
 private slots:
  void AppendedItems() {
    TWindow W;
    TSystemMenu* Menu = GetSystemMenu(&W.Window);
    QVERIFY(Menu);
    QCOMPARE(GetSystemMenu(&W.Window), Menu);  // one per window
    const QStringList WindowCommands = Texts(Menu->Menu());
    QCOMPARE(WindowCommands.size(), 7);
    Menu->AppendSeparator();
    Menu->AppendItem(0xF200, QStringLiteral("Reload && Write"));
    Menu->AppendItem(0xF201, QStringLiteral("Reset"));
    QCOMPARE(Texts(Menu->Menu()), WindowCommands + QStringList({"-", "Reload && Write", "Reset"}));
    QCOMPARE(Menu->Item(0xF200)->iconText(), QStringLiteral("Reload & Write"));  // && shows one &
    for (int C : {SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_CLOSE}) QVERIFY(Menu->Item(C));
    QVERIFY(!Menu->Item(0xF202));
    QCOMPARE(GetSystemMenu(&W.Window, false), Menu);
    QCOMPARE(Texts(Menu->Menu()).size(), 10);  // taken without resetting it
    GetSystemMenu(&W.Window, true);
    QCOMPARE(Texts(Menu->Menu()), WindowCommands);
  }

  // Right button on a free area, or the Menu key, opens it; a control with a
  // context menu of its own keeps that.
  void PopupOnFreeArea() {
    TWindow W;
    TSystemMenu* Menu = GetSystemMenu(&W.Window);
    ContextMenu(&W.Window, QContextMenuEvent::Mouse);
    QVERIFY(Menu->Menu()->isVisible());
    Menu->Menu()->hide();
    ContextMenu(W.Free, QContextMenuEvent::Mouse);  // a label has none: free area
    QVERIFY(Menu->Menu()->isVisible());
    Menu->Menu()->hide();
    ContextMenu(&W.Window, QContextMenuEvent::Keyboard);
    QVERIFY(Menu->Menu()->isVisible());
    Menu->Menu()->hide();
    QTimer::singleShot(0, [] {
      if (QWidget* Popup = QApplication::activePopupWidget()) Popup->close();
    });
    ContextMenu(W.Edit, QContextMenuEvent::Mouse);
    QVERIFY(!Menu->Menu()->isVisible());
  }

  // A chosen command is posted: the hook sees it first; what it takes never
  // reaches the window, what it leaves takes its normal course.
  void CommandsPassTheHook_data() {
    QTest::addColumn<int>("Command");
    QTest::addColumn<bool>("Taken");
    QTest::addColumn<QStringList>("Seen");
    QTest::addColumn<bool>("Minimized");
    QTest::addColumn<bool>("Visible");
    QTest::newRow("appended, taken") << 0xF200 << true << QStringList{"hook f200 1"} << false << true;
    QTest::newRow("appended, left alone") << 0xF201 << false << QStringList{"hook f201 1", "window f201"} << false << true;
    QTest::newRow("minimize left alone") << int(SC_MINIMIZE) << false << QStringList{"hook f020 1", "window f020"} << true << true;
    QTest::newRow("minimize taken") << int(SC_MINIMIZE) << true << QStringList{"hook f020 1"} << false << true;
    QTest::newRow("close left alone") << int(SC_CLOSE) << false << QStringList{"hook f060 1", "window f060"} << false << false;
    QTest::newRow("close taken") << int(SC_CLOSE) << true << QStringList{"hook f060 1"} << false << true;
  }
  void CommandsPassTheHook() {
    QFETCH(int, Command);
    QFETCH(bool, Taken);
    QFETCH(QStringList, Seen);
    QFETCH(bool, Minimized);
    QFETCH(bool, Visible);
    TWindow W;
    TSystemMenu* Menu = GetSystemMenu(&W.Window);
    Menu->AppendSeparator();
    Menu->AppendItem(0xF200, QStringLiteral("Reload && Write"));
    Menu->AppendItem(0xF201, QStringLiteral("Reset"));
    TTrace Trace(&W.Window);
    if (Taken) Trace.Handle << Command;
    Menu->Item(Command)->trigger();
    QVERIFY(Trace.Seen.isEmpty());  // posted, not sent
    QCoreApplication::processEvents();
    QCOMPARE(Trace.Seen, Seen);
    QCOMPARE(W.Window.isMinimized(), Minimized);
    QCOMPARE(W.Window.isVisible(), Visible);
  }

  void MaximizeAndRestore() {
    TWindow W;
    TSystemMenu* Menu = GetSystemMenu(&W.Window);
    PostSysCommand(&W.Window, SC_MAXIMIZE);
    QCoreApplication::processEvents();
    QVERIFY(W.Window.isMaximized());
    Menu->Popup(QPoint(0, 0));
    QVERIFY(Menu->Item(SC_RESTORE)->isEnabled());
    QVERIFY(!Menu->Item(SC_MAXIMIZE)->isEnabled());
    Menu->Menu()->hide();
    PostSysCommand(&W.Window, SC_RESTORE);
    QCoreApplication::processEvents();
    QVERIFY(!W.Window.isMaximized());
  }

  // Without a hook the commands still work; a removed hook is not called.
  void HookRemoved() {
    TWindow W;
    int Calls = 0;
    SetAppMessageHook([&](QObject*, QEvent*, bool&) { ++Calls; });
    QCoreApplication::processEvents();
    QVERIFY(Calls > 0);  // it sees every event, not only system commands
    SetAppMessageHook({});
    Calls = 0;
    PostSysCommand(&W.Window, SC_CLOSE);
    QCoreApplication::processEvents();
    QCOMPARE(Calls, 0);
    QVERIFY(!W.Window.isVisible());
  }

  // A hook bound to its owner goes with it; a later hook of another owner stays.
  void HookGoesWithItsOwner() {
    int First = 0, Second = 0;
    auto* Owner = new QObject;
    SetAppMessageHook([&](QObject*, QEvent*, bool&) { ++First; }, Owner);
    QObject Other;
    auto* Late = new QObject;
    SetAppMessageHook([&](QObject*, QEvent*, bool&) { ++Second; }, Late);
    delete Owner;  // not its hook any more
    QCoreApplication::postEvent(&Other, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    QVERIFY(Second > 0);
    QCOMPARE(First, 0);
    delete Late;
    Second = 0;
    QCoreApplication::postEvent(&Other, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    QCOMPARE(Second, 0);
  }
};

QTEST_MAIN(TestSystemMenu)
#include "test_systemmenu.moc"

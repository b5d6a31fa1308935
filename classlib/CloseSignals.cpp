#include "CloseSignals.h"

#include "Forms.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QWidget>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace classlib {

namespace {

constexpr std::array<int, 3> CloseSignalNumbers{SIGINT, SIGTERM, SIGHUP};

// Set up before the handler is installed; the handler reads them.
int PipeEnds[2] = {-1, -1};
// The first signal caught, 0 for none.
volatile sig_atomic_t Caught = 0;
// SIGINT is ours: Ctrl+C again ends a close that waits.
bool InterruptCaught = false;
// The close that a signal started has said that it waits.
bool SaidItWaits = false;

// The parent passing on a signal that reached the whole process group, as
// make does with SIGTERM: no second request of the user's.
bool FromParent(const siginfo_t* Info) {
  return Info != nullptr && Info->si_code == SI_USER && Info->si_pid == getppid();
}

// Only async-signal-safe calls here. The first signal starts the close. A
// SIGTERM or SIGHUP after it joins the close under way: they come again
// without anyone asking (a closing terminal's shell sends SIGHUP to its
// foreground job, then the kernel sends it once more; a logout sends SIGTERM
// and SIGHUP together). A SIGINT while the program closes is the user's
// Ctrl+C on a program that takes too long, whatever started the close: it
// ends the program at once, by its default action.
void OnCloseSignal(int Signal, siginfo_t* Info, void*) {
  const int SavedErrno = errno;
  if (Caught == 0) {
    Caught = Signal;
    // A full pipe already holds a byte for the loop to read.
    const unsigned char Byte = static_cast<unsigned char>(Signal);
    while (write(PipeEnds[1], &Byte, 1) < 0 && errno == EINTR) {
    }
  } else if (Signal == SIGINT && !FromParent(Info)) {
    struct sigaction Default;
    std::memset(&Default, 0, sizeof Default);
    Default.sa_handler = SIG_DFL;
    sigemptyset(&Default.sa_mask);
    sigaction(Signal, &Default, nullptr);
    raise(Signal);  // blocked in here: it takes effect as the handler returns
  }
  errno = SavedErrno;
}

// Stands in for SIGPIPE's default action, which would end the program at
// the first message to a standard error whose reader has gone (a `| tee`
// that Ctrl+C ended). Unlike SIG_IGN, a handler is not inherited by the
// programs this one starts.
void OnBrokenPipe(int) {}

// The innermost window that a user would end before reaching the main
// window: a pop-up menu, else the active modal window.
QWidget* InnermostWindow() {
  if (QWidget* Popup = QApplication::activePopupWidget()) return Popup;
  return QApplication::activeModalWidget();
}

// The button by which a message box declines: Cancel, else No. A box with a
// single button (OK) has no other answer. Never Yes or OK beside a No.
QAbstractButton* DeclineButton(const QMessageBox& Box) {
  const QList<QAbstractButton*> Buttons = Box.buttons();
  for (const QMessageBox::ButtonRole Role : {QMessageBox::RejectRole, QMessageBox::NoRole})
    for (QAbstractButton* Button : Buttons)
      if (Box.buttonRole(Button) == Role) return Button;
  return Buttons.size() == 1 ? Buttons.front() : nullptr;
}

// Ends Window as the user's Cancel or close would. What a message box said
// goes to standard error, since no one may be there to read it; a write that
// fails there (the terminal has closed) changes nothing.
void End(QWidget& Window) {
  if (auto* Box = qobject_cast<QMessageBox*>(&Window)) {
    std::fprintf(stderr, "%s\n", qPrintable(Box->text()));
    if (QAbstractButton* Answer = DeclineButton(*Box)) {
      Answer->click();
      return;
    }
  }
  if (auto* Dialog = qobject_cast<QDialog*>(&Window)) {
    Dialog->reject();
    return;
  }
  Window.close();
}

// Reads the signals' pipe on the main thread from the application's start,
// so that a signal ends the dialogs of any loop, even one before the windows
// exist, and runs the program's close once that is known. From then on it
// also ends every modal window that opens (an error box at the end of a
// write that the close waited for, or of the settings' save after the loop),
// so that nothing waits for a user who may be gone.
class TSignalClose : public QObject {
 public:
  explicit TSignalClose(QObject* Parent) : QObject(Parent) {
    auto* Notifier = new QSocketNotifier(PipeEnds[0], QSocketNotifier::Read, this);
    connect(Notifier, &QSocketNotifier::activated, this, &TSignalClose::Read);
  }

  bool Requested() const { return Requested_; }

  void SetClose(QObject* Context, std::function<void()> Close) {
    Context_ = Context;
    Close_ = std::move(Close);
    if (Requested_) Later();  // a signal came while the windows were made
  }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::Show && Watched->isWidgetType() && static_cast<QWidget*>(Watched)->isWindow())
      Later();
    return QObject::eventFilter(Watched, Event);
  }

 private:
  void Read() {
    unsigned char Bytes[16];
    for (;;) {
      const ssize_t Count = read(PipeEnds[0], Bytes, sizeof Bytes);
      if (Count > 0 || (Count < 0 && errno == EINTR)) continue;
      break;  // empty
    }
    if (Requested_) return;
    Requested_ = true;
    qApp->installEventFilter(this);
    Step();
  }

  // One window at a time: the window under the one just ended is ended once
  // that one's loop has returned and its opener has had its answer, as the
  // user's next click would come. A window that refuses (one that waits for
  // its box operation) is asked again the next time a loop waits. The
  // program's close runs from a loop, never while the windows are made.
  void Step() {
    Waiting_ = false;
    if (QWidget* Window = InnermostWindow()) {
      End(*Window);
      Later();
      return;
    }
    if (Closing_) return;
    if (!Context_ || QThread::currentThread()->loopLevel() == 0) {
      if (Context_) Later();
      return;
    }
    Closing_ = true;
    QMetaObject::invokeMethod(Context_, Close_, Qt::QueuedConnection);
  }

  void Later() {
    if (Waiting_) return;
    Waiting_ = true;
    WhenIdle(this, [this] { Step(); });
  }

  QPointer<QObject> Context_;
  std::function<void()> Close_;
  bool Requested_ = false;
  bool Waiting_ = false;
  bool Closing_ = false;
};

QPointer<TSignalClose> Reader;

// The last of the exit handlers, registered before the box library is loaded:
// everything else of a normal end has run when it ends the process by the
// signal that closed it.
void EndBySignal() {
  const int Signal = Caught;
  if (Signal == 0) return;
  std::fflush(nullptr);
  std::signal(Signal, SIG_DFL);
  std::raise(Signal);
}

void StartReading() {
  if (!Reader) Reader = new TSignalClose(QCoreApplication::instance());
}

}  // namespace

void CatchCloseSignals() {
  if (PipeEnds[0] >= 0) return;
  if (pipe2(PipeEnds, O_NONBLOCK | O_CLOEXEC) != 0) {
    std::fprintf(stderr, "SIGINT, SIGTERM and SIGHUP end the program without its close: no pipe for them (%s)\n",
                 std::strerror(errno));
    PipeEnds[0] = PipeEnds[1] = -1;
    return;
  }
  struct sigaction Action;
  std::memset(&Action, 0, sizeof Action);
  Action.sa_sigaction = OnCloseSignal;
  sigemptyset(&Action.sa_mask);
  // None of them interrupts the handler; one that comes meanwhile waits for it.
  for (const int Signal : CloseSignalNumbers) sigaddset(&Action.sa_mask, Signal);
  Action.sa_flags = SA_RESTART | SA_SIGINFO;
  for (const int Signal : CloseSignalNumbers) {
    struct sigaction Old;
    if (sigaction(Signal, nullptr, &Old) != 0) continue;
    if (!(Old.sa_flags & SA_SIGINFO) && Old.sa_handler == SIG_IGN) continue;
    if (sigaction(Signal, &Action, nullptr) == 0 && Signal == SIGINT) InterruptCaught = true;
  }
  struct sigaction Pipe;
  // A SIGPIPE that the program started with ignored, or that a library
  // handles, stays so.
  if (sigaction(SIGPIPE, nullptr, &Pipe) == 0 && !(Pipe.sa_flags & SA_SIGINFO) && Pipe.sa_handler == SIG_DFL) {
    std::memset(&Pipe, 0, sizeof Pipe);
    Pipe.sa_handler = OnBrokenPipe;
    sigemptyset(&Pipe.sa_mask);
    Pipe.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &Pipe, nullptr);
  }
  std::atexit(EndBySignal);
  qAddPreRoutine(StartReading);  // at once when the application exists already
}

void CloseOnSignal(QObject* Context, std::function<void()> Close) {
  if (Reader) Reader->SetClose(Context, std::move(Close));
}

void CloseWaits() {
  if (!Reader || !Reader->Requested() || std::exchange(SaidItWaits, true)) return;
  QByteArray Line = QCoreApplication::applicationName().toLocal8Bit() +
                    ": closing once the running operation has finished";
  // With SIGINT ignored from the start, Ctrl+C does nothing.
  if (InterruptCaught) Line += "; Ctrl+C again ends it at once";
  Line += '\n';
  // One write, never a message box: a standard error that is gone changes nothing.
  [[maybe_unused]] const ssize_t Written = write(STDERR_FILENO, Line.constData(), static_cast<size_t>(Line.size()));
}

}  // namespace classlib

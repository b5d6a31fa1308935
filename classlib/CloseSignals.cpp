#include "CloseSignals.h"

#include "Forms.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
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

namespace classlib {

namespace {

constexpr std::array<int, 3> CloseSignalNumbers{SIGINT, SIGTERM, SIGHUP};

// Set up before the handler is installed; the handler reads them.
int PipeEnds[2] = {-1, -1};
volatile sig_atomic_t Handled[CloseSignalNumbers.size()] = {};
// The first signal caught, 0 for none.
volatile sig_atomic_t Caught = 0;

// Only async-signal-safe calls here.
void OnCloseSignal(int Signal) {
  const int SavedErrno = errno;
  if (Caught == 0) Caught = Signal;
  // The next one takes its default action: it ends a program that is
  // closing, or stuck, at once.
  struct sigaction Default;
  std::memset(&Default, 0, sizeof Default);
  Default.sa_handler = SIG_DFL;
  sigemptyset(&Default.sa_mask);
  for (std::size_t I = 0; I < CloseSignalNumbers.size(); ++I)
    if (Handled[I]) sigaction(CloseSignalNumbers[I], &Default, nullptr);
  // A full pipe already holds a byte for the loop to read.
  const unsigned char Byte = static_cast<unsigned char>(Signal);
  while (write(PipeEnds[1], &Byte, 1) < 0 && errno == EINTR) {
  }
  errno = SavedErrno;
}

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

// Ends Window as the user's Cancel or close would.
void End(QWidget& Window) {
  if (auto* Box = qobject_cast<QMessageBox*>(&Window)) {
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
// exist, and runs the program's close once that is known.
class TSignalClose : public QObject {
 public:
  explicit TSignalClose(QObject* Parent) : QObject(Parent) {
    auto* Notifier = new QSocketNotifier(PipeEnds[0], QSocketNotifier::Read, this);
    connect(Notifier, &QSocketNotifier::activated, this, &TSignalClose::Read);
  }

  void SetClose(QObject* Context, std::function<void()> Close) {
    Context_ = Context;
    Close_ = std::move(Close);
    if (Requested_) Later();  // a signal came while the windows were made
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
    Step();
  }

  // One window at a time: the window under the one just ended is ended once
  // that one's loop has returned and its opener has had its answer, as the
  // user's next click would come. A window that refuses (one that waits for
  // its box operation) is asked again the next time a loop waits. The
  // program's close runs from a loop, never while the windows are made.
  void Step() {
    Waiting_ = false;
    if (Closing_) return;
    if (QWidget* Window = InnermostWindow()) {
      End(*Window);
      Later();
      return;
    }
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
  Action.sa_handler = OnCloseSignal;
  sigemptyset(&Action.sa_mask);
  // None of them interrupts the handler; one that comes meanwhile waits and
  // then takes its default action.
  for (const int Signal : CloseSignalNumbers) sigaddset(&Action.sa_mask, Signal);
  Action.sa_flags = SA_RESTART;
  for (std::size_t I = 0; I < CloseSignalNumbers.size(); ++I) {
    struct sigaction Old;
    if (sigaction(CloseSignalNumbers[I], nullptr, &Old) != 0) continue;
    if (!(Old.sa_flags & SA_SIGINFO) && Old.sa_handler == SIG_IGN) continue;
    Handled[I] = 1;
    sigaction(CloseSignalNumbers[I], &Action, nullptr);
  }
  std::atexit(EndBySignal);
  qAddPreRoutine(StartReading);  // at once when the application exists already
}

void CloseOnSignal(QObject* Context, std::function<void()> Close) {
  if (Reader) Reader->SetClose(Context, std::move(Close));
}


}  // namespace classlib

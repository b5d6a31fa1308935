// SIGINT, SIGTERM and SIGHUP (Ctrl+C in a terminal, kill, the end of a
// session) close a program as its close button does: the modal windows and
// pop-up menus that are open are ended first, innermost first, as the user's
// Cancel would end them, then the program's own close runs, and any modal
// window that opens meanwhile is ended too. While it runs, a SIGTERM or
// SIGHUP joins it, whoever sends it (a terminal that closes sends SIGHUP
// twice, from the shell and from the kernel); only a SIGINT (Ctrl+C again)
// ends the program at once, unless the parent passes it on. SIGKILL is there
// for whoever must force an end. A standard error that is gone by then (a
// closed terminal, a reader that ended) never stops the close.
#pragma once

#include <functional>

class QObject;

namespace classlib {

// First thing in main: from here on the three signals are caught, except one
// that was ignored when the program started (a job that a script starts
// with & ignores SIGINT), which stays ignored; a write to a pipe without a reader
// fails (EPIPE) instead of ending the program. From the application's creation on,
// a caught signal ends the modal windows that are open, also those of the
// start (a message box of the settings' reading). A program that a signal
// closed ends by that signal once it has ended as usual (main returned, the
// box library unloaded after it), so that the shell or script that started
// it learns of the signal and stops too.
void CatchCloseSignals();

// Once the windows exist, before the message loop: the close that a caught
// signal runs, queued, once no modal window is left; a signal that came
// earlier runs it when the message loop starts. Nothing runs once Context is
// gone.
void CloseOnSignal(QObject* Context, std::function<void()> Close);

// Called where a close waits for, or is refused during, a box operation that
// runs on (a write of a minute at the box's speed): a close that a signal
// started says so at once, in one line on standard error, as no window may
// be looked at and a program that seems to hang gets killed. Once per close;
// a close from a window, or one that does not wait, says nothing.
void CloseWaits();


}  // namespace classlib

// Process-wide state that Corvane's windows agree on.
#pragma once

#include <functional>

namespace corvane {

// True while the box connection is open; written only by the main window's
// connect handler (and false at its creation).
extern bool Connected;

// True while a box operation runs (a write, a read, a fuse write). The device
// routines let the message loop run after every item; while Busy is set no
// window may start a second operation, change the connection, free or replace
// the running operation's buffer, or end the program.
extern bool Busy;

// Holds Busy for the length of one box operation. Callers check Busy first:
//   if (Busy) return;
//   TBusyGuard Guard;
// When the guard ends, a close that was asked for meanwhile is carried out
// (queued, once the handler that ran the operation has returned).
class TBusyGuard {
 public:
  TBusyGuard();
  ~TBusyGuard();
  TBusyGuard(const TBusyGuard&) = delete;
  TBusyGuard& operator=(const TBusyGuard&) = delete;
};

// A close that arrives while Busy: remembered (one pending close, the last
// request wins) and run when the operation has returned.
void DeferClose(std::function<void()> Close);
bool ClosePending();

}  // namespace corvane

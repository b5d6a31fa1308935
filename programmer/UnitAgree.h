// Process-wide state that Corvane's windows agree on.
#pragma once

namespace corvane {

// True while the box connection is open; written only by the main window's
// connect handler (and false at its creation).
extern bool Connected;

// True while a box operation runs (a write, a read, a fuse write). The device
// routines let the message loop run after every item; while Busy is set no
// window may start a second operation, change the connection, free or replace
// the running operation's buffer, or end the program.
extern bool Busy;

}  // namespace corvane

// Process-wide state that Feldrin's windows agree on.
#pragma once

#include <cstdint>

namespace feldrin {

// The port index of the open box connection, -1 when there is none. Written
// only by the main window's port items.
extern int32_t ConnectedPort;

}  // namespace feldrin

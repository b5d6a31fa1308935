// ATtiny fuse bytes over the AVR serial programming interface.
#pragma once

#include <cstdint>

namespace devices {

// Raises reset and tries the programming enable up to 32 times, with a reset
// pulse after each failed try; reset is left high either way.
bool EnableATtiny();

// Fuse low byte, then fuse high byte. False when the chip did not enter
// programming mode; nothing was written then. Reset is left high.
bool WriteFusesATtiny(uint8_t FuseHigh, uint8_t FuseLow);

}  // namespace devices

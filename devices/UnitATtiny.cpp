/*
 * Forwards the ATtiny enable and fuse writes to the shared AVR routines.
 */
#include "UnitATtiny.h"

#include "UnitAVR.h"

namespace devices {

bool EnableATtiny() { return avr::Enable(); }

bool WriteFusesATtiny(uint8_t FuseHigh, uint8_t FuseLow) { return avr::WriteFuses(FuseHigh, FuseLow); }

}  // namespace devices

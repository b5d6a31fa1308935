/*
 * Forwards the ATmega enable and fuse writes to the shared AVR routines.
 */
#include "UnitATmega.h"

#include "UnitAVR.h"

namespace devices {

bool EnableATmega() { return avr::Enable(); }

bool WriteFusesATmega(uint8_t FuseHigh, uint8_t FuseLow) { return avr::WriteFuses(FuseHigh, FuseLow); }

}  // namespace devices

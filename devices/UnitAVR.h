// The AVR serial programming steps that the ATtiny and ATmega share byte for
// byte; UnitATtiny and UnitATmega give them their names.
#pragma once

#include <cstdint>

namespace devices::avr {

bool Enable();
bool WriteFuses(uint8_t FuseHigh, uint8_t FuseLow);

}  // namespace devices::avr

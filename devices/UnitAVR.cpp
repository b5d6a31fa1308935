#include "UnitAVR.h"

#include "Programming.h"
#include "SPI.h"

namespace devices::avr {

namespace {

// A fuse write times itself (4.5 ms, 9 ms on some ATmega) and the chip
// ignores instructions meanwhile.
constexpr int32_t FuseWriteWait = 9000;

void WriteFuseByte(uint8_t Which, uint8_t Value) {
  uint8_t Instruction[4] = {0xAC, Which, 0x00, Value};
  SPI::SPIW(Instruction, 4);
  SPI::Delay(FuseWriteWait);
}

}  // namespace

bool Enable() { return EnableWithRetries(20000, 1000, 20000); }

bool WriteFuses(uint8_t FuseHigh, uint8_t FuseLow) {
  if (!Enable()) return false;
  WriteFuseByte(0xA0, FuseLow);
  WriteFuseByte(0xA8, FuseHigh);
  return true;
}

}  // namespace devices::avr

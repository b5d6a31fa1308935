#include "UnitAVR.h"

#include "SPI.h"

namespace devices::avr {

namespace {

constexpr int32_t EnableTries = 32;

// A fuse write times itself (4.5 ms, 9 ms on some ATmega) and the chip
// ignores instructions meanwhile.
constexpr int32_t FuseWriteWait = 9000;

void WriteFuseByte(uint8_t Which, uint8_t Value) {
  uint8_t Instruction[4] = {0xAC, Which, 0x00, Value};
  SPI::SPIW(Instruction, 4);
  SPI::Delay(FuseWriteWait);
}

}  // namespace

bool Enable() {
  SPI::SetEnables(1, 1);
  SPI::Delay(20000);
  for (int32_t Try = 0; Try < EnableTries; ++Try) {
    uint8_t Out[4] = {0xAC, 0x53, 0x00, 0x00};
    uint8_t In[4] = {};
    SPI::SPIWR(Out, In, 4);
    // In step, the chip echoes the second byte while the third goes out.
    if (In[2] == 0x53) return true;
    SPI::SetEnables(0, 1);
    SPI::Delay(1000);
    SPI::SetEnables(1, 1);
    SPI::Delay(20000);
  }
  return false;
}

bool WriteFuses(uint8_t FuseHigh, uint8_t FuseLow) {
  if (!Enable()) return false;
  WriteFuseByte(0xA0, FuseLow);
  WriteFuseByte(0xA8, FuseHigh);
  return true;
}

}  // namespace devices::avr

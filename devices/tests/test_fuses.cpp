// Fuse and lock bit writes of the AT89S8253, ATtiny and ATmega: the bytes on
// the wire, the waits that let each write cycle end, and what the chip holds.
#include <gtest/gtest.h>

#include "DevicesTesting.h"
#include "SPI.h"
#include "Unit89S8253.h"
#include "UnitATmega.h"
#include "UnitATtiny.h"

namespace devices {
namespace {

using testing::TBox;

// Picks which of the three chip families a case drives. ChipOf maps it to the box's chip name and
// WriteFuses maps it to the matching fuse routine.
enum TDevice { dv8253, dvATtiny, dvATmega };

// Returns the chip name the box is built with. "none" is reached only for a value outside the
// enum.
const char* ChipOf(TDevice Device) {
  switch (Device) {
    case dv8253:
      return "at89s8253";
    case dvATtiny:
      return "attiny";
    case dvATmega:
      return "atmega";
  }
  return "none";
}

// Hands First and Second unchanged to the device's own routine and returns its result. It returns
// false only for a value outside the enum.
bool WriteFuses(TDevice Device, uint8_t First, uint8_t Second) {
  switch (Device) {
    case dv8253:
      return WriteFuses89S8253(First, Second);
    case dvATtiny:
      return WriteFusesATtiny(First, Second);
    case dvATmega:
      return WriteFusesATmega(First, Second);
  }
  return false;
}

// One fuse case: the device, its two arguments, the writes expected once the chip has echoed the
// enable, and the two bytes fuses.bin must hold.
struct TFuseCase {
  const char* Name;
  TDevice Device;
  uint8_t First, Second;  // (Fuses, Lock) or (FuseHigh, FuseLow)
  std::vector<std::string> Writes;  // after the enable
  // On the ATtiny and ATmega the bytes are held as (Second, First). For example, D9 and E1 are
  // held as {E1, D9}. On the AT89S8253, only the low bits taken from the arguments are held and
  // the rest read as set.
  std::vector<uint8_t> Held;        // fuses.bin afterwards
};

class Fuses : public ::testing::TestWithParam<TFuseCase> {};

// Every device starts with the same head: reset raised with its settle delay (50 ms on the
// AT89S8253, 20 ms on the AVRs), then one enable whose third answer byte 53 ends the retries at
// once. The case's writes follow.
TEST_P(Fuses, SendsEachWriteWithItsWait) {
  const TFuseCase& Case = GetParam();
  TBox Box(ChipOf(Case.Device));
  // The AT89S8253 answers only in read mode 1, which its caller has left set.
  if (Case.Device == dv8253) SPI::SetReadMode(1);
  // Taken after SetReadMode, so the read-mode line is left out of the compared traffic.
  const size_t From = Box.TraceLength();
  EXPECT_TRUE(WriteFuses(Case.Device, Case.First, Case.Second));

  const auto Raw = testing::Raw(Box.Since(From));
  const bool Is8253 = Case.Device == dv8253;
  std::vector<std::string> Expected = {"SetEnables 1 1", Is8253 ? "Delay 50000" : "Delay 20000",
                                       "SPIWR AC 53 00 00 -> FF FF 53 FF"};
  Expected.insert(Expected.end(), Case.Writes.begin(), Case.Writes.end());
  EXPECT_EQ(Raw, Expected);
  // For the AT89S8253 case with 0xA5 and 0x5A, the chip holds 0xF0|0x05 = 0xF5 and 0xF8|0x02 =
  // 0xFA.
  EXPECT_EQ(Box.SavedMemory("fuses.bin"), Case.Held);
}

// AT89S8253 writes keep the low nibble of the fuses and the low three bits of the lock. For
// example, 0xA5 goes out as AC 10|05 = AC 15, and 0x5A as AC E0|02 = AC E2. The AVRs send Second
// with A0 and then First with A8, each followed by a 9 ms wait.
INSTANTIATE_TEST_SUITE_P(
    Devices, Fuses,
    ::testing::Values(
        TFuseCase{"AT89S8253AllSet", dv8253, 0xFF, 0xFF,
                  {"SPIW AC 1F 00 00", "Delay 50000", "SPIW AC E7 00 00", "Delay 50000"}, {0xFF, 0xFF}},
        TFuseCase{"AT89S8253AllClear", dv8253, 0x00, 0x00,
                  {"SPIW AC 10 00 00", "Delay 50000", "SPIW AC E0 00 00", "Delay 50000"}, {0xF0, 0xF8}},
        TFuseCase{"AT89S8253Mixed", dv8253, 0xA5, 0x5A,
                  {"SPIW AC 15 00 00", "Delay 50000", "SPIW AC E2 00 00", "Delay 50000"}, {0xF5, 0xFA}},
        TFuseCase{"ATtinyD9E1", dvATtiny, 0xD9, 0xE1,
                  {"SPIW AC A0 00 E1", "Delay 9000", "SPIW AC A8 00 D9", "Delay 9000"}, {0xE1, 0xD9}},
        TFuseCase{"ATtinyAllClear", dvATtiny, 0x00, 0x00,
                  {"SPIW AC A0 00 00", "Delay 9000", "SPIW AC A8 00 00", "Delay 9000"}, {0x00, 0x00}},
        TFuseCase{"ATmegaD9E1", dvATmega, 0xD9, 0xE1,
                  {"SPIW AC A0 00 E1", "Delay 9000", "SPIW AC A8 00 D9", "Delay 9000"}, {0xE1, 0xD9}},
        TFuseCase{"ATmegaAllSet", dvATmega, 0xFF, 0xFF,
                  {"SPIW AC A0 00 FF", "Delay 9000", "SPIW AC A8 00 FF", "Delay 9000"}, {0xFF, 0xFF}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A chip that never echoes: 32 enables, a pulse after each, no write, and
// reset is left high.
class SilentChip : public ::testing::TestWithParam<TDevice> {};

// With enable-after=1000 no try is ever answered, so the routine must stop on its own after 32
// tries and return false.
TEST_P(SilentChip, GivesUpAfter32Tries) {
  TBox Box(ChipOf(GetParam()), {{"QUORVEL_SIM_FAULT", "enable-after=1000"}});
  if (GetParam() == dv8253) SPI::SetReadMode(1);
  const size_t From = Box.TraceLength();
  EXPECT_FALSE(WriteFuses(GetParam(), 0x12, 0x34));
  const auto Trace = Box.Since(From);
  EXPECT_EQ(testsupport::Filter(Trace, "SPIWR").size(), 32u);
  EXPECT_TRUE(testsupport::Filter(Trace, "SPIW").empty());
  const auto Enables = testsupport::Filter(Trace, "SetEnables");
  // One initial raise of reset, plus a low and a high for each of the 32 pulses, gives 65.
  ASSERT_EQ(Enables.size(), 1u + 2u * 32u);
  EXPECT_EQ(Enables.back().Raw, "SetEnables 1 1");
  EXPECT_EQ(Trace.back().Raw, GetParam() == dv8253 ? "Delay 50000" : "Delay 20000");
  const std::string LowTime = GetParam() == dv8253 ? "Delay 50000" : "Delay 1000";
  size_t Pulses = 0;
  // A pulse is reset dropped followed directly by the low time: 50 ms on the AT89S8253 and 1 ms on
  // the AVRs.
  for (size_t i = 0; i + 1 < Trace.size(); ++i)
    Pulses += Trace[i].Raw == "SetEnables 0 1" && Trace[i + 1].Raw == LowTime;
  EXPECT_EQ(Pulses, 32u);
  // No write reached the chip, so fuses.bin keeps its unwritten {FF, FF}.
  EXPECT_EQ(Box.SavedMemory("fuses.bin"), std::vector<uint8_t>({0xFF, 0xFF}));
}

INSTANTIATE_TEST_SUITE_P(Devices, SilentChip, ::testing::Values(dv8253, dvATtiny, dvATmega));

// enable-after=3 leaves two tries unanswered. Each is followed by a pulse (1 ms low, raised, 20
// ms), and the third try echoes 53. Then 0x22 goes with A0 and 0x11 with A8.
TEST(WriteFusesAVR, EchoOnTheThirdTryWritesAfterTwoPulses) {
  TBox Box("attiny", {{"QUORVEL_SIM_FAULT", "enable-after=3"}});
  const size_t From = Box.TraceLength();
  EXPECT_TRUE(WriteFusesATtiny(0x11, 0x22));
  const auto Raw = testing::Raw(Box.Since(From));
  const std::vector<std::string> Pulse = {"SetEnables 0 1", "Delay 1000", "SetEnables 1 1", "Delay 20000"};
  std::vector<std::string> Expected = {"SetEnables 1 1", "Delay 20000", "SPIWR AC 53 00 00 -> FF FF FF FF"};
  Expected.insert(Expected.end(), Pulse.begin(), Pulse.end());
  Expected.push_back("SPIWR AC 53 00 00 -> FF FF FF FF");
  Expected.insert(Expected.end(), Pulse.begin(), Pulse.end());
  Expected.push_back("SPIWR AC 53 00 00 -> FF FF 53 FF");
  for (const char* Line : {"SPIW AC A0 00 22", "Delay 9000", "SPIW AC A8 00 11", "Delay 9000"}) Expected.push_back(Line);
  EXPECT_EQ(Raw, Expected);
}

// Compares the whole traffic of both AVR routines for the same arguments, line for line.
TEST(WriteFusesAVR, ATtinyAndATmegaSendTheSameTraffic) {
  std::vector<std::string> Traffic[2];
  for (int i = 0; i < 2; ++i) {
    TBox Box(i == 0 ? "attiny" : "atmega");
    const size_t From = Box.TraceLength();
    EXPECT_TRUE(i == 0 ? WriteFusesATtiny(0x9A, 0xBC) : WriteFusesATmega(0x9A, 0xBC));
    Traffic[i] = testing::Raw(Box.Since(From));
  }
  EXPECT_EQ(Traffic[0], Traffic[1]);
}

// Mode8253 tells the enable to look for the echo in the third byte; the fuse
// write sets it like the page write does.
TEST(WriteFuses89S8253, SetsMode8253) {
  TBox Box("at89s8253");
  SPI::SetReadMode(1);
  // Cleared first, so the test shows that the routine sets Mode8253 rather than finding it left
  // set by an earlier test.
  Mode8253 = false;
  EXPECT_TRUE(WriteFuses89S8253(0x01, 0x02));
  EXPECT_TRUE(Mode8253);
}


// The fuse routines set no levels: on a board that needs a flag, the levels
// the caller set (SCK, MOSI, MISO) carry the enable and both writes.
struct TWiring {
  // Wiring is the simulation's wiring name. SCK, MOSI and MISO are the levels handed to SetLevels,
  // in that order.
  const char* Wiring;
  uint8_t SCK, MOSI, MISO;
};

class FusesOnWiring : public ::testing::TestWithParam<std::tuple<TDevice, TWiring>> {};

TEST_P(FusesOnWiring, CallersLevelsCarryTheWrites) {
  const auto [Device, Wiring] = GetParam();
  TBox Box(ChipOf(Device), {{"QUORVEL_SIM_WIRING", Wiring.Wiring}});
  // Set before the write, because the fuse routines leave the levels as the caller set them.
  SPI::SetLevels(Wiring.SCK, Wiring.MOSI, Wiring.MISO);
  if (Device == dv8253) SPI::SetReadMode(1);
  EXPECT_TRUE(WriteFuses(Device, 0x05, 0x03));
  // With 0x05 and 0x03, the AT89S8253 holds 0xF0|0x05 = 0xF5 and 0xF8|0x03 = 0xFB. The AVRs hold
  // the arguments swapped, as {03, 05}.
  EXPECT_EQ(Box.SavedMemory("fuses.bin"),
            Device == dv8253 ? std::vector<uint8_t>({0xF5, 0xFB}) : std::vector<uint8_t>({0x03, 0x05}));
}

// Runs every device on each of the three wirings, each wiring with the one level it needs.
INSTANTIATE_TEST_SUITE_P(Boards, FusesOnWiring,
                         ::testing::Combine(::testing::Values(dv8253, dvATtiny, dvATmega),
                                            ::testing::Values(TWiring{"sck-high", 1, 0, 0}, TWiring{"mosi-inv", 0, 1, 0},
                                                              TWiring{"miso-inv", 0, 0, 1})));

}  // namespace
}  // namespace devices

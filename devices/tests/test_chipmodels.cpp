// The chip models on their own, driven through the box with raw instructions:
// what the silicon accepts, refuses and times.
#include <gtest/gtest.h>

#include "DevicesTesting.h"
#include "SPI.h"

namespace devices {
namespace {

using testing::TBox;

void Send(std::vector<uint8_t> Bytes) {
  for (size_t At = 0; At < Bytes.size(); At += 16)
    SPI::SPIW(Bytes.data() + At, static_cast<int32_t>(std::min<size_t>(16, Bytes.size() - At)));
}

std::vector<uint8_t> Exchange(std::vector<uint8_t> Bytes) {
  std::vector<uint8_t> In(Bytes.size(), 0);
  SPI::SPIWR(Bytes.data(), In.data(), static_cast<int32_t>(Bytes.size()));
  return In;
}

void Enter(uint8_t ReadMode, bool FourBytes = true) {
  SPI::SetCycleTime(0);
  SPI::SetReadMode(ReadMode);
  SPI::SetEnables(1, 1);
  if (FourBytes)
    Send({0xAC, 0x53, 0x00, 0x00});
  else
    Send({0xAC, 0x53, 0x00});
}

std::vector<uint8_t> CodePage(uint16_t Address, uint8_t Fill) {
  std::vector<uint8_t> Bytes(3 + 64, Fill);
  Bytes[0] = 0x50;
  Bytes[1] = static_cast<uint8_t>((Address >> 8) & 0x3F);
  Bytes[2] = static_cast<uint8_t>(Address & 0xC0);
  return Bytes;
}

TEST(ChipAT89S8253, CodePagesOnlyClearBits) {
  TBox Box("at89s8253");
  Enter(1);
  Send(CodePage(0x40, 0x0F));
  SPI::Delay(1000);
  Send(CodePage(0x40, 0xF3));
  SPI::Delay(1000);
  EXPECT_EQ(Box.SavedMemory("code.bin")[0x40], 0x03);
}

// A page write times itself for 1 ms: a header that follows at once is lost
// and the rest of the stream falls out of step.
TEST(ChipAT89S8253, PageRightBehindAPageIsLost) {
  TBox Box("at89s8253");
  Enter(1);
  std::vector<uint8_t> Two = CodePage(0x00, 0x11);
  const auto Second = CodePage(0x40, 0x22);
  Two.insert(Two.end(), Second.begin(), Second.end());
  Send(Two);
  SPI::Delay(1000);
  const auto Code = Box.SavedMemory("code.bin");
  EXPECT_EQ(Code[0x00], 0x11);
  EXPECT_EQ(Code[0x40], 0xFF);
}

// The lock bits right behind the user fuses arrive during the fuse write.
TEST(ChipAT89S8253, FuseWriteIgnoresWhatFollowsForFourMs) {
  for (const int32_t Wait : {0, 3999, 4000}) {
    SCOPED_TRACE(Wait);
    TBox Box("at89s8253");
    Enter(1);
    Send({0xAC, 0x12, 0x00, 0x00});
    if (Wait > 0) SPI::Delay(Wait - 608);  // the first byte of the next instruction takes 608 us
    Send({0xAC, 0xE3, 0x00, 0x00});
    SPI::Delay(5000);
    const auto Fuses = Box.SavedMemory("fuses.bin");
    EXPECT_EQ(Fuses[0], 0xF2);
    EXPECT_EQ(Fuses[1], Wait >= 4000 ? 0xFB : 0xFF);
  }
}

TEST(ChipAT89S8253, ReadsAPageAndSurvivesFusesThroughErase) {
  TBox Box("at89s8253");
  Enter(1);
  Send({0xAC, 0x15, 0x00, 0x00});
  SPI::Delay(5000);
  std::vector<uint8_t> Page = {0xD0, 0x01, 0x20};
  for (uint8_t i = 0; i < 32; ++i) Page.push_back(i);
  Send(Page);
  SPI::Delay(1000);
  Send({0xB0, 0x01, 0x20});
  const auto First = Exchange(std::vector<uint8_t>(16, 0));
  const auto Rest = Exchange(std::vector<uint8_t>(16, 0));
  EXPECT_EQ(First[0], 0x00);
  EXPECT_EQ(First[15], 0x0F);
  EXPECT_EQ(Rest[15], 0x1F);
  Send({0xAC, 0x80, 0x00, 0x00});
  SPI::Delay(8000);
  const auto Data = Box.SavedMemory("data.bin");
  EXPECT_EQ(Data[0x120], 0xFF);
  EXPECT_EQ(Box.SavedMemory("fuses.bin")[0], 0xF5);
}

TEST(ChipAT89S8253, NothingWithoutTheEnable) {
  TBox Box("at89s8253");
  SPI::SetReadMode(1);
  SPI::SetEnables(1, 1);
  Send(CodePage(0x00, 0x00));
  SPI::Delay(1000);
  EXPECT_EQ(Box.SavedMemory("code.bin")[0], 0xFF);
}

TEST(ChipAT89S8253, ResetEdgeCutsAPage) {
  TBox Box("at89s8253");
  Enter(1);
  auto Page = CodePage(0x00, 0x00);
  Send(std::vector<uint8_t>(Page.begin(), Page.begin() + 40));
  SPI::SetEnables(0, 1);
  SPI::SetEnables(1, 1);
  Send({0xAC, 0x53, 0x00, 0x00});
  Send(std::vector<uint8_t>(Page.begin() + 40, Page.end()));
  SPI::Delay(1000);
  EXPECT_EQ(Box.SavedMemory("code.bin")[0], 0xFF);
}

// Busy is decided per byte: the write's instruction ends at 3 x 608 us and the
// chip listens again 2500 us later, during the fifth byte slot after it (which
// ends at 4864 us). Four filler bytes fall into the cycle and the next write
// lands; with three, its first byte is lost and the stream is out of step.
class ByteWriteCycle8252 : public ::testing::TestWithParam<std::pair<size_t, uint8_t>> {};

TEST_P(ByteWriteCycle8252, BytesInsideTheCycleAreLost) {
  TBox Box("at89s8252");
  Enter(0, false);
  std::vector<uint8_t> Stream(3 + GetParam().first + 3, 0xFF);
  Stream[0] = 0x02;
  Stream[1] = 0x00;
  Stream[2] = 0x11;
  Stream[Stream.size() - 3] = 0x02;
  Stream[Stream.size() - 2] = 0x01;
  Stream[Stream.size() - 1] = 0x22;
  Send(Stream);
  SPI::Delay(3000);
  const auto Code = Box.SavedMemory("code.bin");
  EXPECT_EQ(Code[0], 0x11);
  EXPECT_EQ(Code[1], GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Fillers, ByteWriteCycle8252,
                         ::testing::Values(std::make_pair(size_t{3}, uint8_t{0xFF}),
                                           std::make_pair(size_t{4}, uint8_t{0x22})));

TEST(ChipAT89S8252, ChipEraseAndReadBack) {
  TBox Box("at89s8252");
  Enter(0, false);
  Send({0x12, 0x34, 0x5A});
  SPI::Delay(3000);
  EXPECT_EQ(Exchange({0x11, 0x34, 0x00})[2], 0x5A);
  Send({0xAC, 0x04, 0x00});
  SPI::Delay(16000);
  EXPECT_EQ(Exchange({0x11, 0x34, 0x00})[2], 0xFF);
}

class ChipAVR : public ::testing::TestWithParam<std::pair<const char*, std::vector<uint8_t>>> {};

TEST_P(ChipAVR, SignatureFusesAndTheirWriteCycle) {
  TBox Box(GetParam().first);
  SPI::SetEnables(1, 1);
  EXPECT_EQ(Exchange({0xAC, 0x53, 0x00, 0x00}), (std::vector<uint8_t>{0xFF, 0xFF, 0x53, 0xFF}));
  std::vector<uint8_t> Signature;
  for (uint8_t i = 0; i < 3; ++i) Signature.push_back(Exchange({0x30, 0x00, i, 0x00})[3]);
  EXPECT_EQ(Signature, GetParam().second);
  // Fuse high right behind fuse low, in one transfer: lost in the write cycle.
  Send({0xAC, 0xA0, 0x00, 0xE1, 0xAC, 0xA8, 0x00, 0xD9});
  SPI::Delay(4500);
  EXPECT_EQ(Exchange({0x50, 0x00, 0x00, 0x00})[3], 0xE1);
  EXPECT_EQ(Exchange({0x58, 0x08, 0x00, 0x00})[3], 0xFF);
  Send({0xAC, 0xA8, 0x00, 0xD9});
  SPI::Delay(4500);
  EXPECT_EQ(Exchange({0x58, 0x08, 0x00, 0x00})[3], 0xD9);
  EXPECT_EQ(Box.SavedMemory("fuses.bin"), (std::vector<uint8_t>{0xE1, 0xD9}));
}

INSTANTIATE_TEST_SUITE_P(Families, ChipAVR,
                         ::testing::Values(std::make_pair("attiny", std::vector<uint8_t>{0x1E, 0x91, 0x0A}),
                                           std::make_pair("atmega", std::vector<uint8_t>{0x1E, 0x93, 0x07})));

// Stored fuses come back from the state folder, a short file padded with 0xFF.
TEST(ChipAVRState, LoadsAShortFuseFile) {
  TBox Box("atmega");
  Box.Preload("fuses.bin", {0x62});
  Box.Reload();
  SPI::SetEnables(1, 1);
  Send({0xAC, 0x53, 0x00, 0x00});
  EXPECT_EQ(Exchange({0x50, 0x00, 0x00, 0x00})[3], 0x62);
  EXPECT_EQ(Exchange({0x58, 0x08, 0x00, 0x00})[3], 0xFF);
}


// The stream rules every model keeps: an unlisted instruction is consumed at
// the model's instruction length, so what follows it lands; a stray byte
// throws the stream out of step; an address past the memory wraps; a reset
// edge drops a partly received instruction.
struct TStreamCase {
  const char* Name;
  const char* Chip;
  uint8_t ReadMode;
  std::vector<uint8_t> Before;  // after the enable, ahead of the write
  bool Pulse;                   // a reset pulse and a new enable after Before
  std::vector<uint8_t> Write;
  const char* File;
  size_t Cell;
  uint8_t Held;
};

class StreamRules : public ::testing::TestWithParam<TStreamCase> {};

TEST_P(StreamRules, FrameTheStream) {
  const TStreamCase& Case = GetParam();
  TBox Box(Case.Chip);
  const bool Is8252 = std::string(Case.Chip) == "at89s8252";
  Enter(Case.ReadMode, !Is8252);
  Send(Case.Before);
  if (Case.Pulse) {
    SPI::SetEnables(0, 1);
    Enter(Case.ReadMode, !Is8252);
  }
  Send(Case.Write);
  SPI::Delay(20000);
  EXPECT_EQ(Box.SavedMemory(Case.File).at(Case.Cell), Case.Held);
}

std::vector<uint8_t> DataPage(uint16_t Address, uint8_t Fill) {
  std::vector<uint8_t> Bytes(3 + 32, Fill);
  Bytes[0] = 0xD0;
  Bytes[1] = static_cast<uint8_t>((Address >> 8) & 0x07);
  Bytes[2] = static_cast<uint8_t>(Address & 0xE0);
  return Bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Chips, StreamRules,
    ::testing::Values(
        TStreamCase{"AT89S8252Unlisted", "at89s8252", 0, {0x03, 0x00, 0x00}, false, {0x02, 0x05, 0x77}, "code.bin", 5, 0x77},
        TStreamCase{"AT89S8252StrayByte", "at89s8252", 0, {0x00}, false, {0x02, 0x05, 0x77}, "code.bin", 5, 0xFF},
        TStreamCase{"AT89S8252DataWraps", "at89s8252", 0, {}, false, {0x46, 0x05, 0x77}, "data.bin", 5, 0x77},
        TStreamCase{"AT89S8252EdgeDropsPart", "at89s8252", 0, {0x02, 0x05}, true, {0x02, 0x06, 0x77}, "code.bin", 6, 0x77},
        TStreamCase{"AT89S8253Unlisted", "at89s8253", 1, {0x20, 0x00, 0x00, 0x00}, false, DataPage(0x40, 0x66), "data.bin",
                    0x40, 0x66},
        TStreamCase{"AT89S8253StrayByte", "at89s8253", 1, {0x20, 0x00, 0x00}, false, DataPage(0x40, 0x66), "data.bin",
                    0x40, 0xFF},
        TStreamCase{"AT89S8253CodeWraps", "at89s8253", 1, {}, false, CodePage(0x3000, 0x66), "code.bin", 0, 0x66},
        TStreamCase{"AT89S8253CodeWrapsHigh", "at89s8253", 1, {}, false, CodePage(0x3FC0, 0x66), "code.bin", 0x0FC0, 0x66},
        TStreamCase{"AT89S8253EdgeDropsPart", "at89s8253", 1, {0xD0, 0x00, 0x40, 0x11}, true, DataPage(0x40, 0x66),
                    "data.bin", 0x40, 0x66},
        TStreamCase{"AT89S8253EnableAgainInMode", "at89s8253", 1, {0xAC, 0x53, 0x00, 0x00}, false, DataPage(0x40, 0x66),
                    "data.bin", 0x40, 0x66},
        TStreamCase{"ATtinyUnlisted", "attiny", 0, {0x58, 0x00, 0x00, 0x00}, false, {0xAC, 0xA0, 0x00, 0x34}, "fuses.bin",
                    0, 0x34},
        TStreamCase{"ATtinyStrayByte", "attiny", 0, {0x58, 0x00, 0x00}, false, {0xAC, 0xA0, 0x00, 0x34}, "fuses.bin", 0,
                    0xFF},
        TStreamCase{"ATmegaEdgeDropsPart", "atmega", 0, {0xAC, 0xA0, 0x00}, true, {0xAC, 0xA0, 0x00, 0x34}, "fuses.bin", 0,
                    0x34}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The enable counts only at an instruction boundary: outside programming mode
// two stray bytes put it across two instructions.
TEST(ChipAT89S8253, EnableOffTheBoundaryIsNotSeen) {
  for (const size_t Stray : {size_t{2}, size_t{4}}) {
    SCOPED_TRACE(Stray);
    TBox Box("at89s8253");
    SPI::SetReadMode(1);
    SPI::SetEnables(1, 1);
    Send(std::vector<uint8_t>(Stray, 0x00));
    const auto Answer = Exchange({0xAC, 0x53, 0x00, 0x00});
    EXPECT_EQ(Answer[2], Stray == 4 ? 0x53 : 0xFF);
  }
}

// A data page erases itself (bits come back), a code page does not; a write
// changes the memory when its cycle starts, so a reset right behind it keeps
// it.
TEST(ChipAT89S8253, DataPagesEraseThemselvesAndLandAtTheCycleStart) {
  TBox Box("at89s8253");
  Enter(1);
  Send(DataPage(0x00, 0x0F));
  SPI::Delay(1000);
  Send(DataPage(0x00, 0xF0));
  Send({0xB0, 0x00, 0x00});  // inside the cycle: lost
  SPI::SetEnables(0, 1);
  EXPECT_EQ(Box.SavedMemory("data.bin")[0], 0xF0);
}

// A byte inside the 1 ms page cycle shifts out 0xFF and counts toward no
// instruction: the read header after it is still in step.
TEST(ChipAT89S8253, ByteInsideTheWriteCycleIsDropped) {
  TBox Box("at89s8253");
  Enter(1);
  Send(DataPage(0x00, 0x12));
  EXPECT_EQ(Exchange({0x00}), std::vector<uint8_t>{0xFF});
  SPI::Delay(1000);
  Send({0xB0, 0x00, 0x00});
  EXPECT_EQ(Exchange(std::vector<uint8_t>(16, 0x00)), std::vector<uint8_t>(16, 0x12));
}

// enable-after counts from the connect: a fresh connect ignores again.
TEST(ChipAT89S8253, EnableAfterCountsFromConnect) {
  TBox Box("at89s8253", {{"QUORVEL_SIM_FAULT", "enable-after=2"}});
  for (int Session = 0; Session < 2; ++Session) {
    SCOPED_TRACE(Session);
    if (Session == 1) Box.Reload();
    SPI::SetReadMode(1);
    SPI::SetEnables(1, 1);
    EXPECT_EQ(Exchange({0xAC, 0x53, 0x00, 0x00})[2], 0xFF);
    EXPECT_EQ(Exchange({0xAC, 0x53, 0x00, 0x00})[2], 0x53);
    SPI::SetEnables(0, 1);
  }
}

}  // namespace
}  // namespace devices

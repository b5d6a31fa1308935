// AT89S8252 byte-mode write and read against the simulated chip, read off the
// box's trace.
#include <gtest/gtest.h>

#include "DevicesTesting.h"
#include "SPI.h"
#include "Unit89S8252.h"

namespace devices {
namespace {

using testing::Pattern;
using testing::SentTransfers;
using testing::TBox;
using testing::TRecordingProgress;

// The flash and EEPROM waits differ (4000 and 4100), so a write's Delay lines show which memory's
// wait it used. The line flags keep their defaults, which the one-byte trace shows as SetLevels 0
// 0 0.
TProgRequest Request(uint8_t* Data, int32_t Size, int32_t Start, bool EEPROM, bool Verify = false) {
  TProgRequest R;
  R.Data = Data;
  R.Size = Size;
  R.StartAddress = Start;
  R.EEPROM = EEPROM;
  R.WaitFlash = 4000;
  R.WaitEEPROM = 4100;
  R.Verify = Verify;
  return R;
}

// Every run: prologue first, reset held from the enable to the epilogue,
// transfers of at most 15 bytes, the epilogue last.
void ExpectFramed(const testsupport::TTrace& Trace, const TProgRequest& R) {
  // Guards the fixed indexes read below from a trace that is too short.
  ASSERT_GE(Trace.size(), 8u);
  const std::string Levels = "SetLevels " + std::to_string(R.SCK) + " " + std::to_string(R.MOSI) + " " +
                             std::to_string(R.MISO);
  EXPECT_EQ(Trace[0].Raw, Levels);
  EXPECT_EQ(Trace[1].Raw, "SetCycleTime 0");
  // The AT89S8252 runs in read mode 0, while the AT89S8253 tests expect read mode 1.
  EXPECT_EQ(Trace[2].Raw, "SetReadMode 0");
  EXPECT_EQ(Trace[3].Raw, "SetEnables 1 1");
  EXPECT_EQ(Trace[4].Raw, "Delay 1000");
  // The enable goes out once, as a plain three-byte write, with no answer read and no retry.
  EXPECT_EQ(Trace[5].Raw, "SPIW AC 53 00");
  const size_t n = Trace.size();
  EXPECT_EQ(Trace[n - 3].Raw, "Delay 1000");
  EXPECT_EQ(Trace[n - 2].Raw, "SetEnables 0 1");
  EXPECT_EQ(Trace[n - 1].Raw, Levels);
  // Runs from the settle delay up to the last two lines. Any SetEnables in between would mean
  // reset was released mid-run. Each transfer must be accepted and carry at most 15 bytes, which
  // is five three-byte instructions.
  for (size_t i = 4; i + 2 < n; ++i) {
    EXPECT_NE(Trace[i].Name, "SetEnables") << "reset moved at line " << i;
    if (Trace[i].Name == "SPIW" || Trace[i].Name == "SPIWR") {
      EXPECT_FALSE(testsupport::IsRefused(Trace[i]));
      EXPECT_LE(testsupport::OutBytes(Trace[i]).size(), 15u);
    }
  }
}

struct TTrafficCase {
  const char* Name;
  bool Read;  // Read89S8252 instead of Write89S8252
  bool EEPROM;
  int32_t Start;
  std::vector<uint8_t> Data;  // for reads only its size counts
  bool Verify;
  // As SentTransfers renders them. The test erases the leading enable before comparing.
  std::vector<std::string> Transfers;  // after the enable
};

class Traffic8252 : public ::testing::TestWithParam<TTrafficCase> {};

TEST_P(Traffic8252, SendsTheInstructions) {
  const TTrafficCase& Case = GetParam();
  TBox Box("at89s8252");
  std::vector<uint8_t> Data = Case.Data;
  TProgRequest R = Request(Data.data(), static_cast<int32_t>(Data.size()), Case.Start, Case.EEPROM, Case.Verify);
  TRecordingProgress Progress;
  std::vector<uint8_t> Out;
  const TProgResult Result = Case.Read ? Read89S8252(R, Progress, Out) : Write89S8252(R, Progress);
  EXPECT_EQ(Result, prDone);

  const auto Trace = Box.Trace();
  ExpectFramed(Trace, R);
  auto Sent = SentTransfers(Trace);
  ASSERT_FALSE(Sent.empty());
  // The first transfer is always the enable, which ExpectFramed has already matched.
  Sent.erase(Sent.begin());  // the enable, checked by ExpectFramed
  EXPECT_EQ(Sent, Case.Transfers);
  if (!Case.Read) {
    const int32_t Wait = Case.EEPROM ? R.WaitEEPROM : R.WaitFlash;
    // Each written byte has exactly one wait, plus the two 1000 us delays of the prologue and
    // epilogue. Every other delay must be the wait of the memory written.
    EXPECT_EQ(testsupport::Filter(Trace, "Delay").size(), Data.size() + 2);
    for (const auto& Line : testsupport::Filter(Trace, "Delay")) {
      if (Line.Raw != "Delay 1000") {
        EXPECT_EQ(Line.Raw, "Delay " + std::to_string(Wait));
      }
    }
  }
}

// The read instructions of a verify or read from Start, grouped by five.
std::vector<std::string> Reads(uint8_t Opcode, int32_t Start, int32_t Size) {
  std::vector<std::string> Result;
  for (int32_t At = 0; At < Size; At += 5) {
    std::string Line = "SPIWR";
    for (int32_t j = At; j < Size && j < At + 5; ++j) {
      // Masking to 16 bits makes a run past 0xFFFF wrap to 0. The header then keeps only A's bits
      // 8 to 12, so 0xFFFF gives (0x1F<<3)|op.
      const uint32_t A = static_cast<uint32_t>(Start + j) & 0xFFFF;
      char Bytes[16];
      std::snprintf(Bytes, sizeof Bytes, " %02X %02X 00", ((((A >> 8) & 0x1F) << 3) | Opcode) & 0xFF, A & 0xFF);
      Line += Bytes;
    }
    Result.push_back(Line);
  }
  return Result;
}

// A is taken by value, so the caller's list is left as it was and the joined copy is returned.
std::vector<std::string> Join(std::vector<std::string> A, const std::vector<std::string>& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

// Code writes use opcode 02 and data writes 06. Code reads use 01 and data reads 05. For example,
// at 0x1234: (0x12 & 0x1F)<<3 = 0x90, |02 = 92. Across 0x00FF to 0x0100 the header goes from 02 to
// 0A. At 0xFFFF it is (0x1F<<3)|02 = FA, and the next byte wraps to 0x0000, giving 02.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, Traffic8252,
    ::testing::Values(
        TTrafficCase{"CodeByteAt1234", false, false, 0x1234, {0x5A}, false, {"SPIW 92 34 5A"}},
        TTrafficCase{"DataByteAt07FF", false, true, 0x07FF, {0x11}, false, {"SPIW 3E FF 11"}},
        TTrafficCase{"DataReadAt07FF", true, true, 0x07FF, {0}, false, {"SPIWR 3D FF 00"}},
        TTrafficCase{"CodeReadAt0123", true, false, 0x0123, {0}, false, {"SPIWR 09 23 00"}},
        TTrafficCase{"CrossesPageFF", false, false, 0x00FF, {0x21, 0x22}, false, {"SPIW 02 FF 21", "SPIW 0A 00 22"}},
        TTrafficCase{"WrapsAtFFFF", false, false, 0xFFFF, {0x21, 0x22}, false, {"SPIW FA FF 21", "SPIW 02 00 22"}},
        TTrafficCase{"Verify5", false, false, 0x0100, Pattern(5), true,
                     Join({"SPIW 0A 00 31", "SPIW 0A 01 38", "SPIW 0A 02 3F", "SPIW 0A 03 46", "SPIW 0A 04 4D"},
                          Reads(0x01, 0x0100, 5))},
        TTrafficCase{"Verify7", false, true, 0x0000, {1, 2, 3, 4, 5, 6, 7}, true,
                     Join({"SPIW 06 00 01", "SPIW 06 01 02", "SPIW 06 02 03", "SPIW 06 03 04", "SPIW 06 04 05",
                           "SPIW 06 05 06", "SPIW 06 06 07"},
                          {"SPIWR 05 00 00 05 01 00 05 02 00 05 03 00 05 04 00", "SPIWR 05 05 00 05 06 00"})},
        TTrafficCase{"Read3", true, false, 0x0040, {0, 0, 0}, false, {"SPIWR 01 40 00 01 41 00 01 42 00"}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Group sizes of a verify: 15+6 for seven bytes, 15+15 for ten, 15 for five.
class VerifyGroups : public ::testing::TestWithParam<std::pair<int32_t, std::vector<size_t>>> {};

// A write sends its bytes as SPIW, so every SPIWR in the trace is a verify group. Five reads of
// three bytes each make 15.
TEST_P(VerifyGroups, BatchesFiveInstructions) {
  TBox Box("at89s8252");
  std::vector<uint8_t> Data = Pattern(static_cast<size_t>(GetParam().first));
  TRecordingProgress Progress;
  EXPECT_EQ(Write89S8252(Request(Data.data(), GetParam().first, 0x200, false, true), Progress), prDone);
  std::vector<size_t> Sizes;
  for (const auto& Line : testsupport::Filter(Box.Trace(), "SPIWR")) Sizes.push_back(testsupport::OutBytes(Line).size());
  EXPECT_EQ(Sizes, GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Sizes, VerifyGroups,
                         ::testing::Values(std::make_pair(7, std::vector<size_t>{15, 6}),
                                           std::make_pair(10, std::vector<size_t>{15, 15}),
                                           std::make_pair(5, std::vector<size_t>{15})));

// The complete trace of one code byte: the prologue, instruction 92 34 5A, its 4000 us wait, and
// the epilogue.
TEST(Write89S8252, ExactTrafficOfOneByte) {
  TBox Box("at89s8252");
  uint8_t Byte = 0x5A;
  TRecordingProgress Progress;
  ASSERT_EQ(Write89S8252(Request(&Byte, 1, 0x1234, false), Progress), prDone);
  EXPECT_EQ(testing::Raw(Box.Trace()),
            (std::vector<std::string>{"SetLevels 0 0 0", "SetCycleTime 0", "SetReadMode 0", "SetEnables 1 1",
                                      "Delay 1000", "SPIW AC 53 00", "SPIW 92 34 5A", "Delay 4000", "Delay 1000",
                                      "SetEnables 0 1", "SetLevels 0 0 0"}));
}

// A null pointer, zero size and negative size each return prNoData with no progress event. The
// trace is checked once after all three, so none of them touched the box.
TEST(Write89S8252, NoDataTouchesNothing) {
  TBox Box("at89s8252");
  uint8_t Byte = 1;
  for (TProgRequest R : {Request(nullptr, 4, 0, false), Request(&Byte, 0, 0, false), Request(&Byte, -1, 0, false)}) {
    TRecordingProgress Progress;
    EXPECT_EQ(Write89S8252(R, Progress), prNoData);
    EXPECT_TRUE(Progress.Events().empty());
  }
  EXPECT_TRUE(Box.Trace().empty());
}

// A read of size zero must leave both the request's pointer and the caller's buffer as they were.
TEST(Read89S8252, SizeZeroLeavesDataAlone) {
  TBox Box("at89s8252");
  uint8_t Mine = 7;
  TProgRequest R = Request(&Mine, 0, 0, false);
  std::vector<uint8_t> Out{1, 2};
  TRecordingProgress Progress;
  EXPECT_EQ(Read89S8252(R, Progress, Out), prNoData);
  EXPECT_EQ(R.Data, &Mine);
  EXPECT_EQ(Out, (std::vector<uint8_t>{1, 2}));
  EXPECT_TRUE(Progress.Events().empty());
  EXPECT_TRUE(Box.Trace().empty());
}

// Writes, then reads back through the chip: both memories, both ends.
struct TRoundTrip {
  const char* Name;
  bool EEPROM;
  int32_t Start;
  int32_t Size;
};

class RoundTrip8252 : public ::testing::TestWithParam<TRoundTrip> {};

TEST_P(RoundTrip8252, ReadsBackWhatWasWritten) {
  const TRoundTrip& Case = GetParam();
  TBox Box("at89s8252");
  std::vector<uint8_t> Data = Pattern(static_cast<size_t>(Case.Size), 0x44);
  TRecordingProgress Progress;
  ASSERT_EQ(Write89S8252(Request(Data.data(), Case.Size, Case.Start, Case.EEPROM, true), Progress), prDone);

  // The read request carries a null pointer. Afterwards, Read.Data points at Out's buffer.
  TProgRequest Read = Request(nullptr, Case.Size, Case.Start, Case.EEPROM);
  std::vector<uint8_t> Out;
  ASSERT_EQ(Read89S8252(Read, Progress, Out), prDone);
  EXPECT_EQ(Out, Data);
  EXPECT_EQ(Read.Data, Out.data());

  // The saved file is the whole memory: 8192 code bytes or 2048 data bytes. The data is checked at
  // its own offset within it.
  const std::vector<uint8_t> Saved = Box.SavedMemory(Case.EEPROM ? "data.bin" : "code.bin");
  ASSERT_EQ(Saved.size(), Case.EEPROM ? 2048u : 8192u);
  EXPECT_TRUE(std::equal(Data.begin(), Data.end(), Saved.begin() + Case.Start));
  EXPECT_TRUE(Progress.Faults().empty()) << Progress.Faults().front();
}

// Both memories at both ends. For example, CodeEnd covers 8192 - 37 up to the last code byte.
INSTANTIATE_TEST_SUITE_P(Memories, RoundTrip8252,
                         ::testing::Values(TRoundTrip{"CodeStart", false, 0, 300},
                                           TRoundTrip{"CodeEnd", false, 8192 - 37, 37},
                                           TRoundTrip{"DataStart", true, 0, 64},
                                           TRoundTrip{"DataEnd", true, 2048 - 3, 3}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// What goes wrong on the wire shows as a failed verify: the write never stops
// early and never claims success.
struct TFailure {
  // Sim is applied to the box after construction. The three flags and WaitFlash replace the
  // request's values, so a case can get the wiring or the timing wrong.
  const char* Name;
  std::vector<testsupport::TSimVariable> Sim;
  bool SCK, MOSI, MISO;
  int32_t WaitFlash;
};

class Failure8252 : public ::testing::TestWithParam<TFailure> {};

TEST_P(Failure8252, ReportsVerifyFailed) {
  const TFailure& Case = GetParam();
  TBox Box("at89s8252");
  Box.Configure(Case.Sim);

  std::vector<uint8_t> Data = Pattern(40);
  TProgRequest R = Request(Data.data(), 40, 0x10, false, true);
  R.SCK = Case.SCK;
  R.MOSI = Case.MOSI;
  R.MISO = Case.MISO;
  R.WaitFlash = Case.WaitFlash;
  TRecordingProgress Progress;
  // Each case, whether the chip ignored the enable, lost a cell or got wrong levels, ends in
  // prVerifyFailed rather than prDone.
  EXPECT_EQ(Write89S8252(R, Progress), prVerifyFailed);
  const auto Trace = Box.Trace();
  ExpectFramed(Trace, R);
  // Every byte was still sent and every one read back.
  EXPECT_EQ(testsupport::Filter(Trace, "SPIW").size(), 41u);
  EXPECT_EQ(testsupport::Filter(Trace, "SPIWR").size(), 8u);
}

// The chip answers the enable only on the second one (enable-after=2). This routine sends the
// enable only once, so EnableIgnored leaves every write unheard.
INSTANTIATE_TEST_SUITE_P(
    Wire, Failure8252,
    ::testing::Values(TFailure{"FlippedCell", {{"QUORVEL_SIM_FAULT", "flip=0x20"}}, false, false, false, 4000},
                      TFailure{"UnpluggedMidWrite", {{"QUORVEL_SIM_FAULT", "unplug-after=40"}}, false, false, false, 4000},
                      TFailure{"MosiFlagWrong", {}, false, true, false, 4000},
                      TFailure{"MisoFlagWrong", {}, false, false, true, 4000},
                      TFailure{"SckFlagWrong", {}, true, false, false, 4000},
                      TFailure{"BoardNeedsMosiInverted", {{"QUORVEL_SIM_WIRING", "mosi-inv"}}, false, false, false, 4000},
                      TFailure{"WaitShorterThanWriteCycle", {}, false, false, false, 1000},
                      TFailure{"EnableIgnored", {{"QUORVEL_SIM_FAULT", "enable-after=2"}}, false, false, false, 4000}),
    [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace devices

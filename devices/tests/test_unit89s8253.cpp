// AT89S8253 page-mode writes against the simulated chip: the pages on the
// wire, the chip erase and the backup around it, the enable retries, and what
// the chip holds afterwards.
#include <gtest/gtest.h>

#include <algorithm>

#include "DevicesTesting.h"
#include "SPI.h"
#include "Unit89S8252.h"
#include "Unit89S8253.h"

namespace devices {
namespace {

using testing::Pattern;
using testing::TBox;
using testing::TRecordingProgress;
using testsupport::TTrace;
using testsupport::TTraceLine;

// Distinct from each other and from the routine's own fixed delays (10000, 20000, 50000, 500000),
// so each Delay line names the wait it came from.
constexpr int32_t WaitFlash = 4500;
constexpr int32_t WaitEEPROM = 4600;
constexpr int32_t WaitErase = 30000;

TProgRequest Request(uint8_t* Data, int32_t Size, int32_t Start, bool EEPROM, bool Verify = false,
                     bool Backup = false) {
  TProgRequest R;
  R.Data = Data;
  R.Size = Size;
  R.StartAddress = Start;
  R.EEPROM = EEPROM;
  R.WaitFlash = WaitFlash;
  R.WaitEEPROM = WaitEEPROM;
  R.WaitErase = WaitErase;
  R.Verify = Verify;
  R.Backup = Backup;
  return R;
}

// The enable is sent with its answer read, as four bytes. It counts as answered when the third
// byte returned echoes 53.
bool IsEnable(const TTraceLine& Line) { return testing::Sent(Line) == "SPIWR AC 53 00 00"; }
bool Answered(const TTraceLine& Line) { return IsEnable(Line) && testsupport::InBytes(Line).at(2) == 0x53; }

// Returns Trace.size() when the line is missing. Callers check this with ASSERT_LT before
// indexing.
size_t IndexOf(const TTrace& Trace, const std::string& Raw, size_t From = 0) {
  for (size_t i = From; i < Trace.size(); ++i)
    if (Trace[i].Raw == Raw) return i;
  return Trace.size();
}

// The epilogue closes every run past the prologue, whatever the result.
void ExpectEpilogueLast(const TTrace& Trace, const TProgRequest& R) {
  ASSERT_GE(Trace.size(), 3u);
  const size_t n = Trace.size();
  EXPECT_EQ(Trace[n - 3].Raw, "Delay 1000");
  EXPECT_EQ(Trace[n - 2].Raw, "SetEnables 0 1");
  EXPECT_EQ(Trace[n - 1].Raw, "SetLevels " + std::to_string(R.SCK) + " " + std::to_string(R.MOSI) + " " +
                                  std::to_string(R.MISO));
}

// One page write instruction put back together from its pieces.
struct TPageWrite {
  // Pieces holds each SPIW line's byte count, Bytes the lines joined, and WaitsAfter the delays
  // before the next instruction.
  std::vector<size_t> Pieces;
  std::vector<uint8_t> Bytes;
  std::vector<std::string> WaitsAfter;
};

// The page writes that follow the second enable, up to the verify or the
// epilogue: SPIW lines, each instruction ending at the next Delay.
std::vector<TPageWrite> PageWrites(const TTrace& Trace, size_t From) {
  // Stops at the first SPIWR, which is a verify read, or at the epilogue's 1 ms delay. SPIW lines
  // in a row join into one instruction, and a Delay closes it, so the next SPIW opens a new one.
  // Delays before the first SPIW are ignored.
  std::vector<TPageWrite> Result;
  bool Open = false;
  for (size_t i = From; i < Trace.size(); ++i) {
    const TTraceLine& Line = Trace[i];
    if (Line.Name == "SPIWR" || Line.Raw == "Delay 1000") break;
    if (Line.Name == "SPIW") {
      if (!Open) Result.push_back({});
      Open = true;
      const auto Bytes = testsupport::OutBytes(Line);
      Result.back().Pieces.push_back(Bytes.size());
      Result.back().Bytes.insert(Result.back().Bytes.end(), Bytes.begin(), Bytes.end());
    } else if (Line.Name == "Delay" && !Result.empty()) {
      Result.back().WaitsAfter.push_back(Line.Raw);
      Open = false;
    }
  }
  return Result;
}

std::vector<uint8_t> Header(uint8_t a, uint8_t b, uint8_t c) { return {a, b, c}; }

struct TPageCase {
  const char* Name;
  bool EEPROM;
  int32_t Start;
  int32_t Size;
  std::vector<std::vector<uint8_t>> Headers;
  // Equals Start's offset within its page. For example, 0x1FFF in a 64-byte code page is 63.
  size_t Lead;  // 0xFF bytes in front of the data in the first page
};

class Pages8253 : public ::testing::TestWithParam<TPageCase> {};

// Both memories start at 0x5A. Any 0xFF found afterwards was therefore put there by the erase and
// not left over.
TEST_P(Pages8253, SendsTheImagePages) {
  const TPageCase& Case = GetParam();
  TBox Box("at89s8253");
  Box.Preload("code.bin", std::vector<uint8_t>(12288, 0x5A));
  Box.Preload("data.bin", std::vector<uint8_t>(2048, 0x5A));
  Box.Reload();
  std::vector<uint8_t> Data = Pattern(static_cast<size_t>(Case.Size));
  TRecordingProgress Progress;
  const TProgRequest R = Request(Data.data(), Case.Size, Case.Start, Case.EEPROM);
  ASSERT_EQ(Write89S8253(R, Progress), prDone);
  EXPECT_TRUE(Mode8253);

  const TTrace Trace = Box.Trace();
  ExpectEpilogueLast(Trace, R);
  // The erase is followed by its wait (10000 before a data write, WaitErase before a code write),
  // reset dropped, and 20 ms or 500 ms low.
  const size_t Erase = IndexOf(Trace, "SPIW AC 80 00 00");
  ASSERT_LT(Erase, Trace.size());
  EXPECT_EQ(Trace[Erase + 1].Raw, "Delay " + std::to_string(Case.EEPROM ? 10000 : WaitErase));
  EXPECT_EQ(Trace[Erase + 2].Raw, "SetEnables 0 1");
  EXPECT_EQ(Trace[Erase + 3].Raw, "Delay " + std::to_string(Case.EEPROM ? 20000 : 500000));
  // Scanning on from the erase finds the second enable, which is the one answered after the erase.
  // The page writes follow it.
  size_t Enabled = Erase;
  while (Enabled < Trace.size() && !Answered(Trace[Enabled])) ++Enabled;
  ASSERT_LT(Enabled, Trace.size());

  // Code pages are 64 bytes and data pages 32. Each data page is written twice, first all 0xFF and
  // then its image.
  const size_t PageSize = Case.EEPROM ? 32 : 64;
  const auto Writes = PageWrites(Trace, Enabled + 1);
  const size_t PerPage = Case.EEPROM ? 2 : 1;
  ASSERT_EQ(Writes.size(), Case.Headers.size() * PerPage);

  // The covered pages are filled with 0xFF, with the data placed at Lead. For example, start 0x10
  // with 100 bytes gives Lead 16 and 116 bytes, which span two code pages headed 50 00 00 and 50
  // 00 40.
  std::vector<uint8_t> Image(Case.Headers.size() * PageSize, 0xFF);
  std::copy(Data.begin(), Data.end(), Image.begin() + static_cast<std::ptrdiff_t>(Case.Lead));
  const std::string Wait = "Delay " + std::to_string(Case.EEPROM ? WaitEEPROM : WaitFlash);
  for (size_t p = 0; p < Case.Headers.size(); ++p) {
    for (size_t k = 0; k < PerPage; ++k) {
      const TPageWrite& Write = Writes[p * PerPage + k];
      // An instruction is the 3-byte header plus the page, cut into sixteens with the rest last. A
      // code page gives 67 = 4×16 + 3, and a data page gives 35 = 2×16 + 3.
      EXPECT_EQ(Write.Pieces, Case.EEPROM ? std::vector<size_t>({16, 16, 3}) : std::vector<size_t>({16, 16, 16, 16, 3}));
      ASSERT_EQ(Write.Bytes.size(), 3 + PageSize);
      EXPECT_EQ(std::vector<uint8_t>(Write.Bytes.begin(), Write.Bytes.begin() + 3), Case.Headers[p]) << "page " << p;
      const bool Blank = Case.EEPROM && k == 0;
      const auto Expected = Blank ? std::vector<uint8_t>(PageSize, 0xFF)
                                  : std::vector<uint8_t>(Image.begin() + static_cast<std::ptrdiff_t>(p * PageSize),
                                                         Image.begin() + static_cast<std::ptrdiff_t>((p + 1) * PageSize));
      EXPECT_EQ(std::vector<uint8_t>(Write.Bytes.begin() + 3, Write.Bytes.end()), Expected) << "page " << p;
      EXPECT_EQ(Write.WaitsAfter, std::vector<std::string>{Wait});
    }
  }

  // The chip holds the data; the rest of both memories is erased.
  const auto Code = Box.SavedMemory("code.bin");
  const auto DataMemory = Box.SavedMemory("data.bin");
  std::vector<uint8_t> ExpectedCode(12288, 0xFF), ExpectedData(2048, 0xFF);
  auto& Written = Case.EEPROM ? ExpectedData : ExpectedCode;
  // Only the data differs from 0xFF. The other memory, which has no backup here, is erased too.
  std::copy(Data.begin(), Data.end(), Written.begin() + Case.Start);
  EXPECT_EQ(Code, ExpectedCode);
  EXPECT_EQ(DataMemory, ExpectedData);
}

// One header for each 32-byte page of data memory: D0, then address bits 8 to 10, then the low
// byte masked to E0. That makes 64 headers, ending with D0 07 E0.
std::vector<std::vector<uint8_t>> DataHeaders() {
  std::vector<std::vector<uint8_t>> Result;
  for (uint32_t a = 0; a < 2048; a += 32) Result.push_back(Header(0xD0, (a >> 8) & 7, a & 0xE0));
  return Result;
}

// Code1FFFSize1 falls in page 0x1FC0, giving header 50 1F C0 and Lead 63. CodeLastByte, at 0x2FFF,
// ends the 12288-byte code memory in page 0x2FC0.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, Pages8253,
    ::testing::Values(TPageCase{"Code0010Size100", false, 0x0010, 100, {Header(0x50, 0, 0), Header(0x50, 0, 0x40)}, 16},
                      TPageCase{"Code1FFFSize1", false, 0x1FFF, 1, {Header(0x50, 0x1F, 0xC0)}, 63},
                      TPageCase{"CodeLastByte", false, 0x2FFF, 1, {Header(0x50, 0x2F, 0xC0)}, 63},
                      TPageCase{"DataWhole", true, 0, 2048, DataHeaders(), 0},
                      TPageCase{"Data07F0Size16", true, 0x07F0, 16, {Header(0xD0, 0x07, 0xE0)}, 16}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Data past the end of the memory is refused before the chip is touched.
struct TRangeCase {
  const char* Name;
  bool EEPROM;
  int32_t Start;
  int32_t Size;
  TProgResult Result;
};

class Range8253 : public ::testing::TestWithParam<TRangeCase> {};

TEST_P(Range8253, RefusesWhatRunsPastTheEnd) {
  const TRangeCase& Case = GetParam();
  TBox Box("at89s8253");
  // At least one byte, so that data() is usable. The NoData case passes nullptr instead.
  std::vector<uint8_t> Data = Pattern(static_cast<size_t>(std::max(Case.Size, 1)));
  TRecordingProgress Progress;
  // Cleared so the test shows that even a refused request sets Mode8253.
  Mode8253 = false;
  EXPECT_EQ(Write89S8253(Request(Case.Size ? Data.data() : nullptr, Case.Size, Case.Start, Case.EEPROM), Progress),
            Case.Result);
  EXPECT_TRUE(Mode8253);
  EXPECT_TRUE(Box.Trace().empty());
  EXPECT_TRUE(Progress.Events().empty());
}

// The limits are 12288 code bytes and 2048 data bytes. 12278 + 11 = 12289 runs one byte past the
// end, and 2040 + 9 = 2049 does the same for data.
INSTANTIATE_TEST_SUITE_P(Requests, Range8253,
                         ::testing::Values(TRangeCase{"NoData", false, 0, 0, prNoData},
                                           TRangeCase{"CodeOneByteOver", false, 12288 - 10, 11, prOutOfRange},
                                           TRangeCase{"CodeStartPastEnd", false, 0x3000, 1, prOutOfRange},
                                           TRangeCase{"DataOneByteOver", true, 2040, 9, prOutOfRange},
                                           TRangeCase{"DataAt1FFF", true, 0x1FFF, 1, prOutOfRange},
                                           TRangeCase{"NegativeStart", false, -1, 2, prOutOfRange}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// The chip erase clears both memories; Backup keeps the one not written.
struct TBackupCase {
  const char* Name;
  bool EEPROM;
  bool Backup;
};

class Backup8253 : public ::testing::TestWithParam<TBackupCase> {};

// Both memories are preloaded with different patterns, so a restored memory can be told from an
// erased one or a swapped one.
TEST_P(Backup8253, OtherMemorySurvivesOnlyWithBackup) {
  const TBackupCase& Case = GetParam();
  TBox Box("at89s8253");
  const auto OldCode = Pattern(12288, 0x13);
  const auto OldData = Pattern(2048, 0x27);
  Box.Preload("code.bin", OldCode);
  Box.Preload("data.bin", OldData);
  Box.Reload();

  const int32_t Start = Case.EEPROM ? 0x123 : 0x1234;
  std::vector<uint8_t> Data = Pattern(300, 0x66);
  TRecordingProgress Progress;
  const TProgRequest R = Request(Data.data(), 300, Start, Case.EEPROM, true, Case.Backup);
  ASSERT_EQ(Write89S8253(R, Progress), prDone);

  const TTrace Trace = Box.Trace();
  ExpectEpilogueLast(Trace, R);
  // The restore sends each page as its header and then the data by sixteen,
  // and lets every page's write cycle pass before the next.
  const size_t Erase = IndexOf(Trace, "SPIW AC 80 00 00");
  size_t Restored = 0;
  if (Case.Backup) {
    // The restore writes the other memory. After a code write, that is 64 data pages headed D0,
    // each sent as two sixteens and followed by WaitEEPROM. After a data write, it is 192 code
    // pages headed 50, each sent as four sixteens and followed by WaitFlash.
    const uint8_t Op = Case.EEPROM ? 0x50 : 0xD0;
    const size_t Pages = Case.EEPROM ? 192 : 64;
    const size_t Chunks = Case.EEPROM ? 4 : 2;
    const std::string Wait = "Delay " + std::to_string(Case.EEPROM ? WaitFlash : WaitEEPROM);
    for (size_t i = Erase; i < Trace.size(); ++i) {
      const auto Bytes = testsupport::OutBytes(Trace[i]);
      // A restore page's header is a 3-byte SPIW of its own. Page writes of the memory written
      // open with a 16-byte piece and so are not counted.
      if (Trace[i].Name != "SPIW" || Bytes.size() != 3 || Bytes[0] != Op) continue;
      ++Restored;
      for (size_t c = 1; c <= Chunks; ++c) EXPECT_EQ(testsupport::OutBytes(Trace[i + c]).size(), 16u);
      EXPECT_EQ(Trace[i + Chunks + 1].Raw, Wait);
    }
    EXPECT_EQ(Restored, Pages);
  }

  const auto Code = Box.SavedMemory("code.bin");
  const auto DataMemory = Box.SavedMemory("data.bin");
  const auto& Written = Case.EEPROM ? DataMemory : Code;
  const auto& Other = Case.EEPROM ? Code : DataMemory;
  const auto& OldOther = Case.EEPROM ? OldCode : OldData;
  EXPECT_TRUE(std::equal(Data.begin(), Data.end(), Written.begin() + Start));
  // Everything outside the 300 data bytes reads 0xFF from the erase.
  EXPECT_EQ(std::count(Written.begin(), Written.end(), 0xFF), static_cast<std::ptrdiff_t>(Written.size() - 300));
  // Without Backup, the memory not written is left as the erase made it.
  if (Case.Backup)
    EXPECT_EQ(Other, OldOther);
  else
    EXPECT_EQ(Other, std::vector<uint8_t>(Other.size(), 0xFF));
  EXPECT_TRUE(Progress.Faults().empty());
}

INSTANTIATE_TEST_SUITE_P(Memories, Backup8253,
                         ::testing::Values(TBackupCase{"CodeWithBackup", false, true},
                                           TBackupCase{"CodeWithoutBackup", false, false},
                                           TBackupCase{"DataWithBackup", true, true},
                                           TBackupCase{"DataWithoutBackup", true, false}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A pulse between two enable tries: reset low 50 ms, high again, 50 ms.
std::vector<std::string> Pulse() { return {"SetEnables 0 1", "Delay 50000", "SetEnables 1 1", "Delay 50000"}; }

// Two unanswered tries, each followed by a pulse, then the third echoes 53. A 20 ms settle
// follows, and then the erase.
TEST(Enable89S8253, AnswersOnTheThirdTry) {
  TBox Box("at89s8253", {{"QUORVEL_SIM_FAULT", "enable-after=3"}});
  uint8_t Byte = 0x42;
  TRecordingProgress Progress;
  ASSERT_EQ(Write89S8253(Request(&Byte, 1, 0, false), Progress), prDone);
  const auto Raw = testing::Raw(Box.Trace());
  std::vector<std::string> Head = {"SetLevels 0 0 0", "SetCycleTime 0", "SetReadMode 1", "SetEnables 1 1", "Delay 50000",
                                   "SPIWR AC 53 00 00 -> FF FF FF FF"};
  for (const auto& Line : Pulse()) Head.push_back(Line);
  Head.push_back("SPIWR AC 53 00 00 -> FF FF FF FF");
  for (const auto& Line : Pulse()) Head.push_back(Line);
  Head.push_back("SPIWR AC 53 00 00 -> FF FF 53 FF");
  Head.push_back("Delay 20000");
  Head.push_back("SPIW AC 80 00 00");
  ASSERT_GE(Raw.size(), Head.size());
  EXPECT_EQ(std::vector<std::string>(Raw.begin(), Raw.begin() + static_cast<std::ptrdiff_t>(Head.size())), Head);
  EXPECT_EQ(Box.SavedMemory("code.bin")[0], 0x42);
}

// With no answer, the routine stops after 32 tries without erasing and returns prNoDevice. The
// epilogue still closes the run.
TEST(Enable89S8253, SilentChipGivesNoDeviceAfter32Tries) {
  TBox Box("at89s8253", {{"QUORVEL_SIM_FAULT", "enable-after=1000"}});
  std::vector<uint8_t> Data = Pattern(10);
  TRecordingProgress Progress;
  const uint64_t Before = testsupport::SimMicros();
  const TProgRequest R = Request(Data.data(), 10, 0, false, true, true);
  ASSERT_EQ(Write89S8253(R, Progress), prNoDevice);
  const TTrace Trace = Box.Trace();
  ExpectEpilogueLast(Trace, R);
  EXPECT_EQ(testsupport::Filter(Trace, "SPIWR").size(), 32u);
  EXPECT_TRUE(testsupport::Filter(Trace, "SPIW").empty());  // no erase, no backup, no page
  // The first raise, a low and a high for each of the 32 pulses, and the epilogue's release.
  EXPECT_EQ(testsupport::Filter(Trace, "SetEnables").size(), 1u + 64u + 1u);
  // 50 ms, then 32 tries of 4 bytes at 608 us each with a 100 ms pulse, then the epilogue.
  EXPECT_EQ(testsupport::SimMicros() - Before, 50000u + 32u * (4u * 608u + 100000u) + 1000u);
  // 50000 + 32 × (2432 + 100000) + 1000 = 3328824 us, which rounds to "3,3s". It is the only
  // caption, and no page was written, so the loop was never pumped.
  EXPECT_EQ(Progress.Captions(), std::vector<std::string>{"3,3s"});
  EXPECT_EQ(Progress.Pumps(), 0);
}

// The second enable, after the erase, finds the chip gone.
TEST(Enable89S8253, SecondEnableFailingLeavesTheChipErased) {
  // Bytes that reach the chip: the first enable (4), the data backup (64
  // pages of 35), the erase (4).
  TBox Box("at89s8253", {{"QUORVEL_SIM_FAULT", "unplug-after=2248"}});
  // Both memories are preloaded, so the erase visibly cleared them. The backup was read but never
  // written back.
  Box.Preload("code.bin", Pattern(12288, 0x13));
  Box.Preload("data.bin", Pattern(2048, 0x27));
  Box.Reload();
  std::vector<uint8_t> Data = Pattern(100);
  TRecordingProgress Progress;
  const TProgRequest R = Request(Data.data(), 100, 0, false, true, true);
  ASSERT_EQ(Write89S8253(R, Progress), prNoDevice);

  const TTrace Trace = Box.Trace();
  ExpectEpilogueLast(Trace, R);
  const size_t Erase = IndexOf(Trace, "SPIW AC 80 00 00");
  ASSERT_LT(Erase, Trace.size());
  // After the erase, only enable tries go out, 32 of them, and no page or restore is written.
  size_t Tries = 0;
  for (size_t i = Erase + 1; i < Trace.size(); ++i) {
    EXPECT_NE(Trace[i].Name, "SPIW") << "sent after the failed enable: " << Trace[i].Raw;
    Tries += IsEnable(Trace[i]);
  }
  EXPECT_EQ(Tries, 32u);
  EXPECT_EQ(Box.SavedMemory("code.bin"), std::vector<uint8_t>(12288, 0xFF));
  EXPECT_EQ(Box.SavedMemory("data.bin"), std::vector<uint8_t>(2048, 0xFF));
}

// A cell that will not hold its value fails the verify; every page is still
// written and the backup still restored.
TEST(Write89S8253, FlippedCellFailsVerifyAndWritesEveryPage) {
  // Cell 0x105 holds its written value with the low bit flipped.
  TBox Box("at89s8253", {{"QUORVEL_SIM_FAULT", "flip=0x105"}});
  const auto OldData = Pattern(2048, 0x27);
  Box.Preload("data.bin", OldData);
  Box.Reload();
  std::vector<uint8_t> Data = Pattern(1000);
  TRecordingProgress Progress;
  ASSERT_EQ(Write89S8253(Request(Data.data(), 1000, 0, false, true, true), Progress), prVerifyFailed);
  size_t Pages = 0;
  for (const auto& Line : testsupport::Filter(Box.Trace(), "SPIW")) {
    const auto Bytes = testsupport::OutBytes(Line);
    // A code page write opens with a 16-byte piece starting 50. Restore headers are 3-byte lines
    // starting D0, so only written code pages are counted.
    Pages += Bytes.size() == 16 && Bytes[0] == 0x50;
  }
  EXPECT_EQ(Pages, 16u);  // ceil(1000 / 64)
  const auto Code = Box.SavedMemory("code.bin");
  EXPECT_EQ(Code[0x105], Data[0x105] ^ 1);
  EXPECT_TRUE(std::equal(Data.begin() + 0x106, Data.end(), Code.begin() + 0x106));
  // The data memory is back; its own cell 0x105 took the restore with the
  // same flipped bit.
  auto Restored = OldData;
  Restored[0x105] ^= 1;
  EXPECT_EQ(Box.SavedMemory("data.bin"), Restored);
}

// The verify compares the data bytes alone, each with its own address: a bad
// cell in the same page but outside the data does not count.
class VerifySpan8253 : public ::testing::TestWithParam<std::pair<const char*, TProgResult>> {};

// The data covers 0x105 to 0x118. The flips at 0x104 and 0x119 sit in the same 64-byte page (0x100
// to 0x13F) but outside the data, so they must give prDone.
TEST_P(VerifySpan8253, ComparesExactlyTheData) {
  TBox Box("at89s8253", {{"QUORVEL_SIM_FAULT", GetParam().first}});
  std::vector<uint8_t> Data = Pattern(20);
  TRecordingProgress Progress;
  EXPECT_EQ(Write89S8253(Request(Data.data(), 20, 0x0105, false, true), Progress), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Cells, VerifySpan8253,
                         ::testing::Values(std::make_pair("flip=0x104", prDone), std::make_pair("flip=0x105", prVerifyFailed),
                                           std::make_pair("flip=0x118", prVerifyFailed),
                                           std::make_pair("flip=0x119", prDone)));

// A flag that does not match the board: the enable never gets its answer.
class WrongFlags8253 : public ::testing::TestWithParam<int> {};

// Parameter 0, 1 or 2 sets exactly one of SCK, MOSI and MISO on a board that needs none.
TEST_P(WrongFlags8253, NoDevice) {
  TBox Box("at89s8253");
  std::vector<uint8_t> Data = Pattern(8);
  TProgRequest R = Request(Data.data(), 8, 0, false, true);
  R.SCK = GetParam() == 0;
  R.MOSI = GetParam() == 1;
  R.MISO = GetParam() == 2;
  TRecordingProgress Progress;
  EXPECT_EQ(Write89S8253(R, Progress), prNoDevice);
  ExpectEpilogueLast(Box.Trace(), R);
}

INSTANTIATE_TEST_SUITE_P(Flags, WrongFlags8253, ::testing::Values(0, 1, 2));

// A chip pulled off mid-write: a failed verify, not a hang or a crash.
TEST(Write89S8253, UnpluggedMidWriteFailsVerify) {
  // Losing the chip partway through the pages still ends in the verify's answer, with the epilogue
  // last.
  TBox Box("at89s8253", {{"QUORVEL_SIM_FAULT", "unplug-after=500"}});
  std::vector<uint8_t> Data = Pattern(2048);
  TRecordingProgress Progress;
  const TProgRequest R = Request(Data.data(), 2048, 0, false, true);
  EXPECT_EQ(Write89S8253(R, Progress), prVerifyFailed);
  ExpectEpilogueLast(Box.Trace(), R);
}

// The request holds SCK, MISO, MOSI; SetLevels takes SCK, MOSI, MISO. A board
// that needs one flag works with that flag alone, on both chips.
struct TWiringCase {
  // The flags are in the request's order: SCK, MISO, MOSI. Levels is the SetLevels line, in the
  // order SCK, MOSI, MISO. For example, mosi-inv sets MOSI and expects "SetLevels 0 1 0".
  const char* Wiring;
  bool SCK, MISO, MOSI;
  const char* Levels;
};

class LineFlags : public ::testing::TestWithParam<TWiringCase> {};

TEST_P(LineFlags, BoardThatNeedsTheFlagWritesAndVerifies) {
  const TWiringCase& Case = GetParam();
  for (const char* Chip : {"at89s8252", "at89s8253"}) {
    SCOPED_TRACE(Chip);
    TBox Box(Chip, {{"QUORVEL_SIM_WIRING", Case.Wiring}});
    std::vector<uint8_t> Data = Pattern(70);
    TProgRequest R = Request(Data.data(), 70, 0x40, false, true);
    // Overrides the 4500 default so that both chips run with the same flash wait.
    R.WaitFlash = 4000;
    R.SCK = Case.SCK;
    R.MISO = Case.MISO;
    R.MOSI = Case.MOSI;
    TRecordingProgress Progress;
    const bool Is8253 = std::string(Chip) == "at89s8253";
    EXPECT_EQ(Is8253 ? Write89S8253(R, Progress) : Write89S8252(R, Progress), prDone);
    const auto Levels = testsupport::Filter(Box.Trace(), "SetLevels");
    // One SetLevels in the prologue and one in the epilogue, both carrying the request's levels.
    ASSERT_EQ(Levels.size(), 2u);
    EXPECT_EQ(Levels[0].Raw, Case.Levels);
    EXPECT_EQ(Levels[1].Raw, Case.Levels);

    TProgRequest Read = R;
    std::vector<uint8_t> Out;
    // Only the AT89S8252 is read back. For the AT89S8253, the write's own verify and prDone stand
    // for the check.
    if (!Is8253) {
      ASSERT_EQ(Read89S8252(Read, Progress, Out), prDone);
      EXPECT_EQ(Out, Data);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Wiring, LineFlags,
                         ::testing::Values(TWiringCase{"sck-high", true, false, false, "SetLevels 1 0 0"},
                                           TWiringCase{"mosi-inv", false, false, true, "SetLevels 0 1 0"},
                                           TWiringCase{"miso-inv", false, true, false, "SetLevels 0 0 1"}),
                         [](const auto& Info) {
                           // Test parameter names accept only letters, digits and underscores, so
                           // '-' becomes '_'.
                           std::string Name = Info.param.Wiring;
                           std::replace(Name.begin(), Name.end(), '-', '_');
                           return Name;
                         });


// Every page read, of the backup and of the verify, is the header alone and
// then the page clocked in by sixteen zero bytes; the reads of a run go to
// the backup's pages in order, then to the written pages.
class PageReads8253 : public ::testing::TestWithParam<bool> {};

// Apart from the enables, every SPIWR sends sixteen zeros. The one right after a 3-byte SPIW
// header starts a page, and it is followed by 3 more reads for a 64-byte code page or 1 more for a
// 32-byte data page.
TEST_P(PageReads8253, HeaderThenSixteenZeroBytes) {
  const bool EEPROM = GetParam();
  TBox Box("at89s8253");
  std::vector<uint8_t> Data = Pattern(70);
  // Both starts are page-aligned, so stepping by the page size from Start reaches each page. 0x7A0
  // + 70 bytes spans 3 data pages, and 0x2F80 + 70 spans 2 code pages.
  const int32_t Start = EEPROM ? 0x7A0 : 0x2F80;
  TRecordingProgress Progress;
  ASSERT_EQ(Write89S8253(Request(Data.data(), 70, Start, EEPROM, true, true), Progress), prDone);

  // The backup reads the other memory; the verify the pages written.
  std::vector<std::vector<uint8_t>> Expected;
  // The backup headers come first, for the memory not written. A data write backs up 192 code
  // pages headed 30, and a code write backs up 64 data pages headed B0.
  for (uint32_t a = 0; a < (EEPROM ? 12288u : 2048u); a += EEPROM ? 64 : 32)
    Expected.push_back(EEPROM ? Header(0x30, (a >> 8) & 0x3F, a & 0xC0) : Header(0xB0, (a >> 8) & 7, a & 0xE0));
  const uint32_t Page = EEPROM ? 32 : 64;
  for (uint32_t a = static_cast<uint32_t>(Start); a < static_cast<uint32_t>(Start) + 70; a += Page)
    Expected.push_back(EEPROM ? Header(0xB0, (a >> 8) & 7, a & 0xE0) : Header(0x30, (a >> 8) & 0x3F, a & 0xC0));

  const TTrace Trace = Box.Trace();
  std::vector<std::vector<uint8_t>> Headers;
  for (size_t i = 0; i < Trace.size(); ++i) {
    if (Trace[i].Name != "SPIWR") continue;
    if (IsEnable(Trace[i])) continue;
    EXPECT_EQ(testsupport::OutBytes(Trace[i]), std::vector<uint8_t>(16, 0x00)) << Trace[i].Raw;
    if (Trace[i - 1].Name == "SPIW") {
      const auto Bytes = testsupport::OutBytes(Trace[i - 1]);
      ASSERT_EQ(Bytes.size(), 3u) << Trace[i - 1].Raw;
      Headers.push_back(Bytes);
      const bool Code = Bytes[0] == 0x30;
      for (size_t c = 1; c < (Code ? 4u : 2u); ++c) ASSERT_EQ(Trace[i + c].Name, "SPIWR");
      ASSERT_NE(Trace[i + (Code ? 4u : 2u)].Name, "SPIWR");
    }
  }
  EXPECT_EQ(Headers, Expected);
}

INSTANTIATE_TEST_SUITE_P(Memories, PageReads8253, ::testing::Bool(),
                         [](const auto& Info) { return std::string(Info.param ? "Data" : "Code"); });

}  // namespace
}  // namespace devices

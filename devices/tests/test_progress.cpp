// What the routines show on the lent gauge and label, the elapsed-time text,
// and the simulated time a run takes against what its traffic costs.
#include <gtest/gtest.h>

#include "DevicesTesting.h"
#include "Programming.h"
#include "SPI.h"
#include "Unit89S8252.h"
#include "Unit89S8253.h"

namespace devices {
namespace {

using testing::Pattern;
using testing::TBox;
using testing::TPhase;
using testing::TProgressEvent;
using testing::TRecordingProgress;

class ElapsedText : public ::testing::TestWithParam<std::pair<int64_t, const char*>> {};

TEST_P(ElapsedText, RoundsToTheNearestTenth) {
  EXPECT_EQ(TenthsText(ElapsedTenths(1000000, 1000000 + GetParam().first)), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Micros, ElapsedText,
                         ::testing::Values(std::make_pair(0, "0,0s"), std::make_pair(40000, "0,0s"),
                                           std::make_pair(49999, "0,0s"), std::make_pair(50000, "0,1s"),
                                           std::make_pair(9960000, "10,0s"), std::make_pair(12340000, "12,3s"),
                                           std::make_pair(125000000, "125,0s"), std::make_pair(-5, "0,0s")));

TEST(ProgResultText, NamesEveryResult) {
  EXPECT_STREQ(ProgResultText(prDone), "Ok");
  EXPECT_STREQ(ProgResultText(prNoData), "file is empty");
  EXPECT_STREQ(ProgResultText(prVerifyFailed), "failed");
  EXPECT_STREQ(ProgResultText(prNoDevice), "no device");
  EXPECT_STREQ(ProgResultText(prOutOfRange), "out of range");
}

// Expected shape of one phase: colour, item count (0: keeps the earlier
// maximum), whether its steps write the label.
struct TShape {
  uint32_t Color;
  int32_t Items;
  bool Captions;
};

void ExpectPhases(const TRecordingProgress& Progress, const std::vector<TShape>& Shapes) {
  const std::vector<TPhase> Phases = Progress.Phases();
  ASSERT_EQ(Phases.size(), Shapes.size());
  for (size_t i = 0; i < Phases.size(); ++i) {
    SCOPED_TRACE("phase " + std::to_string(i));
    EXPECT_EQ(Phases[i].Color, Shapes[i].Color);
    EXPECT_EQ(Phases[i].SetMax, Shapes[i].Items > 0);
    const int32_t Items = static_cast<int32_t>(Phases[i].Positions.size());
    if (Shapes[i].Items > 0) {
      EXPECT_EQ(Phases[i].Max, Shapes[i].Items - 1);
    }
    EXPECT_EQ(Phases[i].Pumps, Items);  // one message-loop turn per item
    if (Items > 0 && Shapes[i].Items > 0) {
      EXPECT_EQ(Items, Shapes[i].Items);
      for (int32_t p = 0; p < Items; ++p) EXPECT_EQ(Phases[i].Positions[static_cast<size_t>(p)], p);
    }
    // The last phase also holds the total written after the epilogue.
    const int32_t Total = i + 1 == Phases.size() ? 1 : 0;
    EXPECT_EQ(Phases[i].Captions, (Shapes[i].Captions ? Items : 0) + Total);
  }
  EXPECT_TRUE(Progress.Faults().empty()) << Progress.Faults().front();
}

// The other memory's pages frame the run: 64 data pages around a code write,
// 192 code pages around a data write. 0x20 + 300 bytes span six code pages or
// ten data pages.
class Progress8253 : public ::testing::TestWithParam<bool> {};

TEST_P(Progress8253, BackupWriteVerifyRestore) {
  const bool EEPROM = GetParam();
  TBox Box("at89s8253", {{"QUORVEL_SIM_FAULT", "enable-after=3"}});
  std::vector<uint8_t> Data = Pattern(300);
  TProgRequest R;
  R.Data = Data.data();
  R.Size = 300;
  R.StartAddress = 0x20;
  R.EEPROM = EEPROM;
  R.WaitFlash = R.WaitEEPROM = 4500;
  R.WaitErase = 20000;
  R.Verify = R.Backup = true;
  TRecordingProgress Progress(Box.TraceFile());
  ASSERT_EQ(Write89S8253(R, Progress), prDone);
  const int32_t Pages = EEPROM ? 10 : 6;
  const int32_t Other = EEPROM ? 192 : 64;
  ExpectPhases(Progress, {{clWriting, Pages, false},
                          {clReading, Other, false},
                          {clWriting, Pages, true},
                          {clReading, Pages, true},
                          {clWriting, Other, false}});

  // The loop turns come after a whole page (its wait, or its last read), and
  // none during the enable retries or the pieces of a page.
  const auto Trace = Box.Trace();
  for (const TProgressEvent& Event : Progress.Events()) {
    if (Event.Kind != TProgressEvent::Pump) continue;
    const size_t Lines = Box.LinesBefore(Event.TraceBytes);
    ASSERT_GT(Lines, 0u);
    const auto& Before = Trace[Lines - 1];
    const bool AfterWait = Before.Raw == "Delay 4500";
    auto HeaderAt = [&](size_t Back, uint8_t Op) {
      const auto Bytes = testsupport::OutBytes(Trace[Lines - Back]);
      return Trace[Lines - Back].Name == "SPIW" && Bytes.size() == 3 && Bytes[0] == Op;
    };
    const bool AfterRead = Before.Name == "SPIWR" && (HeaderAt(3, 0xB0) || HeaderAt(5, 0x30));
    EXPECT_TRUE(AfterWait || AfterRead) << "turn after " << Before.Raw;
  }
  // The label stays the caller's until the first page is written, and the
  // total comes after the last box call.
  const auto& Events = Progress.Events();
  size_t FirstCaption = 0;
  while (Events[FirstCaption].Kind != TProgressEvent::Caption) ++FirstCaption;
  EXPECT_GT(Box.LinesBefore(Events[FirstCaption].TraceBytes), 0u);
  EXPECT_EQ(Events.back().Kind, TProgressEvent::Caption);
  EXPECT_EQ(Box.LinesBefore(Events.back().TraceBytes), Trace.size());
}

INSTANTIATE_TEST_SUITE_P(Memories, Progress8253, ::testing::Bool(),
                         [](const auto& Info) { return std::string(Info.param ? "Data" : "Code"); });

TEST(Progress8252, WriteThenVerifyKeepsTheMaximum) {
  TBox Box("at89s8252");
  std::vector<uint8_t> Data = Pattern(12);
  TProgRequest R;
  R.Data = Data.data();
  R.Size = 12;
  R.WaitFlash = 4000;
  R.Verify = true;
  TRecordingProgress Progress;
  ASSERT_EQ(Write89S8252(R, Progress), prDone);
  const auto Phases = Progress.Phases();
  ASSERT_EQ(Phases.size(), 2u);
  EXPECT_EQ(Phases[0].Color, clWriting);
  EXPECT_EQ(Phases[0].Max, 11);
  EXPECT_EQ(Phases[0].Positions.size(), 12u);
  EXPECT_EQ(Phases[0].Captions, 12);
  // The verify changes colour and position only; its steps count bytes, the
  // last one a full bar.
  EXPECT_EQ(Phases[1].Color, clReading);
  EXPECT_FALSE(Phases[1].SetMax);
  EXPECT_EQ(Phases[1].Positions, (std::vector<int32_t>{5, 10, 12}));
  EXPECT_EQ(Phases[1].Pumps, 3);
  EXPECT_EQ(Phases[1].Captions, 3 + 1);
  EXPECT_EQ(Progress.Progress, 11);
}

TEST(Progress8252, ReadShowsZeroFirst) {
  TBox Box("at89s8252");
  TProgRequest R;
  R.Size = 7;
  TRecordingProgress Progress(Box.TraceFile());
  std::vector<uint8_t> Out;
  ASSERT_EQ(Read89S8252(R, Progress, Out), prDone);
  const auto& Events = Progress.Events();
  ASSERT_GE(Events.size(), 4u);
  EXPECT_EQ(Events[0].Kind, TProgressEvent::Color);
  EXPECT_EQ(Events[0].Value, clReading);
  EXPECT_EQ(Events[2].Kind, TProgressEvent::Max);
  EXPECT_EQ(Events[2].Value, 6);
  EXPECT_EQ(Events[3].Kind, TProgressEvent::Caption);
  EXPECT_EQ(Events[3].Text, "0,0s");
  EXPECT_EQ(Box.LinesBefore(Events[3].TraceBytes), 0u);  // before any box call
  EXPECT_EQ(Out.size(), 7u);
}

// The simulated time of a run is exactly what its traffic costs: 608 us a byte
// at the 76 us cycle, plus every wait.
uint64_t TrafficCost(const testsupport::TTrace& Trace) {
  uint64_t Micros = 0;
  for (const auto& Line : Trace) {
    if (Line.Name == "Delay") Micros += static_cast<uint32_t>(testsupport::Number(Line.Arguments.at(0)));
    if (Line.Name == "SPIW" || Line.Name == "SPIWR") Micros += 608 * testsupport::OutBytes(Line).size();
  }
  return Micros;
}

TEST(ProgrammingTime, Full8253CodeWriteWithBackupAndVerify) {
  TBox Box("at89s8253");
  std::vector<uint8_t> Data = Pattern(12288);
  TProgRequest R;
  R.Data = Data.data();
  R.Size = 12288;
  R.WaitFlash = R.WaitEEPROM = 4500;
  R.WaitErase = 500000;
  R.Verify = R.Backup = true;
  TRecordingProgress Progress;
  const uint64_t Before = testsupport::SimMicros();
  ASSERT_EQ(Write89S8253(R, Progress), prDone);
  const uint64_t Elapsed = testsupport::SimMicros() - Before;
  const uint64_t Byte = 608;
  const uint64_t Expected = (50000 + 4 * Byte) + 20000       // first enable, settle
                            + 64 * 35 * Byte                  // data backup
                            + 4 * Byte + 500000 + 500000      // erase, its wait, reset low
                            + (50000 + 4 * Byte)              // second enable
                            + 192 * (67 * Byte + 4500)        // pages
                            + 192 * 67 * Byte                 // verify
                            + 64 * (35 * Byte + 4500)         // restore, a wait after each page
                            + 1000;                           // epilogue
  EXPECT_EQ(Elapsed, Expected);
  EXPECT_EQ(TrafficCost(Box.Trace()), Elapsed);
  EXPECT_EQ(Progress.Caption, TenthsText(static_cast<int64_t>((Elapsed + 50000) / 100000)));
}

TEST(ProgrammingTime, Full8252WriteWithVerify) {
  // Time is all this asks; without a state folder the chip keeps no files,
  // which would cost a save for each of the 8,192 bytes.
  TBox Box("at89s8252", {{"QUORVEL_SIM_STATE", std::nullopt}});
  std::vector<uint8_t> Data = Pattern(8192);
  TProgRequest R;
  R.Data = Data.data();
  R.Size = 8192;
  R.WaitFlash = 4000;
  R.Verify = true;
  TRecordingProgress Progress;
  const uint64_t Before = testsupport::SimMicros();
  ASSERT_EQ(Write89S8252(R, Progress), prDone);
  const uint64_t Elapsed = testsupport::SimMicros() - Before;
  const uint64_t Byte = 608;
  EXPECT_EQ(Elapsed, 1000 + 3 * Byte + 8192 * (3 * Byte + 4000) + 8192 * 3 * Byte + 1000);
  EXPECT_EQ(TrafficCost(Box.Trace()), Elapsed);
}

}  // namespace
}  // namespace devices

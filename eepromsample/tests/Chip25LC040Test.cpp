// The 25LC040 model on its own pins: CS framing, the write enable latch, page
// wrap, the write cycle on the simulated clock, and the status faults.
#include <gtest/gtest.h>

#include <vector>

#include "ChipModel.h"
#include "TestSupport.h"

namespace {

using boxsim::TChipFaults;

constexpr uint64_t kSlot = 8 * 76;  // one byte at the fastest SCK

// Plays the box: a clock, the CS pin and the byte stream.
class TPins {
 public:
  explicit TPins(TChipFaults Faults = {}) : Chip_(boxsim::CreateChip("25lc040", Faults)) {
    Chip_->OnConnect(false, true, Now);
  }

  std::vector<uint8_t> Period(const std::vector<uint8_t>& Bytes) {
    Chip_->OnEdge(false, false, Now);
    std::vector<uint8_t> Answers;
    for (uint8_t Byte : Bytes) {
      Answers.push_back(Chip_->Exchange(Byte, Now, Now + kSlot));
      Now += kSlot;
    }
    Chip_->OnEdge(false, true, Now);
    return Answers;
  }
  uint8_t Status() { return Period({0x05, 0x00})[1]; }
  void Wren() { Period({0x06}); }
  void Write(uint32_t Address, const std::vector<uint8_t>& Data) {
    std::vector<uint8_t> Bytes{static_cast<uint8_t>(0x02 | ((Address >> 5) & 0x08)),
                               static_cast<uint8_t>(Address)};
    Bytes.insert(Bytes.end(), Data.begin(), Data.end());
    Period(Bytes);
  }
  std::vector<uint8_t> Read(uint32_t Address, size_t Count) {
    std::vector<uint8_t> Bytes{static_cast<uint8_t>(0x03 | ((Address >> 5) & 0x08)),
                               static_cast<uint8_t>(Address)};
    Bytes.resize(2 + Count, 0x00);
    const std::vector<uint8_t> Answers = Period(Bytes);
    return {Answers.begin() + 2, Answers.end()};
  }
  void Wait(uint64_t Micros) { Now += Micros; }

  boxsim::TChipModel& Chip() { return *Chip_; }
  uint64_t Now = 0;

 private:
  std::unique_ptr<boxsim::TChipModel> Chip_;
};

TEST(Chip25LC040, WriteNeedsTheLatchAndTakesEffectAtTheCsRise) {
  TPins Pins;
  Pins.Write(0x10, {0x11, 0x22});
  EXPECT_EQ(Pins.Read(0x10, 2), (std::vector<uint8_t>{0xFF, 0xFF}));  // no WREN: nothing
  EXPECT_EQ(Pins.Status(), 0x00);

  Pins.Wren();
  EXPECT_EQ(Pins.Status(), 0x02);
  Pins.Write(0x10, {0x11, 0x22});
  EXPECT_EQ(Pins.Status(), 0x03);  // cycle running, latch still set
  Pins.Wait(5000);
  EXPECT_EQ(Pins.Status(), 0x00);  // the cycle's end clears the latch
  EXPECT_EQ(Pins.Read(0x10, 3), (std::vector<uint8_t>{0x11, 0x22, 0xFF}));
}

TEST(Chip25LC040, LatchIsSetOnlyWhenCsRises) {
  TPins Pins;
  // WREN and WRITE in one CS period: the latch is not set yet.
  Pins.Period({0x06, 0x02, 0x00, 0xAA});
  EXPECT_EQ(Pins.Read(0, 1)[0], 0xFF);
  EXPECT_EQ(Pins.Status(), 0x02);
  Pins.Period({0x04});  // WRDI
  EXPECT_EQ(Pins.Status(), 0x00);
  Pins.Write(0, {0xAA});
  Pins.Wait(6000);
  EXPECT_EQ(Pins.Read(0, 1)[0], 0xFF);
}

TEST(Chip25LC040, PageWrapsAndReadWrapsAtTheEnd) {
  TPins Pins;
  Pins.Wren();
  // Start in the middle of the page at 0x1F0: bytes past 0x1FF land at 0x1F0.
  Pins.Write(0x1FE, {1, 2, 3, 4});
  Pins.Wait(5000);
  EXPECT_EQ(Pins.Read(0x1F0, 2), (std::vector<uint8_t>{3, 4}));
  EXPECT_EQ(Pins.Read(0x1FE, 4), (std::vector<uint8_t>{1, 2, 0xFF, 0xFF}));  // 0x1FF -> 0x000
  // A8 travels in the instruction byte: 0x0A / 0x0B reach the upper half.
  EXPECT_EQ(Pins.Read(0x1FE, 1)[0], 1);
  EXPECT_EQ(Pins.Read(0x0FE, 1)[0], 0xFF);
}

TEST(Chip25LC040, WriteWithoutDataOrCutByDisconnectDoesNothing) {
  TPins Pins;
  Pins.Wren();
  Pins.Write(0x20, {});
  EXPECT_EQ(Pins.Status(), 0x02);  // no cycle started; the latch stays

  Pins.Chip().OnEdge(false, false, Pins.Now);
  for (uint8_t Byte : {0x02, 0x20, 0x55}) {
    Pins.Chip().Exchange(Byte, Pins.Now, Pins.Now + kSlot);
    Pins.Now += kSlot;
  }
  Pins.Chip().OnDisconnect(Pins.Now);
  Pins.Chip().OnConnect(false, true, Pins.Now);
  EXPECT_EQ(Pins.Read(0x20, 1)[0], 0xFF);
}

TEST(Chip25LC040, DuringTheCycleOnlyStatusIsAnswered) {
  TPins Pins;
  Pins.Wren();
  Pins.Write(0x00, {0x42});
  // Too early: the read answers nothing and a WREN is lost.
  EXPECT_EQ(Pins.Read(0x00, 1)[0], 0xFF);
  Pins.Wren();
  EXPECT_EQ(Pins.Period({0x05, 0, 0, 0}), (std::vector<uint8_t>{0xFF, 0x03, 0x03, 0x03}));
  Pins.Wait(5000);
  EXPECT_EQ(Pins.Status(), 0x00);  // the lost WREN left no latch
  EXPECT_EQ(Pins.Read(0x00, 1)[0], 0x42);
}

TEST(Chip25LC040, BusyIsDecidedPerByte) {
  TPins Pins;
  Pins.Wren();
  Pins.Write(0x00, {0x42});
  const uint64_t End = Pins.Now + 5000;
  // One RDSR period spanning the end of the cycle: the status changes within it.
  Pins.Now = End - 2 * kSlot;
  const std::vector<uint8_t> Answers = Pins.Period({0x05, 0, 0, 0});
  EXPECT_EQ(Answers[1], 0x03);
  EXPECT_EQ(Answers[3], 0x00);
}

struct TPollCase {
  const char* Name;
  std::optional<uint32_t> BusyPolls;
  bool Stuck;
  int RunningPolls;  // status reads that report the cycle running
};

class Chip25LC040Polls : public testing::TestWithParam<TPollCase> {};

TEST_P(Chip25LC040Polls, StatusFaults) {
  const TPollCase& Case = GetParam();
  TChipFaults Faults;
  Faults.BusyPolls = Case.BusyPolls;
  Faults.StuckBusy = Case.Stuck;
  TPins Pins(Faults);
  Pins.Wren();
  Pins.Write(0x30, {0x99});
  int Running = 0;
  // Far past the 5 ms: only the fault decides.
  for (int i = 0; i < 300; ++i) {
    Pins.Wait(100000);
    if ((Pins.Status() & 1) == 0) break;
    ++Running;
  }
  EXPECT_EQ(Running, Case.RunningPolls);
  EXPECT_EQ(Pins.Read(0x30, 1)[0], Case.Stuck ? 0xFF : 0x99);  // memory changed at the start
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Chip25LC040Polls,
    testing::Values(TPollCase{"timed", std::nullopt, false, 0}, TPollCase{"polls1", 1u, false, 0},
                    TPollCase{"polls2", 2u, false, 1}, TPollCase{"polls100", 100u, false, 99},
                    TPollCase{"stuck", std::nullopt, true, 300}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(Chip25LC040, StuckChipStillChangedItsMemory) {
  TChipFaults Faults;
  Faults.StuckBusy = true;
  TPins Pins(Faults);
  Pins.Wren();
  Pins.Write(0x30, {0x99});
  testsupport::TTempFolder Folder;
  Pins.Chip().Save(Folder.Path());
  auto Fresh = boxsim::CreateChip("25lc040", {});
  Fresh->Load(Folder.Path());
  Fresh->OnConnect(false, true, 0);
  Fresh->OnEdge(false, false, 0);
  const uint8_t Bytes[] = {0x03, 0x30, 0x00};
  uint8_t Last = 0;
  for (int i = 0; i < 3; ++i) Last = Fresh->Exchange(Bytes[i], i * kSlot, (i + 1) * kSlot);
  EXPECT_EQ(Last, 0x99);
  EXPECT_EQ(std::filesystem::file_size(Folder / "code.bin"), 512u);
}

TEST(Chip25LC040, FlipKeepsBitZeroInverted) {
  TChipFaults Faults;
  Faults.FlipAddress = 0x31;
  TPins Pins(Faults);
  Pins.Wren();
  Pins.Write(0x30, {0x10, 0x10});
  Pins.Wait(5000);
  EXPECT_EQ(Pins.Read(0x30, 2), (std::vector<uint8_t>{0x10, 0x11}));
}

TEST(Chip25LC040, DeselectedChipAnswersNothing) {
  TPins Pins;
  EXPECT_EQ(Pins.Chip().Exchange(0x05, 0, kSlot), 0xFF);
  EXPECT_EQ(Pins.Chip().Exchange(0x00, kSlot, 2 * kSlot), 0xFF);
}

}  // namespace

// What the chip models share: memories with the flip fault, their files in the
// state folder, atomic writes, the registry; and the strict fault parser.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "ChipModel.h"
#include "Faults.h"
#include "StoredDefaults.h"
#include "TestSupport.h"

namespace {

using boxsim::TChipMemory;
using testsupport::TTempFolder;

std::vector<uint8_t> ReadFile(const std::filesystem::path& File) {
  std::ifstream In(File, std::ios::binary);
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& File, const std::vector<uint8_t>& Bytes) {
  std::ofstream Out(File, std::ios::binary);
  Out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

TEST(ChipMemory, FlipKeepsBitZeroInvertedOnEveryStore) {
  TChipMemory Memory(16, 5);
  Memory.Store(5, 0x5A);
  EXPECT_EQ(Memory.Read(5), 0x5B);
  Memory.Store(5 + 16, 0x5B);  // the same cell through the address wrap
  EXPECT_EQ(Memory.Read(5), 0x5A);
  Memory.Store(4, 0x5A);
  EXPECT_EQ(Memory.Read(4), 0x5A);
  Memory.Erase();
  EXPECT_EQ(Memory.Read(5), 0xFE);
  EXPECT_EQ(Memory.Read(4), 0xFF);
}

TEST(ChipMemory, FlipOutsideTheMemoryTouchesNothing) {
  TChipMemory Memory(16, 0x1000);
  for (uint32_t a = 0; a < 32; ++a) Memory.Store(a, 0x3C);
  for (uint32_t a = 0; a < 16; ++a) EXPECT_EQ(Memory.Read(a), 0x3C);
}

struct TLoadCase {
  const char* Name;
  std::optional<std::vector<uint8_t>> File;  // nothing: no file
  std::vector<uint8_t> Expected;
};

class ChipMemoryLoad : public testing::TestWithParam<TLoadCase> {};

TEST_P(ChipMemoryLoad, PadsIgnoresOrErases) {
  TTempFolder Folder;
  if (GetParam().File) WriteFile(Folder / "code.bin", *GetParam().File);
  TChipMemory Memory(4, 1);
  Memory.Store(0, 0x12);
  Memory.Load(Folder / "code.bin");
  EXPECT_EQ(Memory.Bytes(), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ChipMemoryLoad,
    testing::Values(TLoadCase{"Missing", std::nullopt, {0xFF, 0xFF, 0xFF, 0xFF}},
                    TLoadCase{"Empty", std::vector<uint8_t>{}, {0xFF, 0xFF, 0xFF, 0xFF}},
                    TLoadCase{"Short", std::vector<uint8_t>{0x11, 0x22}, {0x11, 0x22, 0xFF, 0xFF}},
                    // loading is no store: the flipped cell reads as stored
                    TLoadCase{"Exact", std::vector<uint8_t>{1, 2, 3, 4}, {1, 2, 3, 4}},
                    TLoadCase{"Long", std::vector<uint8_t>{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(ChipMemory, SaveCreatesTheFolderAndLeavesNoTemporaryFile) {
  TTempFolder Folder;
  TChipMemory Memory(3, std::nullopt);
  Memory.Store(1, 0x42);
  Memory.Save(Folder / "a" / "b" / "data.bin");
  EXPECT_EQ(ReadFile(Folder / "a" / "b" / "data.bin"), (std::vector<uint8_t>{0xFF, 0x42, 0xFF}));
  size_t Files = 0;
  for ([[maybe_unused]] const auto& Entry : std::filesystem::directory_iterator(Folder / "a" / "b")) ++Files;
  EXPECT_EQ(Files, 1u);
}

// A write that fails half way (file size limit, as on a full disk) keeps the old file.
TEST(WriteFileAtomically, FailedWriteKeepsTheOldFile) {
  TTempFolder Folder;
  const auto File = Folder / "code.bin";
  WriteFile(File, {1, 2, 3});
  const pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit Limit{100, 100};
    setrlimit(RLIMIT_FSIZE, &Limit);
    boxsim::WriteFileAtomically(File, std::vector<uint8_t>(4096, 0xAA));
    _exit(0);
  }
  int Status = 0;
  waitpid(Child, &Status, 0);
  EXPECT_EQ(ReadFile(File), (std::vector<uint8_t>{1, 2, 3}));
  size_t Files = 0;
  for ([[maybe_unused]] const auto& Entry : std::filesystem::directory_iterator(Folder.Path())) ++Files;
  EXPECT_EQ(Files, 1u) << "temporary file left behind";
}

TEST(WriteFileAtomically, FolderBlockedByAFileKeepsGoing) {
  TTempFolder Folder;
  WriteFile(Folder / "state", {0});
  testing::internal::CaptureStderr();
  boxsim::WriteFileAtomically(Folder / "state" / "code.bin", {1});
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot write"), std::string::npos);
}

TEST(ChipRegistry, MemorylessTargetsAreRegistered) {
  for (const char* Name : {"echo", "loopback", "none"}) {
    EXPECT_TRUE(boxsim::IsChipRegistered(Name)) << Name;
    EXPECT_NE(boxsim::CreateChip(Name, {}), nullptr) << Name;
  }
  EXPECT_EQ(boxsim::CreateChip("at90s1200", {}), nullptr);
}

TEST(StoredDefaults, RoundTripAndFactoryValues) {
  TTempFolder Folder;
  const auto File = Folder / "box.ini";
  const boxsim::TStoredDefaults Factory = boxsim::TStoredDefaults::Load(File);
  EXPECT_TRUE(Factory.CS);
  EXPECT_FALSE(Factory.SCK || Factory.MOSI || Factory.MISO || Factory.Reset || Factory.ReadMode);
  EXPECT_EQ(Factory.CycleTime, 0);

  boxsim::TStoredDefaults Set;
  Set.CS = false;
  Set.MISO = true;
  Set.Reset = true;
  Set.CycleTime = 15;
  Set.ReadMode = true;
  Set.Save(File);
  std::ifstream In(File);
  const std::string Text((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  EXPECT_EQ(Text, "[Defaults]\nCS=0\nSCK=0\nMOSI=0\nMISO=1\nReset=1\nCycleTime=15\nReadMode=1\n");
  const boxsim::TStoredDefaults Loaded = boxsim::TStoredDefaults::Load(File);
  EXPECT_FALSE(Loaded.CS);
  EXPECT_TRUE(Loaded.MISO && Loaded.Reset && Loaded.ReadMode);
  EXPECT_EQ(Loaded.CycleTime, 15);
}

TEST(StoredDefaults, BadValuesFallBackPerKey) {
  TTempFolder Folder;
  const auto File = Folder / "box.ini";
  std::ofstream(File) << "[Other]\nCS=0\n[Defaults]\nCS=2\nReset=1\nCycleTime=16\nReadMode=x\n";
  testing::internal::CaptureStderr();
  const boxsim::TStoredDefaults Loaded = boxsim::TStoredDefaults::Load(File);
  const std::string Errors = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(Loaded.CS);
  EXPECT_TRUE(Loaded.Reset);
  EXPECT_EQ(Loaded.CycleTime, 0);
  EXPECT_FALSE(Loaded.ReadMode);
  EXPECT_NE(Errors.find("CS=2"), std::string::npos);
  EXPECT_NE(Errors.find("CycleTime=16"), std::string::npos);
}

struct TFaultCase {
  const char* Text;
  bool Valid;
};

class FaultParsing : public testing::TestWithParam<TFaultCase> {};

TEST_P(FaultParsing, IsStrict) {
  std::string Error;
  const auto Faults = boxsim::ParseFaults(GetParam().Text, Error);
  EXPECT_EQ(Faults.has_value(), GetParam().Valid) << GetParam().Text << ": " << Error;
  if (!GetParam().Valid) {
    EXPECT_FALSE(Error.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, FaultParsing,
    testing::Values(TFaultCase{"", true}, TFaultCase{"connect=2", true}, TFaultCase{"connect=1:3", true},
                    TFaultCase{"unplug-after=0", true}, TFaultCase{"enable-after=3", true},
                    TFaultCase{"flip=0x1F", true}, TFaultCase{"flip=31", true},
                    TFaultCase{"stuck-busy,busy-polls=4", true},
                    TFaultCase{"connect=0", false}, TFaultCase{"connect=4", false},
                    TFaultCase{"connect=-1:2", false}, TFaultCase{"connect=1:", false},
                    TFaultCase{"connect=2 ", false}, TFaultCase{"unplug-after=", false},
                    TFaultCase{"unplug-after=-1", false}, TFaultCase{"enable-after=0", false},
                    TFaultCase{"busy-polls=0", false}, TFaultCase{"flip=0x", false},
                    TFaultCase{"flip=0xG1", false}, TFaultCase{"flip=1f", false},
                    TFaultCase{"stuck-busy=1", false}, TFaultCase{"connect=2,", false},
                    TFaultCase{"unplug", false}, TFaultCase{"flip=99999999999", false}));

TEST(FaultParsing, ValuesReachTheirLayers) {
  std::string Error;
  const auto Faults =
      boxsim::ParseFaults("connect=2,connect=1:3,unplug-after=7,enable-after=2,flip=0x10,busy-polls=5,stuck-busy", Error);
  ASSERT_TRUE(Faults) << Error;
  EXPECT_EQ(Faults->ConnectAll, 2);
  EXPECT_EQ(Faults->ConnectPort.at(1), 3);
  EXPECT_EQ(Faults->UnplugAfter, 7u);
  EXPECT_EQ(Faults->Chip.EnableAfter, 2u);
  EXPECT_EQ(Faults->Chip.FlipAddress, 16u);
  EXPECT_EQ(Faults->Chip.BusyPolls, 5u);
  EXPECT_TRUE(Faults->Chip.StuckBusy);

  const boxsim::TFaultLayer Layer(*Faults, nullptr);
  EXPECT_EQ(Layer.ConnectResult(0), 2);
  EXPECT_EQ(Layer.ConnectResult(1), 3);
}

}  // namespace

// The simulated box through its entries, as the programs reach it (module SPI),
// each test on a freshly configured box with its own trace and state folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <thread>

#include "SPI.h"
#include "TestSupport.h"

// A child forked by a thread other than the main one has none of the other
// threads' stacks, so a leak check at its end takes what only they held for
// leaks; such a child turns it off. LeakSanitizer, where there is one, asks
// this as the process ends.
static bool LeakCheckOff = false;
extern "C" int __lsan_is_turned_off() { return LeakCheckOff; }

namespace {

using Bytes = std::vector<uint8_t>;
using testsupport::SimMicros;
using testsupport::TSimSetup;
using testsupport::TSimVariable;

std::vector<std::string> Raw(const testsupport::TTrace& Trace) {
  std::vector<std::string> Lines;
  for (const auto& Line : Trace) Lines.push_back(Line.Raw);
  return Lines;
}

Bytes Wr(Bytes Out) {
  Bytes In(Out.size(), 0x5A);
  SPI::SPIWR(Out.data(), In.data(), static_cast<int32_t>(Out.size()));
  return In;
}

void W(Bytes Out) { SPI::SPIW(Out.data(), static_cast<int32_t>(Out.size())); }

Bytes Slice(const Bytes& Data, size_t Offset, size_t Count) {
  return Bytes(Data.begin() + static_cast<std::ptrdiff_t>(Offset),
               Data.begin() + static_cast<std::ptrdiff_t>(Offset + Count));
}

// Bytes in transfers of at most 16, as the box takes them.
void Send(const Bytes& Out) {
  for (size_t At = 0; At < Out.size(); At += 16) W(Slice(Out, At, std::min<size_t>(16, Out.size() - At)));
}

std::string ReadText(const std::filesystem::path& File) {
  std::ifstream In(File);
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

size_t Count(const std::string& Text, const std::string& Part) {
  size_t Found = 0;
  for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) ++Found;
  return Found;
}

class BoxSim : public testing::Test {
 protected:
  static void SetUpTestSuite() { SPI::Initialize(); }
};

// ---- Trace format ----------------------------------------------------------

TEST_F(BoxSim, TraceLinesHaveTheDocumentedFormat) {
  TSimSetup Sim({{"QUORVEL_SIM_CHIP", "echo"}});
  uint8_t Level[6] = {9, 9, 9, 9, 9, 9};
  SPI::GetNumPorts();
  SPI::GetPortName(0);
  SPI::GetPortName(5);
  SPI::GetVersion();
  SPI::GetLines(&Level[0], &Level[1], &Level[2], &Level[3], &Level[4], &Level[5]);
  SPI::GetDefaults(&Level[0], &Level[1], &Level[2], &Level[3], &Level[4]);
  SPI::Connect(0, 1);
  SPI::GetFirmware();
  SPI::SetReadMode(1);
  SPI::SetEnables(2, 1);
  SPI::Delay(1000);
  W({0xAC, 0x53, 0x00});
  Wr({0xAC, 0x53, 0x00, 0x00});
  SPI::GetLines(&Level[0], &Level[1], nullptr, &Level[3], &Level[4], &Level[5]);
  SPI::GetDefaults(&Level[0], &Level[1], &Level[2], &Level[3], &Level[4]);
  SPI::SetLevels(0, 0, 0);
  SPI::SetCycleTime(3);
  SPI::GetCycleTime();
  SPI::GetResetFB();
  SPI::SetReady(0);
  SPI::SetLEDs(1, 0);
  SPI::SetLines(1, 0, 1, 1);
  SPI::CheckSerialPorts(7);
  SPI::Delay(-1);
  SPI::Disconnect();
  SPI::Disconnect();

  EXPECT_EQ(Raw(Sim.Trace()),
            (std::vector<std::string>{"GetNumPorts -> 2",
                                      "GetPortName 0 -> COM1",
                                      "GetPortName 5 -> ",
                                      "GetVersion -> 17",
                                      "GetLines",
                                      "GetDefaults",
                                      "Connect 0 1 -> 0",
                                      "GetFirmware -> 20",
                                      "SetReadMode 1",
                                      "SetEnables 2 1",
                                      "Delay 1000",
                                      "SPIW AC 53 00",
                                      "SPIWR AC 53 00 00 -> 00 AC 53 00",
                                      "GetLines -> 1 1 0 0 1 1",
                                      "GetDefaults -> 1 0 0 0 1",
                                      "SetLevels 0 0 0",
                                      "SetCycleTime 3",
                                      "GetCycleTime -> 3",
                                      "GetResetFB -> 1",
                                      "SetReady 0",
                                      "SetLEDs 1 0",
                                      "SetLines 1 0 1 1",
                                      "CheckSerialPorts 7",
                                      "Delay -1",
                                      "Disconnect",
                                      "Disconnect"}));
  // Closed, nothing was written into the bytes.
  const testsupport::TTraceLine Lines = testsupport::ParseTraceLine("GetPortName 5 -> ");
  EXPECT_TRUE(Lines.HasResults);
  EXPECT_TRUE(Lines.Results.empty());
}

TEST_F(BoxSim, TraceFileIsAppendedToAcrossRestarts) {
  TSimSetup Sim;
  std::ofstream(Sim.TraceFile()) << "earlier line\n";
  testsupport::SimRestart();
  SPI::GetNumPorts();
  EXPECT_EQ(Raw(Sim.Trace()), (std::vector<std::string>{"earlier line", "GetNumPorts -> 2"}));
}

// ---- Configuration and connect results ------------------------------------

struct TConnectCase {
  const char* Name;
  std::vector<TSimVariable> Variables;
  int32_t Port;
  int32_t Result;
  uint8_t Firmware;  // GetFirmware afterwards
};

class ConnectResults : public BoxSim, public testing::WithParamInterface<TConnectCase> {};

TEST_P(ConnectResults, AnswerAsConfigured) {
  TSimSetup Sim;
  for (const TSimVariable& v : GetParam().Variables) Sim.Reconfigure({v});
  EXPECT_EQ(SPI::Connect(GetParam().Port, 1), GetParam().Result);
  EXPECT_EQ(SPI::GetFirmware(), GetParam().Firmware);
  uint8_t Reset = 7;
  SPI::GetLines(nullptr, nullptr, nullptr, nullptr, nullptr, &Reset);
  EXPECT_EQ(Reset, GetParam().Result == 0 ? 0 : 7) << "lines reported while closed";
  SPI::Disconnect();
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConnectResults,
    testing::Values(
        TConnectCase{"FirstPort", {}, 0, 0, 0x14}, TConnectCase{"SecondPort", {}, 1, 0, 0x14},
        TConnectCase{"PastTheList", {}, 2, 1, 0}, TConnectCase{"MinusOne", {}, -1, 1, 0},
        TConnectCase{"NoPorts", {{"QUORVEL_SIM_PORTS", ""}}, 0, 1, 0},
        TConnectCase{"ThreePorts", {{"QUORVEL_SIM_PORTS", "ttyS0,ttyS1,ttyUSB0"}}, 2, 0, 0x14},
        TConnectCase{"Firmware", {{"QUORVEL_SIM_FIRMWARE", "0x21"}}, 0, 0, 0x21},
        TConnectCase{"FirmwareDecimal", {{"QUORVEL_SIM_FIRMWARE", "18"}}, 0, 0, 18},
        TConnectCase{"FaultEveryPort", {{"QUORVEL_SIM_FAULT", "connect=2"}}, 1, 2, 0},
        TConnectCase{"FaultNotSupported", {{"QUORVEL_SIM_FAULT", "connect=3"}}, 0, 3, 0},
        TConnectCase{"FaultOtherPort", {{"QUORVEL_SIM_FAULT", "connect=1:2"}}, 0, 0, 0x14},
        TConnectCase{"FaultThisPort", {{"QUORVEL_SIM_FAULT", "connect=1:2"}}, 1, 2, 0},
        TConnectCase{"FaultPortBeatsAll", {{"QUORVEL_SIM_FAULT", "connect=3,connect=0:1"}}, 0, 1, 0},
        TConnectCase{"FaultUnlistedPort", {{"QUORVEL_SIM_FAULT", "connect=2"}}, 2, 1, 0}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(BoxSim, PortNamesAndVersionFromTheEnvironment) {
  TSimSetup Sim({{"QUORVEL_SIM_PORTS", "ttyS0,ttyUSB1,x"}, {"QUORVEL_SIM_VERSION", "-1"}});
  ASSERT_EQ(SPI::GetNumPorts(), 3);
  EXPECT_STREQ(SPI::GetPortName(1), "ttyUSB1");
  EXPECT_STREQ(SPI::GetPortName(3), "");
  EXPECT_STREQ(SPI::GetPortName(-7), "");
  EXPECT_EQ(SPI::GetVersion(), -1);
}

struct TMalformedCase {
  const char* Name;
  const char* Variable;
  const char* Value;
  std::function<void()> CheckDefault;
};

class MalformedValues : public BoxSim, public testing::WithParamInterface<TMalformedCase> {};

TEST_P(MalformedValues, AreReportedOnceAndTheDefaultUsed) {
  TSimSetup Sim({{"QUORVEL_SIM_CHIP", "loopback"}});
  testing::internal::CaptureStderr();
  Sim.Reconfigure({{GetParam().Variable, GetParam().Value}});
  GetParam().CheckDefault();
  SPI::Disconnect();
  const std::string Errors = testing::internal::GetCapturedStderr();
  const std::string Named = std::string(GetParam().Variable) + "=";
  ASSERT_NE(Errors.find(Named), std::string::npos) << Errors;
  EXPECT_EQ(Errors.find(Named, Errors.find(Named) + 1), std::string::npos) << "reported twice: " << Errors;
}

void ExpectTwoPorts() {
  EXPECT_EQ(SPI::GetNumPorts(), 2);
  EXPECT_STREQ(SPI::GetPortName(1), "COM2");
}
void ExpectConnects() {
  EXPECT_EQ(SPI::Connect(0, 1), 0);
  EXPECT_EQ(Wr({0x12}), Bytes{0x12}) << "faults or wiring applied anyway";
}
void ExpectFirmware14() {
  SPI::Connect(0, 1);
  EXPECT_EQ(SPI::GetFirmware(), 0x14);
}
void ExpectVersion17() { EXPECT_EQ(SPI::GetVersion(), 17); }
void ExpectNoDefault() {}

INSTANTIATE_TEST_SUITE_P(
    Table, MalformedValues,
    testing::Values(
        TMalformedCase{"EmptyPortName", "QUORVEL_SIM_PORTS", "COM1,,COM3", ExpectTwoPorts},
        TMalformedCase{"UnknownChip", "QUORVEL_SIM_CHIP", "at90s1200", ExpectNoDefault},
        TMalformedCase{"SpeedText", "QUORVEL_SIM_SPEED", "fast", ExpectNoDefault},
        TMalformedCase{"SpeedNegative", "QUORVEL_SIM_SPEED", "-1", ExpectNoDefault},
        TMalformedCase{"WiringUnknown", "QUORVEL_SIM_WIRING", "mosi-inv,sck-low", ExpectConnects},
        TMalformedCase{"FirmwareTooLarge", "QUORVEL_SIM_FIRMWARE", "0x100", ExpectFirmware14},
        TMalformedCase{"FirmwareText", "QUORVEL_SIM_FIRMWARE", "v2", ExpectFirmware14},
        TMalformedCase{"VersionText", "QUORVEL_SIM_VERSION", "17a", ExpectVersion17},
        TMalformedCase{"FaultUnknown", "QUORVEL_SIM_FAULT", "unplug-after=0,melt", ExpectConnects},
        TMalformedCase{"FaultBadResult", "QUORVEL_SIM_FAULT", "connect=5", ExpectConnects},
        TMalformedCase{"SaveIntervalText", "QUORVEL_SIM_SAVE_MS", "soon", ExpectNoDefault},
        TMalformedCase{"SaveIntervalNegative", "QUORVEL_SIM_SAVE_MS", "-200", ExpectNoDefault},
        TMalformedCase{"SaveIntervalTooLarge", "QUORVEL_SIM_SAVE_MS", "4294967296", ExpectNoDefault}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// ---- The continuous stream (echo: each byte comes back one slot later) ----

struct TStep {
  enum TKind { SendRead, Send, Enables, Lines, Levels, Cycle, Wait, ReadMode, Reconnect, Reopen } Kind;
  Bytes Data;  // bytes to send, or the arguments of the set entry
};

struct TStreamCase {
  const char* Name;
  std::vector<TStep> Steps;
  Bytes Read;  // everything the SendRead steps read, in order
};

Bytes RunSteps(const std::vector<TStep>& Steps) {
  Bytes Read;
  for (const TStep& Step : Steps) {
    const Bytes& d = Step.Data;
    switch (Step.Kind) {
      case TStep::SendRead: {
        const Bytes In = Wr(d);
        Read.insert(Read.end(), In.begin(), In.end());
        break;
      }
      case TStep::Send: W(d); break;
      case TStep::Enables: SPI::SetEnables(d[0], d[1]); break;
      case TStep::Lines: SPI::SetLines(d[0], d[1], d[2], d[3]); break;
      case TStep::Levels: SPI::SetLevels(d[0], d[1], d[2]); break;
      case TStep::Cycle: SPI::SetCycleTime(d[0]); break;
      case TStep::Wait: SPI::Delay(d[0]); break;
      case TStep::ReadMode: SPI::SetReadMode(d[0]); break;
      case TStep::Reconnect:
        SPI::Disconnect();
        SPI::Connect(0, 1);
        SPI::SetReadMode(1);
        break;
      case TStep::Reopen:  // the stored read mode stays in force
        SPI::Disconnect();
        SPI::Connect(0, 1);
        break;
    }
  }
  return Read;
}

class ContinuousStream : public BoxSim, public testing::WithParamInterface<TStreamCase> {};

TEST_P(ContinuousStream, RunsOnUntilAnEdge) {
  TSimSetup Sim({{"QUORVEL_SIM_CHIP", "echo"}});
  ASSERT_EQ(SPI::Connect(0, 1), 0);
  SPI::SetReadMode(1);
  SPI::SetEnables(1, 1);
  EXPECT_EQ(RunSteps(GetParam().Steps), GetParam().Read);
}

using S = TStep;
INSTANTIATE_TEST_SUITE_P(
    Table, ContinuousStream,
    testing::Values(
        TStreamCase{"AcrossCalls", {{S::SendRead, {1, 2}}, {S::SendRead, {3, 4}}}, {0xFF, 1, 2, 3}},
        TStreamCase{"AcrossSPIW", {{S::SendRead, {1}}, {S::Send, {2}}, {S::SendRead, {3}}}, {0xFF, 2}},
        TStreamCase{"RepeatedEnablesCutNothing",
                    {{S::SendRead, {1}}, {S::Enables, {1, 1}}, {S::Enables, {1, 1}}, {S::SendRead, {2}}},
                    {0xFF, 1}},
        TStreamCase{"RepeatedLevelsAsOtherFlagValuesCutNothing",
                    {{S::SendRead, {1}}, {S::Enables, {7, 255}}, {S::SendRead, {2}}}, {0xFF, 1}},
        TStreamCase{"ResetChangeCuts", {{S::SendRead, {1}}, {S::Enables, {0, 1}}, {S::SendRead, {2}}}, {0xFF, 0xFF}},
        TStreamCase{"CSChangeCuts", {{S::SendRead, {1}}, {S::Enables, {1, 0}}, {S::SendRead, {2}}}, {0xFF, 0xFF}},
        TStreamCase{"PulseCuts",
                    {{S::SendRead, {1}}, {S::Enables, {0, 1}}, {S::Enables, {1, 1}}, {S::SendRead, {2}}},
                    {0xFF, 0xFF}},
        TStreamCase{"SetLinesSameEnablesCutsNothing",
                    {{S::SendRead, {1}}, {S::Lines, {1, 1, 1, 1}}, {S::SendRead, {2}}}, {0xFF, 1}},
        TStreamCase{"SetLinesResetChangeCuts",
                    {{S::SendRead, {1}}, {S::Lines, {1, 0, 0, 0}}, {S::SendRead, {2}}}, {0xFF, 0xFF}},
        TStreamCase{"OtherSettingsCutNothing",
                    {{S::SendRead, {1}}, {S::Levels, {0, 0, 0}}, {S::Cycle, {9}}, {S::Wait, {200}},
                     {S::ReadMode, {1}}, {S::SendRead, {2}}},
                    {0xFF, 1}},
        TStreamCase{"ReconnectCuts", {{S::SendRead, {1}}, {S::Reconnect, {}}, {S::SendRead, {2}}}, {0xFF, 0xFF}},
        TStreamCase{"SixteenBytes",
                    {{S::SendRead, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}}, {S::SendRead, {16}}},
                    {0xFF, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(BoxSim, InMayBeOut) {
  TSimSetup Sim({{"QUORVEL_SIM_CHIP", "echo"}});
  SPI::Connect(0, 1);
  SPI::SetReadMode(1);
  uint8_t Buffer[3] = {0x10, 0x20, 0x30};
  SPI::SPIWR(Buffer, Buffer, 3);
  EXPECT_EQ(Bytes(Buffer, Buffer + 3), (Bytes{0xFF, 0x10, 0x20}));
  EXPECT_EQ(Raw(testsupport::Filter(Sim.Trace(), "SPIWR")),
            std::vector<std::string>{"SPIWR 10 20 30 -> FF 10 20"});
}

// ---- Wiring and read mode ---------------------------------------------------

struct TWiringCase {
  const char* Name;
  const char* Chip;
  const char* Wiring;
  Bytes Levels;     // SetLevels SCK, MOSI, MISO
  uint8_t Mode;     // SetReadMode
  Bytes Sent;
  Bytes Read;
};

class Wiring : public BoxSim, public testing::WithParamInterface<TWiringCase> {};

TEST_P(Wiring, GarblesTheStreamAsTheBoardWould) {
  TSimSetup Sim({{"QUORVEL_SIM_CHIP", GetParam().Chip}, {"QUORVEL_SIM_WIRING", GetParam().Wiring}});
  ASSERT_EQ(SPI::Connect(0, 1), 0);
  SPI::SetLevels(GetParam().Levels[0], GetParam().Levels[1], GetParam().Levels[2]);
  SPI::SetReadMode(GetParam().Mode);
  // One byte a call: the effects carry across calls.
  Bytes Read;
  for (uint8_t b : GetParam().Sent) Read.push_back(Wr({b})[0]);
  EXPECT_EQ(Read, GetParam().Read);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Wiring,
    testing::Values(
        TWiringCase{"LoopbackPlain", "loopback", "", {0, 0, 0}, 0, {0x5A, 0x01}, {0x5A, 0x01}},
        TWiringCase{"LoopbackMosiWrong", "loopback", "", {0, 1, 0}, 0, {0x5A}, {0xA5}},
        TWiringCase{"LoopbackMisoWrong", "loopback", "", {0, 0, 1}, 1, {0x5A}, {0xA5}},
        TWiringCase{"LoopbackBothWrong", "loopback", "", {0, 1, 1}, 0, {0x5A}, {0x5A}},
        TWiringCase{"LoopbackBoardInverts", "loopback", "mosi-inv", {0, 1, 0}, 0, {0x5A}, {0x5A}},
        TWiringCase{"LoopbackBoardNeedsBoth", "loopback", "mosi-inv,miso-inv", {0, 0, 0}, 0, {0x5A}, {0x5A}},
        TWiringCase{"LoopbackIgnoresSck", "loopback", "sck-high", {0, 0, 0}, 1, {0x81, 0x03}, {0x81, 0x03}},
        TWiringCase{"EchoPlain", "echo", "", {0, 0, 0}, 1, {0x12, 0x34}, {0xFF, 0x12}},
        TWiringCase{"EchoMosiWrong", "echo", "", {0, 1, 0}, 1, {0x12, 0x34}, {0xFF, 0xED}},
        TWiringCase{"EchoMisoWrong", "echo", "", {0, 0, 1}, 1, {0x12, 0x34}, {0x00, 0xED}},
        TWiringCase{"EchoBoardNeedsMisoInverted", "echo", "miso-inv", {0, 0, 1}, 1, {0x12, 0x34}, {0xFF, 0x12}},
        // the chip takes each bit one clock late: 81 00 00 arrives as 40 80 00
        TWiringCase{"EchoSckWrong", "echo", "", {1, 0, 0}, 1, {0x81, 0x00, 0x00}, {0xFF, 0x40, 0x80}},
        TWiringCase{"EchoBoardNeedsSckHigh", "echo", "sck-high", {0, 0, 0}, 1, {0x81, 0x00, 0x00}, {0xFF, 0x40, 0x80}},
        TWiringCase{"EchoSckHighAsNeeded", "echo", "sck-high", {1, 0, 0}, 1, {0x81, 0x00}, {0xFF, 0x81}},
        // the shift comes after the MOSI inversion: 81 00 00 is 7E FF FF on the wire
        TWiringCase{"EchoSckAndMosiWrong", "echo", "", {1, 1, 0}, 1, {0x81, 0x00, 0x00}, {0xFF, 0x3F, 0x7F}},
        // wrong read mode: the program reads the chip's stream FF 12 34 one bit late
        TWiringCase{"EchoReadModeWrong", "echo", "", {0, 0, 0}, 0, {0x12, 0x34, 0x56}, {0xFF, 0x89, 0x1A}},
        // ...and the late sampling comes before the MISO inversion
        TWiringCase{"EchoReadModeAndMisoWrong", "echo", "", {0, 0, 1}, 0, {0x12, 0x34, 0x56}, {0x00, 0x76, 0xE5}},
        TWiringCase{"NoneReadsHighInBothModes", "none", "", {0, 0, 0}, 0, {0x00, 0x12}, {0xFF, 0xFF}},
        TWiringCase{"NoneMisoWrong", "none", "", {0, 0, 1}, 1, {0x00}, {0x00}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

struct TReadShiftCase {
  const char* Name;
  std::vector<TStep> Steps;
  Bytes Read;
};

class ReadModeShift : public BoxSim, public testing::WithParamInterface<TReadShiftCase> {};

// Echo needs "read after clock"; in mode 0 the carried bit starts again at 1
// after an edge, a Connect or any SetReadMode.
TEST_P(ReadModeShift, CarriesOneBitUntilTheNextRestart) {
  TSimSetup Sim({{"QUORVEL_SIM_CHIP", "echo"}});
  ASSERT_EQ(SPI::Connect(0, 1), 0);
  SPI::SetReadMode(0);
  EXPECT_EQ(RunSteps(GetParam().Steps), GetParam().Read);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadModeShift,
    testing::Values(
        TReadShiftCase{"AcrossCalls", {{S::SendRead, {0x12}}, {S::SendRead, {0x34, 0x56}}}, {0xFF, 0x89, 0x1A}},
        TReadShiftCase{"AcrossSPIWBytes", {{S::SendRead, {0x12}}, {S::Send, {0x34}}, {S::SendRead, {0x56}}}, {0xFF, 0x1A}},
        TReadShiftCase{"SetReadModeRestartsTheCarry",
                       {{S::SendRead, {0x12, 0x34}}, {S::ReadMode, {0}}, {S::SendRead, {0x56}}}, {0xFF, 0x89, 0x9A}},
        TReadShiftCase{"EdgeRestartsChipAndCarry",
                       {{S::SendRead, {0x12, 0x34}}, {S::Enables, {0, 0}}, {S::SendRead, {0x56}}}, {0xFF, 0x89, 0xFF}},
        TReadShiftCase{"SetLinesEdgeRestartsChipAndCarry",
                       {{S::SendRead, {0x12, 0x34}}, {S::Lines, {0, 0, 0, 1}}, {S::SendRead, {0x56}}}, {0xFF, 0x89, 0xFF}},
        TReadShiftCase{"ConnectRestartsChipAndCarry",
                       {{S::SendRead, {0x12, 0x34}}, {S::Reopen, {}}, {S::SendRead, {0x56}}}, {0xFF, 0x89, 0xFF}},
        TReadShiftCase{"RepeatedEnablesKeepTheCarry",
                       {{S::SendRead, {0x12, 0x34}}, {S::Enables, {0, 1}}, {S::SendRead, {0x56}}}, {0xFF, 0x89, 0x1A}},
        TReadShiftCase{"ModeOneReadsRight", {{S::ReadMode, {1}}, {S::SendRead, {0x12, 0x34}}}, {0xFF, 0x12}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

class SckShift : public BoxSim, public testing::WithParamInterface<TReadShiftCase> {};

// With SCK wrong the chip takes each bit one clock late; the bit it carries is
// 0 again after an edge or a Connect, and nothing else restarts it.
TEST_P(SckShift, CarriesOneBitUntilTheNextEdge) {
  TSimSetup Sim({{"QUORVEL_SIM_CHIP", "echo"}});
  ASSERT_EQ(SPI::Connect(0, 1), 0);
  SPI::SetReadMode(1);
  SPI::SetLevels(1, 0, 0);
  EXPECT_EQ(RunSteps(GetParam().Steps), GetParam().Read);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SckShift,
    testing::Values(
        TReadShiftCase{"AcrossCallsAndSPIWBytes", {{S::SendRead, {0x81}}, {S::Send, {0x01}}, {S::SendRead, {0x00, 0x00}}},
                       {0xFF, 0x80, 0x80}},
        TReadShiftCase{"EdgeStartsWithZero", {{S::SendRead, {0x81}}, {S::Enables, {1, 0}}, {S::SendRead, {0x00, 0x00}}},
                       {0xFF, 0xFF, 0x00}},
        TReadShiftCase{"ConnectStartsWithZero", {{S::SendRead, {0x81}}, {S::Reopen, {}}, {S::SendRead, {0x00, 0x00}}},
                       {0xFF, 0xFF, 0x00}},
        TReadShiftCase{"SetReadModeKeepsTheCarry", {{S::SendRead, {0x01}}, {S::ReadMode, {1}}, {S::SendRead, {0x00, 0x00}}},
                       {0xFF, 0x00, 0x80}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// ---- Time -------------------------------------------------------------------

struct TTimeCase {
  const char* Name;
  int32_t CycleIndex;  // SetCycleTime before the transfer
  int32_t Bytes;
  uint64_t Micros;
};

class TransferTime : public BoxSim, public testing::WithParamInterface<TTimeCase> {};

TEST_P(TransferTime, IsEightCyclesABitTimesTheCycleTime) {
  TSimSetup Sim({{"QUORVEL_SIM_CHIP", "none"}});
  SPI::Connect(0, 1);
  SPI::SetCycleTime(GetParam().CycleIndex);
  const uint64_t Before = SimMicros();
  W(Bytes(static_cast<size_t>(GetParam().Bytes), 0x00));
  EXPECT_EQ(SimMicros() - Before, GetParam().Micros);
}

INSTANTIATE_TEST_SUITE_P(Table, TransferTime,
                         testing::Values(TTimeCase{"Fastest", 0, 1, 8 * 76},
                                         TTimeCase{"Index5", 5, 4, 4 * 8 * 1000},
                                         TTimeCase{"Slowest", 15, 16, 16 * 8 * 3000},
                                         TTimeCase{"AboveRangeIgnored", 16, 2, 2 * 8 * 76},
                                         TTimeCase{"BelowRangeIgnored", -1, 2, 2 * 8 * 76}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

class DelayValues : public BoxSim, public testing::WithParamInterface<std::pair<int32_t, uint64_t>> {};

TEST_P(DelayValues, AdvanceTheClockUnsignedOpenOrClosed) {
  TSimSetup Sim;
  SPI::Delay(GetParam().first);
  EXPECT_EQ(SimMicros(), GetParam().second);
  SPI::Connect(0, 1);
  SPI::Delay(GetParam().first);
  EXPECT_EQ(SimMicros(), 2 * GetParam().second);
  EXPECT_EQ(Sim.Trace().back().Raw, "Delay " + std::to_string(GetParam().first));
}

INSTANTIATE_TEST_SUITE_P(Table, DelayValues,
                         testing::Values(std::pair<int32_t, uint64_t>{0, 0},
                                         std::pair<int32_t, uint64_t>{500000, 500000},
                                         std::pair<int32_t, uint64_t>{-1, 4294967295u},
                                         std::pair<int32_t, uint64_t>{INT32_MIN, 2147483648u}));

TEST_F(BoxSim, ClockStartsAtZeroAfterARestart) {
  TSimSetup Sim;
  SPI::Delay(1234);
  testsupport::SimRestart();
  EXPECT_EQ(SimMicros(), 0u);
}

// ---- Refused transfers ------------------------------------------------------

struct TRefusedCase {
  const char* Name;
  bool Read;       // SPIWR, else SPIW
  int32_t Count;
  bool NullOut;
  bool NullIn;
  const char* Line;
};

class RefusedTransfers : public BoxSim, public testing::WithParamInterface<TRefusedCase> {};

TEST_P(RefusedTransfers, ClockNothingAndTouchNothing) {
  TSimSetup Sim({{"QUORVEL_SIM_CHIP", "echo"}});
  SPI::Connect(0, 1);
  SPI::SetReadMode(1);
  EXPECT_EQ(Wr({0x77}), Bytes{0xFF});
  const uint64_t Before = SimMicros();
  Bytes Out(32, 0x11), In(32, 0x5A);
  uint8_t* o = GetParam().NullOut ? nullptr : Out.data();
  uint8_t* i = GetParam().NullIn ? nullptr : In.data();
  if (GetParam().Read)
    SPI::SPIWR(o, i, GetParam().Count);
  else
    SPI::SPIW(o, GetParam().Count);
  EXPECT_EQ(In, Bytes(32, 0x5A));
  EXPECT_EQ(SimMicros(), Before);
  EXPECT_EQ(Sim.Trace().back().Raw, GetParam().Line);
  EXPECT_EQ(Wr({0x78}), Bytes{0x77}) << "the stream was touched";
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedTransfers,
    testing::Values(TRefusedCase{"WriteZero", false, 0, false, false, "SPIW refused 0"},
                    TRefusedCase{"WriteSeventeen", false, 17, false, false, "SPIW refused 17"},
                    TRefusedCase{"WriteNegative", false, -3, false, false, "SPIW refused -3"},
                    TRefusedCase{"WriteNull", false, 4, true, false, "SPIW refused 4"},
                    TRefusedCase{"ReadZero", true, 0, false, false, "SPIWR refused 0"},
                    TRefusedCase{"ReadSeventeen", true, 17, false, false, "SPIWR refused 17"},
                    TRefusedCase{"ReadNullOut", true, 2, true, false, "SPIWR refused 2"},
                    TRefusedCase{"ReadNullIn", true, 2, false, true, "SPIWR refused 2"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// ---- The closed box ---------------------------------------------------------

class ClosedBox : public BoxSim, public testing::WithParamInterface<bool> {};

// Never connected, or connected and disconnected again: nothing reaches the box.
TEST_P(ClosedBox, ChangesAndReportsNothing) {
  TSimSetup Sim({{"QUORVEL_SIM_CHIP", "loopback"}});
  if (GetParam()) {
    ASSERT_EQ(SPI::Connect(1, 1), 0);
    SPI::Disconnect();
  }
  const auto BoxIni = ReadText(Sim.StateFolder() / "box.ini");
  SPI::SetEnables(1, 0);
  SPI::SetLevels(1, 1, 1);
  SPI::SetCycleTime(9);
  SPI::SetReadMode(1);
  SPI::SetLines(0, 1, 1, 1);
  SPI::SetLEDs(1, 1);
  SPI::SetReady(1);
  EXPECT_EQ(Wr({0x12, 0x34}), (Bytes{0xFF, 0xFF}));
  W({0x12});
  EXPECT_EQ(SimMicros(), 0u) << "a closed transfer took time";
  uint8_t l[6] = {7, 7, 7, 7, 7, 7};
  SPI::GetLines(&l[0], &l[1], &l[2], &l[3], &l[4], &l[5]);
  SPI::GetDefaults(&l[0], &l[1], &l[2], &l[3], &l[4]);
  EXPECT_EQ(Bytes(l, l + 6), Bytes(6, 7));
  EXPECT_EQ(SPI::GetCycleTime(), 0);
  EXPECT_EQ(SPI::GetResetFB(), 0);
  EXPECT_EQ(SPI::GetFirmware(), 0);
  EXPECT_EQ(ReadText(Sim.StateFolder() / "box.ini"), BoxIni);

  // The settings made while closed did not stick either.
  ASSERT_EQ(SPI::Connect(0, 1), 0);
  EXPECT_EQ(Wr({0x12}), Bytes{0x12});
  SPI::GetDefaults(&l[0], &l[1], &l[2], &l[3], &l[4]);
  EXPECT_EQ(Bytes(l, l + 5), (Bytes{1, 0, 0, 0, 0}));
  EXPECT_EQ(SPI::GetCycleTime(), 0);
}

INSTANTIATE_TEST_SUITE_P(States, ClosedBox, testing::Bool(),
                         [](const auto& Info) { return Info.param ? "AfterDisconnect" : "NeverConnected"; });

// ---- Lines ------------------------------------------------------------------

TEST_F(BoxSim, LinesFollowEnablesAndSetLines) {
  TSimSetup Sim({{"QUORVEL_SIM_CHIP", "loopback"}});
  SPI::Connect(0, 1);
  auto Lines = [] {
    uint8_t l[6] = {9, 9, 9, 9, 9, 9};
    SPI::GetLines(&l[0], &l[1], &l[2], &l[3], &l[4], &l[5]);
    return Bytes(l, l + 6);
  };
  EXPECT_EQ(Lines(), (Bytes{0, 1, 0, 0, 0, 0}));  // factory: CS 1; loopback MISO follows MOSI
  SPI::SetLines(0, 1, 1, 1);
  EXPECT_EQ(Lines(), (Bytes{1, 0, 1, 1, 1, 1}));
  EXPECT_EQ(SPI::GetResetFB(), 1);
  SPI::SetLevels(1, 1, 1);  // wiring flags leave the lines alone
  SPI::SetReadMode(1);
  SPI::SetEnables(0, 1);
  EXPECT_EQ(Lines(), (Bytes{0, 1, 1, 1, 1, 0}));
  // SetLines is no stored default
  uint8_t d[5];
  SPI::GetDefaults(&d[0], &d[1], &d[2], &d[3], &d[4]);
  EXPECT_EQ(Bytes(d, d + 5), (Bytes{1, 1, 1, 1, 0}));
  SPI::Disconnect();
  SPI::Connect(0, 1);
  EXPECT_EQ(Lines(), (Bytes{0, 1, 0, 0, 0, 0})) << "SCK and MOSI are 0 after Connect";
}

// Only SetLevels, SetEnables, SetCycleTime and SetReadMode store defaults.
TEST_F(BoxSim, SetLinesStoresNoDefaults) {
  TSimSetup Sim({{"QUORVEL_SIM_CHIP", "loopback"}});
  SPI::Connect(0, 1);
  SPI::SetLines(0, 1, 1, 1);
  uint8_t d[5] = {9, 9, 9, 9, 9};
  SPI::GetDefaults(&d[0], &d[1], &d[2], &d[3], &d[4]);
  EXPECT_EQ(Bytes(d, d + 5), (Bytes{1, 0, 0, 0, 0}));
  SPI::Disconnect();
  EXPECT_FALSE(std::filesystem::exists(Sim.StateFolder() / "box.ini"));
}

TEST_F(BoxSim, MisoIsHighOnAChip) {
  TSimSetup Sim({{"QUORVEL_SIM_CHIP", "echo"}});
  SPI::Connect(0, 1);
  SPI::SetLines(1, 0, 0, 0);
  uint8_t Miso = 9;
  SPI::GetLines(nullptr, nullptr, nullptr, nullptr, &Miso, nullptr);
  EXPECT_EQ(Miso, 1);
}

// ---- State folder -----------------------------------------------------------

TEST_F(BoxSim, StoredDefaultsRoundTripThroughTheStateFolder) {
  TSimSetup Sim({{"QUORVEL_SIM_CHIP", "echo"}});
  SPI::Connect(0, 1);
  SPI::SetEnables(1, 0);
  SPI::SetLevels(1, 0, 1);
  SPI::SetCycleTime(5);
  SPI::SetReadMode(1);
  SPI::Disconnect();
  EXPECT_EQ(ReadText(Sim.StateFolder() / "box.ini"),
            "[Defaults]\nCS=0\nSCK=1\nMOSI=0\nMISO=1\nReset=1\nCycleTime=5\nReadMode=1\n");

  testsupport::SimRestart();
  ASSERT_EQ(SPI::Connect(1, 1), 0);
  uint8_t d[6];
  SPI::GetDefaults(&d[0], &d[1], &d[2], &d[3], &d[4]);
  EXPECT_EQ(Bytes(d, d + 5), (Bytes{0, 1, 0, 1, 1}));
  EXPECT_EQ(SPI::GetCycleTime(), 5);
  SPI::GetLines(&d[0], &d[1], &d[2], &d[3], &d[4], &d[5]);
  EXPECT_EQ(Bytes(d, d + 6), (Bytes{1, 0, 0, 0, 1, 1}));
  // The stored levels, cycle and read mode are in force: SCK and MISO flags set
  // as stored match a board that needs nothing only when undone.
  SPI::SetLevels(0, 0, 0);
  const uint64_t Before = SimMicros();
  EXPECT_EQ(Wr({0x42, 0x43}), (Bytes{0xFF, 0x42})) << "stored read mode 1 not taken at Connect";
  EXPECT_EQ(SimMicros() - Before, 2u * 8 * 1000);
}

TEST_F(BoxSim, StoredLevelsAreTakenAtConnect) {
  TSimSetup Sim({{"QUORVEL_SIM_CHIP", "loopback"}});
  const auto Preset = Sim.Folder() / "preset";
  std::filesystem::create_directories(Preset);
  std::ofstream(Preset / "box.ini") << "[Defaults]\nMOSI=1\nCycleTime=15\n";
  Sim.Reconfigure({{"QUORVEL_SIM_STATE", Preset.string()}});
  SPI::Connect(0, 1);
  EXPECT_EQ(Wr({0x0F}), Bytes{0xF0}) << "stored MOSI flag not in force";
  EXPECT_EQ(SimMicros(), 8u * 3000);
}

TEST_F(BoxSim, StateFolderIsCreatedAtDisconnectAndLeftWithoutTemporaries) {
  TSimSetup Sim({{"QUORVEL_SIM_CHIP", "none"}});
  Sim.Reconfigure({{"QUORVEL_SIM_STATE", (Sim.Folder() / "deep" / "er").string()}});
  SPI::Connect(0, 1);
  SPI::SetCycleTime(2);
  SPI::Disconnect();
  std::vector<std::string> Names;
  for (const auto& Entry : std::filesystem::directory_iterator(Sim.Folder() / "deep" / "er"))
    Names.push_back(Entry.path().filename().string());
  EXPECT_EQ(Names, std::vector<std::string>{"box.ini"});
}

// A Connect while open closes the box first, which saves the state.
TEST_F(BoxSim, ConnectWhileOpenSavesTheState) {
  TSimSetup Sim({{"QUORVEL_SIM_CHIP", "none"}});
  ASSERT_EQ(SPI::Connect(0, 1), 0);
  SPI::SetCycleTime(6);
  EXPECT_EQ(SPI::Connect(9, 1), 1);
  EXPECT_NE(ReadText(Sim.StateFolder() / "box.ini").find("CycleTime=6\n"), std::string::npos);
  EXPECT_EQ(SPI::GetFirmware(), 0) << "still open after a failed Connect";
}

TEST_F(BoxSim, NoStateFolderKeepsDefaultsInTheProcessOnly) {
  TSimSetup Sim({{"QUORVEL_SIM_STATE", std::nullopt}});
  SPI::Connect(0, 1);
  SPI::SetCycleTime(4);
  SPI::Disconnect();
  SPI::Connect(0, 1);
  EXPECT_EQ(SPI::GetCycleTime(), 4);
  testsupport::SimRestart();
  SPI::Connect(0, 1);
  EXPECT_EQ(SPI::GetCycleTime(), 0);
  EXPECT_FALSE(std::filesystem::exists(Sim.StateFolder()));
}

// Unloading the library (here: the end of a child process that never
// disconnects) saves the state too.
TEST_F(BoxSim, StateIsSavedWhenTheLibraryIsUnloaded) {
  TSimSetup Sim({{"QUORVEL_SIM_CHIP", "none"}});
  const pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    SPI::Connect(0, 1);
    SPI::SetCycleTime(7);
    std::exit(0);
  }
  int Status = 0;
  waitpid(Child, &Status, 0);
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_NE(ReadText(Sim.StateFolder() / "box.ini").find("CycleTime=7\n"), std::string::npos);
}

// ---- One folder per chip, and saves that undo nothing ----------------------

Bytes ReadBytes(const std::filesystem::path& File) {
  std::ifstream In(File, std::ios::binary);
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& File, const Bytes& Data) {
  std::filesystem::create_directories(File.parent_path());
  std::ofstream(File, std::ios::binary).write(reinterpret_cast<const char*>(Data.data()),
                                              static_cast<std::streamsize>(Data.size()));
}

ino_t Inode(const std::filesystem::path& File) {
  struct stat Status {};
  return ::stat(File.c_str(), &Status) == 0 ? Status.st_ino : 0;
}

// Every file below Folder, by its path inside it, with its size.
std::map<std::string, uintmax_t> FilesBelow(const std::filesystem::path& Folder) {
  std::map<std::string, uintmax_t> Files;
  for (const auto& Entry : std::filesystem::recursive_directory_iterator(Folder))
    if (Entry.is_regular_file())
      Files[std::filesystem::relative(Entry.path(), Folder).string()] = Entry.file_size();
  return Files;
}

// AT89S8252: byte 1 carries address bits 12..8 in its bits 7..3.
uint8_t At89s8252Op(uint8_t Op, uint16_t Address) { return static_cast<uint8_t>(((Address >> 8) << 3) | Op); }
void At89s8252Enable() {
  SPI::SetReadMode(0);
  SPI::SetEnables(1, 1);
  W({0xAC, 0x53, 0x00});
}
void At89s8252Write(uint8_t Op, uint16_t Address, uint8_t Value) {
  W({At89s8252Op(Op, Address), static_cast<uint8_t>(Address), Value});
  SPI::Delay(3000);
}
uint8_t At89s8252ReadCode(uint16_t Address) {
  return Wr({At89s8252Op(0x01, Address), static_cast<uint8_t>(Address), 0x00})[2];
}

// 25LC040: address bit 8 in bit 3 of the instruction.
uint8_t EepromOp(uint8_t Op, uint16_t Address) { return static_cast<uint8_t>(Op | ((Address >> 5) & 0x08)); }
// WREN, then the WRITE; its write cycle starts as CS rises.
void EepromStartWrite(uint16_t Address, const Bytes& Data) {
  SPI::SetEnables(0, 0);
  W({0x06});
  SPI::SetEnables(0, 1);
  Bytes Out{EepromOp(0x02, Address), static_cast<uint8_t>(Address)};
  Out.insert(Out.end(), Data.begin(), Data.end());
  SPI::SetEnables(0, 0);
  Send(Out);
  SPI::SetEnables(0, 1);
}
void EepromWrite(uint16_t Address, const Bytes& Data) {
  EepromStartWrite(Address, Data);
  SPI::Delay(5000);
}
Bytes EepromRead(uint16_t Address, size_t Count) {
  SPI::SetReadMode(1);
  SPI::SetEnables(0, 0);
  Bytes Out{EepromOp(0x03, Address), static_cast<uint8_t>(Address)};
  Out.resize(2 + Count, 0x00);
  const Bytes In = Wr(Out);
  SPI::SetEnables(0, 1);
  return Bytes(In.begin() + 2, In.end());
}

// What stores into every memory of each target.
void At89s8252Stores() {
  At89s8252Enable();
  At89s8252Write(0x02, 0x0000, 0x42);
  At89s8252Write(0x06, 0x0000, 0x42);
}
void At89s8253Stores() {
  SPI::SetEnables(1, 1);
  W({0xAC, 0x53, 0x00, 0x00});
  W({0xAC, 0x80, 0x00, 0x00});  // chip erase: code and data
  SPI::Delay(9000);
  W({0xAC, 0x10, 0x00, 0x00});  // user fuses
  SPI::Delay(5000);
}
void AvrStores() {
  SPI::SetEnables(1, 1);
  W({0xAC, 0x53, 0x00, 0x00});
  W({0xAC, 0xA0, 0x00, 0x62});
  SPI::Delay(5000);
}
void EepromStores() { EepromWrite(0x10, {0x42}); }
void AllStores() {
  At89s8252Stores();
  At89s8253Stores();
  AvrStores();
  EepromStores();
}

struct TLayoutCase {
  const char* Chip;
  std::function<void()> Store;
  std::map<std::string, uintmax_t> Files;  // besides box.ini and the earlier layout's file
  const char* Landed;                      // one stored byte: file, offset, value
  size_t At;
  uint8_t Value;
};

class StateLayout : public BoxSim, public testing::WithParamInterface<TLayoutCase> {};

TEST_P(StateLayout, EachTargetWritesOnlyItsOwnFolder) {
  const TLayoutCase& Case = GetParam();
  TSimSetup Sim({{"QUORVEL_SIM_CHIP", Case.Chip}});
  WriteBytes(Sim.StateFolder() / "code.bin", {1, 2, 3});  // all chips in one file, as once
  ASSERT_EQ(SPI::Connect(0, 1), 0);
  Case.Store();
  SPI::Disconnect();

  EXPECT_EQ(ReadBytes(Sim.StateFolder() / "code.bin"), (Bytes{1, 2, 3})) << "the earlier layout was touched";
  std::map<std::string, uintmax_t> Files = FilesBelow(Sim.StateFolder());
  EXPECT_EQ(Files.erase("box.ini"), 1u) << "the enables set are stored defaults";
  Files.erase("code.bin");
  EXPECT_EQ(Files, Case.Files);
  if (*Case.Landed) {
    const Bytes Memory = ReadBytes(Sim.ChipFolder() / Case.Landed);
    ASSERT_GT(Memory.size(), Case.At);
    EXPECT_EQ(Memory[Case.At], Case.Value);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, StateLayout,
    testing::Values(
        TLayoutCase{"at89s8252", At89s8252Stores, {{"at89s8252/code.bin", 8192}, {"at89s8252/data.bin", 2048}},
                    "data.bin", 0, 0x42},
        TLayoutCase{"at89s8253",
                    At89s8253Stores,
                    {{"at89s8253/code.bin", 12288}, {"at89s8253/data.bin", 2048}, {"at89s8253/fuses.bin", 2}},
                    "fuses.bin", 0, 0xF0},
        TLayoutCase{"attiny", AvrStores, {{"attiny/fuses.bin", 2}}, "fuses.bin", 0, 0x62},
        TLayoutCase{"atmega", AvrStores, {{"atmega/fuses.bin", 2}}, "fuses.bin", 0, 0x62},
        TLayoutCase{"25lc040", EepromStores, {{"25lc040/code.bin", 512}}, "code.bin", 0x10, 0x42},
        TLayoutCase{"loopback", AllStores, {}, "", 0, 0},
        TLayoutCase{"echo", AllStores, {}, "", 0, 0},
        TLayoutCase{"none", AllStores, {}, "", 0, 0}),
    [](const auto& Info) { return std::string(Info.param.Chip); });

// Another chip on the connector is another chip: it neither sees the first
// one's memory nor, when it only lists the ports, writes anything back.
TEST_F(BoxSim, AnotherChipNeitherSeesNorUndoesAMemory) {
  TSimSetup Sim({{"QUORVEL_SIM_CHIP", "at89s8252"}});
  ASSERT_EQ(SPI::Connect(0, 1), 0);
  At89s8252Enable();
  At89s8252Write(0x02, 0x0010, 0xA5);
  At89s8252Write(0x02, 0x0205, 0x5A);  // above the 25LC040's 512 bytes
  SPI::Disconnect();

  Sim.Reconfigure({{"QUORVEL_SIM_CHIP", "25lc040"}});
  ASSERT_EQ(SPI::GetNumPorts(), 2);
  SPI::GetPortName(0);
  SPI::GetPortName(1);

  Sim.Reconfigure({{"QUORVEL_SIM_CHIP", "at89s8252"}});
  ASSERT_EQ(SPI::Connect(0, 1), 0);
  At89s8252Enable();
  EXPECT_EQ(At89s8252ReadCode(0x0010), 0xA5);
  EXPECT_EQ(At89s8252ReadCode(0x0205), 0x5A);
  SPI::Disconnect();
  EXPECT_EQ(std::filesystem::file_size(Sim.ChipFolder() / "code.bin"), 8192u);

  Sim.Reconfigure({{"QUORVEL_SIM_CHIP", "25lc040"}});
  ASSERT_EQ(SPI::Connect(0, 1), 0);
  EXPECT_EQ(EepromRead(0x0010, 1), Bytes{0xFF});
  EXPECT_EQ(EepromRead(0x0005, 1), Bytes{0xFF});
}

class EntryInTheWay : public BoxSim, public testing::WithParamInterface<const char*> {};

// A directory where the state folder holds a file: reported when the library
// loads and at the first save, the factory defaults or an erased memory in
// the meantime; the directory stays, every other file is saved, and what
// could not be saved waits for the next save, which fails alike unsaid.
TEST_P(EntryInTheWay, IsReportedAndLosesNothing) {
  TSimSetup Sim({{"QUORVEL_SIM_CHIP", "at89s8253"}});
  const std::filesystem::path InTheWay = Sim.StateFolder() / GetParam();
  std::filesystem::create_directories(InTheWay / "kept");

  testing::internal::CaptureStderr();
  testsupport::SimRestart();
  for (int Session = 0; Session < 2; ++Session) {
    ASSERT_EQ(SPI::Connect(0, 1), 0);
    EXPECT_EQ(SPI::GetCycleTime(), Session == 0 ? 0 : 3);
    SPI::SetCycleTime(3);
    At89s8253Stores();
    SPI::Disconnect();
  }
  const std::string Errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Count(Errors, "cannot read " + InTheWay.string()), 2u) << "the load and the first save: " << Errors;
  EXPECT_TRUE(std::filesystem::exists(InTheWay / "kept"));

  std::map<std::string, uintmax_t> Saved = {
      {"at89s8253/code.bin", 12288}, {"at89s8253/data.bin", 2048}, {"at89s8253/fuses.bin", 2}};
  Saved.erase(GetParam());
  std::map<std::string, uintmax_t> Files = FilesBelow(Sim.StateFolder());
  EXPECT_EQ(Files.erase("box.ini"), std::string(GetParam()) == "box.ini" ? 0u : 1u);
  EXPECT_EQ(Files, Saved);

  std::filesystem::remove_all(InTheWay);
  ASSERT_EQ(SPI::Connect(0, 1), 0);
  SPI::Disconnect();
  EXPECT_NE(ReadText(Sim.StateFolder() / "box.ini").find("CycleTime=3\n"), std::string::npos);
  EXPECT_EQ(ReadBytes(Sim.ChipFolder() / "code.bin"), Bytes(12288, 0xFF));
  EXPECT_EQ(ReadBytes(Sim.ChipFolder() / "data.bin"), Bytes(2048, 0xFF));
  EXPECT_EQ(ReadBytes(Sim.ChipFolder() / "fuses.bin").at(0), 0xF0);
}

INSTANTIATE_TEST_SUITE_P(Files, EntryInTheWay,
                         testing::Values("box.ini", "at89s8253/code.bin", "at89s8253/data.bin",
                                         "at89s8253/fuses.bin"),
                         [](const auto& Info) {
                           std::string Name = std::filesystem::path(Info.param).filename().string();
                           std::erase(Name, '.');
                           return Name;
                         });

// Body in a child process with a library instance of its own, loaded now. The
// child ends without a Disconnect: the unload saves.
void InChildProcess(const std::function<void()>& Body) {
  const pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    testsupport::SimRestart();
    Body();
    std::exit(0);
  }
  int Status = 0;
  ASSERT_EQ(waitpid(Child, &Status, 0), Child);
  ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
}

class TwoPrograms : public BoxSim, public testing::WithParamInterface<bool> {};

// The first program connects and stays; a second one on the same chip writes
// and ends; then the first ends, idle or after writes of its own. Each save
// writes back only what its program changed, the later one standing for a
// cell both wrote.
TEST_P(TwoPrograms, OnOneChipKeepEachOthersWrites) {
  const bool FirstWrites = GetParam();
  TSimSetup Sim({{"QUORVEL_SIM_CHIP", "25lc040"}});
  ASSERT_EQ(SPI::Connect(0, 1), 0);
  InChildProcess([] {
    SPI::Connect(0, 1);
    SPI::SetCycleTime(4);
    EepromWrite(0x20, {1, 2, 3});
    EepromWrite(0x50, {0x11});
  });
  if (FirstWrites) {
    SPI::SetReadMode(1);
    EepromWrite(0x40, {7, 8});
    EepromWrite(0x50, {0x22});
  }
  SPI::Disconnect();
  testsupport::SimRestart();

  const Bytes Memory = ReadBytes(Sim.ChipFolder() / "code.bin");
  ASSERT_EQ(Memory.size(), 512u);
  EXPECT_EQ(Bytes(Memory.begin() + 0x20, Memory.begin() + 0x23), (Bytes{1, 2, 3}));
  EXPECT_EQ(Bytes(Memory.begin() + 0x40, Memory.begin() + 0x42), FirstWrites ? (Bytes{7, 8}) : (Bytes{0xFF, 0xFF}));
  EXPECT_EQ(Memory[0x50], FirstWrites ? 0x22 : 0x11);
  const std::string Ini = ReadText(Sim.StateFolder() / "box.ini");
  EXPECT_NE(Ini.find("CycleTime=4\n"), std::string::npos) << Ini;
  EXPECT_EQ(Ini.find("ReadMode=1\n") != std::string::npos, FirstWrites) << Ini;
}

INSTANTIATE_TEST_SUITE_P(First, TwoPrograms, testing::Bool(),
                         [](const auto& Info) { return Info.param ? "WritesToo" : "StaysIdle"; });

// ---- A write survives the program's kill -------------------------------------

// Bytes that are neither 0x00 nor 0xFF, different at every address.
Bytes Pattern(size_t Size, uint8_t Seed) {
  Bytes Data(Size);
  for (size_t i = 0; i < Size; ++i) Data[i] = static_cast<uint8_t>(Seed + i * 7 + (i >> 8)) | 0x01;
  return Data;
}
Bytes Erased(size_t Size) { return Bytes(Size, 0xFF); }
// Base with Part laid over it from Offset on.
Bytes With(Bytes Base, size_t Offset, const Bytes& Part) {
  std::copy(Part.begin(), Part.end(), Base.begin() + static_cast<std::ptrdiff_t>(Offset));
  return Base;
}

// AT89S8253: 4-byte instructions; a page write carries its page address in a
// 3-byte header, then 64 code or 32 data bytes.
void At89s8253Enable() {
  SPI::SetEnables(1, 1);
  W({0xAC, 0x53, 0x00, 0x00});
}
Bytes At89s8253CodePage(uint16_t Address, const Bytes& Page) {
  Bytes Out{0x50, static_cast<uint8_t>((Address >> 8) & 0x3F), static_cast<uint8_t>(Address & 0xC0)};
  Out.insert(Out.end(), Page.begin(), Page.end());
  return Out;
}
Bytes At89s8253DataPage(uint16_t Address, const Bytes& Page) {
  Bytes Out{0xD0, static_cast<uint8_t>((Address >> 8) & 0x07), static_cast<uint8_t>(Address & 0xE0)};
  Out.insert(Out.end(), Page.begin(), Page.end());
  return Out;
}

// What a program writes and what it would have written next.
const Bytes Written = Pattern(12288, 0x97);
// What the chip held before.
const Bytes Held = Pattern(12288, 0x31);

// Whole-chip writes killed after some bytes or pages, in the middle of the
// next instruction.
void At89s8252KilledInByte100() {
  At89s8252Enable();
  for (uint16_t a = 0; a < 100; ++a) At89s8252Write(0x02, a, Written[a]);
  W({At89s8252Op(0x02, 100), 100});
}
void At89s8253KilledInPage5() {
  At89s8253Enable();
  W({0xAC, 0x80, 0x00, 0x00});
  SPI::Delay(9000);
  for (uint16_t Page = 0; Page < 5; ++Page) {
    Send(At89s8253CodePage(Page * 64, Slice(Written, Page * 64, 64)));
    SPI::Delay(1000);
  }
  Send(Slice(At89s8253CodePage(5 * 64, Slice(Written, 5 * 64, 64)), 0, 3 + 32));
}
void EepromKilledInPage5() {
  for (uint16_t Page = 0; Page < 5; ++Page) EepromWrite(Page * 16, Slice(Written, Page * 16, 16));
  SPI::SetEnables(0, 0);
  W({0x06});
  SPI::SetEnables(0, 1);
  SPI::SetEnables(0, 0);
  Bytes Head{EepromOp(0x02, 5 * 16), 5 * 16};
  Head.insert(Head.end(), Written.begin() + 5 * 16, Written.begin() + 5 * 16 + 8);
  W(Head);  // CS stays low: the WRITE never completes
}

// Save intervals that make the saves of a burst foreseeable: every write at
// once, or none but the first, the end of a run and Disconnect.
const std::optional<std::string> EveryWrite = "0";
const std::optional<std::string> FirstAndRunEnd = "3600000";

struct TKillCase {
  const char* Name;
  const char* Chip;
  std::optional<std::string> SaveMs;    // QUORVEL_SIM_SAVE_MS; nothing: the default
  std::map<std::string, Bytes> Before;  // the chip's files when the program starts
  std::function<void()> Write;          // what the program does before it is killed
  std::map<std::string, Bytes> After;   // every file in the chip's folder afterwards
};
void PrintTo(const TKillCase& Case, std::ostream* Out) { *Out << Case.Name; }

class KilledProgram : public BoxSim, public testing::WithParamInterface<TKillCase> {};

// The program writes through the box's entries and is killed (SIGKILL: no
// Disconnect, no unload): the chip's files hold every write whose
// instruction was complete, as a real chip would, and nothing else changed,
// where the write followed a pause or the run ended; in the middle of a
// burst, what came after the last save is lost.
TEST_P(KilledProgram, LosesNoFinishedWrite) {
  const TKillCase& Case = GetParam();
  TSimSetup Sim({{"QUORVEL_SIM_CHIP", Case.Chip}, {"QUORVEL_SIM_SAVE_MS", Case.SaveMs}});
  for (const auto& [Name, Content] : Case.Before) WriteBytes(Sim.ChipFolder() / Name, Content);
  Sim.Reconfigure({});

  const pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    if (SPI::Connect(0, 1) == 0) Case.Write();
    kill(getpid(), SIGKILL);
  }
  int Status = 0;
  ASSERT_EQ(waitpid(Child, &Status, 0), Child);
  ASSERT_TRUE(WIFSIGNALED(Status) && WTERMSIG(Status) == SIGKILL) << Status;

  // Whole files, and no temporary file beside them.
  std::map<std::string, Bytes> Files;
  if (std::filesystem::exists(Sim.ChipFolder()))
    for (const auto& [Name, Size] : FilesBelow(Sim.ChipFolder())) Files[Name] = ReadBytes(Sim.ChipFolder() / Name);
  EXPECT_EQ(Files, Case.After);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KilledProgram,
    testing::Values(
        // a write after a pause is saved before its call returns, the run still open
        TKillCase{"AT89S8252Code", "at89s8252", FirstAndRunEnd, {},
                  [] {
                    At89s8252Enable();
                    At89s8252Write(0x02, 0x1ABC, 0x5A);
                  },
                  {{"code.bin", With(Erased(8192), 0x1ABC, {0x5A})}}},
        TKillCase{"AT89S8252Data", "at89s8252", std::nullopt, {},
                  [] {
                    At89s8252Enable();
                    At89s8252Write(0x06, 0x07FF, 0xA5);
                    SPI::SetEnables(0, 1);
                  },
                  {{"data.bin", With(Erased(2048), 0x07FF, {0xA5})}}},
        // reset falls right after the page: the write cycle runs on
        TKillCase{"AT89S8253Code", "at89s8253", std::nullopt, {},
                  [] {
                    At89s8253Enable();
                    Send(At89s8253CodePage(0x2FC0, Slice(Written, 0, 64)));
                    SPI::SetEnables(0, 1);
                  },
                  {{"code.bin", With(Erased(12288), 0x2FC0, Slice(Written, 0, 64))}}},
        TKillCase{"AT89S8253Data", "at89s8253", std::nullopt, {},
                  [] {
                    At89s8253Enable();
                    Send(At89s8253DataPage(0x07E0, Slice(Written, 0, 32)));
                    SPI::SetEnables(0, 1);
                  },
                  {{"data.bin", With(Erased(2048), 0x07E0, Slice(Written, 0, 32))}}},
        TKillCase{"AT89S8253Fuses", "at89s8253", std::nullopt, {},
                  [] {
                    At89s8253Enable();
                    W({0xAC, 0x1A, 0x00, 0x00});
                    SPI::SetEnables(0, 1);
                  },
                  {{"fuses.bin", {0xFA, 0xFF}}}},
        TKillCase{"AT89S8253LockBits", "at89s8253", std::nullopt, {},
                  [] {
                    At89s8253Enable();
                    W({0xAC, 0xE5, 0x00, 0x00});
                    SPI::SetEnables(0, 1);
                  },
                  {{"fuses.bin", {0xFF, 0xFD}}}},
        // the second fuse comes within the interval: the end of the run saves it
        TKillCase{"ATtinyFuses", "attiny", FirstAndRunEnd, {},
                  [] {
                    AvrStores();
                    W({0xAC, 0xA8, 0x00, 0xDF});
                    SPI::SetEnables(0, 1);
                  },
                  {{"fuses.bin", {0x62, 0xDF}}}},
        TKillCase{"ATtinyFusesRunOpen", "attiny", FirstAndRunEnd, {},
                  [] {
                    AvrStores();
                    W({0xAC, 0xA8, 0x00, 0xDF});
                  },
                  {{"fuses.bin", {0x62, 0xFF}}}},
        TKillCase{"ATmegaFuses", "atmega", std::nullopt, {},
                  [] {
                    SPI::SetEnables(1, 1);
                    W({0xAC, 0x53, 0x00, 0x00});
                    W({0xAC, 0xA8, 0x00, 0xC9});
                    SPI::SetEnables(0, 1);
                  },
                  {{"fuses.bin", {0xFF, 0xC9}}}},
        // SetLines ends a run too
        TKillCase{"AT89S8252RunEndedBySetLines", "at89s8252", FirstAndRunEnd, {},
                  [] {
                    At89s8252Enable();
                    for (uint16_t a = 0; a < 3; ++a) At89s8252Write(0x02, a, Written[a]);
                    SPI::SetLines(1, 0, 0, 0);
                  },
                  {{"code.bin", With(Erased(8192), 0, Slice(Written, 0, 3))}}},
        // killed as the write cycle starts, before it is over
        TKillCase{"25LC040", "25lc040", FirstAndRunEnd, {}, [] { EepromStartWrite(0x01F0, Slice(Written, 0, 16)); },
                  {{"code.bin", With(Erased(512), 0x01F0, Slice(Written, 0, 16))}}},
        TKillCase{"AT89S8252InTheMiddle", "at89s8252", EveryWrite, {{"code.bin", Slice(Held, 0, 8192)}},
                  At89s8252KilledInByte100, {{"code.bin", With(Slice(Held, 0, 8192), 0, Slice(Written, 0, 100))}}},
        TKillCase{"AT89S8252InTheMiddleOfAnInterval", "at89s8252", FirstAndRunEnd,
                  {{"code.bin", Slice(Held, 0, 8192)}}, At89s8252KilledInByte100,
                  {{"code.bin", With(Slice(Held, 0, 8192), 0, Slice(Written, 0, 1))}}},
        // the chip erase clears both memories first
        TKillCase{"AT89S8253InTheMiddle", "at89s8253", EveryWrite,
                  {{"code.bin", Slice(Held, 0, 12288)}, {"data.bin", Slice(Held, 0, 2048)}}, At89s8253KilledInPage5,
                  {{"code.bin", With(Erased(12288), 0, Slice(Written, 0, 5 * 64))}, {"data.bin", Erased(2048)}}},
        TKillCase{"AT89S8253InTheMiddleOfAnInterval", "at89s8253", FirstAndRunEnd,
                  {{"code.bin", Slice(Held, 0, 12288)}, {"data.bin", Slice(Held, 0, 2048)}}, At89s8253KilledInPage5,
                  {{"code.bin", Erased(12288)}, {"data.bin", Erased(2048)}}},
        TKillCase{"25LC040InTheMiddle", "25lc040", EveryWrite, {{"code.bin", Slice(Held, 0, 512)}},
                  EepromKilledInPage5, {{"code.bin", With(Slice(Held, 0, 512), 0, Slice(Written, 0, 5 * 16))}}},
        TKillCase{"25LC040InTheMiddleOfAnInterval", "25lc040", FirstAndRunEnd, {{"code.bin", Slice(Held, 0, 512)}},
                  EepromKilledInPage5, {{"code.bin", With(Slice(Held, 0, 512), 0, Slice(Written, 0, 16))}}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// One chip file with a name in each of two state folders (a hard link): 32
// programs started together, half through each folder, each write one page
// of it. Two folders mean two folder locks, and a file with two names is
// written in place, so only a lock on the file itself keeps them from
// writing back what another one is replacing: every page lands, and the two
// names stay one file.
TEST_F(BoxSim, HardLinkedChipFileLosesNoWrite) {
  TSimSetup Sim({{"QUORVEL_SIM_CHIP", "25lc040"}});
  const std::filesystem::path Other = Sim.Folder() / "other";
  const Bytes Before = Pattern(512, 0x31);
  WriteBytes(Sim.ChipFolder() / "code.bin", Before);
  std::filesystem::create_directories(Other / "25lc040");
  std::filesystem::create_hard_link(Sim.ChipFolder() / "code.bin", Other / "25lc040" / "code.bin");
  const Bytes After = Pattern(512, 0x97);

  int Start[2];
  ASSERT_EQ(pipe(Start), 0);
  std::vector<pid_t> Savers;
  for (uint16_t Page = 0; Page < 32; ++Page) {
    const pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
      ::close(Start[1]);
      char Go = 0;
      if (::read(Start[0], &Go, 1) != 0) _exit(3);  // every saver waits for the close
      ::unsetenv("QUORVEL_SIM_TRACE");
      ::setenv("QUORVEL_SIM_STATE", (Page % 2 == 0 ? Sim.StateFolder() : Other).c_str(), 1);
      testsupport::SimRestart();
      if (SPI::Connect(0, 1) != 0) _exit(4);
      EepromWrite(Page * 16, Slice(After, Page * 16, 16));
      std::exit(0);
    }
    Savers.push_back(Child);
  }
  ::close(Start[0]);
  ::close(Start[1]);
  for (const pid_t Child : Savers) {
    int Status = 0;
    ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
  }

  const Bytes Saved = ReadBytes(Sim.ChipFolder() / "code.bin");
  ASSERT_EQ(Saved.size(), 512u);
  size_t Lost = 0;
  for (size_t i = 0; i < Saved.size(); ++i) Lost += Saved[i] != After[i];
  EXPECT_EQ(Lost, 0u) << "cells lost of 512";
  struct stat A {}, B {};
  ASSERT_EQ(::stat((Sim.ChipFolder() / "code.bin").c_str(), &A), 0);
  ASSERT_EQ(::stat((Other / "25lc040" / "code.bin").c_str(), &B), 0);
  EXPECT_EQ(A.st_ino, B.st_ino);
  EXPECT_EQ(A.st_nlink, 2u);
}

// A save that fails keeps its cells for the next one, which comes with the
// next write, the end of the run or the Disconnect: calls that write nothing
// try nothing.
TEST_F(BoxSim, FailedSaveWaitsForTheNextWrite) {
  TSimSetup Sim({{"QUORVEL_SIM_CHIP", "at89s8252"}, {"QUORVEL_SIM_SAVE_MS", EveryWrite}});
  const auto File = Sim.ChipFolder() / "code.bin";
  std::filesystem::create_directories(File / "in the way");
  testing::internal::CaptureStderr();
  Sim.Reconfigure({});
  ASSERT_EQ(SPI::Connect(0, 1), 0);
  At89s8252Enable();
  At89s8252Write(0x02, 0x0010, 0x11);
  for (int i = 0; i < 5; ++i) At89s8252ReadCode(0x0010);
  At89s8252Write(0x02, 0x0020, 0x22);
  EXPECT_EQ(testsupport::SimSaves(), 2u);
  std::filesystem::remove_all(File);
  At89s8252ReadCode(0x0020);
  const std::string Errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Count(Errors, "cannot read " + File.string()), 2u) << "the load and the first save: " << Errors;
  EXPECT_FALSE(std::filesystem::exists(File)) << "saved by a call that wrote nothing";
  SPI::SetEnables(0, 1);
  EXPECT_EQ(ReadBytes(File), With(With(Erased(8192), 0x0010, {0x11}), 0x0020, {0x22}));
}

// A save that keeps failing alike is said once, however many writes try it;
// another cause, or a success in between, is said again.
TEST_F(BoxSim, FailingSaveIsReportedOnceOverAWholeChipWrite) {
  TSimSetup Sim({{"QUORVEL_SIM_CHIP", "at89s8252"}, {"QUORVEL_SIM_SAVE_MS", EveryWrite}});
  const auto Folder = Sim.ChipFolder();
  const auto File = Folder / "code.bin";
  auto BlockFolder = [&] {
    std::filesystem::remove_all(Folder);
    WriteBytes(Folder, {0});  // a file where the chip's folder goes
  };
  BlockFolder();
  Sim.Reconfigure({});
  ASSERT_EQ(SPI::Connect(0, 1), 0);
  At89s8252Enable();
  // Each step's writes, and the reports they make.
  auto Reports = [&](uint16_t From, uint16_t To) {
    testing::internal::CaptureStderr();
    for (uint16_t a = From; a < To; ++a) At89s8252Write(0x02, a, Written[a]);
    return testing::internal::GetCapturedStderr();
  };

  std::string Errors = Reports(0, 8192);
  EXPECT_EQ(Count(Errors, "Quorvel.dll (simulated): "), 1u) << Errors;
  EXPECT_EQ(Count(Errors, "cannot write " + File.string()), 1u) << Errors;
  EXPECT_EQ(testsupport::SimSaves(), 8192u);

  std::filesystem::remove(Folder);
  std::filesystem::create_directories(File / "in the way");
  Errors = Reports(0, 10);
  EXPECT_EQ(Count(Errors, "Quorvel.dll (simulated): "), 1u) << "another cause: " << Errors;
  EXPECT_EQ(Count(Errors, "cannot read " + File.string()), 1u) << Errors;

  std::filesystem::remove_all(File);
  EXPECT_EQ(Reports(10, 20), "");
  EXPECT_EQ(ReadBytes(File), With(Erased(8192), 0, Slice(Written, 0, 8192)));

  BlockFolder();
  Errors = Reports(20, 30);
  EXPECT_EQ(Count(Errors, "cannot write " + File.string()), 1u) << "after a success: " << Errors;
}

// ---- Saves of a burst of writes ----------------------------------------------

// Waits, with a generous time-out, until File holds Expected.
bool FileBecomes(const std::filesystem::path& File, const Bytes& Expected) {
  const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ReadBytes(File) != Expected) {
    if (std::chrono::steady_clock::now() > Until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void At89s8252WholeChip() {
  At89s8252Enable();
  for (uint16_t a = 0; a < 8192; ++a) At89s8252Write(0x02, a, Written[a]);
  SPI::SetEnables(0, 1);
}
void EepromWholeChip() {
  for (uint16_t Page = 0; Page < 32; ++Page) EepromWrite(Page * 16, Slice(Written, Page * 16, 16));
  SPI::Disconnect();
}

struct TBurstCase {
  const char* Name;
  const char* Chip;
  uint32_t SaveMs;
  std::function<void()> Write;  // the whole chip, ending with the run or the connection
  size_t Size;
};
void PrintTo(const TBurstCase& Case, std::ostream* Out) { *Out << Case.Name; }

class WholeChipWrite : public BoxSim, public testing::WithParamInterface<TBurstCase> {};

// A whole-chip write saves at once at its start, then at most once per
// interval of the real time it takes, and once more as it ends; the chip's
// file then holds it all.
TEST_P(WholeChipWrite, MakesABoundedNumberOfSaves) {
  const TBurstCase& Case = GetParam();
  TSimSetup Sim({{"QUORVEL_SIM_CHIP", Case.Chip}, {"QUORVEL_SIM_SAVE_MS", std::to_string(Case.SaveMs)}});
  ASSERT_EQ(SPI::Connect(0, 1), 0);
  const auto Began = std::chrono::steady_clock::now();
  Case.Write();
  const auto Took = std::chrono::steady_clock::now() - Began;
  EXPECT_EQ(ReadBytes(Sim.ChipFolder() / "code.bin"), Slice(Written, 0, Case.Size));
  const auto Intervals = static_cast<uint64_t>(Took / std::chrono::milliseconds(Case.SaveMs));
  EXPECT_GE(testsupport::SimSaves(), 2u);
  EXPECT_LE(testsupport::SimSaves(), 2 + Intervals) << "in " << Intervals << " intervals";
}

INSTANTIATE_TEST_SUITE_P(Table, WholeChipWrite,
                         testing::Values(TBurstCase{"AT89S8252", "at89s8252", 200, At89s8252WholeChip, 8192},
                                         TBurstCase{"AT89S8252FirstAndRunEnd", "at89s8252", 3600000,
                                                    At89s8252WholeChip, 8192},
                                         TBurstCase{"25LC040", "25lc040", 200, EepromWholeChip, 512},
                                         TBurstCase{"25LC040FirstAndDisconnect", "25lc040", 3600000,
                                                    EepromWholeChip, 512}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// The writes of a burst that no call follows reach the file all the same: the
// library saves them itself once the interval is over.
TEST_F(BoxSim, LastWritesOfABurstAreSavedWithoutAFurtherCall) {
  TSimSetup Sim({{"QUORVEL_SIM_CHIP", "at89s8252"}, {"QUORVEL_SIM_SAVE_MS", "300"}});
  ASSERT_EQ(SPI::Connect(0, 1), 0);
  At89s8252Enable();
  for (uint16_t a = 0; a < 16; ++a) At89s8252Write(0x02, a, Written[a]);
  EXPECT_TRUE(FileBecomes(Sim.ChipFolder() / "code.bin", With(Erased(8192), 0, Slice(Written, 0, 16))));
}

// The saver is joined before a fork and goes on after it: in the parent with
// the save that was due, in a child (whose library stays usable) with the
// child's next one.
TEST_F(BoxSim, SaverGoesOnAcrossAFork) {
  TSimSetup Sim({{"QUORVEL_SIM_CHIP", "at89s8252"}, {"QUORVEL_SIM_SAVE_MS", "300"}});
  const auto File = Sim.ChipFolder() / "code.bin";
  ASSERT_EQ(SPI::Connect(0, 1), 0);
  At89s8252Enable();
  At89s8252Write(0x02, 0, Written[0]);
  At89s8252Write(0x02, 1, Written[1]);
  EXPECT_EQ(testsupport::InChild([] { return 0; }), 0);
  EXPECT_TRUE(FileBecomes(File, With(Erased(8192), 0, Slice(Written, 0, 2)))) << "the parent's save";

  At89s8252Write(0x02, 2, Written[2]);
  const int Child = testsupport::InChild([&] {
    At89s8252Write(0x02, 3, Written[3]);
    return FileBecomes(File, With(Erased(8192), 0, Slice(Written, 0, 4))) ? 0 : 1;
  });
  EXPECT_EQ(Child, 0) << "the child's save";
}

// A forked child leaves what its parent has not saved yet to the parent: its
// end must not put back a value that the parent has written over and saved
// since.
TEST_F(BoxSim, ForkedChildLeavesItsParentsUnsavedWritesAlone) {
  TSimSetup Sim({{"QUORVEL_SIM_CHIP", "at89s8252"}, {"QUORVEL_SIM_SAVE_MS", "3600000"}});
  const auto File = Sim.ChipFolder() / "code.bin";
  ASSERT_EQ(SPI::Connect(0, 1), 0);
  At89s8252Enable();
  At89s8252Write(0x02, 0, 0x11);  // saved at once
  At89s8252Write(0x02, 1, 0x22);  // put off
  int Go[2];
  ASSERT_EQ(pipe(Go), 0);
  const pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    ::close(Go[1]);
    char Byte = 0;
    if (::read(Go[0], &Byte, 1) != 0) _exit(3);
    std::exit(0);  // the library's unload saves what this process has to save
  }
  ::close(Go[0]);
  At89s8252Write(0x02, 1, 0x33);
  SPI::SetEnables(0, 1);  // the run's end
  ASSERT_EQ(ReadBytes(File), With(Erased(8192), 0, {0x11, 0x33}));
  ::close(Go[1]);
  int Status = 0;
  ASSERT_EQ(waitpid(Child, &Status, 0), Child);
  ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
  EXPECT_EQ(ReadBytes(File), With(Erased(8192), 0, {0x11, 0x33})) << "the child put back the parent's old write";
}

// Waits for Child, but no longer than Bound: one that hangs is killed, and
// with Group so is what is left of its process group, while the child's id
// is still taken. Its wait status, or nothing when it hung.
std::optional<int> WaitBounded(pid_t Child, std::chrono::seconds Bound, bool Group = false) {
  const auto Until = std::chrono::steady_clock::now() + Bound;
  bool Hung = false;
  for (;;) {
    siginfo_t Info{};
    if (waitid(P_PID, static_cast<id_t>(Child), &Info, WEXITED | WNOHANG | WNOWAIT) != 0 || Info.si_pid != 0) break;
    if (std::chrono::steady_clock::now() > Until) {
      Hung = true;
      kill(Child, SIGKILL);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (Group) kill(-Child, SIGKILL);
  int Status = 0;
  if (waitpid(Child, &Status, 0) != Child || Hung) return std::nullopt;
  return Status;
}

bool ExitedCleanly(const std::optional<int>& Status) {
  return Status && WIFEXITED(*Status) && WEXITSTATUS(*Status) == 0;
}

// Threads of one program that fork at one moment, round after round, while
// a save is put off: each fork stops the saver and starts it again. Every
// child runs on, writes and ends through the library's unload, which saves
// its write; the program runs on, and its writes, the put-off one too, are
// saved. The program runs as a child of the test, in a process group of its
// own, so that an abort or a hang ends it and its children, not the tests.
TEST_F(BoxSim, ThreadsForkingTogetherEndNeitherSide) {
  TSimSetup Sim({{"QUORVEL_SIM_CHIP", "at89s8252"}, {"QUORVEL_SIM_SAVE_MS", FirstAndRunEnd}});
  constexpr uint16_t Threads = 2;
  constexpr int Rounds = 200;
  const pid_t Program = fork();
  ASSERT_GE(Program, 0);
  if (Program == 0) {
    setpgid(0, 0);
    if (SPI::Connect(0, 1) != 0) _exit(2);
    At89s8252Enable();
    At89s8252Write(0x02, 0, Written[0]);  // saved at once
    At89s8252Write(0x02, 1, Written[1]);  // put off: the saver waits
    std::barrier Together(Threads);
    std::atomic<int> Failed = 0;
    auto Forking = [&](uint16_t Cell) {
      for (int Round = 0; Round < Rounds; ++Round) {
        Together.arrive_and_wait();
        const pid_t Child = fork();
        if (Child == 0) {
          At89s8252Write(0x06, Cell, Written[Cell]);
          LeakCheckOff = true;
          std::exit(0);
        }
        if (Child < 0 || !ExitedCleanly(WaitBounded(Child, std::chrono::seconds(30)))) ++Failed;
      }
    };
    std::vector<std::thread> Forkers;
    for (uint16_t Cell = 0; Cell < Threads; ++Cell) Forkers.emplace_back(Forking, Cell);
    for (auto& Forker : Forkers) Forker.join();
    At89s8252Write(0x02, 2, Written[2]);
    SPI::SetEnables(0, 1);  // the run's end saves
    _exit(Failed == 0 ? 0 : 1);
  }
  const auto Status = WaitBounded(Program, std::chrono::seconds(300), true);
  ASSERT_TRUE(Status) << "the program hung";
  ASSERT_TRUE(WIFEXITED(*Status)) << "the program ended by signal " << WTERMSIG(*Status);
  ASSERT_EQ(WEXITSTATUS(*Status), 0) << "a forked child hung or failed";
  EXPECT_EQ(ReadBytes(Sim.ChipFolder() / "code.bin"), With(Erased(8192), 0, Slice(Written, 0, 3)));
  EXPECT_EQ(ReadBytes(Sim.ChipFolder() / "data.bin"), With(Erased(2048), 0, Slice(Written, 0, Threads)));
}

// At real speed: byte writes, one long Delay, a SIGKILL from another
// process once the interval is over: every write is on disk. The save that
// falls due in the Delay is made at its time: the cells are on disk while
// the trace shows no call after the Delay. The Delay, a minute, outlasts
// the wait for the cells, so that a save made only as it ends never passes
// for one made at its time, however slow the machine; the test itself ends
// as soon as the cells are there.
TEST_F(BoxSim, SaveFallingDueInALongDelayIsMadeAtItsTime) {
  // The first write is saved at once, the rest (a quarter of a second of
  // writes) a second later: in the Delay, whatever the user's interval.
  TSimSetup Sim({{"QUORVEL_SIM_CHIP", "at89s8252"}, {"QUORVEL_SIM_SPEED", "1"}, {"QUORVEL_SIM_SAVE_MS", "1000"}});
  const auto File = Sim.ChipFolder() / "code.bin";
  const Bytes AllWritten = With(Erased(8192), 0, Slice(Written, 0, 50));
  const pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    if (SPI::Connect(0, 1) == 0) {
      At89s8252Enable();
      for (uint16_t a = 0; a < 50; ++a) At89s8252Write(0x02, a, Written[a]);
      SPI::Delay(60000000);
      SPI::GetFirmware();  // the trace's mark that the Delay is over
    }
    for (;;) pause();
  }
  // The file first, then the trace: no mark yet means the Delay was not
  // over when the file was read.
  bool SavedInTheDelay = false;
  bool DelayOver = false;
  const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!SavedInTheDelay && !DelayOver && std::chrono::steady_clock::now() < Until) {
    const bool Saved = ReadBytes(File) == AllWritten;
    DelayOver = !testsupport::Filter(Sim.Trace(), "GetFirmware").empty();
    SavedInTheDelay = Saved && !DelayOver;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(Child, SIGKILL);
  int Status = 0;
  ASSERT_EQ(waitpid(Child, &Status, 0), Child);
  EXPECT_TRUE(SavedInTheDelay) << (DelayOver ? "saved only after the Delay" : "not saved in 20 s");
  EXPECT_EQ(ReadBytes(File), AllWritten);
}

constexpr const char* HandMadeIni =
    "; by hand\n[Defaults]\nCS=1\nSCK=0\nMOSI=0\nMISO=0\nReset=0\nCycleTime = 3\nReadMode=0\n";

struct TSetterCase {
  const char* Name;
  std::function<void()> Set;
  std::string BoxIni;  // afterwards
};

class StoredDefaultKeys : public BoxSim, public testing::WithParamInterface<TSetterCase> {};

// box.ini gets the keys the process set and only those; a process that set
// none leaves the file untouched.
TEST_P(StoredDefaultKeys, AreWrittenByTheirSetterOnly) {
  TSimSetup Sim({{"QUORVEL_SIM_CHIP", "loopback"}});
  const auto File = Sim.StateFolder() / "box.ini";
  WriteBytes(File, Bytes(HandMadeIni, HandMadeIni + std::strlen(HandMadeIni)));
  Sim.Reconfigure({});
  const ino_t Before = Inode(File);
  ASSERT_EQ(SPI::Connect(0, 1), 0);
  GetParam().Set();
  SPI::Disconnect();
  testsupport::SimRestart();
  EXPECT_EQ(ReadText(File), GetParam().BoxIni);
  if (GetParam().BoxIni == HandMadeIni) {
    EXPECT_EQ(Inode(File), Before) << "box.ini was written anew";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StoredDefaultKeys,
    testing::Values(
        TSetterCase{"NoneSet",
                    [] {
                      uint8_t l[6];
                      SPI::GetDefaults(&l[0], &l[1], &l[2], &l[3], &l[4]);
                      SPI::GetLines(&l[0], &l[1], &l[2], &l[3], &l[4], &l[5]);
                      SPI::GetCycleTime();
                      SPI::SetLines(0, 1, 1, 1);
                      SPI::SetLEDs(1, 1);
                      SPI::SetReady(1);
                      Wr({0x12});
                      SPI::Delay(100);
                    },
                    HandMadeIni},
        TSetterCase{"SetEnables", [] { SPI::SetEnables(1, 0); },
                    "; by hand\n[Defaults]\nCS=0\nSCK=0\nMOSI=0\nMISO=0\nReset=1\nCycleTime = 3\nReadMode=0\n"},
        TSetterCase{"SetLevels", [] { SPI::SetLevels(1, 1, 1); },
                    "; by hand\n[Defaults]\nCS=1\nSCK=1\nMOSI=1\nMISO=1\nReset=0\nCycleTime = 3\nReadMode=0\n"},
        TSetterCase{"SetCycleTime", [] { SPI::SetCycleTime(7); },
                    "; by hand\n[Defaults]\nCS=1\nSCK=0\nMOSI=0\nMISO=0\nReset=0\nCycleTime = 7\nReadMode=0\n"},
        TSetterCase{"SetCycleTimeOutOfRange", [] { SPI::SetCycleTime(16); }, HandMadeIni},
        TSetterCase{"SetReadMode", [] { SPI::SetReadMode(1); },
                    "; by hand\n[Defaults]\nCS=1\nSCK=0\nMOSI=0\nMISO=0\nReset=0\nCycleTime = 3\nReadMode=1\n"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

struct TStoredResetCase {
  const char* Name;
  const char* BoxIni;
  uint8_t Read;  // the byte written after the enable, read back
};

class StoredResetAtConnect : public BoxSim, public testing::WithParamInterface<TStoredResetCase> {};

// A stored Reset 1 taken at Connect is a rise: the AT89S8252 accepts the
// programming enable with no SetEnables before it.
TEST_P(StoredResetAtConnect, ReachesTheAT89S8252) {
  TSimSetup Sim({{"QUORVEL_SIM_CHIP", "at89s8252"}});
  const char* Text = GetParam().BoxIni;
  WriteBytes(Sim.StateFolder() / "box.ini", Bytes(Text, Text + std::strlen(Text)));
  Sim.Reconfigure({});
  ASSERT_EQ(SPI::Connect(0, 1), 0);
  W({0xAC, 0x53, 0x00});
  At89s8252Write(0x02, 0x0123, 0x3C);
  EXPECT_EQ(At89s8252ReadCode(0x0123), GetParam().Read);
}

INSTANTIATE_TEST_SUITE_P(Table, StoredResetAtConnect,
                         testing::Values(TStoredResetCase{"ResetHigh", "[Defaults]\nReset=1\n", 0x3C},
                                         TStoredResetCase{"ResetLow", "[Defaults]\nReset=0\n", 0xFF}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// ---- unplug-after -----------------------------------------------------------

struct TUnplugCase {
  const char* Name;
  const char* Fault;
  std::vector<TStep> Steps;
  Bytes Read;
};

class Unplug : public BoxSim, public testing::WithParamInterface<TUnplugCase> {};

TEST_P(Unplug, AfterNBytesNothingReachesTheTarget) {
  TSimSetup Sim({{"QUORVEL_SIM_CHIP", "loopback"}, {"QUORVEL_SIM_FAULT", GetParam().Fault}});
  W({1, 2, 3});  // closed: clocks nothing, counts nothing
  ASSERT_EQ(SPI::Connect(0, 1), 0);
  EXPECT_EQ(RunSteps(GetParam().Steps), GetParam().Read);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Unplug,
    testing::Values(
        TUnplugCase{"FromTheStart", "unplug-after=0", {{S::SendRead, {0x01, 0x02}}}, {0xFF, 0xFF}},
        TUnplugCase{"WithinACall", "unplug-after=3", {{S::SendRead, {1, 2, 3, 4, 5}}}, {1, 2, 3, 0xFF, 0xFF}},
        TUnplugCase{"CountsSPIWAndReconnects",
                    "unplug-after=3",
                    {{S::Send, {1, 2}}, {S::Reconnect, {}}, {S::SendRead, {3, 4}}},
                    {3, 0xFF}},
        // unplugged MISO floats high whatever the flags say
        TUnplugCase{"IgnoresWiring", "unplug-after=1",
                    {{S::Levels, {0, 1, 1}}, {S::SendRead, {0x0F, 0x0F}}}, {0x0F, 0xFF}},
        TUnplugCase{"NeverReached", "unplug-after=100", {{S::SendRead, {9, 8}}}, {9, 8}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(BoxSim, UnpluggedTargetSeesNoEdges) {
  TSimSetup Sim({{"QUORVEL_SIM_CHIP", "echo"}, {"QUORVEL_SIM_FAULT", "unplug-after=2"}});
  SPI::Connect(0, 1);
  SPI::SetReadMode(1);
  EXPECT_EQ(Wr({0x11, 0x22, 0x33}), (Bytes{0xFF, 0x11, 0xFF}));
  SPI::SetEnables(1, 0);
  EXPECT_EQ(Wr({0x44}), Bytes{0xFF});
  // Time still runs while unplugged.
  EXPECT_EQ(SimMicros(), 4u * 8 * 76);
}

TEST_F(BoxSim, UnpluggedLoopbackMisoLineStaysHigh) {
  TSimSetup Sim({{"QUORVEL_SIM_CHIP", "loopback"}, {"QUORVEL_SIM_FAULT", "unplug-after=1"}});
  SPI::Connect(0, 1);
  SPI::SetLines(1, 0, 0, 0);
  uint8_t Miso = 9;
  SPI::GetLines(nullptr, nullptr, nullptr, nullptr, &Miso, nullptr);
  EXPECT_EQ(Miso, 0);
  W({0});
  SPI::GetLines(nullptr, nullptr, nullptr, nullptr, &Miso, nullptr);
  EXPECT_EQ(Miso, 1);
}

TEST_F(BoxSim, UnplugCountStartsAgainAtARestart) {
  TSimSetup Sim({{"QUORVEL_SIM_CHIP", "loopback"}, {"QUORVEL_SIM_FAULT", "unplug-after=1"}});
  SPI::Connect(0, 1);
  EXPECT_EQ(Wr({5, 6}), (Bytes{5, 0xFF}));
  testsupport::SimRestart();
  SPI::Connect(0, 1);
  EXPECT_EQ(Wr({7, 8}), (Bytes{7, 0xFF}));
}

// ---- Speed ------------------------------------------------------------------

// Speed 0 never sleeps: an hour of simulated time costs no wall time worth
// mentioning. (A bound this loose does not depend on the machine's speed.)
TEST_F(BoxSim, SpeedZeroNeverSleeps) {
  TSimSetup Sim;
  const auto Start = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i) SPI::Delay(-1);
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::minutes(5));
  EXPECT_EQ(SimMicros(), uint64_t{100} * 4294967295u);
}

// ---- testsupport's own readers, on a real trace ----------------------------

TEST_F(BoxSim, TraceStreamsSplitAtEdgesOnly) {
  TSimSetup Sim({{"QUORVEL_SIM_CHIP", "echo"}});
  SPI::Connect(0, 1);
  SPI::SetEnables(1, 1);
  W({0xAC, 0x53});
  SPI::SetEnables(1, 1);
  Wr({0x00, 0x00});
  SPI::SetEnables(0, 1);
  SPI::SPIW(nullptr, 3);
  W({0x01});
  SPI::Disconnect();
  const auto Streams = testsupport::Streams(Sim.Trace());
  ASSERT_EQ(Streams.size(), 2u);
  EXPECT_EQ(Streams[0].Out, (Bytes{0xAC, 0x53, 0x00, 0x00}));
  EXPECT_EQ(Streams[0].Reset, true);
  EXPECT_EQ(Streams[0].Transfers.size(), 2u);
  EXPECT_EQ(Streams[1].Out, Bytes{0x01});
  EXPECT_EQ(Streams[1].Reset, false);
  const auto Sessions = testsupport::SplitAt(Sim.Trace(), "Connect");
  EXPECT_EQ(Sessions.size(), 1u);
  EXPECT_EQ(testsupport::AllOutBytes(Sim.Trace()), (Bytes{0xAC, 0x53, 0x00, 0x00, 0x01}));
  EXPECT_EQ(testsupport::Filter(Sim.Trace(), {"SPIW", "SPIWR"}).size(), 4u);
}

}  // namespace

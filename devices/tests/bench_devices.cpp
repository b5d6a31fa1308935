// Full-size writes against the simulated box at speed 0. Two figures each:
// the whole run against the box, and our code alone with the box's entries
// replaced by counters, reported per box call.
#include <benchmark/benchmark.h>

#include <tuple>

#include "DevicesTesting.h"
#include "SPI.h"
#include "Unit89S8252.h"
#include "Unit89S8253.h"

namespace {

using devices::TProgRequest;
using devices::testing::TQuietProgress;

TProgRequest Write8253() {
  static std::vector<uint8_t> Data = devices::testing::Pattern(12288);
  TProgRequest R;
  R.Data = Data.data();
  R.Size = 12288;
  R.WaitFlash = R.WaitEEPROM = 4500;
  R.WaitErase = 500000;
  R.Verify = R.Backup = true;
  return R;
}

TProgRequest Write8252() {
  static std::vector<uint8_t> Data = devices::testing::Pattern(8192);
  TProgRequest R;
  R.Data = Data.data();
  R.Size = 8192;
  R.WaitFlash = R.WaitEEPROM = 4000;
  R.Verify = true;
  return R;
}

void Run(benchmark::State& State, const char* Chip, devices::TProgResult (*Write)(TProgRequest, devices::TProgressDisplay&),
         TProgRequest R) {
  // Neither a trace nor a state folder: the figure is the routine and the box, not the disk.
  devices::testing::TBox Box(Chip, {{"QUORVEL_SIM_TRACE", std::nullopt}, {"QUORVEL_SIM_STATE", std::nullopt}});
  TQuietProgress Progress;
  for (auto _ : State) benchmark::DoNotOptimize(Write(R, Progress));
}

// The box's entries as counters: what is left is our own code.
int64_t Calls = 0;
extern "C" {
void CountEnables(uint8_t, uint8_t) { ++Calls; }
void CountLevels(uint8_t, uint8_t, uint8_t) { ++Calls; }
void CountFlag(uint8_t) { ++Calls; }
void CountInt(int32_t) { ++Calls; }
int32_t CountSPIW(uint8_t*, int32_t) { return static_cast<int32_t>(++Calls); }
// Answers the enable so that the AT89S8253 write runs through.
int32_t CountSPIWR(uint8_t* Out, uint8_t* In, int32_t Count) {
  ++Calls;
  for (int32_t i = 0; i < Count; ++i) In[i] = Out[i];
  if (Count == 4 && Out[0] == 0xAC) In[2] = 0x53;
  return 0;
}
}

void RunAlone(benchmark::State& State, devices::TProgResult (*Write)(TProgRequest, devices::TProgressDisplay&),
              TProgRequest R) {
  SPI::Initialize();
  const auto Saved = std::make_tuple(SPI::SetEnables, SPI::SetLevels, SPI::SetReadMode, SPI::SetCycleTime,
                                     SPI::Delay, SPI::SPIW, SPI::SPIWR);
  SPI::SetEnables = CountEnables;
  SPI::SetLevels = CountLevels;
  SPI::SetReadMode = CountFlag;
  SPI::SetCycleTime = CountInt;
  SPI::Delay = CountInt;
  SPI::SPIW = CountSPIW;
  SPI::SPIWR = CountSPIWR;
  TQuietProgress Progress;
  Calls = 0;
  for (auto _ : State) benchmark::DoNotOptimize(Write(R, Progress));
  State.counters["box_calls"] = benchmark::Counter(static_cast<double>(Calls), benchmark::Counter::kAvgIterations);
  State.counters["per_call"] =
      benchmark::Counter(static_cast<double>(Calls), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  std::tie(SPI::SetEnables, SPI::SetLevels, SPI::SetReadMode, SPI::SetCycleTime, SPI::Delay, SPI::SPIW,
           SPI::SPIWR) = Saved;
}

void BM_Write8253Full(benchmark::State& State) { Run(State, "at89s8253", devices::Write89S8253, Write8253()); }
void BM_Write8252Full(benchmark::State& State) { Run(State, "at89s8252", devices::Write89S8252, Write8252()); }
void BM_Write8253OwnCode(benchmark::State& State) { RunAlone(State, devices::Write89S8253, Write8253()); }
void BM_Write8252OwnCode(benchmark::State& State) { RunAlone(State, devices::Write89S8252, Write8252()); }

BENCHMARK(BM_Write8253Full)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write8252Full)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write8253OwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write8252OwnCode)->Unit(benchmark::kMillisecond);

}  // namespace

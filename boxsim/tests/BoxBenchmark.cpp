// What the simulated box costs in real time: one transfer at speed 0, with and
// without a trace file; and whole-chip writes at real speed (speed 1), with a
// state folder, where the chip's memory is saved as the write goes, and
// without one, where it lives in the process only.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "DevicesTesting.h"
#include "SPI.h"
#include "TestSupport.h"
#include "Unit89S8253.h"

namespace {

void Transfers(benchmark::State& State, bool Traced) {
  SPI::Initialize();
  testsupport::TSimSetup Sim({{"QUORVEL_SIM_CHIP", "at89s8252"}});
  if (!Traced) Sim.Reconfigure({{"QUORVEL_SIM_TRACE", std::nullopt}});
  SPI::Connect(0, 1);
  SPI::SetEnables(1, 1);
  uint8_t Out[16] = {0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x01, 0x00, 0x02, 0x01, 0x00, 0x03, 0x01, 0x00, 0x04};
  uint8_t In[16];
  for (auto _ : State) {
    SPI::SPIWR(Out, In, 15);
    benchmark::DoNotOptimize(In);
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * 15);
  SPI::Disconnect();
}

void BM_SPIWR15(benchmark::State& State) { Transfers(State, false); }
void BM_SPIWR15Traced(benchmark::State& State) { Transfers(State, true); }

BENCHMARK(BM_SPIWR15);
BENCHMARK(BM_SPIWR15Traced);

// ---- Whole-chip writes at real speed ---------------------------------------

using devices::testing::Pattern;
using devices::testing::TQuietProgress;

// Corvane's code memory write in page mode: chip erase, 192 pages of 64
// bytes, the chip's own 1 ms page write as the wait; no verify, so that the
// writes are all there is.
void Write8253() {
  static std::vector<uint8_t> Data = Pattern(devices::CodeSize8253);
  devices::TProgRequest Request;
  Request.Data = Data.data();
  Request.Size = devices::CodeSize8253;
  Request.WaitFlash = 1000;
  Request.WaitErase = 10000;
  TQuietProgress Progress;
  if (devices::Write89S8253(Request, Progress) != devices::prDone) throw std::runtime_error("AT89S8253 write failed");
}

// Feldrin's EEPROM write, byte for byte: its box set-up, then for each of
// the 32 pages WREN, the WRITE in 10 + 8 bytes, and status polls every
// 0.5 ms until the write cycle is over.
void Write25LC040() {
  static std::vector<uint8_t> Data = Pattern(512);
  SPI::SetEnables(0, 1);
  SPI::SetLevels(0, 0, 0);
  SPI::SetReadMode(1);
  SPI::SetCycleTime(0);
  for (uint32_t Address = 0; Address < Data.size(); Address += 16) {
    uint8_t Enable = 0x06;
    SPI::SetEnables(0, 0);
    SPI::SPIW(&Enable, 1);
    SPI::SetEnables(0, 1);
    uint8_t Head[10] = {static_cast<uint8_t>(0x02 | ((Address >> 5) & 0x08)), static_cast<uint8_t>(Address)};
    std::copy_n(Data.begin() + Address, 8, Head + 2);
    uint8_t Tail[8];
    std::copy_n(Data.begin() + Address + 8, 8, Tail);
    SPI::SetEnables(0, 0);
    SPI::SPIW(Head, 10);
    SPI::SPIW(Tail, 8);
    SPI::SetEnables(0, 1);
    bool Busy = true;
    for (int Poll = 0; Poll < 100 && Busy; ++Poll) {
      SPI::Delay(500);
      uint8_t Command[2] = {0x05, 0x00};
      uint8_t Reply[2] = {0xFF, 0xFF};
      SPI::SetEnables(0, 0);
      SPI::SPIWR(Command, Reply, 2);
      SPI::SetEnables(0, 1);
      Busy = (Reply[1] & 0x01) != 0;
    }
    if (Busy) throw std::runtime_error("25LC040 write cycle never ended");
  }
}

// One session per iteration, Connect to Disconnect, on a box without a trace.
// simulated_ms is the box's own time for it, what the real time cannot go below.
void WholeChip(benchmark::State& State, const char* Chip, bool StateFolder, void (*Write)()) {
  SPI::Initialize();
  testsupport::TSimSetup Sim(
      {{"QUORVEL_SIM_CHIP", Chip}, {"QUORVEL_SIM_SPEED", "1"}, {"QUORVEL_SIM_TRACE", std::nullopt}});
  if (!StateFolder) Sim.Reconfigure({{"QUORVEL_SIM_STATE", std::nullopt}});
  const uint64_t Began = testsupport::SimMicros();
  for (auto _ : State) {
    if (SPI::Connect(0, 1) != 0) throw std::runtime_error("no connection");
    Write();
    SPI::Disconnect();
  }
  State.counters["simulated_ms"] = benchmark::Counter(static_cast<double>(testsupport::SimMicros() - Began) / 1000,
                                                      benchmark::Counter::kAvgIterations);
}

void BM_Write8253Saved(benchmark::State& State) { WholeChip(State, "at89s8253", true, Write8253); }
void BM_Write8253InMemory(benchmark::State& State) { WholeChip(State, "at89s8253", false, Write8253); }
void BM_Write25LC040Saved(benchmark::State& State) { WholeChip(State, "25lc040", true, Write25LC040); }
void BM_Write25LC040InMemory(benchmark::State& State) { WholeChip(State, "25lc040", false, Write25LC040); }

BENCHMARK(BM_Write8253Saved)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write8253InMemory)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write25LC040Saved)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write25LC040InMemory)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

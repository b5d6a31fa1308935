// What one transfer through the simulated box costs in real time at speed 0,
// with and without a trace file.
#include <benchmark/benchmark.h>

#include "SPI.h"
#include "TestSupport.h"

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

}  // namespace

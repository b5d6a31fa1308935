// What the simulated box costs in real time: one transfer at speed 0, with and
// without a trace file; and whole-chip writes at real speed (speed 1), with a
// state folder, where the chip's memory is saved as the write goes, and
// without one, where it lives in the process only. Then the saves' budget:
// whole-chip writes with a state folder against the same without one, at
// speed 0 on this disk and at real speed on a disk whose every fsync takes
// 20 ms longer (a child of this program with the fsync shim preloaded); the
// program fails when a budget is broken.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "DevicesTesting.h"
#include "SPI.h"
#include "TestSupport.h"
#include "Unit89S8252.h"
#include "Unit89S8253.h"

extern char** environ;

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

// ---- The saves' budget ------------------------------------------------------

// Corvane's AT89S8252 write in byte mode, a 3 ms wait after each byte, no verify.
template <int32_t Size>
void Write8252() {
  static std::vector<uint8_t> Data = Pattern(Size);
  devices::TProgRequest Request;
  Request.Data = Data.data();
  Request.Size = Size;
  Request.WaitFlash = 3000;
  TQuietProgress Progress;
  if (devices::Write89S8252(Request, Progress) != devices::prDone) throw std::runtime_error("AT89S8252 write failed");
}

struct TBudget {
  const char* Name;
  const char* Chip;
  const char* Speed;
  int Sessions;  // averaged; at real speed one, since a Disconnect's save would be credited to the next write
  void (*Write)();
  double Factor;  // with a state folder at most Factor x the time without one, plus Plus seconds
  double Plus;
};

// Seconds a whole-chip write takes on average, from its first call to its
// return, and the Disconnect after it, which saves what the write left, on a
// box without a trace. The state folder lies in the working folder, on the
// disk a user's would.
struct TTimes {
  double Write = 0, Disconnect = 0;
};
TTimes SessionSeconds(const TBudget& Budget, bool StateFolder) {
  SPI::Initialize();
  const std::filesystem::path Folder = std::filesystem::current_path() / "saves-budget-state";
  std::filesystem::remove_all(Folder);
  testsupport::TSimSetup Sim({{"QUORVEL_SIM_CHIP", Budget.Chip},
                              {"QUORVEL_SIM_SPEED", Budget.Speed},
                              {"QUORVEL_SIM_TRACE", std::nullopt},
                              // The library's own interval, whatever the user's environment says.
                              {"QUORVEL_SIM_SAVE_MS", std::nullopt},
                              {"QUORVEL_SIM_STATE", StateFolder ? std::optional(Folder.string()) : std::nullopt}});
  using TClock = std::chrono::steady_clock;
  TTimes Times;
  for (int i = 0; i < Budget.Sessions; ++i) {
    if (SPI::Connect(0, 1) != 0) throw std::runtime_error("no connection");
    const auto Began = TClock::now();
    Budget.Write();
    const auto Written = TClock::now();
    SPI::Disconnect();
    Times.Write += std::chrono::duration<double>(Written - Began).count() / Budget.Sessions;
    Times.Disconnect += std::chrono::duration<double>(TClock::now() - Written).count() / Budget.Sessions;
  }
  std::filesystem::remove_all(Folder);
  return Times;
}

// Prints the figures of each budget; false when one is broken. Slowed, where
// given, counts the fsyncs that the shim slowed: a run with a state folder
// in which it slowed none measured no slow disk, and breaks its budget.
using TCount = unsigned long (*)();
bool MeetBudgets(const std::vector<TBudget>& Budgets, TCount Slowed = nullptr) {
  bool Met = true;
  for (const TBudget& Budget : Budgets) {
    const TTimes Without = SessionSeconds(Budget, false);
    const unsigned long SlowedBefore = Slowed ? Slowed() : 0;
    const TTimes With = SessionSeconds(Budget, true);
    const double Allowed = Budget.Factor * Without.Write + Budget.Plus;
    const unsigned long SlowedFsyncs = Slowed ? Slowed() - SlowedBefore : 0;
    const bool Kept = With.Write <= Allowed && (!Slowed || SlowedFsyncs > 0);
    Met = Met && Kept;
    char Rule[32];
    std::snprintf(Rule, sizeof Rule, Budget.Plus > 0 ? "%.1f x + %.1f s" : "%.1f x", Budget.Factor, Budget.Plus);
    std::printf("  %-44s %8.3f s %8.3f s %6.2f x   %-13s = %6.3f s  %-6s  (Disconnect %.3f s, %.3f s)\n",
                Budget.Name, Without.Write, With.Write, With.Write / Without.Write, Rule, Allowed,
                Kept ? "met" : "BROKEN", Without.Disconnect, With.Disconnect);
    if (Slowed)
      std::printf("  %-44s %lu fsyncs slowed with the state folder%s\n", "", SlowedFsyncs,
                  SlowedFsyncs > 0 ? "" : ": no slow disk was measured");
    std::fflush(stdout);
  }
  return Met;
}

constexpr const char* SlowedFlag = "--saves-budget-on-a-slow-disk";
constexpr const char* SlowFsyncMicros = "20000";

int SlowDiskBudgets() {
  const auto Slowed = reinterpret_cast<TCount>(dlsym(RTLD_DEFAULT, "QuorvelSlowedFsyncs"));
  if (!Slowed) {
    std::fprintf(stderr, "the fsync shim is not loaded\n");
    return 1;
  }
  const bool Met = MeetBudgets({{"AT89S8252 1,024 bytes byte mode, speed 1", "at89s8252", "1", 1, Write8252<1024>, 1.1, 0},
                                {"25LC040 whole chip, speed 1", "25lc040", "1", 1, Write25LC040, 1.1, 0}},
                               Slowed);
  std::printf("  (every fsync %s us longer: %lu of them)\n", SlowFsyncMicros, Slowed());
  return Met ? 0 : 1;
}

// Runs the slow-disk budgets in a child of this program with the shim preloaded.
bool SlowDiskBudgetsInAChild(const char* Self) {
  std::vector<std::string> Variables;
  for (char** Entry = environ; *Entry; ++Entry)
    if (std::strncmp(*Entry, "LD_PRELOAD=", 11) != 0 && std::strncmp(*Entry, "QUORVEL_BENCH_FSYNC_US=", 23) != 0)
      Variables.emplace_back(*Entry);
  const char* Preloaded = std::getenv("LD_PRELOAD");
  Variables.push_back(std::string("LD_PRELOAD=") + QUORVEL_SLOW_FSYNC + (Preloaded ? std::string(":") + Preloaded : ""));
  Variables.push_back(std::string("QUORVEL_BENCH_FSYNC_US=") + SlowFsyncMicros);
  std::vector<char*> Environment;
  for (std::string& Variable : Variables) Environment.push_back(Variable.data());
  Environment.push_back(nullptr);
  char* Arguments[] = {const_cast<char*>(Self), const_cast<char*>(SlowedFlag), nullptr};
  pid_t Child = 0;
  if (posix_spawn(&Child, "/proc/self/exe", nullptr, nullptr, Arguments, Environment.data()) != 0) {
    std::perror("posix_spawn");
    return false;
  }
  int Status = 0;
  if (waitpid(Child, &Status, 0) != Child) return false;
  return WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], SlowedFlag) == 0) return SlowDiskBudgets();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\nSaves' budget: a whole-chip write with a state folder against one without\n"
              "(from the write's first call to its return; the Disconnect after it apart)\n");
  std::printf("  %-44s %10s %10s %8s   %s\n", "", "without", "with", "ratio", "budget");
  const bool Met = MeetBudgets({{"AT89S8252 8,192 bytes byte mode, speed 0", "at89s8252", "0", 3, Write8252<8192>, 1.5, 0.1}});
  const bool SlowMet = SlowDiskBudgetsInAChild(argv[0]);
  return Met && SlowMet ? 0 : 1;
}

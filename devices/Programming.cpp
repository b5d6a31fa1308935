/*
 * Shared helpers for the device routines: a replaceable microsecond clock, elapsed time rounded to
 * tenths and shown as text, gauge updates per phase and per step, the SPI setup and teardown
 * around each run, result texts, and the programming-enable handshake with reset retries. The
 * clock lives in a function-local static, so it is created with the steady clock on first use, and
 * every later NowMicros call sees what SetClock last stored.
 */
#include "Programming.h"

#include <chrono>
#include <utility>

#include "SPI.h"

namespace devices {

namespace {

int64_t SteadyMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

TClock& Clock() {
  // Created on the first call, not at static initialisation, and shared by every caller of
  // NowMicros.
  static TClock Current = SteadyMicros;
  return Current;
}

constexpr int64_t MicrosPerTenth = 100000;

}  // namespace

void SetClock(TClock NewClock) { Clock() = NewClock ? std::move(NewClock) : TClock(SteadyMicros); }

int64_t NowMicros() { return Clock()(); }

int64_t ElapsedTenths(int64_t StartMicros, int64_t Now) {
  const int64_t Elapsed = Now - StartMicros;
  // A clock that steps back (a replaced clock) shows no time rather than a minus sign.
  if (Elapsed <= 0) return 0;
  // Adding half a tenth before dividing rounds to nearest: 149,999 µs gives 1, and 150,000 µs
  // gives 2.
  return (Elapsed + MicrosPerTenth / 2) / MicrosPerTenth;
}

std::string TenthsText(int64_t Tenths) {
  if (Tenths < 0) Tenths = 0;
  // For example, 1234 tenths gives "123,4s". A negative count has already become "0,0s".
  return std::to_string(Tenths / 10) + "," + std::to_string(Tenths % 10) + "s";
}

std::string ElapsedTimeText(int64_t StartMicros) { return TenthsText(ElapsedTenths(StartMicros, NowMicros())); }

void StartPhase(TProgressDisplay& Progress, uint32_t Color, int32_t Items) {
  Progress.SetForeColor(Color);
  Progress.SetProgress(0);
  // Steps report item indexes, so the gauge's maximum is the last index.
  Progress.SetMaxValue(Items - 1);
}

void ProgressStep(TProgressDisplay& Progress, int32_t Position, int64_t StartMicros) {
  Progress.SetProgress(Position);
  Progress.SetCaption(ElapsedTimeText(StartMicros));
  Progress.ProcessMessages();
}

void GaugeStep(TProgressDisplay& Progress, int32_t Position) {
  Progress.SetProgress(Position);
  Progress.ProcessMessages();
}

void ProgrammingPrologue(const TProgRequest& Request, uint8_t ReadMode) {
  SPI::SetLevels(Request.SCK, Request.MOSI, Request.MISO);
  SPI::SetCycleTime(0);
  SPI::SetReadMode(ReadMode);
}

void ProgrammingEpilogue(const TProgRequest& Request, TProgressDisplay& Progress, int64_t StartMicros) {
  SPI::Delay(1000);
  SPI::SetEnables(0, 1);
  SPI::SetLevels(Request.SCK, Request.MOSI, Request.MISO);
  Progress.SetCaption(ElapsedTimeText(StartMicros));
}

const char* ProgResultText(TProgResult Result) {
  switch (Result) {
    case prDone:
      return "Ok";
    case prNoData:
      return "file is empty";
    case prVerifyFailed:
      return "failed";
    case prNoDevice:
      return "no device";
    case prOutOfRange:
      return "out of range";
  }
  // Reached only for a value that is none of the named results.
  return "failed";
}

bool EnableWithRetries(int32_t SettleWait, int32_t ResetLowWait, int32_t ResetHighWait) {
  constexpr int32_t EnableTries = 32;
  SPI::SetEnables(1, 1);
  SPI::Delay(SettleWait);
  for (int32_t Try = 0; Try < EnableTries; ++Try) {
    uint8_t Out[4] = {0xAC, 0x53, 0x00, 0x00};
    uint8_t In[4] = {};
    SPI::SPIWR(Out, In, 4);
    // In step, the chip echoes the second byte while the third goes out.
    if (In[2] == 0x53) return true;
    // A miss pulses reset low and then high before the next attempt.
    SPI::SetEnables(0, 1);
    SPI::Delay(ResetLowWait);
    SPI::SetEnables(1, 1);
    SPI::Delay(ResetHighWait);
  }
  return false;
}

}  // namespace devices

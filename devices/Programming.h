// What every request-driven routine shares: the clock behind the elapsed-time
// label, the phase and step updates of the progress display, and the framing
// of a run on the box (prologue before the device is touched, epilogue after).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ProgRequest.h"

namespace devices {

// "Now" in microseconds on a monotonic clock. The default is the steady clock;
// tests hand in the simulated box's clock so that elapsed times are exact.
using TClock = std::function<int64_t()>;

// Replaces the clock; an empty function restores the steady clock.
void SetClock(TClock Clock);
int64_t NowMicros();

// Elapsed tenths of a second, rounded to the nearest tenth; an exact half goes
// up (0.05 s is one tenth).
int64_t ElapsedTenths(int64_t StartMicros, int64_t NowMicros);

// "0,0s", "12,3s", "125,0s": whole seconds, a comma, the tenth, an "s".
std::string TenthsText(int64_t Tenths);
std::string ElapsedTimeText(int64_t StartMicros);

// Phase start: colour, position 0, maximum Items - 1.
void StartPhase(TProgressDisplay& Progress, uint32_t Color, int32_t Items);

// After every item of a write, verify or read phase: position, elapsed time,
// one turn of the message loop.
void ProgressStep(TProgressDisplay& Progress, int32_t Position, int64_t StartMicros);

// Backup and restore move only the gauge.
void GaugeStep(TProgressDisplay& Progress, int32_t Position);

// Before the device is addressed: the request's line levels, the fastest SCK
// cycle and the read mode the device family needs (0 AT89S8252, 1 AT89S8253).
void ProgrammingPrologue(const TProgRequest& Request, uint8_t ReadMode);

// On every path past the prologue: release reset, restore the line levels and
// show the total time.
void ProgrammingEpilogue(const TProgRequest& Request, TProgressDisplay& Progress, int64_t StartMicros);

// Raises reset and sends the programming enable AC 53 00 00 until the chip
// echoes 53 in the third byte, at most 32 times, with a reset pulse after every
// miss. The waits are the family's: after reset rises first, with reset low in
// a pulse, and after it rises again.
bool EnableWithRetries(int32_t SettleWait, int32_t ResetLowWait, int32_t ResetHighWait);

// The text a caller shows for a result: "Ok", "file is empty", "failed",
// "no device", "out of range".
const char* ProgResultText(TProgResult Result);

}  // namespace devices

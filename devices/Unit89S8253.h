// AT89S8253 over its serial programming interface in page mode: 64-byte code
// pages, 32-byte data pages, a chip erase before every write that clears both
// memories, and the user fuses and lock bits.
#pragma once

#include <array>
#include <cstdint>

#include "ProgRequest.h"

namespace devices {

constexpr int32_t CodeSize8253 = 12288;
constexpr int32_t DataSize8253 = 2048;
constexpr int32_t CodePageSize8253 = 64;
constexpr int32_t DataPageSize8253 = 32;

// The memory that is not being written, saved before the chip erase. They
// keep their last content after a write.
extern std::array<uint8_t, 16384> CodeBackup;
extern std::array<uint8_t, 2048> DataBackup;

// Set by the first write or fuse write and never cleared; the page layouts
// below are those of the AT89S8253 proper.
extern bool Mode8253;

// Sends the request to program memory or data memory. prNoData without Data
// or Size, prOutOfRange when the data runs past the end of the memory (the
// chip is then not touched), else what the write returns.
TProgResult Write89S8253(TProgRequest Request, TProgressDisplay& Progress);
TProgResult WriteCode89S8253(TProgRequest Request, TProgressDisplay& Progress);
TProgResult WriteData89S8253(TProgRequest Request, TProgressDisplay& Progress);

// Raises reset and tries the programming enable up to 32 times, with a 50 ms
// reset pulse after each failed try. Reset is left high either way.
bool Enable89S8253();

// One write page instruction each; neither waits.
void WriteCodePage(uint16_t Address, const uint8_t* Page);  // 64 bytes
void WriteDataPage(uint16_t Address, const uint8_t* Page);  // 32 bytes

void BackupCode(TProgressDisplay& Progress);
void BackupData(TProgressDisplay& Progress);
// Write the backup back, waiting WaitFlash (code) or WaitEEPROM (data) after
// every page.
void RestoreCode(const TProgRequest& Request, TProgressDisplay& Progress);
void RestoreData(const TProgRequest& Request, TProgressDisplay& Progress);

// User fuses (bits 0..3 of Fuses) and lock bits (bits 0..2 of Lock). False
// when the chip did not enter programming mode; nothing was written then.
// Reset is left high.
bool WriteFuses89S8253(uint8_t Fuses, uint8_t Lock);

}  // namespace devices

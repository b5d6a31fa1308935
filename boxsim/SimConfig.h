// The simulated box's configuration: QUORVEL_SIM_* environment variables, read
// when the library is loaded. A malformed value is reported once on stderr and
// its default is used.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Faults.h"

namespace boxsim {

// What the target board needs on the box's line options; a SetLevels flag
// that differs from it garbles the stream.
struct TWiring {
  bool SckHigh = false;
  bool MosiInverted = false;
  bool MisoInverted = false;
};

// A target that QUORVEL_SIM_CHIP may name: the read mode it needs (nothing:
// reads right in both) and whether it is a plain wire that clock edges do not
// touch.
struct TTargetInfo {
  const char* Name;
  std::optional<bool> ReadMode;
  bool Wire;
};

// The target of that name, or null.
const TTargetInfo* FindTarget(const std::string& Name);

struct TSimConfig {
  std::vector<std::string> Ports{"COM1", "COM2"};
  std::string Chip = "at89s8252";
  std::optional<std::filesystem::path> StateFolder;
  std::optional<std::filesystem::path> TraceFile;
  double Speed = 1.0;
  // A burst of chip writes is saved at most once per this many milliseconds
  // of real time; 0 saves every write at once.
  uint32_t SaveIntervalMs = 200;
  TWiring Wiring;
  uint8_t Firmware = 0x14;
  int32_t Version = 17;
  TFaultConfig Faults;
};

// Reads every variable from the environment.
TSimConfig ReadSimConfig();

// The single parsers, also used by the fault layer. Each accepts the whole text
// or nothing.
std::optional<uint64_t> ParseUnsigned(const std::string& Text, uint64_t Max, bool AllowHex);
std::optional<int64_t> ParseSigned(const std::string& Text, int64_t Min, int64_t Max);
std::vector<std::string> SplitList(const std::string& Text);

}  // namespace boxsim

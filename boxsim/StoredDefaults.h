// The box's stored defaults: the levels, cycle index and read mode it takes at
// Connect. Kept in box.ini, section [Defaults], at the top of the state folder.
#pragma once

#include <cstdint>
#include <filesystem>

namespace boxsim {

// The keys of [Defaults] as bits, to say which ones a save writes.
enum TDefaultKey : uint8_t {
  dkCS = 1 << 0,
  dkSCK = 1 << 1,
  dkMOSI = 1 << 2,
  dkMISO = 1 << 3,
  dkReset = 1 << 4,
  dkCycleTime = 1 << 5,
  dkReadMode = 1 << 6,
};
using TDefaultKeys = uint8_t;
inline constexpr TDefaultKeys AllDefaultKeys = 0x7F;

struct TStoredDefaults {
  bool CS = true;
  bool SCK = false;
  bool MOSI = false;
  bool MISO = false;
  bool Reset = false;
  int32_t CycleTime = 0;
  bool ReadMode = false;

  // Missing file or key: the factory value. A file that cannot be read (a
  // directory in its place) is reported and gives the factory values; so does
  // a bad value, for its key.
  static TStoredDefaults Load(const std::filesystem::path& File);

  // Writes the given keys, with this record's values, into File as it is now:
  // every other line, and the other keys' values, stay as the file holds them.
  // No keys: nothing written. False when the file could not be read or written.
  bool Save(const std::filesystem::path& File, TDefaultKeys Keys) const;
};

}  // namespace boxsim

// The box's stored defaults: the levels, cycle index and read mode it takes at
// Connect. Kept in box.ini, section [Defaults], in the state folder.
#pragma once

#include <cstdint>
#include <filesystem>

namespace boxsim {

struct TStoredDefaults {
  bool CS = true;
  bool SCK = false;
  bool MOSI = false;
  bool MISO = false;
  bool Reset = false;
  int32_t CycleTime = 0;
  bool ReadMode = false;

  // Missing file or key: the factory value. A bad value is reported and the
  // factory value used for that key.
  static TStoredDefaults Load(const std::filesystem::path& File);
  void Save(const std::filesystem::path& File) const;
};

}  // namespace boxsim

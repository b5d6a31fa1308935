// Corvane's settings and programming profiles, kept in Corvane.ini.
#pragma once

#include <QString>
#include <array>
#include <cstdint>

namespace corvane {

// Device type code of a profile. Codes 7 to 255 may come from the file and
// are kept unchanged.
enum TDeviceType : uint8_t {
  dtAT89S8252 = 0,
  dtAT90xx = 1,
  dtATtiny = 2,
  dtATmega = 3,
  dtAT89S8253 = 4,
  dtAT89S52 = 5,
  dtAT89S53 = 6,
};

struct TProfile {
  QString Name;
  QString Info;
  bool IsDefault = false;  // built in: never saved, never deleted
  uint8_t Type = 0;        // TDeviceType code
  bool SCK = false;        // "SCK quiescent high"
  bool MISO = false;       // "MISO inverted"
  bool MOSI = false;       // "MOSI inverted"
  int32_t WaitFlash = 0;   // microseconds after each program-memory write
  int32_t WaitEEPROM = 0;  // microseconds after each data-memory write; -1: none
  int32_t WaitErase = 0;   // microseconds after the chip erase; -1: none
};

// Two built-in profiles at 0 and 1, user profile i at 2 + i.
constexpr int ProfileListSize = 256;
constexpr int MaxUserProfiles = ProfileListSize - 2;
using TProfileList = std::array<TProfile, ProfileListSize>;

struct TConfig {
  int32_t X = 10;
  int32_t Y = 10;
  int32_t COMIndex = 0;
  bool Autoconnect = false;
  bool Memory = false;        // true: data memory (EEPROM)
  int32_t Startaddress = 0;
  bool Verify = false;
  bool Backup = false;
  QString LastFile;
  int32_t FileType = 0;       // 1-based filter index of the main window's file dialog
  int32_t Profiles = 0;       // user profiles
  int32_t ProfileCount = 0;   // DefaultProfileCount + Profiles; not stored
  int32_t ProfileIndex = 0;
  int32_t CmdPort = 0;        // command-line fields, never stored
  QString CmdFile;
  int32_t CmdMode = 0;
  bool CmdHelp = false;
  int32_t ExtDlgX = 0;        // hex view window bounds
  int32_t ExtDlgY = 0;
  int32_t ExtDlgW = 0;
  int32_t ExtDlgH = 0;
};

extern TConfig Config;
extern TProfileList ProfileList;
extern int32_t DefaultProfileCount;

// The built-in profiles, as LoadConfig puts them at 0 (AT89S8252) and 1 (AT89S8253).
TProfile DefaultProfile(int Index);

// The folder of Corvane.ini, ending in a slash: $XDG_CONFIG_HOME where it is
// an absolute path, else ~/.config.
QString GetAppDataDir();
// GetAppDataDir() + "Corvane.ini".
QString ConfigFileName();

// The credit text written as General/Copyright.
QString CopyrightText();

void LoadConfig();
// False when the file could not be written (after the error message was shown).
bool SaveConfig();

}  // namespace corvane

/*
 * Reads and writes Corvane.ini in the user configuration folder, filling the global Config and
 * ProfileList. LoadConfig rebuilds the two built-in profiles at 0 and 1, reads user profiles from
 * sections named "0", "1" and so on into the following slots, brings their waits in line with
 * their device types and clamps the counts and the profile index. SaveConfig first makes the
 * folder chain, then writes the General, Main, Settings, per-profile and ExtDlg sections. Failures
 * on either side are shown in a message box. The command-line fields are reset on load and never
 * written.
 */
#include "UnitConfig.h"

#include "IniFile.h"
#include "MessageBox.h"
#include "SafeFile.h"
#include "StringTable.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <algorithm>
#include <cstring>
#include <string>

namespace corvane {

// Filled by LoadConfig; the defaults of TConfig hold only until then.
TConfig Config;
TProfileList ProfileList;
// Set to 2 by LoadConfig; user profile i lives at DefaultProfileCount + i.
int32_t DefaultProfileCount = 0;

namespace {

// Section names shared by LoadConfig and SaveConfig; a change must be made in both or saved values
// are no longer found.
const QString General = QStringLiteral("General");
const QString Main = QStringLiteral("Main");
const QString Settings = QStringLiteral("Settings");
const QString ExtDlg = QStringLiteral("ExtDlg");

// Brings a user profile's waits in line with its device type; true when
// something changed.
bool CorrectProfile(TProfile& P) {
  // The values before correction, so the return can tell whether anything changed.
  const int32_t Eeprom = P.WaitEEPROM;
  const int32_t Erase = P.WaitErase;
  // IfNegative fills a wait given as negative with the type's default; IfNotNegative turns a wait
  // the type does not use into -1. Example: an AT89S52 profile with WaitEEPROM 4000 and WaitErase
  // -1 becomes -1 and 500000, and the function returns true.
  auto IfNegative = [](int32_t& W, int32_t Value) { if (W < 0) W = Value; };
  auto IfNotNegative = [](int32_t& W) { if (W >= 0) W = -1; };
  switch (P.Type) {
    case dtAT89S8252: IfNegative(P.WaitEEPROM, 4000); IfNotNegative(P.WaitErase); break;
    case dtAT90xx: IfNegative(P.WaitEEPROM, 4000); IfNegative(P.WaitErase, 10000); break;
    case dtATtiny: IfNegative(P.WaitEEPROM, 4500); IfNegative(P.WaitErase, 10000); break;
    case dtATmega: IfNegative(P.WaitEEPROM, 9000); IfNegative(P.WaitErase, 10000); break;
    case dtAT89S8253: IfNegative(P.WaitEEPROM, 4500); IfNegative(P.WaitErase, 500000); break;
    case dtAT89S52: IfNotNegative(P.WaitEEPROM); IfNegative(P.WaitErase, 500000); break;
    case dtAT89S53: IfNotNegative(P.WaitEEPROM); IfNotNegative(P.WaitErase); break;
    // Codes 7 to 255 are left untouched, so they never count as corrected.
    default: break;
  }
  return P.WaitEEPROM != Eeprom || P.WaitErase != Erase;
}

}  // namespace

// Index 0 gives the AT89S8252 profile and any other Index the AT89S8253 one; the names come from
// the string table.
TProfile DefaultProfile(int Index) {
  TProfile P;
  P.IsDefault = true;
  if (Index == 0) {
    P.Name = LoadStr(65283);
    P.Info = QStringLiteral("Atmel AT89S8252");
    P.Type = dtAT89S8252;
    P.WaitFlash = 4000;
    P.WaitEEPROM = 4000;
    P.WaitErase = -1;
  } else {
    P.Name = LoadStr(65284);
    P.Info = QStringLiteral("Atmel AT89S8253 (page mode)");
    P.Type = dtAT89S8253;
    P.WaitFlash = 4500;
    P.WaitEEPROM = 4500;
    P.WaitErase = 500000;
  }
  return P;
}

QString GetAppDataDir() {
  // The XDG rules ignore a relative XDG_CONFIG_HOME, which Qt 6.4 takes from
  // whatever folder the program was started in.
  const QByteArray Given = qgetenv("XDG_CONFIG_HOME");
  // An empty or absolute XDG_CONFIG_HOME uses Qt's generic configuration folder; a relative one is
  // replaced by ~/.config under the home folder.
  QString Dir = Given.isEmpty() || Given.startsWith('/')
                    ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                    : QDir::homePath() + QStringLiteral("/.config");
  // When Qt reports no folder at all, the working folder is used.
  if (Dir.isEmpty()) Dir = QDir::currentPath();
  // The trailing slash lets ConfigFileName append the file name directly.
  return Dir.endsWith(QLatin1Char('/')) ? Dir : Dir + QLatin1Char('/');
}

QString ConfigFileName() { return GetAppDataDir() + QStringLiteral("Corvane.ini"); }

QString CopyrightText() {
  return QStringLiteral("Corvane (c) Pellmark, https://www.pellmark.example/");
}

void LoadConfig() {
  // The message that follows states that the per-key defaults below are used when the file could
  // not be read.
  const classlib::TIniFile Ini(ConfigFileName());
  // Said now, while the user can still fix it; the exit says it again.
  if (const QString Error = Ini.ReadErrorString(); !Error.isEmpty())
    classlib::MessageDlg(Error + QStringLiteral("; the default settings are used"), classlib::TMsgDlgType::mtError,
                         classlib::mbOK);
  // Every key falls back to the default given here when it is missing from the file.
  Config.X = Ini.ReadInteger(Main, QStringLiteral("x"), 10);
  Config.Y = Ini.ReadInteger(Main, QStringLiteral("y"), 10);
  Config.COMIndex = Ini.ReadInteger(Settings, QStringLiteral("COMIndex"), 0);
  Config.Autoconnect = Ini.ReadBool(Settings, QStringLiteral("Autoconnect"), false);
  Config.Memory = Ini.ReadBool(Settings, QStringLiteral("Memory"), false);
  Config.Startaddress = Ini.ReadInteger(Settings, QStringLiteral("Startaddress"), 0);
  Config.Verify = Ini.ReadBool(Settings, QStringLiteral("Verify"), false);
  Config.Backup = Ini.ReadBool(Settings, QStringLiteral("Backup"), false);
  Config.LastFile = Ini.ReadString(Settings, QStringLiteral("Last file"), QString());
  Config.FileType = Ini.ReadInteger(Settings, QStringLiteral("FileType"), 1);
  Config.Profiles = Ini.ReadInteger(Settings, QStringLiteral("Profiles"), 0);
  Config.ProfileIndex = Ini.ReadInteger(Settings, QStringLiteral("ProfileIndex"), 0);

  // The built-ins are rebuilt on each load and never read from the file, so nothing stored can
  // change them.
  ProfileList[0] = DefaultProfile(0);
  ProfileList[1] = DefaultProfile(1);
  Config.ProfileCount = 2;
  DefaultProfileCount = 2;

  // The list holds 254 user profiles; a negative count means none.
  Config.Profiles = std::clamp(Config.Profiles, 0, MaxUserProfiles);
  bool Corrected = false;
  for (int i = 0; i < Config.Profiles; ++i) {
    const QString Section = QString::number(i);
    // Slot 2 + i; the entry is reset first so no field from an earlier load survives.
    TProfile& P = ProfileList[static_cast<size_t>(DefaultProfileCount + i)];
    P = TProfile{};
    P.Name = Ini.ReadString(Section, QStringLiteral("Name"), QString());
    P.Info = Ini.ReadString(Section, QStringLiteral("Info"), QString());
    P.IsDefault = false;
    // Only the low byte is kept: a stored 260 becomes type 4.
    P.Type = static_cast<uint8_t>(Ini.ReadInteger(Section, QStringLiteral("Type"), 0) & 0xFF);
    P.SCK = Ini.ReadBool(Section, QStringLiteral("SCK"), false);
    P.MISO = Ini.ReadBool(Section, QStringLiteral("MISO"), false);
    P.MOSI = Ini.ReadBool(Section, QStringLiteral("MOSI"), false);
    P.WaitFlash = Ini.ReadInteger(Section, QStringLiteral("WaitFlash"), 4000);
    P.WaitEEPROM = Ini.ReadInteger(Section, QStringLiteral("WaitEEPROM"), 4000);
    P.WaitErase = Ini.ReadInteger(Section, QStringLiteral("WaitErase"), 500000);
    // One message covers all corrected profiles and is shown only after the whole load.
    if (CorrectProfile(P)) Corrected = true;
  }
  Config.ProfileCount = DefaultProfileCount + Config.Profiles;
  // Every window takes ProfileList[ProfileIndex] without a check.
  Config.ProfileIndex = std::clamp(Config.ProfileIndex, 0, Config.ProfileCount - 1);

  Config.ExtDlgX = Ini.ReadInteger(ExtDlg, QStringLiteral("x"), 10);
  Config.ExtDlgY = Ini.ReadInteger(ExtDlg, QStringLiteral("y"), 10);
  Config.ExtDlgW = Ini.ReadInteger(ExtDlg, QStringLiteral("w"), 800);
  Config.ExtDlgH = Ini.ReadInteger(ExtDlg, QStringLiteral("h"), 600);

  // Reset on every load and never written by SaveConfig, so none of them carries over from an
  // earlier run.
  Config.CmdPort = 0;
  Config.CmdFile.clear();
  Config.CmdMode = -1;
  Config.CmdHelp = false;

  // Shown last, once every value is in place.
  if (Corrected)
    classlib::MessageDlg(LoadStr(65285), classlib::TMsgDlgType::mtInformation, classlib::mbOK);
}

bool SaveConfig() {
  // A first start may find no configuration folder yet; the first level that
  // cannot be made is named, with the reason.
  std::string Failed;
  // A nonzero Code is passed to strerror as an error number, and Failed holds the folder level
  // that could not be made.
  if (const int Code = safefile::MakeFolders(QFile::encodeName(GetAppDataDir()).toStdString(), Failed); Code != 0) {
    classlib::MessageDlg(QStringLiteral("Unable to write to %1 (cannot create the folder %2: %3)")
                             .arg(ConfigFileName(), QFile::decodeName(Failed.c_str()),
                                  QString::fromLocal8Bit(std::strerror(Code))),
                         classlib::TMsgDlgType::mtError, classlib::mbOK);
    return false;
  }
  classlib::TIniFile Ini(ConfigFileName());
  Ini.WriteString(General, QStringLiteral("Copyright"), CopyrightText());
  // Version and edition are fixed texts, written on every save.
  Ini.WriteString(General, QStringLiteral("Version"), QStringLiteral("1.4"));
  Ini.WriteString(General, QStringLiteral("Edition"), QStringLiteral("Pellmark"));

  Ini.WriteInteger(Main, QStringLiteral("x"), Config.X);
  Ini.WriteInteger(Main, QStringLiteral("y"), Config.Y);

  Ini.WriteInteger(Settings, QStringLiteral("COMIndex"), Config.COMIndex);
  Ini.WriteBool(Settings, QStringLiteral("Autoconnect"), Config.Autoconnect);
  Ini.WriteBool(Settings, QStringLiteral("Memory"), Config.Memory);
  Ini.WriteInteger(Settings, QStringLiteral("Startaddress"), Config.Startaddress);
  Ini.WriteBool(Settings, QStringLiteral("Verify"), Config.Verify);
  Ini.WriteBool(Settings, QStringLiteral("Backup"), Config.Backup);
  Ini.WriteString(Settings, QStringLiteral("Last file"), Config.LastFile);
  Ini.WriteInteger(Settings, QStringLiteral("FileType"), Config.FileType);
  Ini.WriteInteger(Settings, QStringLiteral("Profiles"), Config.Profiles);
  // Keeps the written index inside the list; only the upper bound is checked here.
  if (Config.ProfileIndex >= Config.ProfileCount) Config.ProfileIndex = Config.ProfileCount - 1;
  Ini.WriteInteger(Settings, QStringLiteral("ProfileIndex"), Config.ProfileIndex);

  // Capped at 254 so slot 2 + i stays inside the 256-entry list.
  const int Count = std::min(Config.Profiles, MaxUserProfiles);
  for (int i = 0; i < Count; ++i) {
    const QString Section = QString::number(i);
    // Slots 0 and 1, the built-ins, are never written.
    const TProfile& P = ProfileList[static_cast<size_t>(2 + i)];
    Ini.WriteString(Section, QStringLiteral("Name"), P.Name);
    Ini.WriteString(Section, QStringLiteral("Info"), P.Info);
    Ini.WriteInteger(Section, QStringLiteral("Type"), P.Type);
    Ini.WriteBool(Section, QStringLiteral("SCK"), P.SCK);
    Ini.WriteBool(Section, QStringLiteral("MISO"), P.MISO);
    Ini.WriteBool(Section, QStringLiteral("MOSI"), P.MOSI);
    Ini.WriteInteger(Section, QStringLiteral("WaitFlash"), P.WaitFlash);
    Ini.WriteInteger(Section, QStringLiteral("WaitEEPROM"), P.WaitEEPROM);
    Ini.WriteInteger(Section, QStringLiteral("WaitErase"), P.WaitErase);
  }

  Ini.WriteInteger(ExtDlg, QStringLiteral("x"), Config.ExtDlgX);
  Ini.WriteInteger(ExtDlg, QStringLiteral("y"), Config.ExtDlgY);
  Ini.WriteInteger(ExtDlg, QStringLiteral("w"), Config.ExtDlgW);
  Ini.WriteInteger(ExtDlg, QStringLiteral("h"), Config.ExtDlgH);

  // Success depends on UpdateFile alone; on failure its ErrorString is shown and false returned.
  if (Ini.UpdateFile()) return true;
  classlib::MessageDlg(Ini.ErrorString(), classlib::TMsgDlgType::mtError, classlib::mbOK);
  return false;
}

}  // namespace corvane

#include "StoredDefaults.h"

#include <cstdio>
#include <fstream>
#include <string>

#include "ChipModel.h"
#include "SimConfig.h"

namespace boxsim {

namespace {

std::string Trim(const std::string& Text) {
  const size_t First = Text.find_first_not_of(" \t\r");
  if (First == std::string::npos) return {};
  const size_t Last = Text.find_last_not_of(" \t\r");
  return Text.substr(First, Last - First + 1);
}

}  // namespace

TStoredDefaults TStoredDefaults::Load(const std::filesystem::path& File) {
  TStoredDefaults Defaults;
  std::ifstream In(File);
  if (!In) return Defaults;

  bool InSection = false;
  std::string Line;
  while (std::getline(In, Line)) {
    Line = Trim(Line);
    if (Line.empty() || Line[0] == ';' || Line[0] == '#') continue;
    if (Line.front() == '[') {
      InSection = Line == "[Defaults]";
      continue;
    }
    if (!InSection) continue;
    const size_t Equals = Line.find('=');
    if (Equals == std::string::npos) continue;
    const std::string Key = Trim(Line.substr(0, Equals));
    const std::string Value = Trim(Line.substr(Equals + 1));

    auto Flag = [&](bool& Field) {
      if (const auto v = ParseUnsigned(Value, 1, false))
        Field = *v != 0;
      else
        std::fprintf(stderr, "Quorvel.dll (simulated): %s: %s=%s is not 0 or 1; using the factory value\n",
                     File.c_str(), Key.c_str(), Value.c_str());
    };
    if (Key == "CS") Flag(Defaults.CS);
    else if (Key == "SCK") Flag(Defaults.SCK);
    else if (Key == "MOSI") Flag(Defaults.MOSI);
    else if (Key == "MISO") Flag(Defaults.MISO);
    else if (Key == "Reset") Flag(Defaults.Reset);
    else if (Key == "ReadMode") Flag(Defaults.ReadMode);
    else if (Key == "CycleTime") {
      if (const auto v = ParseUnsigned(Value, 15, false))
        Defaults.CycleTime = static_cast<int32_t>(*v);
      else
        std::fprintf(stderr, "Quorvel.dll (simulated): %s: CycleTime=%s is not 0 to 15; using 0\n",
                     File.c_str(), Value.c_str());
    }
  }
  return Defaults;
}

void TStoredDefaults::Save(const std::filesystem::path& File) const {
  const std::string Text = "[Defaults]\nCS=" + std::to_string(CS) + "\nSCK=" + std::to_string(SCK) +
                           "\nMOSI=" + std::to_string(MOSI) + "\nMISO=" + std::to_string(MISO) +
                           "\nReset=" + std::to_string(Reset) + "\nCycleTime=" +
                           std::to_string(CycleTime) + "\nReadMode=" + std::to_string(ReadMode) + "\n";
  WriteFileAtomically(File, std::vector<uint8_t>(Text.begin(), Text.end()));
}

}  // namespace boxsim

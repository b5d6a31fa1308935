#include "StoredDefaults.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "ChipModel.h"
#include "SimConfig.h"

namespace boxsim {

namespace {

constexpr const char* Section = "[Defaults]";

struct TKeyName {
  TDefaultKey Key;
  const char* Name;
};
constexpr TKeyName KeyNames[] = {{dkCS, "CS"},         {dkSCK, "SCK"},     {dkMOSI, "MOSI"},
                                 {dkMISO, "MISO"},     {dkReset, "Reset"}, {dkCycleTime, "CycleTime"},
                                 {dkReadMode, "ReadMode"}};

std::string Trim(const std::string& Text) {
  const size_t First = Text.find_first_not_of(" \t\r");
  if (First == std::string::npos) return {};
  const size_t Last = Text.find_last_not_of(" \t\r");
  return Text.substr(First, Last - First + 1);
}

// One line of box.ini as both the reader and the patching save see it.
struct TIniLine {
  enum TKind { Other, Header, Setting } Kind = Other;
  std::string Name;   // the whole header, or the key
  std::string Value;
};

TIniLine Classify(const std::string& Raw) {
  const std::string Line = Trim(Raw);
  if (Line.empty() || Line[0] == ';' || Line[0] == '#') return {};
  if (Line.front() == '[') return {TIniLine::Header, Line, {}};
  const size_t Equals = Line.find('=');
  if (Equals == std::string::npos) return {};
  return {TIniLine::Setting, Trim(Line.substr(0, Equals)), Trim(Line.substr(Equals + 1))};
}

std::vector<std::string> SplitLines(const std::string& Text) {
  std::vector<std::string> Lines;
  size_t Start = 0;
  while (Start < Text.size()) {
    const size_t End = Text.find('\n', Start);
    if (End == std::string::npos) {
      Lines.push_back(Text.substr(Start));
      break;
    }
    Lines.push_back(Text.substr(Start, End - Start));
    Start = End + 1;
  }
  return Lines;
}

}  // namespace

TStoredDefaults TStoredDefaults::Load(const std::filesystem::path& File) {
  TStoredDefaults Defaults;
  std::optional<std::vector<uint8_t>> Bytes;
  if (const int Code = ReadStateFile(File, Bytes); Code != 0) {
    std::fprintf(stderr, "Quorvel.dll (simulated): cannot read %s (%s); using the factory defaults\n", File.c_str(),
                 std::strerror(Code));
    return Defaults;
  }
  if (!Bytes) return Defaults;
  const std::string Text(Bytes->begin(), Bytes->end());

  bool InSection = false;
  for (const std::string& Raw : SplitLines(Text)) {
    const TIniLine Line = Classify(Raw);
    if (Line.Kind == TIniLine::Header) InSection = Line.Name == Section;
    if (Line.Kind != TIniLine::Setting || !InSection) continue;
    const std::string& Key = Line.Name;
    const std::string& Value = Line.Value;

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

bool TStoredDefaults::Save(const std::filesystem::path& File, TDefaultKeys Keys) const {
  if (!Keys) return true;
  auto ValueOf = [this](TDefaultKey Key) -> std::string {
    switch (Key) {
      case dkCS: return std::to_string(CS);
      case dkSCK: return std::to_string(SCK);
      case dkMOSI: return std::to_string(MOSI);
      case dkMISO: return std::to_string(MISO);
      case dkReset: return std::to_string(Reset);
      case dkCycleTime: return std::to_string(CycleTime);
      case dkReadMode: return std::to_string(ReadMode);
    }
    return {};
  };

  return PatchFileAtomically(File, [&](const std::optional<std::vector<uint8_t>>& Current) {
    std::vector<std::string> Lines;
    if (Current) Lines = SplitLines(std::string(Current->begin(), Current->end()));
    bool Crlf = false;
    for (const std::string& Line : Lines) Crlf = Crlf || (!Line.empty() && Line.back() == '\r');
    const std::string Cr = Crlf ? "\r" : "";

    // Every occurrence of a key is patched, so whichever one a reader takes
    // holds the value; a key the file lacks goes after the last line of the
    // section, or into a new section at the end.
    TDefaultKeys Found = 0;
    bool InSection = false;
    std::optional<size_t> InsertAt;
    for (size_t i = 0; i < Lines.size(); ++i) {
      const TIniLine Line = Classify(Lines[i]);
      if (Line.Kind == TIniLine::Header) {
        InSection = Line.Name == Section;
        if (InSection) InsertAt = i + 1;
      }
      if (Line.Kind != TIniLine::Setting || !InSection) continue;
      InsertAt = i + 1;
      for (const TKeyName& Key : KeyNames) {
        if (!(Keys & Key.Key) || Line.Name != Key.Name) continue;
        const bool LineCr = !Lines[i].empty() && Lines[i].back() == '\r';
        Lines[i] = std::string(Key.Name) + "=" + ValueOf(Key.Key) + (LineCr ? "\r" : "");
        Found |= Key.Key;
      }
    }
    std::vector<std::string> Missing;
    for (const TKeyName& Key : KeyNames)
      if ((Keys & Key.Key) && !(Found & Key.Key)) Missing.push_back(std::string(Key.Name) + "=" + ValueOf(Key.Key) + Cr);
    if (!Missing.empty()) {
      if (!InsertAt) {
        Missing.insert(Missing.begin(), Section + Cr);
        InsertAt = Lines.size();
      }
      Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(*InsertAt), Missing.begin(), Missing.end());
    }

    std::vector<uint8_t> Text;
    for (const std::string& Line : Lines) {
      Text.insert(Text.end(), Line.begin(), Line.end());
      Text.push_back('\n');
    }
    return Text;
  });
}

}  // namespace boxsim

#include "StoredDefaults.h"

#include <algorithm>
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

// box.ini follows the rules of Corvane.ini (classlib/IniFile.h), so that a
// file edited by hand reads alike in both: section and key names in any case,
// text after a header's ']', a UTF-8 mark, LF, CR LF or CR alone ending a
// line; of a section or key given twice the first is read. A save keeps every
// byte it does not write: a written value takes the old one's place in its
// line, between the blanks around it. New lines take the file's first line
// break, but never a CR before a blank line that ends in LF, which would read
// as one CR LF and lose the blank line: they take LF there.
constexpr const char* Section = "Defaults";

struct TKeyName {
  TDefaultKey Key;
  const char* Name;
};
constexpr TKeyName KeyNames[] = {{dkCS, "CS"},         {dkSCK, "SCK"},     {dkMOSI, "MOSI"},
                                 {dkMISO, "MISO"},     {dkReset, "Reset"}, {dkCycleTime, "CycleTime"},
                                 {dkReadMode, "ReadMode"}};

std::string Trim(const std::string& Text) {
  const size_t First = Text.find_first_not_of(" \t");
  if (First == std::string::npos) return {};
  const size_t Last = Text.find_last_not_of(" \t");
  return Text.substr(First, Last - First + 1);
}

// The names box.ini knows are ASCII; whatever locale the program set.
bool SameName(const std::string& A, const char* B) {
  auto Lower = [](char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; };
  return A.size() == std::strlen(B) &&
         std::equal(A.begin(), A.end(), B, [&](char X, char Y) { return Lower(X) == Lower(Y); });
}

// One line of box.ini as both the reader and the patching save see it.
struct TIniLine {
  enum TKind { Blank, Comment, Other, Header, Setting } Kind = Blank;
  std::string Text;   // without its line break
  std::string Break;  // "\n", "\r\n", "\r", or empty for a last line without one
  std::string Name;   // a header's name or a key, as written
  std::string Value;
  size_t ValueBegin = 0, ValueEnd = 0;  // a setting's value in Text, without blanks around it
};

TIniLine Classify(std::string Text, std::string Break) {
  TIniLine Line;
  Line.Text = std::move(Text);
  Line.Break = std::move(Break);
  const std::string Trimmed = Trim(Line.Text);
  if (Trimmed.empty()) return Line;
  Line.Kind = Trimmed[0] == ';' || Trimmed[0] == '#' ? TIniLine::Comment : TIniLine::Other;
  if (Line.Kind == TIniLine::Comment) return Line;
  if (Trimmed[0] == '[') {
    const size_t Close = Trimmed.find(']');
    if (Close == std::string::npos) return Line;
    Line.Kind = TIniLine::Header;
    Line.Name = Trim(Trimmed.substr(1, Close - 1));
    return Line;
  }
  const size_t Equals = Line.Text.find('=');
  if (Equals == std::string::npos) return Line;
  Line.Name = Trim(Line.Text.substr(0, Equals));
  if (Line.Name.empty()) return Line;
  Line.Kind = TIniLine::Setting;
  Line.Value = Trim(Line.Text.substr(Equals + 1));
  // An empty value sits at the end of the line, after any blanks.
  Line.ValueBegin = Line.Value.empty() ? Line.Text.size() : Line.Text.find_first_not_of(" \t", Equals + 1);
  Line.ValueEnd = Line.ValueBegin + Line.Value.size();
  return Line;
}

// A setting's line with a new value in the old one's place.
TIniLine WithValue(const TIniLine& Line, const std::string& Value) {
  return Classify(Line.Text.substr(0, Line.ValueBegin) + Value + Line.Text.substr(Line.ValueEnd), Line.Break);
}

struct TIniText {
  std::string Mark;            // a UTF-8 byte order mark the file starts with
  std::string NewLine = "\n";  // the file's first line break, for lines added
  std::vector<TIniLine> Lines;

  explicit TIniText(const std::string& Bytes) {
    size_t Begin = 0;
    if (Bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
      Mark = Bytes.substr(0, 3);
      Begin = 3;
    }
    bool BreakSeen = false;
    while (Begin < Bytes.size()) {
      size_t End = Bytes.find_first_of("\r\n", Begin);
      std::string Break;
      if (End == std::string::npos)
        End = Bytes.size();
      else
        Break = Bytes.compare(End, 2, "\r\n") == 0 ? "\r\n" : Bytes.substr(End, 1);
      if (!BreakSeen && !Break.empty()) {
        NewLine = Break;
        BreakSeen = true;
      }
      Lines.push_back(Classify(Bytes.substr(Begin, End - Begin), Break));
      Begin = End + Break.size();
    }
  }

  // The break of a new line that Next follows (none: the end of the file).
  std::string BreakBefore(const TIniLine* Next) const {
    return NewLine == "\r" && Next != nullptr && Next->Text.empty() && Next->Break == "\n" ? "\n" : NewLine;
  }

  std::string Bytes() const {
    std::string Out = Mark;
    for (const TIniLine& Line : Lines) Out += Line.Text + Line.Break;
    return Out;
  }

  // Whether line I is a setting in a [Defaults] section (any, or the first).
  std::vector<bool> InSection(bool FirstOnly) const {
    std::vector<bool> In(Lines.size(), false);
    bool Inside = false, Seen = false;
    for (size_t i = 0; i < Lines.size(); ++i) {
      if (Lines[i].Kind == TIniLine::Header) {
        Inside = SameName(Lines[i].Name, Section) && !(FirstOnly && Seen);
        Seen = Seen || Inside;
      }
      In[i] = Inside && Lines[i].Kind == TIniLine::Setting;
    }
    return In;
  }

  // The header of the first [Defaults] section.
  std::optional<size_t> FirstHeader() const {
    for (size_t i = 0; i < Lines.size(); ++i)
      if (Lines[i].Kind == TIniLine::Header && SameName(Lines[i].Name, Section)) return i;
    return std::nullopt;
  }
};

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
  const TIniText Ini(std::string(Bytes->begin(), Bytes->end()));
  const std::vector<bool> InSection = Ini.InSection(true);

  TDefaultKeys Read = 0;
  for (size_t i = 0; i < Ini.Lines.size(); ++i) {
    if (!InSection[i]) continue;
    const std::string& Key = Ini.Lines[i].Name;
    const std::string& Value = Ini.Lines[i].Value;
    const TKeyName* Known = std::find_if(std::begin(KeyNames), std::end(KeyNames),
                                         [&](const TKeyName& K) { return SameName(Key, K.Name); });
    if (Known == std::end(KeyNames) || (Read & Known->Key)) continue;
    Read |= Known->Key;

    auto Flag = [&](bool& Field) {
      if (const auto v = ParseUnsigned(Value, 1, false))
        Field = *v != 0;
      else
        std::fprintf(stderr, "Quorvel.dll (simulated): %s: %s=%s is not 0 or 1; using the factory value\n",
                     File.c_str(), Key.c_str(), Value.c_str());
    };
    switch (Known->Key) {
      case dkCS: Flag(Defaults.CS); break;
      case dkSCK: Flag(Defaults.SCK); break;
      case dkMOSI: Flag(Defaults.MOSI); break;
      case dkMISO: Flag(Defaults.MISO); break;
      case dkReset: Flag(Defaults.Reset); break;
      case dkReadMode: Flag(Defaults.ReadMode); break;
      case dkCycleTime:
        if (const auto v = ParseUnsigned(Value, 15, false))
          Defaults.CycleTime = static_cast<int32_t>(*v);
        else
          std::fprintf(stderr, "Quorvel.dll (simulated): %s: %s=%s is not 0 to 15; using 0\n", File.c_str(),
                       Key.c_str(), Value.c_str());
        break;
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
    TIniText Ini(Current ? std::string(Current->begin(), Current->end()) : std::string());

    // Every copy of a key in every [Defaults] is patched, so that a reader
    // that takes another copy reads the value too; a key the first section
    // lacks joins it there, where it is read.
    const std::vector<bool> InAny = Ini.InSection(false), InFirst = Ini.InSection(true);
    TDefaultKeys Found = 0;
    for (size_t i = 0; i < Ini.Lines.size(); ++i) {
      if (!InAny[i]) continue;
      TIniLine& Line = Ini.Lines[i];
      for (const TKeyName& Key : KeyNames) {
        if (!(Keys & Key.Key) || !SameName(Line.Name, Key.Name)) continue;
        Line = WithValue(Line, ValueOf(Key.Key));
        if (InFirst[i]) Found |= Key.Key;
      }
    }

    std::vector<TIniLine> Missing;
    for (const TKeyName& Key : KeyNames)
      if ((Keys & Key.Key) && !(Found & Key.Key))
        Missing.push_back(Classify(std::string(Key.Name) + "=" + ValueOf(Key.Key), Ini.NewLine));
    if (!Missing.empty()) {
      size_t At = Ini.Lines.size();
      if (const auto Header = Ini.FirstHeader()) {
        // After the section's last setting or other text; comments right
        // under the header stay with it, and those at its end, often about
        // the next section, stay before that one.
        At = *Header + 1;
        while (At < Ini.Lines.size() && Ini.Lines[At].Kind == TIniLine::Comment) ++At;
        for (size_t i = At; i < Ini.Lines.size() && Ini.Lines[i].Kind != TIniLine::Header; ++i)
          if (Ini.Lines[i].Kind == TIniLine::Setting || Ini.Lines[i].Kind == TIniLine::Other) At = i + 1;
      } else {
        Missing.insert(Missing.begin(), Classify(std::string("[") + Section + "]", Ini.NewLine));
      }
      if (At > 0 && Ini.Lines[At - 1].Break.empty()) Ini.Lines[At - 1].Break = Ini.NewLine;
      Missing.back().Break = Ini.BreakBefore(At < Ini.Lines.size() ? &Ini.Lines[At] : nullptr);
      Ini.Lines.insert(Ini.Lines.begin() + static_cast<std::ptrdiff_t>(At), Missing.begin(), Missing.end());
    }

    const std::string Text = Ini.Bytes();
    return std::vector<uint8_t>(Text.begin(), Text.end());
  });
}

}  // namespace boxsim

/*
 * Builds a TSimConfig from the QUORVEL_SIM_* environment variables. An unset variable leaves its
 * field at the default, and a value that fails its strict parser is reported on stderr while the
 * field also keeps its default. The strict parsers here (list splitting, unsigned and signed
 * numbers) and the target table searched by FindTarget are shared with the fault parser.
 */
#include "SimConfig.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace boxsim {

namespace {

const char* Variable(const char* Name) { return std::getenv(Name); }

// Default is only the text printed; the caller is what leaves the field unchanged.
void ReportMalformed(const char* Name, const std::string& Value, const std::string& Why,
                     const std::string& Default) {
  std::fprintf(stderr, "Quorvel.dll (simulated): %s=\"%s\" is not valid (%s); using %s\n", Name,
               Value.c_str(), Why.c_str(), Default.c_str());
}

// The AT89S8252 shifts its answer out on the edge the box samples by default;
// the other chips need "read after clock".
const TTargetInfo Targets[] = {
    {"at89s8252", false, false},       {"at89s8253", true, false}, {"attiny", std::nullopt, false},
    {"atmega", std::nullopt, false},   {"25lc040", true, false},   {"loopback", std::nullopt, true},
    {"echo", true, false},             {"none", std::nullopt, false},
};

}  // namespace

// The match is exact and case-sensitive, which is why ReadSimConfig lowercases the name first. The
// pointer refers to the static table and stays valid.
const TTargetInfo* FindTarget(const std::string& Name) {
  for (const TTargetInfo& Info : Targets)
    if (Name == Info.Name) return &Info;
  return nullptr;
}

// Only empty text gives no items: "," gives two empty items and "a," gives "a" and "", so each
// caller must handle empty items itself.
std::vector<std::string> SplitList(const std::string& Text) {
  std::vector<std::string> Items;
  if (Text.empty()) return Items;
  size_t Start = 0;
  while (true) {
    const size_t Comma = Text.find(',', Start);
    Items.push_back(Text.substr(Start, Comma == std::string::npos ? std::string::npos : Comma - Start));
    if (Comma == std::string::npos) break;
    Start = Comma + 1;
  }
  return Items;
}

// The hex prefix counts only when a digit can follow, so "0x" alone is read as decimal and fails
// at 'x'. Signs, spaces and empty text give nothing.
std::optional<uint64_t> ParseUnsigned(const std::string& Text, uint64_t Max, bool AllowHex) {
  unsigned Base = 10;
  size_t i = 0;
  if (AllowHex && Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
    Base = 16;
    i = 2;
  }
  if (i >= Text.size()) return std::nullopt;
  uint64_t Value = 0;
  for (; i < Text.size(); ++i) {
    const char c = Text[i];
    unsigned Digit;
    if (c >= '0' && c <= '9')
      Digit = static_cast<unsigned>(c - '0');
    else if (Base == 16 && c >= 'a' && c <= 'f')
      Digit = static_cast<unsigned>(c - 'a' + 10);
    else if (Base == 16 && c >= 'A' && c <= 'F')
      Digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return std::nullopt;
    // Value*Base+Digit stays within Max exactly when Value <= (Max-Digit)/Base, and checking Digit
    // first keeps Max-Digit from wrapping. With Max 255, "255" passes (25 <= 25) but "256" fails
    // (25 > 24).
    if (Digit > Max || Value > (Max - Digit) / Base) return std::nullopt;
    Value = Value * Base + Digit;
  }
  return Value;
}

// The magnitude is capped at INT64_MAX, so INT64_MIN itself cannot be parsed. "-" alone and "+5"
// give nothing, and "-0" gives 0.
std::optional<int64_t> ParseSigned(const std::string& Text, int64_t Min, int64_t Max) {
  if (Text.empty()) return std::nullopt;
  const bool Negative = Text[0] == '-';
  const auto Magnitude = ParseUnsigned(Negative ? Text.substr(1) : Text,
                                       static_cast<uint64_t>(INT64_MAX), false);
  if (!Magnitude) return std::nullopt;
  const int64_t Value = Negative ? -static_cast<int64_t>(*Magnitude) : static_cast<int64_t>(*Magnitude);
  if (Value < Min || Value > Max) return std::nullopt;
  return Value;
}

TSimConfig ReadSimConfig() {
  TSimConfig Config;

  if (const char* Ports = Variable("QUORVEL_SIM_PORTS")) {
    const std::vector<std::string> Names = SplitList(Ports);
    // One empty name rejects the whole list, but an empty value passes the check and leaves no
    // ports, so every port index is then out of range.
    if (std::any_of(Names.begin(), Names.end(), [](const std::string& n) { return n.empty(); }))
      ReportMalformed("QUORVEL_SIM_PORTS", Ports, "empty port name", "COM1,COM2");
    else
      Config.Ports = Names;
  }

  if (const char* Chip = Variable("QUORVEL_SIM_CHIP")) {
    std::string Name = Chip;
    // Lowercasing lets "AT89S8252" match the table; the report still shows the text as given.
    std::transform(Name.begin(), Name.end(), Name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!FindTarget(Name))
      ReportMalformed("QUORVEL_SIM_CHIP", Chip, "unknown target", Config.Chip);
    else
      Config.Chip = Name;
  }

  // An empty value counts as unset, the same as a missing variable.
  if (const char* State = Variable("QUORVEL_SIM_STATE"); State && *State)
    Config.StateFolder = std::filesystem::path(State);
  if (const char* Trace = Variable("QUORVEL_SIM_TRACE"); Trace && *Trace)
    Config.TraceFile = std::filesystem::path(Trace);

  if (const char* Speed = Variable("QUORVEL_SIM_SPEED")) {
    char* End = nullptr;
    // strtod must consume the whole text, and empty text is rejected separately because it would
    // leave End at a terminator. A speed of 0 is allowed and makes Advance skip sleeping, while
    // infinity and NaN are rejected.
    const double Value = std::strtod(Speed, &End);
    if (!*Speed || *End || !std::isfinite(Value) || Value < 0)
      ReportMalformed("QUORVEL_SIM_SPEED", Speed, "a factor of 0 or more", "1");
    else
      Config.Speed = Value;
  }

  if (const char* Interval = Variable("QUORVEL_SIM_SAVE_MS")) {
    if (const auto Value = ParseUnsigned(Interval, UINT32_MAX, false))
      Config.SaveIntervalMs = static_cast<uint32_t>(*Value);
    else
      ReportMalformed("QUORVEL_SIM_SAVE_MS", Interval, "milliseconds, 0 to 4294967295", "200");
  }

  // Items may come in any order and repeat; one unknown item, including the empty item of a
  // trailing comma, rejects the whole value. An empty value sets no items.
  if (const char* Wiring = Variable("QUORVEL_SIM_WIRING")) {
    TWiring Parsed;
    bool Valid = true;
    for (const std::string& Item : SplitList(Wiring)) {
      if (Item == "sck-high")
        Parsed.SckHigh = true;
      else if (Item == "mosi-inv")
        Parsed.MosiInverted = true;
      else if (Item == "miso-inv")
        Parsed.MisoInverted = true;
      else
        Valid = false;
    }
    if (Valid)
      Config.Wiring = Parsed;
    else
      ReportMalformed("QUORVEL_SIM_WIRING", Wiring, "items are sck-high, mosi-inv, miso-inv",
                      "none");
  }

  if (const char* Firmware = Variable("QUORVEL_SIM_FIRMWARE")) {
    // Accepts 0 to 255 in decimal or 0x hex, so "0x14" and "20" give the same byte.
    if (const auto Value = ParseUnsigned(Firmware, 0xFF, true))
      Config.Firmware = static_cast<uint8_t>(*Value);
    else
      ReportMalformed("QUORVEL_SIM_FIRMWARE", Firmware, "a byte, decimal or 0x hex", "0x14");
  }

  if (const char* Version = Variable("QUORVEL_SIM_VERSION")) {
    if (const auto Value = ParseSigned(Version, INT32_MIN, INT32_MAX))
      Config.Version = static_cast<int32_t>(*Value);
    else
      ReportMalformed("QUORVEL_SIM_VERSION", Version, "a 32-bit integer", "17");
  }

  // On failure Error names the first bad item, and the whole list is dropped, not just that item.
  if (const char* Faults = Variable("QUORVEL_SIM_FAULT")) {
    std::string Error;
    if (auto Parsed = ParseFaults(Faults, Error))
      Config.Faults = *Parsed;
    else
      ReportMalformed("QUORVEL_SIM_FAULT", Faults, Error, "no faults");
  }

  return Config;
}

}  // namespace boxsim

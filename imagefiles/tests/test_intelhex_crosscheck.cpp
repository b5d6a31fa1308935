// The HEX reader side by side with srec_cat (Debian package srecord) on the
// files where both read the same: data records at 16-bit addresses, gaps and
// the start of memory filled with 0xFF, the last of two overlapping records
// winning. srec_cat is told to take the last value (-contradictory-bytes=ignore);
// by default it refuses overlapping records with different bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "IntelHex.h"
#include "TestFiles.h"
#include "TestSupport.h"

namespace fs = std::filesystem;
using namespace IntelHex;
using Bytes = std::vector<uint8_t>;
using imagefiles_test::ReadFile;
using imagefiles_test::WriteFile;

namespace IntelHex {
void PrintTo(TLoadResult R, std::ostream* Os) { *Os << ResultName(R); }
}  // namespace IntelHex

namespace {

struct TCrossCase {
  std::string Name;
  std::string Text;           // the file both read
  std::string ConverterText;  // when not empty, what srec_cat reads instead (see the case)
  TLoadResult Result;         // ours; srec_cat must succeed exactly when this is lrLoaded
};

void PrintTo(const TCrossCase& Case, std::ostream* Os) { *Os << Case.Name; }

// Deterministic on every platform, unlike the standard distributions.
class TRandom {
 public:
  explicit TRandom(uint64_t Seed) : State_(Seed) {}
  uint64_t Next() {
    uint64_t Z = (State_ += 0x9E3779B97F4A7C15ull);
    Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9ull;
    Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBull;
    return Z ^ (Z >> 31);
  }
  unsigned Below(unsigned N) { return static_cast<unsigned>(Next() % N); }

 private:
  uint64_t State_;
};

std::string Record(unsigned Address, const Bytes& Data, unsigned Type = 0, bool Lower = false) {
  char Buf[16];
  unsigned Sum = Data.size() + (Address >> 8) + (Address & 0xFF) + Type;
  std::snprintf(Buf, sizeof Buf, ":%02X%04X%02X", static_cast<unsigned>(Data.size()), Address, Type);
  std::string Line = Buf;
  for (uint8_t B : Data) {
    std::snprintf(Buf, sizeof Buf, "%02X", B);
    Line += Buf;
    Sum += B;
  }
  std::snprintf(Buf, sizeof Buf, "%02X", (256 - Sum % 256) % 256);
  Line += Buf;
  if (Lower) std::transform(Line.begin(), Line.end(), Line.begin(), [](unsigned char C) { return std::tolower(C); });
  return Line;
}

Bytes Ramp(size_t Size, uint8_t From) {
  Bytes Data(Size);
  for (size_t I = 0; I < Size; ++I) Data[I] = static_cast<uint8_t>(From + I);
  return Data;
}

const std::string End = ":00000001FF";

// Records of N bytes each over 0x40..0x40+4N, the last one short, in LF lines.
std::string LinesOf(unsigned N) {
  std::string Text;
  for (unsigned At = 0x40, Left = 4 * N + 3; Left > 0;) {
    const unsigned Take = std::min(N, Left);
    Text += Record(At, Ramp(Take, static_cast<uint8_t>(At))) + "\n";
    At += Take;
    Left -= Take;
  }
  return Text + End + "\n";
}

std::vector<TCrossCase> HandMade() {
  const std::string A = Record(0x0000, {1, 2, 3});
  const std::string B = Record(0x0003, {0xAA, 0xBB});
  std::vector<TCrossCase> Cases = {
      {"SingleRecord", A + "\n" + End + "\n", "", lrLoaded},
      {"SingleRecordHigh", Record(0x1234, {0x5A}) + "\n" + End + "\n", "", lrLoaded},
      {"NoEndRecord", A + "\n" + B + "\n", "", lrLoaded},
      {"Gaps", Record(0x10, {1}) + "\n" + Record(0x200, Ramp(16, 0)) + "\n" + Record(0x7000, {2, 3}) + "\n" + End + "\n",
       "", lrLoaded},
      {"OverlapLaterWins", A + "\n" + Record(0x0001, {0xEE, 0xEF, 0xF0}) + "\n" + End + "\n", "", lrLoaded},
      {"OverlapSameBytes", A + "\n" + A + "\n" + End + "\n", "", lrLoaded},
      {"OutOfOrder", Record(0x300, {9, 8}) + "\n" + B + "\n" + A + "\n" + Record(0x100, {7}) + "\n" + End + "\n", "",
       lrLoaded},
      {"LowerCaseDigits", Record(0xABC0, Ramp(16, 0xF0), 0, true) + "\n" + End + "\n", "", lrLoaded},
      {"LineEndsLf", A + "\n" + B + "\n" + End + "\n", "", lrLoaded},
      {"LineEndsCrLf", A + "\r\n" + B + "\r\n" + End + "\r\n", "", lrLoaded},
      {"LastLineUnended", A + "\r\n" + B + "\r\n" + End, "", lrLoaded},
      // srec_cat refuses a lone CR as a line end: it reads the same records in LF lines.
      {"LineEndsCr", A + "\r" + B + "\r" + End + "\r", A + "\n" + B + "\n" + End + "\n", lrLoaded},
      // srec_cat stops at an end record; ours reads on, like srec_cat without it.
      {"EndRecordInMiddle", A + "\n" + End + "\n" + B + "\n" + End + "\n", A + "\n" + B + "\n" + End + "\n",
       lrLoaded},
      {"LinearAddressZero", Record(0, {0, 0}, 4) + "\n" + A + "\n" + End + "\n", "", lrLoaded},
      {"RecordAtFFF0", Record(0xFFF0, Ramp(16, 0x80)) + "\n" + End + "\n", "", lrLoaded},
      {"RecordAtFFF0AndZero", Record(0xFFF0, Ramp(16, 0x80)) + "\n" + A + "\n" + End + "\n", "", lrLoaded},
      {"RecordPastFFFF", Record(0xFFFF, Ramp(255, 0x11)) + "\n" + End + "\n", "", lrLoaded},
      {"BadChecksum", A + "\n" + Record(3, {0xAA, 0xBB}).substr(0, 13) + "00\n" + End + "\n", "", lrChecksum},
      {"BadChecksumLast", A + "\n" + B + "\n" + Record(0x10, {5}).substr(0, 11) + "00\n", "", lrChecksum},
      {"BadDataDigit", A + "\n" + ":02000300AABC96\n" + End + "\n", "", lrChecksum},
      {"EndRecordOnly", End + "\n", "", lrNoData},
      {"EmptyFile", "", "", lrReadError},
  };
  for (unsigned N = 1; N <= 16; ++N) Cases.push_back({"Lines" + std::to_string(N), LinesOf(N), "", lrLoaded});
  Cases.push_back({"Lines32", LinesOf(32), "", lrLoaded});
  Cases.push_back({"Lines255", LinesOf(255), "", lrLoaded});
  return Cases;
}

// Valid files of 1..40 records in any order, overlapping or not, all within
// 64 KB; every fourth one also as a copy with one checksum spoilt.
std::vector<TCrossCase> Seeded() {
  constexpr unsigned Files = 300;
  static const unsigned Counts[] = {1, 2, 3, 7, 8, 15, 16, 16, 16, 32, 32, 64, 255};
  TRandom Rng(0x1A7E1DE5C0FFEEull);
  std::vector<TCrossCase> Cases;
  for (unsigned F = 0; F < Files; ++F) {
    const bool Lower = Rng.Below(4) == 0;
    const std::string Eol = Rng.Below(2) ? "\r\n" : "\n";
    // Small images most of the time, the whole 64 KB now and then.
    const unsigned Span = Rng.Below(5) == 0 ? 0x10000 : 0x400;
    std::vector<std::string> Lines;
    if (Rng.Below(4) == 0) Lines.push_back(Record(0, {0, 0}, 4, Lower));
    const unsigned Records = 1 + Rng.Below(40);
    for (unsigned R = 0; R < Records; ++R) {
      const unsigned Count = Rng.Below(3) == 0 ? 1 + Rng.Below(255) : Counts[Rng.Below(std::size(Counts))];
      const unsigned Limit = std::max(Span, Count) - Count + 1;
      const unsigned Address = std::min(Rng.Below(Limit), 0x10000 - Count);
      Bytes Data(Count);
      for (auto& B : Data) B = static_cast<uint8_t>(Rng.Next());
      Lines.push_back(Record(Address, Data, 0, Lower));
    }
    std::string Text;
    for (const auto& Line : Lines) Text += Line + Eol;
    if (Rng.Below(8) != 0) Text += End + Eol;
    char Name[32];
    std::snprintf(Name, sizeof Name, "Seeded%03u", F);
    Cases.push_back({Name, Text, "", lrLoaded});

    if (F % 4 == 0) {
      // A data record's last checksum digit, changed to another digit.
      size_t Line = Lines.size() - 1 - Rng.Below(Records);
      std::string Bad;
      for (size_t I = 0; I < Lines.size(); ++I) {
        std::string L = Lines[I];
        if (I == Line) L.back() = L.back() == '0' ? '7' : '0';
        Bad += L + Eol;
      }
      Cases.push_back({std::string(Name) + "BadChecksum", Bad + End + Eol, "", lrChecksum});
    }
  }
  return Cases;
}

std::string Quoted(const fs::path& Path) {
  std::string Out = "'";
  for (char C : Path.string()) Out += C == '\'' ? std::string("'\\''") : std::string(1, C);
  return Out + "'";
}

bool HaveConverter() { return std::system("command -v srec_cat >/dev/null 2>&1") == 0; }

struct TConverted {
  bool Ok = false;
  Bytes Image;
  std::string Messages;  // srec_cat's own output, for a failing test
};

// srec_cat's image from address 0 to the highest byte, unset bytes 0xFF.
TConverted Convert(const fs::path& Hex, const fs::path& Folder) {
  const fs::path Bin = Folder / "converted.bin";
  const fs::path Log = Folder / "converted.log";
  std::error_code Ignored;
  fs::remove(Bin, Ignored);
  const std::string Command = "srec_cat -contradictory-bytes=ignore -disable-sequence-warning " + Quoted(Hex) +
                              " -Intel -fill 0xFF 0 -MAXimum-Address " + Quoted(Hex) + " -Intel -o " +
                              Quoted(Bin) + " -Binary >" + Quoted(Log) + " 2>&1";
  const int Status = std::system(Command.c_str());
  TConverted Result;
  Result.Messages = ReadFile(Log);
  Result.Ok = Status == 0 && fs::exists(Bin);
  if (Result.Ok) {
    const std::string Raw = ReadFile(Bin);
    Result.Image.assign(Raw.begin(), Raw.end());
  }
  return Result;
}

// The first differing offset instead of two 64 KB dumps.
std::string FirstDifference(const Bytes& Ours, const Bytes& Theirs) {
  const auto [O, T] = std::mismatch(Ours.begin(), Ours.end(), Theirs.begin(), Theirs.end());
  if (O == Ours.end() && T == Theirs.end()) return "none";
  std::ostringstream Out;
  Out << "at 0x" << std::hex << (O - Ours.begin()) << ": ours ";
  Out << (O == Ours.end() ? std::string("(end)") : std::to_string(*O));
  Out << ", srec_cat " << (T == Theirs.end() ? std::string("(end)") : std::to_string(*T));
  return Out.str();
}

class HexCrossCheck : public ::testing::TestWithParam<TCrossCase> {
 protected:
  void SetUp() override {
    static const bool Have = HaveConverter();
    if (!Have) GTEST_SKIP() << "srec_cat not installed (Debian package srecord); nothing to compare with";
  }
  testsupport::TTempFolder Folder{"intelhex-cross"};
};

TEST_P(HexCrossCheck, SameImageAsSrecCat) {
  const TCrossCase& Case = GetParam();
  const fs::path Ours = Folder / "ours.hex";
  const fs::path Theirs = Folder / "theirs.hex";
  WriteFile(Ours, Case.Text);
  WriteFile(Theirs, Case.ConverterText.empty() ? Case.Text : Case.ConverterText);

  Bytes Data{0x42};
  const TLoadResult Result = LoadHexFile(Ours, Data);
  const TConverted Converted = Convert(Theirs, Folder.Path());

  EXPECT_EQ(Result, Case.Result);
  ASSERT_EQ(Converted.Ok, Case.Result == lrLoaded) << Converted.Messages;
  if (!Converted.Ok) {
    EXPECT_TRUE(Data.empty());
    return;
  }
  EXPECT_EQ(Data.size(), Converted.Image.size()) << Converted.Messages;
  EXPECT_TRUE(Data == Converted.Image) << "first difference " << FirstDifference(Data, Converted.Image);
}

INSTANTIATE_TEST_SUITE_P(HandMade, HexCrossCheck, ::testing::ValuesIn(HandMade()),
                         [](const auto& Info) { return Info.param.Name; });
INSTANTIATE_TEST_SUITE_P(Seeded, HexCrossCheck, ::testing::ValuesIn(Seeded()),
                         [](const auto& Info) { return Info.param.Name; });

}  // namespace

// Intel HEX and binary image files: reading, writing, and what a failed save
// leaves behind.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "IntelHex.h"
#include "IntelHexDetail.h"
#include "TestFiles.h"
#include "TestSupport.h"

namespace fs = std::filesystem;
using namespace IntelHex;
using Bytes = std::vector<uint8_t>;
using imagefiles_test::ReadFile;
using imagefiles_test::WriteFile;

namespace IntelHex {
// Declared in namespace IntelHex so googletest finds them by argument-dependent lookup and prints
// a failed comparison as "lrChecksum" instead of a number.
void PrintTo(TLoadResult R, std::ostream* Os) { *Os << ResultName(R); }
void PrintTo(TSaveResult R, std::ostream* Os) { *Os << ResultName(R); }
}  // namespace IntelHex

namespace {

using testsupport::Nobody;

// Sorted names let a test compare a folder against an exact list, so any file left beside the
// target makes the test fail.
std::vector<std::string> Entries(const fs::path& Folder) {
  std::vector<std::string> Names;
  for (const auto& Entry : fs::directory_iterator(Folder)) Names.push_back(Entry.path().filename());
  std::sort(Names.begin(), Names.end());
  return Names;
}

// A data record with its checksum, for building fixtures.
std::string Record(unsigned Address, const Bytes& Data, unsigned Type = 0) {
  char Buf[16];
  std::string Line = ":";
  // The checksum is the two's complement of the low byte of count, both address bytes, type and
  // data. For Record(0, {1, 2, 3}) the sum is 3+0+0+0+1+2+3 = 9 and (256 - 9) % 256 = 247, giving
  // ":03000000010203F7"; the outer % 256 turns a sum that is a multiple of 256 into 00 instead of
  // 100.
  unsigned Sum = Data.size() + (Address >> 8) + (Address & 0xFF) + Type;
  std::snprintf(Buf, sizeof Buf, "%02X%04X%02X", static_cast<unsigned>(Data.size()), Address, Type);
  Line += Buf;
  for (uint8_t B : Data) {
    std::snprintf(Buf, sizeof Buf, "%02X", B);
    Line += Buf;
    Sum += B;
  }
  std::snprintf(Buf, sizeof Buf, "%02X", (256 - Sum % 256) % 256);
  return Line + Buf;
}

// The fixed nonzero seed gives the same bytes on every run. The trailing loop sets the last
// min(Size, 20) bytes to 0xFF, so images of 1, 15, 16 and 17 bytes are entirely 0xFF.
Bytes Pattern(size_t Size) {
  Bytes Data(Size);
  uint32_t X = 0x2545F491u;
  for (auto& B : Data) {
    X ^= X << 13;
    X ^= X >> 17;
    X ^= X << 5;
    B = static_cast<uint8_t>(X);
  }
  // Trailing 0xFF bytes look like fill to a reader that trims; they must survive.
  for (size_t I = Size - std::min<size_t>(Size, 20); I < Size; ++I) Data[I] = 0xFF;
  return Data;
}

using testsupport::InChild;

// 99 matches no TLoadResult or TSaveResult value and differs from the 98 SaveLimited returns, so a
// child that could not drop privileges fails the comparison instead of passing as a result.
constexpr int CannotDrop = 99;

// The file is named "image" with no extension; the HEX tests write HEX text to it, so loading does
// not depend on the extension.
class ImageFiles : public ::testing::Test {
 protected:
  testsupport::TTempFolder Folder{"intelhex-test"};
  fs::path File = Folder / "image";
};

// ---- Reading HEX -----------------------------------------------------------

struct THexCase {
  const char* Name;
  std::string Text;
  TLoadResult Result;
  // Left empty for failing cases, because every failed load must leave Data empty.
  Bytes Image;  // the whole image on lrLoaded
};

// The 0xFF fill matches what the reader puts in gaps. std::copy does no bounds check, so Size must
// reach the end of every piece.
Bytes Filled(size_t Size, std::initializer_list<std::pair<size_t, Bytes>> Pieces) {
  Bytes Image(Size, 0xFF);
  for (const auto& [At, Data] : Pieces) std::copy(Data.begin(), Data.end(), Image.begin() + At);
  return Image;
}

// Records 0 to 9 each hold 16 bytes. The fifth has its last checksum digit swapped between '0' and
// '1', so the line stays well formed and only its sum is wrong. The expected empty image shows
// that the four good records before it are discarded.
std::string TenLinesBadFifth() {
  std::string Text;
  for (unsigned I = 0; I < 10; ++I) {
    std::string Line = Record(I * 16, Bytes(16, static_cast<uint8_t>(I)));
    if (I == 4) Line.back() = Line.back() == '0' ? '1' : '0';
    Text += Line + "\r\n";
  }
  return Text + ":00000001FF\r\n";
}

// Each case runs both from a file and fed one character at a time. An empty file is lrReadError,
// while a single "\n" counts as a line and gives lrNoData. A bare ":" is a corrupt record. Lines
// of other record types, or with count 0, are ignored even when they are malformed. Text after a
// complete record is ignored.
const THexCase HexCases[] = {
    {"EndRecordOnly", ":00000001FF\r\n", lrNoData, {}},
    {"EmptyFile", "", lrReadError, {}},
    {"OneEmptyLine", "\n", lrNoData, {}},
    {"ForeignTextOnly", "just some text", lrNoData, {}},
    {"SingleLine", ":03000000010203F7", lrLoaded, {1, 2, 3}},
    {"RecordAt0100", Record(0x100, Bytes(16, 0xA5)) + "\r\n:00000001FF\r\n", lrLoaded,
     Filled(0x110, {{0x100, Bytes(16, 0xA5)}})},
    {"LinearAddressIgnored", ":020000040001F9\r\n:03000000010203F7\r\n:00000001FF\r\n", lrLoaded, {1, 2, 3}},
    {"SegmentAndStartRecordsIgnored",
     ":020000021000EC\n:0400000300001234B3\n:0400000500001234B1\n:03000000010203F7\n", lrLoaded, {1, 2, 3}},
    {"BadChecksumFifthOfTen", TenLinesBadFifth(), lrChecksum, {}},
    {"CountZeroWrongChecksumIgnored", ":00000001AB\n:03000000010203F7\n", lrLoaded, {1, 2, 3}},
    {"CountZeroShortIgnored", ":00000001\n:03000000010203F7\n", lrLoaded, {1, 2, 3}},
    {"OtherTypeWithGarbageIgnored", ":02000004zz\n:03000000010203F7\n", lrLoaded, {1, 2, 3}},
    {"BlankAndForeignLines", "\n\r\n; comment\n  :03000000010203F7\nS1130000\n:03000000010203F7\n\n",
     lrLoaded, {1, 2, 3}},
    {"LowerCaseDigits", ":030000000abc0d2a\n", lrLoaded, {0x0A, 0xBC, 0x0D}},
    {"MixedCaseDigits", ":030000000aBc0D2A\n", lrLoaded, {0x0A, 0xBC, 0x0D}},
    {"TextAfterChecksum", ":03000000010203F7 ; reset vector\n:03000000010203F7FF\n", lrLoaded, {1, 2, 3}},
    {"LineEndsLf", ":03000000010203F7\n" + Record(3, {4}) + "\n", lrLoaded, {1, 2, 3, 4}},
    {"LineEndsCr", ":03000000010203F7\r" + Record(3, {4}) + "\r", lrLoaded, {1, 2, 3, 4}},
    {"LineEndsCrLf", ":03000000010203F7\r\n" + Record(3, {4}) + "\r\n", lrLoaded, {1, 2, 3, 4}},
    {"LineEndsMixedNoLast", ":03000000010203F7\r\r\n\n" + Record(3, {4}), lrLoaded, {1, 2, 3, 4}},
    {"LaterRecordOverwrites", ":03000000010203F7\n" + Record(1, {0xEE}) + "\n", lrLoaded, {1, 0xEE, 3}},
    {"HolesFilled", Record(4, {9}) + "\n" + Record(0, {7}) + "\n", lrLoaded, {7, 0xFF, 0xFF, 0xFF, 9}},
    {"HighestRecord", Record(0xFFFF, Bytes(255, 0x5A)) + "\n", lrLoaded,
     Filled(0xFFFF + 255, {{0xFFFF, Bytes(255, 0x5A)}})},
    {"RecordMarkOnly", ":\n:03000000010203F7\n", lrChecksum, {}},
    {"RecordMarkAlone", ":", lrChecksum, {}},
    {"HeaderCut", ":1000\n", lrChecksum, {}},
    {"EightCharacters", ":0300000\n", lrChecksum, {}},
    {"DataCutBeforeChecksum", ":03000000010203\n", lrChecksum, {}},
    {"DataCutInChecksum", ":03000000010203F\n", lrChecksum, {}},
    {"DataCutByCr", ":0300000001\r0203F7\n", lrChecksum, {}},
    {"NonHexInData", ":03000000010G03F7\n", lrChecksum, {}},
    {"NonHexInChecksum", ":03000000010203G7\n", lrChecksum, {}},
    {"NonHexInCount", ":0G000000010203F7\n", lrChecksum, {}},
    {"NonHexInAddress", ":03 00000010203F7\n", lrChecksum, {}},
    {"GoodRecordsBeforeBadOneLost", ":03000000010203F7\n:03000300010203F3\n", lrChecksum, {}},
};

// Names the parameter by its case name, so googletest does not dump the text and bytes.
void PrintTo(const THexCase& Case, std::ostream* Os) { *Os << Case.Name; }

class HexLoad : public ImageFiles, public ::testing::WithParamInterface<THexCase> {};

TEST_P(HexLoad, FromFile) {
  const THexCase& Case = GetParam();
  WriteFile(File, Case.Text);
  // Starting Data with a byte shows that a failing load clears the vector rather than leaving
  // earlier contents.
  Bytes Data{0x42};
  EXPECT_EQ(LoadHexFile(File, Data), Case.Result);
  EXPECT_EQ(Data, Case.Result == lrLoaded ? Case.Image : Bytes{});
}

// The file arrives in pieces; a line end split between two must not count twice.
TEST_P(HexLoad, ByteByByte) {
  const THexCase& Case = GetParam();
  detail::THexReader Reader;
  // One-character pieces split every CR LF pair across two Feed calls, so the CR state must carry
  // over between calls or "\r\n" would end an extra, empty line.
  for (char C : Case.Text) Reader.Feed(std::string_view(&C, 1));
  Bytes Data;
  EXPECT_EQ(Reader.Finish(Data), Case.Result);
  EXPECT_EQ(Data, Case.Result == lrLoaded ? Case.Image : Bytes{});
}

// The lambda names each instance after its case; googletest requires these names to be unique and
// made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, HexLoad, ::testing::ValuesIn(HexCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(HexToByte, DigitsAndNonDigits) {
  EXPECT_EQ(detail::HexToByte('0', '0'), 0x00);
  EXPECT_EQ(detail::HexToByte('F', 'F'), 0xFF);
  EXPECT_EQ(detail::HexToByte('9', 'A'), 0x9A);
  EXPECT_EQ(detail::HexToByte('a', 'f'), 0xAF);
  // '/' and ':' sit on either side of '0'-'9', '@' and 'G' on either side of 'A'-'F', and '`' and
  // 'g' on either side of 'a'-'f'. '\x80' and '\xFF' are negative where char is signed, so they
  // must not index out of range.
  for (char Bad : {'/', ':', '@', 'G', '`', 'g', ' ', '\0', '\x80', '\xFF'}) {
    EXPECT_FALSE(detail::HexToByte(Bad, '0')) << int(Bad);
    EXPECT_FALSE(detail::HexToByte('0', Bad)) << int(Bad);
  }
}

// A line far longer than any record: only its record part is looked at.
TEST(HexLine, LongTailIgnored) {
  Bytes Image;
  EXPECT_TRUE(detail::ParseHexLine(":03000000010203F7" + std::string(100000, 'x'), Image));
  EXPECT_EQ(Image, (Bytes{1, 2, 3}));
  detail::THexReader Reader;
  Reader.Feed(":03000000010203F7");
  // The tail reaches the reader in 100 pieces of 1000 characters, so the start of the line it
  // keeps across calls must still yield the record once "\n" ends it.
  for (int I = 0; I < 100; ++I) Reader.Feed(std::string(1000, 'y'));
  Reader.Feed("\n");
  Bytes Data;
  EXPECT_EQ(Reader.Finish(Data), lrLoaded);
  EXPECT_EQ(Data, (Bytes{1, 2, 3}));
}

TEST_F(ImageFiles, HexNamesThatAreNoFile) {
  // A missing file, a folder and an empty name all fail. Only the first check confirms the vector
  // was cleared, because Data is already empty after it.
  Bytes Data{1};
  EXPECT_EQ(LoadHexFile(Folder / "missing.hex", Data), lrReadError);
  EXPECT_TRUE(Data.empty());
  EXPECT_EQ(LoadHexFile(Folder.Path(), Data), lrReadError);
  EXPECT_EQ(LoadHexFile("", Data), lrReadError);
}

// ---- Writing HEX -----------------------------------------------------------

TEST_F(ImageFiles, SaveHexSeventeenBytes) {
  // Seventeen bytes make one full 16-byte record and a one-byte record at 0x0010. The second
  // checksum is 256 - (1 + 0x00 + 0x10 + 0 + 0x10) = 256 - 33 = 0xDF. Every line ends in CR LF.
  Bytes Data(17);
  std::iota(Data.begin(), Data.end(), 0);
  ASSERT_EQ(SaveHexFile(File, Data.data(), 17), srSaved);
  EXPECT_EQ(ReadFile(File),
            ":10000000000102030405060708090A0B0C0D0E0F78\r\n"
            ":0100100010DF\r\n"
            ":00000001FF\r\n");
}

TEST_F(ImageFiles, SaveHexFullLineOfFF) {
  Bytes Data(32, 0xFF);
  // A record of sixteen 0xFF bytes is still written, not skipped as fill. Its sum is 0x10 + 0x10 +
  // 16 × 0xFF = 0x1010, and the low byte 0x10 gives checksum 0xF0. getline splits at LF only, so
  // each line keeps its "\r".
  std::fill_n(Data.begin(), 16, 0x00);
  ASSERT_EQ(SaveHexFile(File, Data.data(), 32), srSaved);
  std::istringstream Lines(ReadFile(File));
  std::string First, Second, Last;
  std::getline(Lines, First);
  std::getline(Lines, Second);
  std::getline(Lines, Last);
  EXPECT_EQ(First, ":1000000000000000000000000000000000000000F0\r");
  EXPECT_EQ(Second, ":10001000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF0\r");
  EXPECT_EQ(Last, ":00000001FF\r");
}

TEST_F(ImageFiles, SaveHexOver64KRefusedWithoutFile) {
  // 0x10001 is one byte past MaxHexSave. It is refused as srWriteError, not srNothing, and neither
  // a new file nor an existing one is touched.
  const Bytes Data(0x10001, 0x11);
  EXPECT_EQ(SaveHexFile(File, Data.data(), 0x10001), srWriteError);
  EXPECT_FALSE(fs::exists(File));
  WriteFile(File, "earlier");
  EXPECT_EQ(SaveHexFile(File, Data.data(), 0x10001), srWriteError);
  EXPECT_EQ(ReadFile(File), "earlier");
}

class RoundTrip : public ImageFiles, public ::testing::WithParamInterface<size_t> {};

TEST_P(RoundTrip, HexLoadsBackByteForByte) {
  const Bytes Image = Pattern(GetParam());
  ASSERT_EQ(SaveHexFile(File, Image.data(), static_cast<int32_t>(Image.size())), srSaved);
  Bytes Back;
  ASSERT_EQ(LoadHexFile(File, Back), lrLoaded);
  EXPECT_EQ(Back, Image);
}

TEST_P(RoundTrip, BinLoadsBackByteForByte) {
  const Bytes Image = Pattern(GetParam());
  ASSERT_EQ(SaveBinFile(File, Image.data(), static_cast<int32_t>(Image.size())), srSaved);
  // The binary file is exactly the image, with no header or padding.
  EXPECT_EQ(fs::file_size(File), Image.size());
  Bytes Back;
  ASSERT_EQ(LoadBinFile(File, Back), lrLoaded);
  EXPECT_EQ(Back, Image);
}

// The sizes fall on each side of a 16-byte record (15, 16, 17), around 256, one past 4096, and at
// the HEX limit (65535, 65536).
INSTANTIATE_TEST_SUITE_P(Sizes, RoundTrip, ::testing::Values(1, 15, 16, 17, 255, 256, 4097, 65535, 65536));

// ---- Save refusals ---------------------------------------------------------

using TSaver = TSaveResult (*)(const std::string&, const uint8_t*, int32_t);
struct TRefusal {
  const char* Name;
  TSaver Save;
  bool EmptyName;
  bool NullData;
  int32_t Size;
};

void PrintTo(const TRefusal& Case, std::ostream* Os) { *Os << Case.Name; }

class SaveRefusal : public ImageFiles, public ::testing::WithParamInterface<TRefusal> {};

TEST_P(SaveRefusal, NothingCreatedOrTouched) {
  const TRefusal& Case = GetParam();
  const Bytes Data(16, 0x33);
  // Data holds 16 bytes, so cases with Size 16 point at real memory and only the NullData flag
  // takes the buffer away.
  const uint8_t* P = Case.NullData ? nullptr : Data.data();
  const fs::path New = Folder / "new";
  EXPECT_EQ(Case.Save(Case.EmptyName ? "" : New.string(), P, Case.Size), srNothing);
  EXPECT_FALSE(fs::exists(New));
  if (!Case.EmptyName) {
    WriteFile(File, "earlier");
    EXPECT_EQ(Case.Save(File, P, Case.Size), srNothing);
    EXPECT_EQ(ReadFile(File), "earlier");
  }
  // One entry is the "image" written above; with an empty name nothing is written, so the folder
  // must stay empty.
  EXPECT_EQ(Entries(Folder.Path()).size(), Case.EmptyName ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveRefusal,
                         ::testing::Values(TRefusal{"HexSizeZero", SaveHexFile, false, false, 0},
                                           TRefusal{"HexSizeNegative", SaveHexFile, false, false, -5},
                                           TRefusal{"HexNoBuffer", SaveHexFile, false, true, 16},
                                           TRefusal{"HexEmptyName", SaveHexFile, true, false, 16},
                                           TRefusal{"BinSizeZero", SaveBinFile, false, false, 0},
                                           TRefusal{"BinSizeNegative", SaveBinFile, false, false, -5},
                                           TRefusal{"BinNoBuffer", SaveBinFile, false, true, 16},
                                           TRefusal{"BinEmptyName", SaveBinFile, true, false, 16}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// ---- Reading binary --------------------------------------------------------

TEST_F(ImageFiles, BinEmptyFileHasNoData) {
  // A zero-byte binary file is lrNoData, while an empty HEX file is lrReadError.
  WriteFile(File, "");
  Bytes Data{1};
  EXPECT_EQ(LoadBinFile(File, Data), lrNoData);
  EXPECT_TRUE(Data.empty());
}

TEST_F(ImageFiles, BinNamesThatAreNoFile) {
  Bytes Data{1};
  EXPECT_EQ(LoadBinFile(Folder / "missing.bin", Data), lrReadError);
  EXPECT_TRUE(Data.empty());
  EXPECT_EQ(LoadBinFile(Folder.Path(), Data), lrReadError);
  EXPECT_TRUE(Data.empty());
  WriteFile(File, "x");
  // A path that runs through a regular file as if it were a folder cannot be opened.
  EXPECT_EQ(LoadBinFile(File.string() + "/inner", Data), lrReadError);
}

// A named pipe nobody writes to, and a device: no hang, no image.
TEST_F(ImageFiles, PipeAndDevice) {
  const fs::path Pipe = Folder / "pipe";
  // No process opens the pipe for writing, so a reader that waited for one would block; both
  // loaders must return lrReadError instead. /dev/zero is a character device whose data never
  // ends.
  ASSERT_EQ(::mkfifo(Pipe.c_str(), 0600), 0);
  Bytes Data{1};
  EXPECT_EQ(LoadHexFile(Pipe, Data), lrReadError);
  EXPECT_EQ(LoadBinFile(Pipe, Data), lrReadError);
  EXPECT_EQ(LoadBinFile("/dev/zero", Data), lrReadError);
  EXPECT_TRUE(Data.empty());
}

// The size is a signed 32-bit number; a file past it must not load as its low bits.
TEST_F(ImageFiles, BinTooLargeForSize) {
  // 1 << 31 is the first length that does not fit in int32_t, and 4 GiB + 16 would read as 16 if
  // cut to 32 bits. truncate extends the empty file without writing data. A capacity of 0 shows no
  // buffer was allocated before the refusal.
  for (const off_t Length : {off_t{1} << 31, (off_t{4} << 30) + 16}) {
    {
      std::ofstream Create(File);
    }
    ASSERT_EQ(::truncate(File.c_str(), Length), 0);
    Bytes Data{1};
    EXPECT_EQ(LoadBinFile(File, Data), lrReadError) << Length;
    EXPECT_TRUE(Data.empty());
    EXPECT_EQ(Data.capacity(), 0u);
  }
}

// Kernel attribute files claim a page and yield a line: a real short read.
TEST(BinShortRead, HandsOverFileLength) {
  const char* Path = "/sys/kernel/mm/transparent_hugepage/enabled";
  struct stat St {};
  // Skipped where the attribute file is missing or stat reports size 0, since there would then be
  // no short read to observe.
  if (::stat(Path, &St) != 0 || St.st_size == 0) GTEST_SKIP() << "no attribute file to read";
  Bytes Data;
  EXPECT_EQ(LoadBinFile(Path, Data), lrReadError);
  EXPECT_EQ(Data.size(), static_cast<size_t>(St.st_size));
}

// ---- Replacing files -------------------------------------------------------

TEST_F(ImageFiles, SaveReplacesKeepingMode) {
  // The earlier file is far longer than the 300 new bytes, so any leftover tail would show. The
  // mode set here must survive the replacement, and no temporary file may remain.
  WriteFile(File, std::string(100000, 'o'));
  ASSERT_EQ(::chmod(File.c_str(), 0640), 0);
  const Bytes Data = Pattern(300);
  ASSERT_EQ(SaveBinFile(File, Data.data(), 300), srSaved);
  EXPECT_EQ(ReadFile(File), std::string(Data.begin(), Data.end()));
  EXPECT_EQ(fs::status(File).permissions(), fs::perms(0640));
  EXPECT_EQ(Entries(Folder.Path()), std::vector<std::string>{"image"});
}

TEST_F(ImageFiles, SaveThroughLinkKeepsLink) {
  WriteFile(File, "earlier");
  const fs::path Link = Folder / "link";
  // The save goes through the link to the file it points at, and the link itself must stay a link
  // rather than be replaced by a regular file.
  fs::create_symlink(File, Link);
  const Bytes Data{1, 2, 3};
  ASSERT_EQ(SaveHexFile(Link, Data.data(), 3), srSaved);
  EXPECT_TRUE(fs::is_symlink(Link));
  EXPECT_EQ(ReadFile(File), ":03000000010203F7\r\n:00000001FF\r\n");
}

TEST_F(ImageFiles, SaveOntoNoRegularFileFails) {
  const Bytes Data{1, 2, 3};
  fs::create_directory(Folder / "dir");
  // A folder as target, a path under a regular file and a missing parent folder all fail. The last
  // check shows no temporary file was left behind.
  EXPECT_EQ(SaveHexFile(Folder / "dir", Data.data(), 3), srWriteError);
  EXPECT_EQ(SaveBinFile(Folder / "dir", Data.data(), 3), srWriteError);
  WriteFile(File, "earlier");
  EXPECT_EQ(SaveBinFile(File.string() + "/inner", Data.data(), 3), srWriteError);
  EXPECT_EQ(SaveHexFile(Folder / "missing" / "x.hex", Data.data(), 3), srWriteError);
  EXPECT_EQ(ReadFile(File), "earlier");
  EXPECT_EQ(Entries(Folder.Path()), (std::vector<std::string>{"dir", "image"}));
}

struct TWriter {
  const char* Name;
  TSaver Save;
};

void PrintTo(const TWriter& Case, std::ostream* Os) { *Os << Case.Name; }

class FullDisk : public ImageFiles, public ::testing::WithParamInterface<TWriter> {
 protected:
  // Saves a 64 KB image in a child whose files may not grow past 4 KB.
  int SaveLimited(const fs::path& Target) {
    const Bytes Data = Pattern(65536);
    return InChild([&] {
      ::signal(SIGXFSZ, SIG_IGN);
      // 4 KB is far below the 64 KB image, so the write fails partway. SIGXFSZ is ignored so the
      // oversized write returns an error instead of killing the child.
      const rlimit Limit{4096, 4096};
      // 98 marks a failed setrlimit; it cannot be mistaken for a save result.
      if (::setrlimit(RLIMIT_FSIZE, &Limit) != 0) return 98;
      return static_cast<int>(GetParam().Save(Target, Data.data(), 65536));
    });
  }
};

TEST_P(FullDisk, EarlierFileSurvives) {
  // The earlier file must keep its contents and be the only entry, so the partly written temporary
  // file must be gone.
  WriteFile(File, "earlier contents\r\n");
  EXPECT_EQ(SaveLimited(File), srWriteError);
  EXPECT_EQ(ReadFile(File), "earlier contents\r\n");
  EXPECT_EQ(Entries(Folder.Path()), std::vector<std::string>{"image"});
}

TEST_P(FullDisk, NewFileLeavesNothing) {
  EXPECT_EQ(SaveLimited(File), srWriteError);
  EXPECT_TRUE(Entries(Folder.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Writers, FullDisk,
                         ::testing::Values(TWriter{"Hex", SaveHexFile}, TWriter{"Bin", SaveBinFile}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Permission bits stop only an unprivileged user: these run as one in a child.
class AsNobody : public ImageFiles {
 protected:
  void SetUp() override {
    // Changing a file's owner to another user needs root, so these tests are skipped for any other
    // user.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  }
  // Runs Body as the user nobody; its result, or CannotDrop.
  int Run(const std::function<int()>& Body) {
    return InChild([&] { return testsupport::BecomeNobody() ? Body() : CannotDrop; });
  }
  void Own(const fs::path& Path, uid_t User, mode_t Mode) {
    // The group is set to the same numeric id as the user.
    ASSERT_EQ(::chown(Path.c_str(), User, User), 0);
    ASSERT_EQ(::chmod(Path.c_str(), Mode), 0);
  }
  const Bytes Data{1, 2, 3};
};

TEST_F(AsNobody, ReadOnlyTargetUntouched) {
  // The folder is writable by nobody, so a temporary file could be created beside the target; the
  // refusal must come from the target's own mode. This is tested once with nobody owning a 0444
  // file and once with root owning a 0644 file.
  Own(Folder.Path(), Nobody, 0777);
  struct TCase {
    uid_t Owner;
    mode_t Mode;
  };
  for (const TCase Case : {TCase{Nobody, 0444}, TCase{0, 0644}}) {
    WriteFile(File, "earlier");
    Own(File, Case.Owner, Case.Mode);
    for (const TSaver Save : {SaveHexFile, SaveBinFile}) {
      EXPECT_EQ(Run([&] { return static_cast<int>(Save(File, Data.data(), 3)); }), srWriteError)
          << Case.Owner << " " << std::oct << Case.Mode;
      EXPECT_EQ(ReadFile(File), "earlier");
      EXPECT_EQ(Entries(Folder.Path()), std::vector<std::string>{"image"});
    }
  }
}

TEST_F(AsNobody, WritableFileInClosedFolder) {
  // In a root-owned 0755 folder, nobody cannot create files. The save onto nobody's own writable
  // file still succeeds, while a save that must create "new" fails and leaves nothing behind.
  Own(Folder.Path(), 0, 0755);
  WriteFile(File, "earlier");
  Own(File, Nobody, 0644);
  EXPECT_EQ(Run([&] { return static_cast<int>(SaveBinFile(File, Data.data(), 3)); }), srSaved);
  EXPECT_EQ(ReadFile(File), "\x01\x02\x03");
  EXPECT_EQ(Run([&] { return static_cast<int>(SaveHexFile(Folder / "new", Data.data(), 3)); }),
            srWriteError);
  EXPECT_EQ(Entries(Folder.Path()), std::vector<std::string>{"image"});
}

TEST_F(AsNobody, ReadOnlyAndUnreadableLoads) {
  Own(Folder.Path(), 0, 0755);
  WriteFile(File, "\x01\x02\x03");
  Own(File, 0, 0444);
  const fs::path Hex = Folder / "image.hex";
  WriteFile(Hex, ":03000000010203F7\r\n");
  Own(Hex, 0, 0444);
  EXPECT_EQ(Run([&] {
              Bytes Data;
              // this->Data is the fixture's {1, 2, 3}; the local Data receives the load.
              return LoadBinFile(File, Data) == lrLoaded && Data == this->Data ? 0 : 1;
            }),
            0);
  EXPECT_EQ(Run([&] {
              Bytes Data;
              return LoadHexFile(Hex, Data) == lrLoaded && Data == this->Data ? 0 : 1;
            }),
            0);
  // Mode 0000 stops nobody from reading, so both loads must report lrReadError.
  Own(File, 0, 0000);
  Own(Hex, 0, 0000);
  EXPECT_EQ(Run([&] {
              Bytes Data;
              return static_cast<int>(LoadBinFile(File, Data));
            }),
            lrReadError);
  EXPECT_EQ(Run([&] {
              Bytes Data;
              return static_cast<int>(LoadHexFile(Hex, Data));
            }),
            lrReadError);
}

}  // namespace

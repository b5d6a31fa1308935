#include "IntelHex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "IntelHexDetail.h"

namespace IntelHex {
namespace detail {
namespace {

constexpr std::array<int8_t, 256> DigitTable = [] {
  std::array<int8_t, 256> Table{};
  Table.fill(-1);
  for (int I = 0; I < 10; ++I) Table['0' + I] = static_cast<int8_t>(I);
  for (int I = 0; I < 6; ++I) {
    Table['A' + I] = static_cast<int8_t>(10 + I);
    Table['a' + I] = static_cast<int8_t>(10 + I);
  }
  return Table;
}();

constexpr char UpperDigits[] = "0123456789ABCDEF";

class TFd {
 public:
  explicit TFd(int Fd) : Fd_(Fd) {}
  ~TFd() {
    if (Fd_ >= 0) ::close(Fd_);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return Fd_; }
  bool Valid() const { return Fd_ >= 0; }
  // Closes now and tells whether the close went well (a late write error shows here).
  bool Close() {
    const int Fd = Fd_;
    Fd_ = -1;
    return ::close(Fd) == 0;
  }

 private:
  int Fd_;
};

int OpenForReading(const std::string& FileName) {
  int Fd;
  // Not blocking while opening: a named pipe without a writer would hang here.
  do {
    Fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (Fd < 0 && errno == EINTR);
  if (Fd >= 0) {
    const int Flags = ::fcntl(Fd, F_GETFL);
    if (Flags < 0 || ::fcntl(Fd, F_SETFL, Flags & ~O_NONBLOCK) < 0) {
      ::close(Fd);
      return -1;
    }
  }
  return Fd;
}

// Bytes read, 0 at the end of the file, -1 on an error.
ssize_t ReadSome(int Fd, void* Buffer, size_t Count) {
  ssize_t Got;
  do {
    Got = ::read(Fd, Buffer, Count);
  } while (Got < 0 && errno == EINTR);
  return Got;
}

bool WriteAll(int Fd, const char* Bytes, size_t Count) {
  while (Count > 0) {
    const ssize_t Put = ::write(Fd, Bytes, std::min<size_t>(Count, 1u << 30));
    if (Put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (Put == 0) return false;
    Bytes += Put;
    Count -= static_cast<size_t>(Put);
  }
  return true;
}

bool SyncFile(int Fd) {
  int Rc;
  do {
    Rc = ::fsync(Fd);
  } while (Rc < 0 && errno == EINTR);
  // Some file systems (pipes, a few FUSE ones) cannot sync; nothing was lost then.
  return Rc == 0 || errno == EINVAL || errno == ENOTSUP;
}

std::string FolderOf(const std::string& Path) {
  const size_t Slash = Path.rfind('/');
  if (Slash == std::string::npos) return ".";
  if (Slash == 0) return "/";
  return Path.substr(0, Slash);
}

std::string BaseNameOf(const std::string& Path) {
  const size_t Slash = Path.rfind('/');
  return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

// A new file beside Target that nobody else has opened; -1 when the folder
// does not allow one. The mode 0666 lets the umask decide for a new file.
int CreateTemporary(const std::string& Target, std::string& TempName) {
  static std::atomic<unsigned> Counter{0};
  // Room for the suffix within the 255 characters a name may have.
  const std::string Base = BaseNameOf(Target).substr(0, 200);
  const std::string Prefix = FolderOf(Target) + "/." + Base + ".";
  for (int Attempt = 0; Attempt < 100; ++Attempt) {
    TempName = Prefix + std::to_string(::getpid()) + "-" + std::to_string(Counter++) + ".tmp";
    const int Fd = ::open(TempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (Fd >= 0) return Fd;
    if (errno != EEXIST && errno != EINTR) return -1;
  }
  return -1;
}

void SyncFolder(const std::string& Folder) {
  const int Fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Fd < 0) return;
  // The data is safe already; this only hurries the new name onto the disk.
  (void)::fsync(Fd);
  ::close(Fd);
}

// The old way, for a file that may be written in a folder that takes no new
// file: nothing else would let the save happen at all.
bool WriteInPlace(const std::string& Target, std::string_view Bytes) {
  TFd Fd(::open(Target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  if (!Fd.Valid()) return false;
  if (!WriteAll(Fd.Get(), Bytes.data(), Bytes.size()) || !SyncFile(Fd.Get())) return false;
  return Fd.Close();
}

}  // namespace

namespace {

// Two digits as 0-255, or a negative number if either is no digit.
inline int DecodeByte(const char* Digits) {
  const int H = DigitTable[static_cast<unsigned char>(Digits[0])];
  const int L = DigitTable[static_cast<unsigned char>(Digits[1])];
  return (H | L) < 0 ? -1 : H * 16 + L;
}

}  // namespace

std::optional<uint8_t> HexToByte(char Hi, char Lo) {
  const char Digits[2] = {Hi, Lo};
  const int Byte = DecodeByte(Digits);
  if (Byte < 0) return std::nullopt;
  return static_cast<uint8_t>(Byte);
}

bool ParseHexLine(std::string_view Line, std::vector<uint8_t>& Image) {
  if (Line.empty() || Line[0] != ':') return true;
  // No room for count, address and type: a record mark before garbage.
  if (Line.size() < 9) return false;
  const char* P = Line.data();
  const int Count = DecodeByte(P + 1);
  const int AddressHi = DecodeByte(P + 3);
  const int AddressLo = DecodeByte(P + 5);
  const int Type = DecodeByte(P + 7);
  if ((Count | AddressHi | AddressLo | Type) < 0) return false;
  // End, segment, linear and start address records do not move the data:
  // every data record lands at its 16-bit address.
  if (Count == 0 || Type != 0x00) return true;

  const size_t N = static_cast<size_t>(Count);
  if (Line.size() < 11 + 2 * N) return false;
  std::array<uint8_t, 255> Bytes;
  int Sum = Count + AddressHi + AddressLo;
  int Bad = 0;
  for (size_t I = 0; I < N; ++I) {
    const int Byte = DecodeByte(P + 9 + 2 * I);
    Bad |= Byte;
    Bytes[I] = static_cast<uint8_t>(Byte);
    Sum += Byte;
  }
  const int Checksum = DecodeByte(P + 9 + 2 * N);
  if ((Bad | Checksum) < 0 || ((Sum + Checksum) & 0xFF) != 0) return false;

  const size_t Address = static_cast<size_t>(AddressHi) * 256 + static_cast<size_t>(AddressLo);
  if (Image.size() < Address + N) {
    // One allocation for any file: no record reaches past MaxHexImage.
    if (Image.capacity() < Address + N) Image.reserve(MaxHexImage);
    Image.resize(Address + N, 0xFF);
  }
  std::copy_n(Bytes.begin(), N, Image.begin() + static_cast<std::ptrdiff_t>(Address));
  return true;
}

// The image grows with 0xFF as records arrive, so one pass gives the image
// that sizing first and filling with 0xFF after would give.
void THexReader::EndLine(std::string_view Line) {
  if (!Failed_ && !ParseHexLine(Line, Image_)) Failed_ = true;
}

bool THexReader::Feed(std::string_view Text) {
  if (Text.empty()) return !Failed_;
  HasText_ = true;
  size_t Pos = 0;
  if (AfterCr_ && Text[0] == '\n') Pos = 1;
  AfterCr_ = false;
  // The next CR and the next LF, each searched again only once passed: a file
  // with one kind of line end is scanned once for the other.
  const auto Next = [&Text](char C, size_t From) {
    const void* Hit = std::memchr(Text.data() + From, C, Text.size() - From);
    return Hit ? static_cast<size_t>(static_cast<const char*>(Hit) - Text.data()) : Text.size();
  };
  size_t NextCr = Next('\r', Pos);
  size_t NextLf = Next('\n', Pos);
  while (Pos < Text.size() && !Failed_) {
    if (NextCr < Pos) NextCr = Next('\r', Pos);
    if (NextLf < Pos) NextLf = Next('\n', Pos);
    const size_t End = std::min(NextCr, NextLf);
    if (End == Text.size()) {
      const size_t Room = MaxRecordLine - std::min(MaxRecordLine, Pending_.size());
      Pending_.append(Text.substr(Pos, Room));
      break;
    }
    const std::string_view Piece = Text.substr(Pos, End - Pos);
    if (Pending_.empty()) {
      EndLine(Piece);
    } else {
      const size_t Room = MaxRecordLine - std::min(MaxRecordLine, Pending_.size());
      Pending_.append(Piece.substr(0, Room));
      EndLine(Pending_);
      Pending_.clear();
    }
    Pos = End + 1;
    if (Text[End] == '\r') {
      if (Pos == Text.size()) {
        AfterCr_ = true;
      } else if (Text[Pos] == '\n') {
        ++Pos;
      }
    }
  }
  return !Failed_;
}

TLoadResult THexReader::Finish(std::vector<uint8_t>& Data) {
  Data = std::vector<uint8_t>();
  if (!Failed_ && !Pending_.empty()) EndLine(Pending_);
  Pending_.clear();
  if (!HasText_) return lrReadError;
  if (Failed_) return lrChecksum;
  if (Image_.empty()) return lrNoData;
  Data = std::move(Image_);
  Image_.clear();
  return lrLoaded;
}

TLoadResult LoadHexText(std::string_view Text, std::vector<uint8_t>& Data) {
  THexReader Reader;
  Reader.Feed(Text);
  return Reader.Finish(Data);
}

std::string HexText(const uint8_t* Data, size_t Size) {
  constexpr std::string_view EndRecord = ":00000001FF\r\n";
  const size_t Lines = (Size + 15) / 16;
  // ':', count, address, type and checksum, CR LF: 13 characters beside the data.
  std::string Text(Lines * 13 + Size * 2 + EndRecord.size(), '\0');
  char* Out = Text.data();
  const auto PutByte = [&Out](unsigned Byte) {
    *Out++ = UpperDigits[(Byte >> 4) & 0x0F];
    *Out++ = UpperDigits[Byte & 0x0F];
  };
  for (size_t Pos = 0; Pos < Size; Pos += 16) {
    const size_t N = std::min<size_t>(16, Size - Pos);
    const unsigned Hi = (Pos >> 8) & 0xFF;
    const unsigned Lo = Pos & 0xFF;
    unsigned Sum = N + Hi + Lo;
    *Out++ = ':';
    PutByte(N);
    PutByte(Hi);
    PutByte(Lo);
    PutByte(0x00);
    for (size_t I = 0; I < N; ++I) {
      PutByte(Data[Pos + I]);
      Sum += Data[Pos + I];
    }
    PutByte((256 - (Sum & 0xFF)) & 0xFF);
    *Out++ = '\r';
    *Out++ = '\n';
  }
  std::copy(EndRecord.begin(), EndRecord.end(), Out);
  return Text;
}

bool ReplaceFile(const std::string& FileName, std::string_view Bytes) {
  std::string Target = FileName;
  struct stat Old {};
  const bool Exists = ::stat(FileName.c_str(), &Old) == 0;
  if (!Exists && errno != ENOENT) return false;
  if (Exists) {
    if (!S_ISREG(Old.st_mode)) return false;
    // Renaming needs only the folder's permission; the file's own must hold too.
    if (::faccessat(AT_FDCWD, FileName.c_str(), W_OK, AT_EACCESS) != 0) return false;
    // Through a symbolic link: replace the file it names, keep the link.
    if (char* Real = ::realpath(FileName.c_str(), nullptr)) {
      Target = Real;
      std::free(Real);
    }
  }

  std::string TempName;
  TFd Fd(CreateTemporary(Target, TempName));
  if (!Fd.Valid()) {
    const bool FolderRefuses = errno == EACCES || errno == EPERM;
    return Exists && FolderRefuses && WriteInPlace(Target, Bytes);
  }
  bool Ok = true;
  if (Exists) {
    Ok = ::fchmod(Fd.Get(), Old.st_mode & 07777) == 0;
    // Only root can hand the file back to another owner; anyone else now owns it.
    if (Ok && (Old.st_uid != ::geteuid() || Old.st_gid != ::getegid())) {
      (void)!::fchown(Fd.Get(), Old.st_uid, Old.st_gid);
    }
  }
  Ok = Ok && WriteAll(Fd.Get(), Bytes.data(), Bytes.size()) && SyncFile(Fd.Get());
  Ok = Fd.Close() && Ok;
  Ok = Ok && ::rename(TempName.c_str(), Target.c_str()) == 0;
  if (!Ok) {
    ::unlink(TempName.c_str());
    return false;
  }
  SyncFolder(FolderOf(Target));
  return true;
}

}  // namespace detail

TLoadResult LoadHexFile(const std::string& FileName, std::vector<uint8_t>& Data) {
  Data = std::vector<uint8_t>();
  detail::TFd Fd(detail::OpenForReading(FileName));
  if (!Fd.Valid()) return lrReadError;
  detail::THexReader Reader;
  std::array<char, 64 * 1024> Buffer;
  for (;;) {
    const ssize_t Got = detail::ReadSome(Fd.Get(), Buffer.data(), Buffer.size());
    if (Got < 0) return lrReadError;
    if (Got == 0) break;
    // A refused line settles the result; the rest need not be read.
    if (!Reader.Feed(std::string_view(Buffer.data(), static_cast<size_t>(Got)))) break;
  }
  if (!Fd.Close()) return lrReadError;
  return Reader.Finish(Data);
}

TLoadResult LoadBinFile(const std::string& FileName, std::vector<uint8_t>& Data) {
  Data = std::vector<uint8_t>();
  detail::TFd Fd(detail::OpenForReading(FileName));
  if (!Fd.Valid()) return lrReadError;
  struct stat St {};
  // Only a regular file has a length to read; a pipe or device reports none.
  if (::fstat(Fd.Get(), &St) != 0 || !S_ISREG(St.st_mode)) return lrReadError;
  if (St.st_size == 0) return Fd.Close() ? lrNoData : lrReadError;
  // The size travels as a signed 32-bit number: a larger file would wrap.
  if (St.st_size < 0 || St.st_size > INT32_MAX) return lrReadError;

  const size_t Size = static_cast<size_t>(St.st_size);
  try {
    Data.resize(Size);
  } catch (const std::bad_alloc&) {
    Data = std::vector<uint8_t>();
    return lrReadError;
  }
  size_t Done = 0;
  bool Ok = true;
  while (Done < Size) {
    const ssize_t Got = detail::ReadSome(Fd.Get(), Data.data() + Done, Size - Done);
    if (Got <= 0) {
      Ok = false;
      break;
    }
    Done += static_cast<size_t>(Got);
  }
  Ok = Fd.Close() && Ok;
  return Ok ? lrLoaded : lrReadError;
}

TSaveResult SaveHexFile(const std::string& FileName, const uint8_t* Data, int32_t Size) {
  if (FileName.empty() || Data == nullptr || Size <= 0) return srNothing;
  // Four-digit addresses would wrap past 64 KB and overwrite the start.
  if (Size > detail::MaxHexSave) return srWriteError;
  const std::string Text = detail::HexText(Data, static_cast<size_t>(Size));
  return detail::ReplaceFile(FileName, Text) ? srSaved : srWriteError;
}

TSaveResult SaveBinFile(const std::string& FileName, const uint8_t* Data, int32_t Size) {
  if (FileName.empty() || Data == nullptr || Size <= 0) return srNothing;
  const std::string_view Bytes(reinterpret_cast<const char*>(Data), static_cast<size_t>(Size));
  return detail::ReplaceFile(FileName, Bytes) ? srSaved : srWriteError;
}

const char* ResultName(TLoadResult Result) {
  switch (Result) {
    case lrLoaded: return "lrLoaded";
    case lrReadError: return "lrReadError";
    case lrNoData: return "lrNoData";
    case lrChecksum: return "lrChecksum";
  }
  return "TLoadResult(?)";
}

const char* ResultName(TSaveResult Result) {
  switch (Result) {
    case srSaved: return "srSaved";
    case srWriteError: return "srWriteError";
    case srNothing: return "srNothing";
  }
  return "TSaveResult(?)";
}

}  // namespace IntelHex

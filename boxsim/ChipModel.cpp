#include "ChipModel.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>
#include <system_error>

namespace boxsim {

namespace {

// A function-local map, so that registrations from any translation unit find it
// built whatever order the loader runs their initializers in.
std::map<std::string, TChipFactory>& Registry() {
  static std::map<std::string, TChipFactory> Factories;
  return Factories;
}

}  // namespace

TChipRegistration::TChipRegistration(const char* Name, TChipFactory Factory) {
  Registry()[Name] = Factory;
}

std::unique_ptr<TChipModel> CreateChip(const std::string& Name, const TChipFaults& Faults) {
  const auto Found = Registry().find(Name);
  if (Found == Registry().end() || !Found->second) return nullptr;
  return Found->second(Faults);
}

bool IsChipRegistered(const std::string& Name) { return Registry().count(Name) != 0; }

void TChipMemory::Store(uint32_t Address, uint8_t Value) {
  const size_t Cell = Address % Bytes_.size();
  if (Flip_ && *Flip_ == Cell) Value ^= 0x01;
  Bytes_[Cell] = Value;
  Stored_[Cell] = true;
  Pending_ = true;
  ++Stores_;
}

void TChipMemory::Erase() {
  for (size_t i = 0; i < Bytes_.size(); ++i) Store(static_cast<uint32_t>(i), 0xFF);
}

void TChipMemory::Load(const std::filesystem::path& File) {
  std::fill(Bytes_.begin(), Bytes_.end(), 0xFF);
  std::fill(Stored_.begin(), Stored_.end(), false);
  Pending_ = false;
  std::optional<std::vector<uint8_t>> Current;
  if (const int Code = ReadStateFile(File, Current); Code != 0) {
    std::fprintf(stderr, "Quorvel.dll (simulated): cannot read %s (%s); the memory starts erased\n",
                 File.c_str(), std::strerror(Code));
    return;
  }
  // A short file leaves the rest erased; bytes past the memory's size are ignored.
  if (Current) std::copy_n(Current->begin(), std::min(Current->size(), Bytes_.size()), Bytes_.begin());
}

void TChipMemory::Save(const std::filesystem::path& File) {
  if (!Pending_) return;
  const bool Saved = PatchFileAtomically(File, [this](const std::optional<std::vector<uint8_t>>& Current) {
    std::vector<uint8_t> Image = Current.value_or(std::vector<uint8_t>{});
    if (Image.size() < Bytes_.size()) Image.resize(Bytes_.size(), 0xFF);
    for (size_t i = 0; i < Bytes_.size(); ++i)
      if (Stored_[i]) Image[i] = Bytes_[i];
    return Image;
  });
  if (!Saved) return;
  std::fill(Stored_.begin(), Stored_.end(), false);
  Pending_ = false;
}

namespace {

void ReportWrite(const std::filesystem::path& File, const char* What, int Code) {
  std::fprintf(stderr, "Quorvel.dll (simulated): cannot write %s (%s: %s); the old file stays\n",
               File.c_str(), What, std::strerror(Code));
}

bool MakeFolderOf(const std::filesystem::path& File) {
  const std::filesystem::path Folder = File.parent_path();
  if (Folder.empty()) return true;
  std::error_code Error;
  std::filesystem::create_directories(Folder, Error);
  if (Error) ReportWrite(File, "create folder", Error.value());
  return !Error;
}

// An exclusive lock on a folder, held while the object lives. Every save in the
// folder takes it before it reads the file it patches, so that it never writes
// back a file that another save is replacing meanwhile: without it, cells are
// lost. Taking it needs the folder open for reading.
class TFolderLock {
 public:
  explicit TFolderLock(const std::filesystem::path& Folder)
      : Fd_(::open(Folder.empty() ? "." : Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (Fd_ < 0) {
      Error_ = errno;
      return;
    }
    while (::flock(Fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      Error_ = errno;
      ::close(Fd_);
      Fd_ = -1;
      return;
    }
  }
  ~TFolderLock() {
    if (Fd_ >= 0) ::close(Fd_);
  }
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;

  int Fd() const { return Fd_; }  // the open folder, or -1
  int Error() const { return Error_; }

 private:
  int Fd_;
  int Error_ = 0;
};

// The file a write of File lands in: a symbolic link is followed to its
// target (a relative one from the link's folder), so that the link stays and
// the file it names gets the bytes, even when that file does not exist yet.
// A loop ends at a link, which then cannot be read.
std::filesystem::path WriteTarget(const std::filesystem::path& File) {
  std::filesystem::path Path = File;
  for (int Hops = 0; Hops < 40; ++Hops) {
    std::error_code Error;
    if (!std::filesystem::is_symlink(Path, Error)) return Path;
    const std::filesystem::path Link = std::filesystem::read_symlink(Path, Error);
    if (Error) return Path;
    Path = Link.is_absolute() ? Link : Path.parent_path() / Link;
  }
  return Path;
}

// A temporary file of WriteFileAtomically is named File.XXXXXX plus this
// mark, so that no copy a user names code.bin.backup ever looks like one.
constexpr std::string_view TemporaryMark = ".quorvel-saving";

// Whether Entry is a temporary file of WriteFileAtomically for Name: Name, a
// dot, the six letters or digits of mkstemps, and the mark.
bool IsTemporaryOf(const std::string& Entry, const std::string& Name) {
  const size_t Size = Name.size() + 7 + TemporaryMark.size();
  if (Entry.size() != Size || Entry.compare(0, Name.size(), Name) != 0 || Entry[Name.size()] != '.' ||
      Entry.compare(Size - TemporaryMark.size(), TemporaryMark.size(), TemporaryMark) != 0)
    return false;
  const auto Random = Entry.begin() + static_cast<std::ptrdiff_t>(Name.size()) + 1;
  return std::all_of(Random, Random + 6, [](char C) {
    return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9');
  });
}

// Removes what saves of Name killed before their rename left in the folder.
// Called under the folder's lock, which every save holds while its temporary
// file exists, so such a file is dead; one modified since Began is kept all
// the same, as it is nothing this save can vouch for.
void RemoveLeftovers(int FolderFd, const std::string& Name, const timespec& Began) {
  const int Fd = ::dup(FolderFd);
  if (Fd < 0) return;
  DIR* Folder = ::fdopendir(Fd);
  if (Folder == nullptr) {
    ::close(Fd);
    return;
  }
  while (const dirent* Entry = ::readdir(Folder)) {
    if (!IsTemporaryOf(Entry->d_name, Name)) continue;
    struct stat Status {};
    if (::fstatat(FolderFd, Entry->d_name, &Status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(Status.st_mode)) continue;
    const timespec& Modified = Status.st_mtim;
    if (Modified.tv_sec < Began.tv_sec || (Modified.tv_sec == Began.tv_sec && Modified.tv_nsec < Began.tv_nsec))
      ::unlinkat(FolderFd, Entry->d_name, 0);
  }
  ::closedir(Folder);
}

}  // namespace

int ReadStateFile(const std::filesystem::path& File, std::optional<std::vector<uint8_t>>& Bytes) {
  Bytes.reset();
  // Not blocking: a FIFO in a file's place would wait for a writer for ever.
  const int Fd = ::open(File.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (Fd < 0) return errno == ENOENT ? 0 : errno;
  // Only a regular file holds a memory; a FIFO or a device (a link to
  // /dev/zero would read for ever) is refused like a directory.
  struct stat Status {};
  if (::fstat(Fd, &Status) != 0 || !S_ISREG(Status.st_mode)) {
    const int Code = S_ISDIR(Status.st_mode) ? EISDIR : EINVAL;
    ::close(Fd);
    return Code;
  }
  std::vector<uint8_t> Read;
  uint8_t Block[65536];
  while (true) {
    const ssize_t n = ::read(Fd, Block, sizeof Block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int Code = errno;
      ::close(Fd);
      return Code;
    }
    if (n == 0) break;
    Read.insert(Read.end(), Block, Block + n);
  }
  ::close(Fd);
  Bytes = std::move(Read);
  return 0;
}

bool PatchFileAtomically(const std::filesystem::path& File, const TFilePatch& Patch) {
  // The coarse clock, which file times come from: a file written after this
  // is never older.
  timespec Began {};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &Began);
  const std::filesystem::path Target = WriteTarget(File);
  if (!MakeFolderOf(Target)) return false;
  const TFolderLock Lock(Target.parent_path());
  if (Lock.Fd() < 0) {
    std::fprintf(stderr,
                 "Quorvel.dll (simulated): cannot lock the folder of %s (%s); it stays as it is, nothing saved\n",
                 File.c_str(), std::strerror(Lock.Error()));
    return false;
  }
  std::optional<std::vector<uint8_t>> Current;
  if (const int Code = ReadStateFile(Target, Current); Code != 0) {
    std::fprintf(stderr, "Quorvel.dll (simulated): cannot read %s (%s); it stays as it is, nothing saved\n",
                 File.c_str(), std::strerror(Code));
    return false;
  }
  RemoveLeftovers(Lock.Fd(), Target.filename().string(), Began);
  return WriteFileAtomically(Target, Patch(Current));
}

bool WriteFileAtomically(const std::filesystem::path& File, const std::vector<uint8_t>& Bytes) {
  if (!MakeFolderOf(File)) return false;

  std::string Temp = File.string() + ".XXXXXX" + std::string(TemporaryMark);
  const int Fd = mkstemps(Temp.data(), static_cast<int>(TemporaryMark.size()));
  if (Fd < 0) {
    ReportWrite(File, "create temporary file", errno);
    return false;
  }
  size_t Done = 0;
  while (Done < Bytes.size()) {
    const ssize_t n = ::write(Fd, Bytes.data() + Done, Bytes.size() - Done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ReportWrite(File, "write", n < 0 ? errno : ENOSPC);
      ::close(Fd);
      ::unlink(Temp.c_str());
      return false;
    }
    Done += static_cast<size_t>(n);
  }
  // The rename below must never expose a file whose bytes are not on disk yet.
  if (::fsync(Fd) != 0 && errno != EINVAL) {
    ReportWrite(File, "sync", errno);
    ::close(Fd);
    ::unlink(Temp.c_str());
    return false;
  }
  if (::close(Fd) != 0) {
    ReportWrite(File, "close", errno);
    ::unlink(Temp.c_str());
    return false;
  }
  // The file keeps its mode: a link's target may be the user's own file.
  struct stat Old {};
  ::chmod(Temp.c_str(), ::stat(File.c_str(), &Old) == 0 ? (Old.st_mode & 07777) : 0644);
  if (std::rename(Temp.c_str(), File.c_str()) != 0) {
    ReportWrite(File, "rename", errno);
    ::unlink(Temp.c_str());
    return false;
  }
  return true;
}

}  // namespace boxsim

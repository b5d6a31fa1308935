#include "ChipModel.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>

#include "SafeFile.h"

namespace boxsim {

namespace {

// A function-local map, so that registrations from any translation unit find it
// built whatever order the loader runs their initializers in.
std::map<std::string, TChipFactory>& Registry() {
  static std::map<std::string, TChipFactory> Factories;
  return Factories;
}

// What the save under way on this thread has reported so far, while a
// TSaveReport holds it back; null: reports go straight to stderr.
thread_local std::string* HeldReports = nullptr;

// Every report of a save goes through here.
__attribute__((format(printf, 1, 2))) void Report(const char* Format, ...) {
  va_list Arguments, Again;
  va_start(Arguments, Format);
  va_copy(Again, Arguments);
  const int Size = std::vsnprintf(nullptr, 0, Format, Arguments);
  va_end(Arguments);
  std::string Text(Size > 0 ? static_cast<size_t>(Size) : 0, '\0');
  if (Size > 0) std::vsnprintf(Text.data(), Text.size() + 1, Format, Again);
  va_end(Again);
  if (HeldReports)
    HeldReports->append(Text);
  else
    std::fputs(Text.c_str(), stderr);
}

}  // namespace

bool TSaveReport::Run(const std::function<bool()>& Save) {
  std::string Held;
  std::string* const Outer = HeldReports;
  HeldReports = &Held;
  const bool Saved = Save();
  HeldReports = Outer;
  if (Saved ? !Held.empty() : Held != Last_) std::fputs(Held.c_str(), stderr);
  Last_ = Saved ? std::string() : Held;
  return Saved;
}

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
  const bool Saved = Report_.Run([&] {
    return PatchFileAtomically(File, [this](const std::optional<std::vector<uint8_t>>& Current) {
      std::vector<uint8_t> Image = Current.value_or(std::vector<uint8_t>{});
      if (Image.size() < Bytes_.size()) Image.resize(Bytes_.size(), 0xFF);
      for (size_t i = 0; i < Bytes_.size(); ++i)
        if (Stored_[i]) Image[i] = Bytes_[i];
      return Image;
    });
  });
  if (!Saved) return;
  std::fill(Stored_.begin(), Stored_.end(), false);
  Pending_ = false;
}

namespace {

// What became of a file whose save failed: an old one stays as it was.
const char* Outcome(bool Existed) { return Existed ? "the old file stays" : "nothing was written"; }

void ReportWrite(const std::filesystem::path& File, const std::string& What, int Code, bool Existed) {
  Report("Quorvel.dll (simulated): cannot write %s (%s: %s); %s\n", File.c_str(), What.c_str(), std::strerror(Code),
         Outcome(Existed));
}

bool Exists(const std::string& File) {
  struct stat Status {};
  return ::stat(File.c_str(), &Status) == 0;
}

// The state folder and the chip's subfolder are made when missing, never the
// folders that a link leads to.
bool MakeFolderOf(const std::filesystem::path& File) {
  std::string Failed;
  const int Code = safefile::MakeFolders(File.parent_path().string(), Failed);
  if (Code != 0) ReportWrite(File, "create folder " + Failed, Code, false);
  return Code == 0;
}

// The lock file that orders the saves of one folder. Its name is no state
// file's and has no temporary file's mark.
constexpr const char* LockName = ".quorvel-lock";

// Every save in a folder holds its lock before it reads the file it patches,
// so that it never writes back a file that another save is replacing
// meanwhile: without it, cells are lost.
//
// The lock is an exclusive flock of the folder's lock file, opened for writing
// where it can be made or written, as NFS needs for an exclusive lock; one
// that may only be read is locked as it is, which holds on a local file
// system. The holder removes the lock file before it lets go, so that none
// stays behind; a saver that was waiting for it then finds it gone or another
// one and takes the lock anew. A saver that finds no lock file and may not
// make one (a folder it may not write, whose files it writes in place) locks
// the folder itself, opened for reading; and every saver takes that lock too
// where it can, after the lock file, so that the two kinds still exclude each
// other; only two users of whom one may write but not list the folder and the
// other list but not write it, saving at once where no lock file is, go
// unordered. On NFS the folder's lock fails for all, and the lock file alone
// orders them. A saver that gets neither lock is refused.
class TFolderLock {
 public:
  explicit TFolderLock(const std::string& Folder) : Folder_(Folder), LockFile_(Folder + "/" + LockName) {
    while (!TakeLockFile()) {
    }
    FolderFd_ = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    FolderError_ = FolderFd_ < 0 ? errno : Lock(FolderFd_);
  }
  ~TFolderLock() {
    if (LockError_ == 0) ::unlink(LockFile_.c_str());
    if (FolderFd_ >= 0) ::close(FolderFd_);
    if (LockFd_ >= 0) ::close(LockFd_);
  }
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;

  bool Held() const { return LockError_ == 0 || FolderError_ == 0; }
  int FolderFd() const { return FolderFd_; }  // the open folder, or -1
  int LockError() const { return LockError_; }
  int FolderError() const { return FolderError_; }

 private:
  static int Lock(int Fd) {
    while (::flock(Fd, LOCK_EX) != 0)
      if (errno != EINTR) return errno;
    return 0;
  }

  // False where the lock file was removed or replaced while this one waited.
  bool TakeLockFile() {
    LockFd_ = ::open(LockFile_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (LockFd_ >= 0) {
      // Whoever may write the folder may open its lock file for writing, as
      // NFS needs of an exclusive lock, whatever the umask of the saver that
      // made it: the file holds nothing.
      struct stat Folder {};
      if (::stat(Folder_.c_str(), &Folder) == 0) ::fchmod(LockFd_, 0644 | (Folder.st_mode & 0022));
    } else {
      LockFd_ = ::open(LockFile_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);  // one that is there
    }
    if (LockFd_ < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
      LockFd_ = ::open(LockFile_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    LockError_ = LockFd_ < 0 ? errno : Lock(LockFd_);
    if (LockError_ != 0) return true;
    struct stat Held {}, Named {};
    if (::fstat(LockFd_, &Held) == 0 && ::stat(LockFile_.c_str(), &Named) == 0 && Held.st_dev == Named.st_dev &&
        Held.st_ino == Named.st_ino)
      return true;
    ::close(LockFd_);
    LockFd_ = -1;
    return false;
  }

  std::string Folder_, LockFile_;
  int LockFd_ = -1, FolderFd_ = -1;
  int LockError_ = 0, FolderError_ = 0;
};

// A temporary file of WriteFileAtomically is named File.XXXXXX plus this
// mark, so that no copy a user names code.bin.backup ever looks like one.
constexpr std::string_view TemporaryMark = ".quorvel-saving";

// Whether Entry is a temporary file of WriteFileAtomically for Name: Name, a
// dot, six letters or digits, and the mark.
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
  if (!MakeFolderOf(File)) return false;
  std::string Target;
  if (const int Code = safefile::WriteTarget(File.string(), Target); Code != 0) {
    Report("Quorvel.dll (simulated): cannot read %s (%s); it stays as it is, nothing saved\n", File.c_str(),
           std::strerror(Code));
    return false;
  }
  // A link into a folder that is not there (a stick not mounted) is reported,
  // and the folder not made.
  const std::string Folder = safefile::FolderOf(Target);
  if (struct stat Status {}; ::stat(Folder.c_str(), &Status) != 0) {
    const int Code = errno;
    ReportWrite(File, "folder " + Folder, Code, false);
    return false;
  }
  const TFolderLock Lock(Folder);
  if (!Lock.Held()) {
    Report("Quorvel.dll (simulated): cannot lock the folder of %s (%s/%s: %s; the folder: %s); %s\n",
           File.c_str(), Folder.c_str(), LockName, std::strerror(Lock.LockError()), std::strerror(Lock.FolderError()),
           Outcome(Exists(Target)));
    return false;
  }
  std::optional<std::vector<uint8_t>> Current;
  if (const int Code = ReadStateFile(Target, Current); Code != 0) {
    Report("Quorvel.dll (simulated): cannot read %s (%s); it stays as it is, nothing saved\n", File.c_str(),
           std::strerror(Code));
    return false;
  }
  // A folder that may not be listed keeps its leftovers; such a saver writes
  // in place and leaves none of its own.
  if (Lock.FolderFd() >= 0) RemoveLeftovers(Lock.FolderFd(), std::filesystem::path(Target).filename().string(), Began);
  return WriteFileAtomically(Target, Patch(Current));
}

bool WriteFileAtomically(const std::filesystem::path& File, const std::vector<uint8_t>& Bytes) {
  const safefile::TResult Result = safefile::Replace(
      File.string(), std::string_view(reinterpret_cast<const char*>(Bytes.data()), Bytes.size()), TemporaryMark);
  if (Result) return true;
  if (Result.Damaged) {
    Report("Quorvel.dll (simulated): cannot write %s (%s: %s); putting its old bytes back failed too (%s), "
           "so it may be damaged\n",
           File.c_str(), safefile::StepName(Result.Step), std::strerror(Result.Error),
           std::strerror(Result.RestoreError));
  } else {
    ReportWrite(File, safefile::StepName(Result.Step), Result.Error, Result.Existed);
  }
  return false;
}

}  // namespace boxsim

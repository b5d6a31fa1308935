#include "ChipModel.h"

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

void TChipMemory::Forget() {
  std::fill(Stored_.begin(), Stored_.end(), false);
  Pending_ = false;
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

// Opens Name, an existing file, to be locked: for writing where it may be, as
// NFS needs of an exclusive lock, else for reading; -1 with errno.
int OpenToLock(const std::string& Name, int Flags) {
  const int Fd = ::open(Name.c_str(), O_RDWR | Flags);
  if (Fd >= 0 || (errno != EACCES && errno != EROFS && errno != EPERM && errno != ETXTBSY)) return Fd;
  return ::open(Name.c_str(), O_RDONLY | Flags);
}

// An exclusive flock of Fd, waited for: 0, or the errno of a refusal.
int LockExclusive(int Fd) {
  while (::flock(Fd, LOCK_EX) != 0)
    if (errno != EINTR) return errno;
  return 0;
}

// Whether Fd, locked after a wait, is still the file that Name names: the
// saver that held it meanwhile may have removed it or renamed another over it.
bool StillNamed(int Fd, const std::string& Name) {
  struct stat Held {}, Named {};
  return ::fstat(Fd, &Held) == 0 && ::stat(Name.c_str(), &Named) == 0 && Held.st_dev == Named.st_dev &&
         Held.st_ino == Named.st_ino;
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
    FolderError_ = FolderFd_ < 0 ? errno : LockExclusive(FolderFd_);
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
      LockFd_ = OpenToLock(LockFile_, O_CLOEXEC | O_NOFOLLOW);  // one that is there
    }
    LockError_ = LockFd_ < 0 ? errno : LockExclusive(LockFd_);
    if (LockError_ != 0 || StillNamed(LockFd_, LockFile_)) return true;
    ::close(LockFd_);
    LockFd_ = -1;
    return false;
  }

  std::string Folder_, LockFile_;
  int LockFd_ = -1, FolderFd_ = -1;
  int LockError_ = 0, FolderError_ = 0;
};

// Saves of one file through two names (hard links into two folders) hold two
// folder locks, and a file with two names is written in place: each save also
// locks the file itself, so that they still exclude each other. An flock, as
// it belongs to the open file and so holds when another descriptor of the
// file is closed (the read, the write in place), which an fcntl lock would
// not; on NFS, where the client makes an flock a byte-range lock on the
// server, that may not hold. Opened for writing where it may be, as NFS needs
// of an exclusive lock;
// one that may only be read is locked as it is, which holds on a local file
// system, and it is no file such a save can write in place. A file not there
// yet has nothing to lock: the folder lock orders its making. One file lock
// per save, always taken after the folder lock, so that no two saves can wait
// for each other.
class TFileLock {
 public:
  explicit TFileLock(const std::string& File) {
    while (!Take(File)) {
    }
  }
  ~TFileLock() {
    if (Fd_ >= 0) ::close(Fd_);
  }
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;

 private:
  // False where the file was replaced (renamed over) while this one waited.
  bool Take(const std::string& File) {
    // Only a regular file is opened: the read reports anything else.
    struct stat Named {};
    if (::stat(File.c_str(), &Named) != 0 || !S_ISREG(Named.st_mode)) return true;
    Fd_ = OpenToLock(File, O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (Fd_ < 0) return true;
    // Where the file system locks no such file, the folder lock alone orders its saves.
    if (LockExclusive(Fd_) != 0 || StillNamed(Fd_, File)) return true;
    ::close(Fd_);
    Fd_ = -1;
    return false;
  }

  int Fd_ = -1;
};

// A temporary file of WriteFileAtomically is named File.XXXXXX plus this
// mark, so that no copy a user names code.bin.backup ever looks like one.
constexpr std::string_view TemporaryMark = ".quorvel-saving";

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
  const timespec Began = safefile::FileClock();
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
  const TFileLock FileLock(Target);
  std::optional<std::vector<uint8_t>> Current;
  if (const int Code = ReadStateFile(Target, Current); Code != 0) {
    Report("Quorvel.dll (simulated): cannot read %s (%s); it stays as it is, nothing saved\n", File.c_str(),
           std::strerror(Code));
    return false;
  }
  // A folder that may not be listed keeps its leftovers; such a saver writes
  // in place and leaves none of its own.
  if (Lock.FolderFd() >= 0) safefile::RemoveLeftovers(Lock.FolderFd(), Target, TemporaryMark, Began);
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

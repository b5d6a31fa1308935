#include "SafeFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace safefile {

namespace {

// A write past the file size limit raises SIGXFSZ, which by default ends the
// program midway. Where the signal is ignored the write fails with EFBIG
// instead, which the save handles like a full disk.
bool WouldPassTheLimit(size_t Size) {
  struct sigaction Action {};
  if (::sigaction(SIGXFSZ, nullptr, &Action) == 0 && Action.sa_handler == SIG_IGN) return false;
  rlimit Limit{};
  return ::getrlimit(RLIMIT_FSIZE, &Limit) == 0 && Limit.rlim_cur != RLIM_INFINITY &&
         static_cast<rlim_t>(Size) > Limit.rlim_cur;
}

// Writes Size bytes of Data from the file's start, telling how far it got;
// the errno, or 0.
int WriteFromStart(int Fd, const char* Data, size_t Size, size_t& Done) {
  Done = 0;
  while (Done < Size) {
    const ssize_t N = ::pwrite(Fd, Data + Done, Size - Done, static_cast<off_t>(Done));
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) return N < 0 ? errno : ENOSPC;
    Done += static_cast<size_t>(N);
  }
  return 0;
}

// A file system that cannot sync a file says EINVAL; there is nothing to wait for.
int Sync(int Fd) { return ::fsync(Fd) == 0 || errno == EINVAL ? 0 : errno; }

TResult Failed(TResult R, TStep Step, int Error) {
  R.Step = Step;
  R.Error = Error;
  return R;
}

bool SameFile(const struct stat& A, const struct stat& B) { return A.st_dev == B.st_dev && A.st_ino == B.st_ino; }

// Locks Fd, a temporary file just made at Temp, for as long as the write
// holds it. False where a remover locked it first and took it away, so that
// it is made anew. Where the file system has no flock the write goes on
// unlocked.
bool HoldTemporary(int Fd, const std::string& Temp) {
  while (::flock(Fd, LOCK_EX) != 0)
    if (errno != EINTR) return true;
  struct stat Held {}, Named {};
  if (::lstat(Temp.c_str(), &Named) != 0) return errno != ENOENT;
  return ::fstat(Fd, &Held) != 0 || SameFile(Held, Named);
}

// A new file of Target's name and Mark, opened for writing and locked (see
// HoldTemporary); -1 with errno.
// The name is made here rather than by mkstemp, whose file has mode 0600
// whatever the umask: a new file is to take the mode the umask gives, and
// reading the umask would mean setting it, for every thread of the program.
int CreateTemporary(const std::string& Target, std::string_view Mark, mode_t Mode, std::string& Temp) {
  static constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int Try = 0; Try < 100; ++Try) {
    unsigned char Random[6];
    if (::getrandom(Random, sizeof Random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof Random)) {
      timespec Now{};
      ::clock_gettime(CLOCK_MONOTONIC, &Now);
      unsigned long Mix = static_cast<unsigned long>(Now.tv_nsec) ^ (static_cast<unsigned long>(::getpid()) << 16) ^
                          static_cast<unsigned long>(Try) * 2654435761UL;
      for (unsigned char& B : Random) B = static_cast<unsigned char>(Mix >>= 5);
    }
    Temp = Target + '.';
    for (const unsigned char B : Random) Temp += Letters[B % (sizeof Letters - 1)];
    Temp += Mark;
    const int Fd = ::open(Temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, Mode);
    if (Fd < 0 && errno != EEXIST) return Fd;
    if (Fd >= 0) {
      if (HoldTemporary(Fd, Temp)) return Fd;
      ::close(Fd);
    }
  }
  errno = EEXIST;
  return -1;
}

// Whether Entry names a temporary file of Name with Mark: Name, a dot, six
// letters or digits, and Mark.
bool IsTemporaryOf(std::string_view Entry, std::string_view Name, std::string_view Mark) {
  const size_t Size = Name.size() + 7 + Mark.size();
  if (Entry.size() != Size || !Entry.starts_with(Name) || Entry[Name.size()] != '.' || !Entry.ends_with(Mark))
    return false;
  const std::string_view Random = Entry.substr(Name.size() + 1, 6);
  return std::all_of(Random.begin(), Random.end(), [](char C) {
    return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9');
  });
}

// Errors that say the folder cannot hold the temporary file or take the rename,
// or that the process may not give it the file's owner, while the file itself
// may still be writable.
bool FolderOrOwnerRefuses(int Error) { return Error == EACCES || Error == EPERM || Error == EBUSY; }

// Puts Old back into the file after a failed write in place: the bytes up to
// Reach that the write may have changed, then the old length, then a flush.
void Restore(int Fd, const std::vector<char>& Old, size_t Reach, TResult& R) {
  size_t Done = 0;
  int Error = WriteFromStart(Fd, Old.data(), std::min(Reach, Old.size()), Done);
  if (Error == 0 && ::ftruncate(Fd, static_cast<off_t>(Old.size())) != 0) Error = errno;
  if (Error == 0) Error = Sync(Fd);
  if (Error != 0) {
    R.Damaged = true;
    R.RestoreError = Error;
  }
}

// The file written in place, as careful editors do where a rename cannot keep
// it the same file. Only where the new bytes and the old ones fit the file
// size limit, so that putting the old ones back cannot pass it either.
TResult WriteInPlace(const std::string& Target, std::string_view Bytes, TResult R) {
  R.InPlace = true;
  const int Fd = ::open(Target.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (Fd < 0) return Failed(R, TStep::InPlace, errno);
  struct stat Status {};
  if (::fstat(Fd, &Status) != 0 || !S_ISREG(Status.st_mode)) {
    const int Error = S_ISDIR(Status.st_mode) ? EISDIR : EINVAL;
    ::close(Fd);
    return Failed(R, TStep::InPlace, Error);
  }
  const size_t OldSize = static_cast<size_t>(Status.st_size);
  if (WouldPassTheLimit(std::max(Bytes.size(), OldSize))) {
    ::close(Fd);
    return Failed(R, TStep::Limit, EFBIG);
  }
  std::vector<char> Old(OldSize);
  size_t Have = 0;
  while (Have < Old.size()) {
    const ssize_t N = ::pread(Fd, Old.data() + Have, Old.size() - Have, static_cast<off_t>(Have));
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) {
      const int Error = errno;
      ::close(Fd);
      return Failed(R, TStep::InPlace, Error);
    }
    if (N == 0) break;
    Have += static_cast<size_t>(N);
  }
  Old.resize(Have);

  // From here on the file changes; any failure puts its old bytes back.
  size_t Done = 0;
  int Error = WriteFromStart(Fd, Bytes.data(), Bytes.size(), Done);
  size_t Reach = Done;
  if (Error == 0) {
    Reach = std::max(Bytes.size(), Old.size());
    if (::ftruncate(Fd, static_cast<off_t>(Bytes.size())) != 0) Error = errno;
  }
  if (Error == 0) Error = Sync(Fd);
  if (Error != 0) {
    Restore(Fd, Old, Reach, R);
    ::close(Fd);
    return Failed(R, TStep::InPlace, Error);
  }
  if (::close(Fd) != 0) {
    Error = errno;
    const int Again = ::open(Target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (Again >= 0) {
      Restore(Again, Old, Reach, R);
      ::close(Again);
    } else {
      R.Damaged = true;
      R.RestoreError = errno;
    }
    return Failed(R, TStep::InPlace, Error);
  }
  return R;
}

}  // namespace

int WriteTarget(const std::string& Path, std::string& Target) {
  Target = Path;
  for (int Hops = 0; Hops < 40; ++Hops) {
    struct stat Status {};
    if (::lstat(Target.c_str(), &Status) != 0 || !S_ISLNK(Status.st_mode)) return 0;
    std::string Link(static_cast<size_t>(Status.st_size > 0 ? Status.st_size : 255) + 1, '\0');
    const ssize_t N = ::readlink(Target.c_str(), Link.data(), Link.size());
    if (N <= 0 || static_cast<size_t>(N) >= Link.size()) return 0;
    Link.resize(static_cast<size_t>(N));
    if (Link.front() != '/') {
      const size_t Slash = Target.rfind('/');
      Link.insert(0, Slash == std::string::npos ? std::string() : Target.substr(0, Slash + 1));
    }
    Target = Link;
  }
  return ELOOP;
}

std::string FolderOf(const std::string& Path) {
  const size_t Slash = Path.rfind('/');
  if (Slash == std::string::npos) return ".";
  return Slash == 0 ? "/" : Path.substr(0, Slash);
}

int MakeFolders(const std::string& Folder, std::string& Failed) {
  struct stat Status {};
  if (Folder.empty() || (::stat(Folder.c_str(), &Status) == 0 && S_ISDIR(Status.st_mode))) return 0;
  for (size_t End = 0; End != std::string::npos;) {
    End = Folder.find('/', Folder.find_first_not_of('/', End));
    const std::string Level = Folder.substr(0, End);
    if (::mkdir(Level.c_str(), 0777) == 0) continue;
    int Error = errno;
    // One that is there already is no failure, whatever mkdir says of it.
    if (::stat(Level.c_str(), &Status) == 0) {
      if (S_ISDIR(Status.st_mode)) continue;
      if (Error == EEXIST) Error = ENOTDIR;
    } else if (Error == EEXIST) {
      Error = errno;  // a dangling link
    }
    Failed = Level;
    return Error;
  }
  return 0;
}

const char* StepName(TStep Step) {
  switch (Step) {
    case TStep::None: return "none";
    case TStep::Limit: return "file size limit";
    case TStep::Open: return "open";
    case TStep::Create: return "create temporary file";
    case TStep::Owner: return "keep owner and mode";
    case TStep::Write: return "write";
    case TStep::Sync: return "sync";
    case TStep::Close: return "close";
    case TStep::Rename: return "rename";
    case TStep::InPlace: return "write in place";
  }
  return "";
}

TResult Replace(const std::string& Target, std::string_view Bytes, std::string_view Mark) {
  TResult R;
  struct stat Old {};
  if (::stat(Target.c_str(), &Old) == 0) {
    R.Existed = true;
    if (!S_ISREG(Old.st_mode)) return Failed(R, TStep::Open, S_ISDIR(Old.st_mode) ? EISDIR : EINVAL);
  } else if (errno != ENOENT && errno != ENOTDIR) {  // not there; ENOTDIR: a file in a folder's place
    return Failed(R, TStep::Open, errno);
  }
  // A file with more than one name stays one file only when written in place:
  // a rename would leave the other names with the old bytes.
  if (R.Existed && Old.st_nlink > 1) return WriteInPlace(Target, Bytes, R);
  // The temporary file is new and written from its start, so the limit tells
  // beforehand whether it fits.
  if (WouldPassTheLimit(Bytes.size())) return Failed(R, TStep::Limit, EFBIG);

  std::string Temp;
  const int Fd = CreateTemporary(Target, Mark, R.Existed ? 0600 : 0666, Temp);
  if (Fd < 0) {
    const int Error = errno;
    if (R.Existed && FolderOrOwnerRefuses(Error)) return WriteInPlace(Target, Bytes, R);
    return Failed(R, TStep::Create, Error);
  }
  auto Discard = [&](TStep Step, int Error) {
    ::close(Fd);
    ::unlink(Temp.c_str());
    return Failed(R, Step, Error);
  };
  if (R.Existed) {
    // Owner and group first: a change of owner clears the set-ID bits, which
    // the mode then brings back.
    struct stat New {};
    if (::fstat(Fd, &New) != 0) return Discard(TStep::Owner, errno);
    if (New.st_uid != Old.st_uid || New.st_gid != Old.st_gid) {
      if (::fchown(Fd, New.st_uid != Old.st_uid ? Old.st_uid : static_cast<uid_t>(-1),
                   New.st_gid != Old.st_gid ? Old.st_gid : static_cast<gid_t>(-1)) != 0) {
        const int Error = errno;
        Discard(TStep::Owner, Error);
        // EINVAL: an owner that the process's user namespace cannot name
        // (another user's file in a container shows as 65534).
        if (Error == EPERM || Error == EINVAL) return WriteInPlace(Target, Bytes, R);
        return Failed(R, TStep::Owner, Error);
      }
    }
    if (::fchmod(Fd, Old.st_mode & 07777) != 0) return Discard(TStep::Owner, errno);
  }
  size_t Done = 0;
  if (const int Error = WriteFromStart(Fd, Bytes.data(), Bytes.size(), Done); Error != 0) return Discard(TStep::Write, Error);
  // The rename must never expose a file whose bytes are not on disk yet.
  if (const int Error = Sync(Fd); Error != 0) return Discard(TStep::Sync, Error);
  // A second descriptor of the temporary file keeps its lock from the close
  // of the first, which reports the write's errors, until the rename.
  const int Hold = ::fcntl(Fd, F_DUPFD_CLOEXEC, 0);
  auto Release = [&] {
    if (Hold >= 0) ::close(Hold);
  };
  if (::close(Fd) != 0) {
    const int Error = errno;
    ::unlink(Temp.c_str());
    Release();
    return Failed(R, TStep::Close, Error);
  }
  if (::rename(Temp.c_str(), Target.c_str()) != 0) {
    const int Error = errno;
    ::unlink(Temp.c_str());
    Release();
    if (R.Existed && FolderOrOwnerRefuses(Error)) return WriteInPlace(Target, Bytes, R);
    return Failed(R, TStep::Rename, Error);
  }
  Release();
  const int Folder = ::open(FolderOf(Target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Folder >= 0) {
    ::fsync(Folder);
    ::close(Folder);
  }
  return R;
}

timespec FileClock() {
  timespec Now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &Now);
  return Now;
}

void RemoveLeftovers(int FolderFd, const std::string& Target, std::string_view Mark, const timespec& Began) {
  if (Mark.empty()) return;
  const std::string_view Name = std::string_view(Target).substr(Target.rfind('/') + 1);
  const int Fd = ::fcntl(FolderFd, F_DUPFD_CLOEXEC, 0);
  if (Fd < 0) return;
  DIR* Folder = ::fdopendir(Fd);
  if (Folder == nullptr) {
    ::close(Fd);
    return;
  }
  auto Older = [&](const timespec& T) {
    return T.tv_sec < Began.tv_sec || (T.tv_sec == Began.tv_sec && T.tv_nsec < Began.tv_nsec);
  };
  while (const dirent* Entry = ::readdir(Folder)) {
    if (!IsTemporaryOf(Entry->d_name, Name, Mark)) continue;
    // Looked at before it is opened: a device of that name is never opened.
    struct stat Named {};
    if (::fstatat(FolderFd, Entry->d_name, &Named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(Named.st_mode) ||
        !Older(Named.st_mtim))
      continue;
    // A shared lock, which NFS grants a file open for reading only; a write
    // under way holds an exclusive one.
    const int File = ::openat(FolderFd, Entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (File < 0) continue;
    struct stat Held {};
    if (::flock(File, LOCK_SH | LOCK_NB) == 0 && ::fstat(File, &Held) == 0 && SameFile(Held, Named) &&
        ::fstatat(FolderFd, Entry->d_name, &Named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(Held, Named))
      ::unlinkat(FolderFd, Entry->d_name, 0);
    ::close(File);
  }
  ::closedir(Folder);
}

}  // namespace safefile

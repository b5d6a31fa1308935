#include "ChipModel.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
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
}

void TChipMemory::Erase() {
  for (size_t i = 0; i < Bytes_.size(); ++i) Store(static_cast<uint32_t>(i), 0xFF);
}

void TChipMemory::Load(const std::filesystem::path& File) {
  std::fill(Bytes_.begin(), Bytes_.end(), 0xFF);
  std::fill(Stored_.begin(), Stored_.end(), false);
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
  if (std::find(Stored_.begin(), Stored_.end(), true) == Stored_.end()) return;
  const bool Saved = PatchFileAtomically(File, [this](const std::optional<std::vector<uint8_t>>& Current) {
    std::vector<uint8_t> Image = Current.value_or(std::vector<uint8_t>{});
    if (Image.size() < Bytes_.size()) Image.resize(Bytes_.size(), 0xFF);
    for (size_t i = 0; i < Bytes_.size(); ++i)
      if (Stored_[i]) Image[i] = Bytes_[i];
    return Image;
  });
  if (Saved) std::fill(Stored_.begin(), Stored_.end(), false);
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

// An exclusive lock on a folder, held while the object lives. Without it the
// save goes ahead unlocked: the lock only orders saves, it guards no data.
class TFolderLock {
 public:
  explicit TFolderLock(const std::filesystem::path& Folder)
      : Fd_(::open(Folder.empty() ? "." : Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (Fd_ >= 0)
      while (::flock(Fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~TFolderLock() {
    if (Fd_ >= 0) ::close(Fd_);
  }
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;

 private:
  int Fd_;
};

}  // namespace

int ReadStateFile(const std::filesystem::path& File, std::optional<std::vector<uint8_t>>& Bytes) {
  Bytes.reset();
  const int Fd = ::open(File.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return errno == ENOENT ? 0 : errno;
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
  if (!MakeFolderOf(File)) return false;
  const TFolderLock Lock(File.parent_path());
  std::optional<std::vector<uint8_t>> Current;
  if (const int Code = ReadStateFile(File, Current); Code != 0) {
    std::fprintf(stderr, "Quorvel.dll (simulated): cannot read %s (%s); it stays as it is, nothing saved\n",
                 File.c_str(), std::strerror(Code));
    return false;
  }
  return WriteFileAtomically(File, Patch(Current));
}

bool WriteFileAtomically(const std::filesystem::path& File, const std::vector<uint8_t>& Bytes) {
  if (!MakeFolderOf(File)) return false;

  std::string Temp = File.string() + ".XXXXXX";
  const int Fd = mkstemp(Temp.data());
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
  ::chmod(Temp.c_str(), 0644);
  if (std::rename(Temp.c_str(), File.c_str()) != 0) {
    ReportWrite(File, "rename", errno);
    ::unlink(Temp.c_str());
    return false;
  }
  return true;
}

}  // namespace boxsim

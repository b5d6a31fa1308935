#include "ChipModel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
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
}

void TChipMemory::Erase() {
  for (size_t i = 0; i < Bytes_.size(); ++i) Store(static_cast<uint32_t>(i), 0xFF);
}

void TChipMemory::Load(const std::filesystem::path& File) {
  std::fill(Bytes_.begin(), Bytes_.end(), 0xFF);
  std::error_code Error;
  if (!std::filesystem::exists(File, Error)) return;
  std::ifstream In(File, std::ios::binary);
  if (!In) {
    std::fprintf(stderr, "Quorvel.dll (simulated): cannot read %s; the memory starts erased\n",
                 File.c_str());
    return;
  }
  // A short file leaves the rest erased; bytes past the memory's size are ignored.
  In.read(reinterpret_cast<char*>(Bytes_.data()), static_cast<std::streamsize>(Bytes_.size()));
}

void TChipMemory::Save(const std::filesystem::path& File) const { WriteFileAtomically(File, Bytes_); }

void WriteFileAtomically(const std::filesystem::path& File, const std::vector<uint8_t>& Bytes) {
  auto Report = [&](const char* What, int Code) {
    std::fprintf(stderr, "Quorvel.dll (simulated): cannot write %s (%s: %s); the old file stays\n",
                 File.c_str(), What, std::strerror(Code));
  };

  std::error_code Error;
  const std::filesystem::path Folder = File.parent_path();
  if (!Folder.empty()) {
    std::filesystem::create_directories(Folder, Error);
    if (Error) {
      Report("create folder", Error.value());
      return;
    }
  }

  std::string Temp = File.string() + ".XXXXXX";
  const int Fd = mkstemp(Temp.data());
  if (Fd < 0) {
    Report("create temporary file", errno);
    return;
  }
  size_t Done = 0;
  while (Done < Bytes.size()) {
    const ssize_t n = ::write(Fd, Bytes.data() + Done, Bytes.size() - Done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Report("write", n < 0 ? errno : ENOSPC);
      ::close(Fd);
      ::unlink(Temp.c_str());
      return;
    }
    Done += static_cast<size_t>(n);
  }
  // The rename below must never expose a file whose bytes are not on disk yet.
  if (::fsync(Fd) != 0 && errno != EINVAL) {
    Report("sync", errno);
    ::close(Fd);
    ::unlink(Temp.c_str());
    return;
  }
  if (::close(Fd) != 0) {
    Report("close", errno);
    ::unlink(Temp.c_str());
    return;
  }
  ::chmod(Temp.c_str(), 0644);
  if (std::rename(Temp.c_str(), File.c_str()) != 0) {
    Report("rename", errno);
    ::unlink(Temp.c_str());
  }
}

}  // namespace boxsim

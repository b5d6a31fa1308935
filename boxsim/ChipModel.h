// What a target chip on the simulated box's SPI connector sees: the edges of its
// Reset and CS pins, each byte of the continuous stream with the simulated time
// of its slot, and a folder where its memories persist.
//
// The box (not the model) applies wiring, read mode, unplugging and the closed
// state; a model only ever sees its own pins and the clock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace boxsim {

// Faults that act inside a chip model. The box layer parses QUORVEL_SIM_FAULT
// and hands the model what concerns it.
struct TChipFaults {
  std::optional<uint32_t> FlipAddress;   // flip=ADDR: stores into this cell keep bit 0 inverted
  std::optional<uint32_t> EnableAfter;   // enable-after=N: enables 1..N-1 after Connect are ignored
  std::optional<uint32_t> BusyPolls;     // busy-polls=N (25LC040)
  bool StuckBusy = false;                // stuck-busy (25LC040)
};

class TChipModel {
 public:
  virtual ~TChipModel() = default;

  // A fresh stream: Connect. The chip is out of programming mode, any partly
  // received instruction is dropped and enable-after counts from zero. Reset and
  // CS are the levels the box takes at Connect; a Reset of 1 counts as a rise.
  virtual void OnConnect(bool Reset, bool CS, uint64_t Now) = 0;

  // A change of Reset or CS (SetEnables, SetLines, Disconnect). Called only when
  // at least one of the two levels differs from before.
  virtual void OnEdge(bool Reset, bool CS, uint64_t Now) = 0;

  // Disconnect: the box drops its outputs to Reset 0, CS 1. Called in place of
  // OnEdge, and only when one of the two levels changes. Unlike a plain CS rise
  // it completes nothing: a model with an instruction that takes effect at the
  // CS rise (the 25LC040's WRITE) overrides this to drop it.
  virtual void OnDisconnect(uint64_t Now) { OnEdge(false, true, Now); }

  // One byte slot of the stream, from SlotStart to SlotEnd (microseconds of
  // simulated time). The returned byte is what the chip shifts out during the
  // slot, fixed at its start from the state after the previous byte; the chip
  // takes In at the slot's end.
  virtual uint8_t Exchange(uint8_t In, uint64_t SlotStart, uint64_t SlotEnd) = 0;

  // The chip's memories in its own folder (code.bin, data.bin, fuses.bin).
  // Missing files mean an erased chip; a short file is padded with 0xFF and
  // bytes past the memory's size are ignored. Save writes back only the cells
  // stored into since Load or the last Save (see TChipMemory).
  virtual void Load(const std::filesystem::path& Folder) = 0;
  virtual void Save(const std::filesystem::path& Folder) = 0;
  // Drops the cells stored into since Load or the last Save unsaved: a forked
  // child leaves what its parent has not saved yet to the parent, which may
  // write them again before it saves.
  virtual void Forget() {}

  // How many stores the chip's memories have taken since it was made. A box
  // call that moves it has written the chip, which the box then saves soon,
  // as a real chip holds a write from the moment its cycle starts.
  virtual uint64_t Stores() const { return 0; }
};

// Every model registers one factory under its QUORVEL_SIM_CHIP name.
using TChipFactory = std::unique_ptr<TChipModel> (*)(const TChipFaults& Faults);

struct TChipRegistration {
  TChipRegistration(const char* Name, TChipFactory Factory);
};

// The model registered under Name, or null.
std::unique_ptr<TChipModel> CreateChip(const std::string& Name, const TChipFaults& Faults);

// Whether a model registered under Name.
bool IsChipRegistered(const std::string& Name);

// What the saves of one state file reported last. A save that fails as the
// last one did stays quiet, so that a folder that cannot be written is said
// once and not at every write; a success, or another report, speaks again.
class TSaveReport {
 public:
  // Runs Save, holding back what it reports, and prints that unless it is
  // the same failure as before. Answers what Save answered.
  bool Run(const std::function<bool()>& Save);

 private:
  std::string Last_;  // what the last failing save reported; empty after a success
};

// Shared by the models: a memory image with flip=ADDR applied on every store,
// loaded from and saved to one file of the state folder.
//
// Another program may use the same file meanwhile, so a save writes back only
// the cells this one stored into (written, page-written, erased), whatever
// value they got, over the file as it is now; the rest of the file, bytes past
// the size included, stays as it is. Nothing stored, nothing written.
class TChipMemory {
 public:
  TChipMemory(size_t Size, std::optional<uint32_t> FlipAddress)
      : Bytes_(Size, 0xFF), Stored_(Size, false), Flip_(FlipAddress) {}

  size_t Size() const { return Bytes_.size(); }
  uint8_t Read(uint32_t Address) const { return Bytes_[Address % Bytes_.size()]; }
  void Store(uint32_t Address, uint8_t Value);
  void Erase();  // every cell to 0xFF (through Store, so flip applies)
  const std::vector<uint8_t>& Bytes() const { return Bytes_; }

  // How many stores there were in all, which the box asks after every call.
  uint64_t Stores() const { return Stores_; }

  void Load(const std::filesystem::path& File);
  // A failed save is reported (once while it keeps failing alike) and its
  // cells stay pending for the next one.
  void Save(const std::filesystem::path& File);
  void Forget();

 private:
  TSaveReport Report_;
  std::vector<uint8_t> Bytes_;
  std::vector<bool> Stored_;  // stored into since Load or the last Save
  bool Pending_ = false;      // any of Stored_, so that a save with none is free
  uint64_t Stores_ = 0;
  std::optional<uint32_t> Flip_;
};

// Writes Bytes as the whole of File (a regular file or none; a link there is
// replaced), keeping its owner, group and mode: through a temporary file in
// its folder and a rename, or in place where the rename cannot keep them or
// the folder cannot hold the temporary file (see safefile/SafeFile.h). A new
// file takes the mode the umask gives; its folder must exist. Failures are
// reported on stderr and return false; an old file then stays as it was.
bool WriteFileAtomically(const std::filesystem::path& File, const std::vector<uint8_t>& Bytes);

// The bytes of File as it is now, nothing when it does not exist; 0, or the
// errno of a file that exists but cannot be read (EISDIR: a directory there,
// EINVAL: a FIFO, device or socket, which is never read).
int ReadStateFile(const std::filesystem::path& File, std::optional<std::vector<uint8_t>>& Bytes);

// Reads File as it is now (nothing when it does not exist), hands it to Patch
// and writes what Patch returns with WriteFileAtomically, all under the lock
// of the file's folder (its lock file .quorvel-lock, or the folder itself) and
// of the file itself (for a file with names in two folders), so that two
// programs saving at once each patch the other's result. File's own
// folders are made when missing. A symbolic link is written at its target,
// whose folder then holds the lock and the temporary file and must exist.
// Temporary files of the file's name that killed saves left there are
// removed. A file that exists but cannot be read, or a folder that cannot be
// locked, is reported and the file left alone (false).
using TFilePatch = std::function<std::vector<uint8_t>(const std::optional<std::vector<uint8_t>>& Current)>;
bool PatchFileAtomically(const std::filesystem::path& File, const TFilePatch& Patch);

}  // namespace boxsim

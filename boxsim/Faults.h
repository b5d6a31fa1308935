// Injected faults (QUORVEL_SIM_FAULT), a thin layer between the box's entries
// and the target: the box asks it for connect results, and every byte and edge
// reaches the chip model only through it. Faults that act inside a chip
// (enable-after, flip, busy-polls, stuck-busy) are handed to the model.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ChipModel.h"

namespace boxsim {

struct TFaultConfig {
  std::optional<int32_t> ConnectAll;           // connect=N
  std::map<int32_t, int32_t> ConnectPort;      // connect=I:N
  std::optional<uint64_t> UnplugAfter;         // unplug-after=N
  TChipFaults Chip;
};

// Parses the comma list strictly; on the first bad item returns nothing and
// names the item in Error.
std::optional<TFaultConfig> ParseFaults(const std::string& Text, std::string& Error);

class TFaultLayer {
 public:
  // Target may be null (no model: MISO reads 0xFF).
  TFaultLayer(const TFaultConfig& Faults, std::unique_ptr<TChipModel> Target)
      : Faults_(Faults), Target_(std::move(Target)) {}

  // The injected result of Connect for a listed port, if any.
  std::optional<int32_t> ConnectResult(int32_t PortIndex) const;

  // Whether the target is still on the connector.
  bool Plugged() const { return !Faults_.UnplugAfter || Clocked_ < *Faults_.UnplugAfter; }

  void Connect(bool Reset, bool CS, uint64_t Now);
  void Edge(bool Reset, bool CS, uint64_t Now);
  void Disconnect(uint64_t Now);

  // The byte the target shifts out for one slot, or nothing when the byte no
  // longer reaches it.
  std::optional<uint8_t> Exchange(uint8_t In, uint64_t SlotStart, uint64_t SlotEnd);

  void Load(const std::filesystem::path& Folder);
  void Save(const std::filesystem::path& Folder);
  void Forget();
  uint64_t Stores() const { return Target_ ? Target_->Stores() : 0; }

 private:
  TFaultConfig Faults_;
  std::unique_ptr<TChipModel> Target_;
  uint64_t Clocked_ = 0;  // bytes clocked since the library was loaded
};

}  // namespace boxsim

/*
 * Parses the QUORVEL_SIM_FAULT list into a TFaultConfig and passes the box's edges, bytes and
 * state-folder calls on to the chip model through TFaultLayer. Every call first checks that there
 * is a model. Edges and bytes also check Plugged(), which turns false once the count of clocked
 * bytes reaches unplug-after, so from then on the model hears nothing from the connector.
 */
#include "Faults.h"

#include "SimConfig.h"

namespace boxsim {

namespace {

// ParseUnsigned with a maximum of 3 rejects anything above 3, and the zero check leaves 1 to 3:
// "2" gives 2, while "0" and "4" give nothing.
std::optional<int32_t> ParseConnectResult(const std::string& Text) {
  const auto Value = ParseUnsigned(Text, 3, false);
  if (!Value || *Value == 0) return std::nullopt;
  return static_cast<int32_t>(*Value);
}

}  // namespace

// Each item is split at its first '=', so "stuck-busy=" has a value (an empty one) and falls
// through to "unknown fault". An empty item, as from ",,", does the same. A repeated name
// overwrites the earlier item, and empty Text gives the default config.
std::optional<TFaultConfig> ParseFaults(const std::string& Text, std::string& Error) {
  TFaultConfig Faults;
  for (const std::string& Item : SplitList(Text)) {
    const size_t Equals = Item.find('=');
    const std::string Name = Item.substr(0, Equals);
    const std::string Value = Equals == std::string::npos ? std::string() : Item.substr(Equals + 1);
    const bool HasValue = Equals != std::string::npos;
    auto Bad = [&](const char* Why) {
      Error = "\"" + Item + "\": " + Why;
      return std::nullopt;
    };

    if (Name == "connect" && HasValue) {
      // With no colon, N applies to every port; otherwise the index before the first colon picks
      // one port, so "1:2:3" fails because "2:3" is not a number.
      const size_t Colon = Value.find(':');
      if (Colon == std::string::npos) {
        const auto Result = ParseConnectResult(Value);
        if (!Result) return Bad("connect=N takes N from 1 to 3");
        Faults.ConnectAll = *Result;
      } else {
        const auto Index = ParseUnsigned(Value.substr(0, Colon), INT32_MAX, false);
        const auto Result = ParseConnectResult(Value.substr(Colon + 1));
        if (!Index || !Result) return Bad("connect=I:N takes a port index and N from 1 to 3");
        Faults.ConnectPort[static_cast<int32_t>(*Index)] = *Result;
      }
    } else if (Name == "unplug-after" && HasValue) {
      // unplug-after=0 is accepted and makes Plugged() false from the start, since 0 < 0 fails.
      const auto Count = ParseUnsigned(Value, UINT64_MAX, false);
      if (!Count) return Bad("unplug-after=N takes a byte count");
      Faults.UnplugAfter = *Count;
    } else if (Name == "enable-after" && HasValue) {
      const auto Count = ParseUnsigned(Value, UINT32_MAX, false);
      if (!Count || *Count == 0) return Bad("enable-after=N takes N from 1");
      Faults.Chip.EnableAfter = static_cast<uint32_t>(*Count);
    } else if (Name == "busy-polls" && HasValue) {
      const auto Count = ParseUnsigned(Value, UINT32_MAX, false);
      if (!Count || *Count == 0) return Bad("busy-polls=N takes N from 1");
      Faults.Chip.BusyPolls = static_cast<uint32_t>(*Count);
    } else if (Name == "flip" && HasValue) {
      const auto Address = ParseUnsigned(Value, UINT32_MAX, true);
      if (!Address) return Bad("flip=ADDR takes a decimal or 0x hexadecimal address");
      Faults.Chip.FlipAddress = static_cast<uint32_t>(*Address);
    } else if (Name == "stuck-busy" && !HasValue) {
      Faults.Chip.StuckBusy = true;
    } else {
      return Bad("unknown fault");
    }
  }
  return Faults;
}

// A per-port entry wins over ConnectAll: with connect=2,connect=0:1, port 0 gets 1 and every other
// port gets 2.
std::optional<int32_t> TFaultLayer::ConnectResult(int32_t PortIndex) const {
  if (const auto Port = Faults_.ConnectPort.find(PortIndex); Port != Faults_.ConnectPort.end())
    return Port->second;
  return Faults_.ConnectAll;
}

void TFaultLayer::Connect(bool Reset, bool CS, uint64_t Now) {
  if (Target_ && Plugged()) Target_->OnConnect(Reset, CS, Now);
}

void TFaultLayer::Edge(bool Reset, bool CS, uint64_t Now) {
  if (Target_ && Plugged()) Target_->OnEdge(Reset, CS, Now);
}

void TFaultLayer::Disconnect(uint64_t Now) {
  if (Target_ && Plugged()) Target_->OnDisconnect(Now);
}

// Unplugging is checked before counting, so Clocked_ stops at UnplugAfter: with unplug-after=3,
// bytes 1 to 3 are clocked and the fourth gets nothing. Bytes are counted even without a model.
std::optional<uint8_t> TFaultLayer::Exchange(uint8_t In, uint64_t SlotStart, uint64_t SlotEnd) {
  if (!Plugged()) return std::nullopt;
  ++Clocked_;
  if (!Target_) return uint8_t{0xFF};
  return Target_->Exchange(In, SlotStart, SlotEnd);
}

// Load, Save and Forget are not gated by Plugged(), so an unplugged chip's memories still load and
// save.
void TFaultLayer::Load(const std::filesystem::path& Folder) {
  if (Target_) Target_->Load(Folder);
}

void TFaultLayer::Forget() {
  if (Target_) Target_->Forget();
}

void TFaultLayer::Save(const std::filesystem::path& Folder) {
  if (Target_) Target_->Save(Folder);
}

}  // namespace boxsim

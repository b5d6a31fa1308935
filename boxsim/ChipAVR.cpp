// Atmel AVR ATtiny and ATmega, as far as fuse programming goes: 4-byte serial
// programming instructions while reset is high, the fuse low and fuse high
// bytes and the signature. A fuse write times itself and the chip ignores
// instructions meanwhile.
#include <array>
#include <cstdint>
#include <memory>

#include "ChipModel.h"

namespace boxsim {

namespace {

struct TAVRData {
  const char* Name;
  std::array<uint8_t, 3> Signature;
  uint64_t FuseWriteMicros;
};
constexpr TAVRData ATtiny{"attiny", {0x1E, 0x91, 0x0A}, 4500};  // ATtiny2313
constexpr TAVRData ATmega{"atmega", {0x1E, 0x93, 0x07}, 4500};  // ATmega8

constexpr uint32_t InstructionLength = 4;

// fuses.bin: fuse low, then fuse high.
constexpr uint32_t LowCell = 0;
constexpr uint32_t HighCell = 1;

class TChipAVR final : public TChipModel {
 public:
  TChipAVR(const TAVRData& Data, const TChipFaults& Faults)
      : Data_(Data), Fuses_(2, Faults.FlipAddress), EnableAfter_(Faults.EnableAfter) {}

  void OnConnect(bool Reset, bool /*CS*/, uint64_t /*Now*/) override {
    Reset_ = Reset;
    Drop();
    EnablesSeen_ = 0;
  }

  // CS is not wired to this chip; a reset edge ends programming mode either way.
  void OnEdge(bool Reset, bool /*CS*/, uint64_t /*Now*/) override {
    if (Reset == Reset_) return;
    Reset_ = Reset;
    Drop();
  }

  uint8_t Exchange(uint8_t In, uint64_t SlotStart, uint64_t SlotEnd) override {
    if (!Reset_) return 0xFF;
    const uint8_t Out = Answer(SlotStart);
    if (SlotEnd < BusyUntil_) return Out;  // inside a fuse write: the byte is lost
    Bytes_[Received_++] = In;
    if (Received_ == 2 && Bytes_[0] == 0xAC && Bytes_[1] == 0x53) {
      // The echo of an accepted enable comes out during the third byte.
      ++EnablesSeen_;
      EnableAnswered_ = !EnableAfter_ || EnablesSeen_ >= *EnableAfter_;
    }
    if (Received_ == InstructionLength) {
      Execute(SlotEnd);
      Received_ = 0;
      EnableAnswered_ = false;
    }
    return Out;
  }

  void Load(const std::filesystem::path& Folder) override { Fuses_.Load(Folder / "fuses.bin"); }
  void Save(const std::filesystem::path& Folder) override { Fuses_.Save(Folder / "fuses.bin"); }
  void Forget() override { Fuses_.Forget(); }
  uint64_t Stores() const override { return Fuses_.Stores(); }

 private:
  void Drop() {
    Enabled_ = false;
    Received_ = 0;
    EnableAnswered_ = false;
  }

  uint8_t Answer(uint64_t SlotStart) const {
    if (SlotStart < BusyUntil_) return 0xFF;
    if (Received_ == 2 && EnableAnswered_) return 0x53;
    if (!Enabled_ || Received_ != 3) return 0xFF;
    if (Bytes_[0] == 0x50 && Bytes_[1] == 0x00) return Fuses_.Read(LowCell);
    if (Bytes_[0] == 0x58 && Bytes_[1] == 0x08) return Fuses_.Read(HighCell);
    if (Bytes_[0] == 0x30) {
      const uint32_t Index = Bytes_[2] & 0x03;
      return Index < Data_.Signature.size() ? Data_.Signature[Index] : 0xFF;
    }
    return 0xFF;
  }

  void Execute(uint64_t Now) {
    if (Bytes_[0] == 0xAC && Bytes_[1] == 0x53) {
      if (EnableAnswered_) Enabled_ = true;
      return;
    }
    if (!Enabled_ || Bytes_[0] != 0xAC) return;
    if (Bytes_[1] == 0xA0) {
      Fuses_.Store(LowCell, Bytes_[3]);
      BusyUntil_ = Now + Data_.FuseWriteMicros;
    } else if (Bytes_[1] == 0xA8) {
      Fuses_.Store(HighCell, Bytes_[3]);
      BusyUntil_ = Now + Data_.FuseWriteMicros;
    }
  }

  const TAVRData& Data_;
  TChipMemory Fuses_;
  std::optional<uint32_t> EnableAfter_;

  bool Reset_ = false;
  bool Enabled_ = false;
  bool EnableAnswered_ = false;
  uint8_t Bytes_[InstructionLength] = {};
  uint32_t Received_ = 0;
  uint32_t EnablesSeen_ = 0;
  uint64_t BusyUntil_ = 0;
};

template <const TAVRData& Data>
std::unique_ptr<TChipModel> Create(const TChipFaults& Faults) {
  return std::make_unique<TChipAVR>(Data, Faults);
}

const TChipRegistration ATtinyRegistration(ATtiny.Name, Create<ATtiny>);
const TChipRegistration ATmegaRegistration(ATmega.Name, Create<ATmega>);

}  // namespace

}  // namespace boxsim

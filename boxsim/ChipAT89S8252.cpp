// Atmel AT89S8252: 8 KB code, 2 KB data, programmed one byte per 3-byte
// instruction while reset is high. Byte 1 carries address bits 12..8 in its
// bits 7..3 and the opcode in bits 2..0. A byte write erases and writes its
// cell and times itself; the chip ignores what arrives meanwhile.
#include <cstdint>
#include <memory>

#include "ChipModel.h"

namespace boxsim {

namespace {

struct TAT89S8252Data {
  uint32_t CodeSize;
  uint32_t DataSize;
  uint32_t InstructionLength;
  uint64_t ByteWriteMicros;
  uint64_t ChipEraseMicros;
};
constexpr TAT89S8252Data Chip{8192, 2048, 3, 2500, 16000};

constexpr uint8_t OpReadCode = 0x01;
constexpr uint8_t OpWriteCode = 0x02;
constexpr uint8_t OpReadData = 0x05;
constexpr uint8_t OpWriteData = 0x06;

class TChipAT89S8252 final : public TChipModel {
 public:
  explicit TChipAT89S8252(const TChipFaults& Faults)
      : Code_(Chip.CodeSize, Faults.FlipAddress),
        Data_(Chip.DataSize, Faults.FlipAddress),
        EnableAfter_(Faults.EnableAfter) {}

  void OnConnect(bool Reset, bool /*CS*/, uint64_t /*Now*/) override {
    Reset_ = Reset;
    Enabled_ = false;
    Received_ = 0;
    EnablesSeen_ = 0;
  }

  // CS is not wired to this chip; a reset edge ends programming mode either way.
  void OnEdge(bool Reset, bool /*CS*/, uint64_t /*Now*/) override {
    if (Reset == Reset_) return;
    Reset_ = Reset;
    Enabled_ = false;
    Received_ = 0;
  }

  uint8_t Exchange(uint8_t In, uint64_t SlotStart, uint64_t SlotEnd) override {
    if (!Reset_) return 0xFF;
    const uint8_t Out = Answer(SlotStart);
    if (SlotEnd < BusyUntil_) return Out;  // inside a write cycle: the byte is lost
    Bytes_[Received_++] = In;
    if (Received_ == Chip.InstructionLength) {
      Received_ = 0;
      Execute(SlotEnd);
    }
    return Out;
  }

  void Load(const std::filesystem::path& Folder) override {
    Code_.Load(Folder / "code.bin");
    Data_.Load(Folder / "data.bin");
  }
  void Save(const std::filesystem::path& Folder) override {
    Code_.Save(Folder / "code.bin");
    Data_.Save(Folder / "data.bin");
  }
  void Forget() override {
    Code_.Forget();
    Data_.Forget();
  }
  uint64_t Stores() const override { return Code_.Stores() + Data_.Stores(); }

 private:
  uint32_t Address() const { return ((static_cast<uint32_t>(Bytes_[0]) >> 3) << 8) | Bytes_[1]; }

  // The content comes out during the third byte of a read instruction.
  uint8_t Answer(uint64_t SlotStart) const {
    if (SlotStart < BusyUntil_ || !Enabled_ || Received_ != 2) return 0xFF;
    switch (Bytes_[0] & 0x07) {
      case OpReadCode:
        return Code_.Read(Address());
      case OpReadData:
        return Data_.Read(Address());
      default:
        return 0xFF;
    }
  }

  void Execute(uint64_t Now) {
    if (Bytes_[0] == 0xAC && Bytes_[1] == 0x53) {
      ++EnablesSeen_;
      if (!EnableAfter_ || EnablesSeen_ >= *EnableAfter_) Enabled_ = true;
      return;
    }
    if (!Enabled_) return;
    if (Bytes_[0] == 0xAC) {
      if ((Bytes_[1] & 0x07) == 0x04) {
        Code_.Erase();
        Data_.Erase();
        BusyUntil_ = Now + Chip.ChipEraseMicros;
      }
      return;
    }
    switch (Bytes_[0] & 0x07) {
      case OpWriteCode:
        Code_.Store(Address(), Bytes_[2]);
        BusyUntil_ = Now + Chip.ByteWriteMicros;
        return;
      case OpWriteData:
        Data_.Store(Address(), Bytes_[2]);
        BusyUntil_ = Now + Chip.ByteWriteMicros;
        return;
      default:
        return;
    }
  }

  TChipMemory Code_;
  TChipMemory Data_;
  std::optional<uint32_t> EnableAfter_;

  bool Reset_ = false;
  bool Enabled_ = false;
  uint8_t Bytes_[Chip.InstructionLength] = {};
  uint32_t Received_ = 0;
  uint32_t EnablesSeen_ = 0;
  uint64_t BusyUntil_ = 0;
};

std::unique_ptr<TChipModel> CreateAT89S8252(const TChipFaults& Faults) {
  return std::make_unique<TChipAT89S8252>(Faults);
}

const TChipRegistration Registration("at89s8252", CreateAT89S8252);

}  // namespace

}  // namespace boxsim

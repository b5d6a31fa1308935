// Atmel AT89S8253: 12 KB code in 64-byte pages, 2 KB data in 32-byte pages,
// user fuses and lock bits, programmed while reset is high. Instructions are
// 4 bytes, the page instructions a 3-byte header and a page. A code page can
// only clear bits (the chip erase sets them); a data page erases itself. Page,
// fuse and lock writes time themselves and the chip ignores what arrives
// meanwhile.
#include <cstdint>
#include <memory>

#include "ChipModel.h"

namespace boxsim {

namespace {

struct TAT89S8253Data {
  uint32_t CodeSize;
  uint32_t CodePage;
  uint32_t DataSize;
  uint32_t DataPage;
  uint32_t InstructionLength;
  uint64_t PageWriteMicros;
  uint64_t ChipEraseMicros;
  uint64_t FuseWriteMicros;
};
constexpr TAT89S8253Data Chip{12288, 64, 2048, 32, 4, 1000, 8000, 4000};
static_assert(Chip.CodeSize % Chip.CodePage == 0 && Chip.DataSize % Chip.DataPage == 0,
              "the memories are whole pages");

constexpr uint8_t WriteCodePage = 0x50;
constexpr uint8_t ReadCodePage = 0x30;
constexpr uint8_t WriteDataPage = 0xD0;
constexpr uint8_t ReadDataPage = 0xB0;
constexpr uint32_t HeaderLength = 3;

// fuses.bin: the user fuse bits, then the lock bits; unused bits read 1.
constexpr uint32_t FuseCell = 0;
constexpr uint32_t LockCell = 1;

class TChipAT89S8253 final : public TChipModel {
 public:
  explicit TChipAT89S8253(const TChipFaults& Faults)
      : Code_(Chip.CodeSize, Faults.FlipAddress),
        Data_(Chip.DataSize, Faults.FlipAddress),
        Fuses_(2, Faults.FlipAddress),
        Flip_(Faults.FlipAddress),
        EnableAfter_(Faults.EnableAfter) {}

  void OnConnect(bool Reset, bool /*CS*/, uint64_t /*Now*/) override {
    Reset_ = Reset;
    Enabled_ = false;
    Received_ = 0;
    EnableAnswered_ = false;
    EnablesSeen_ = 0;
  }

  // CS is not wired to this chip; a reset edge ends programming mode either way.
  void OnEdge(bool Reset, bool /*CS*/, uint64_t /*Now*/) override {
    if (Reset == Reset_) return;
    Reset_ = Reset;
    Enabled_ = false;
    Received_ = 0;
    EnableAnswered_ = false;
  }

  uint8_t Exchange(uint8_t In, uint64_t SlotStart, uint64_t SlotEnd) override {
    if (!Reset_) return 0xFF;
    const uint8_t Out = Answer(SlotStart);
    if (SlotEnd < BusyUntil_) return Out;  // inside a write cycle: the byte is lost
    Take(In, SlotEnd);
    return Out;
  }

  void Load(const std::filesystem::path& Folder) override {
    Code_.Load(Folder / "code.bin");
    Data_.Load(Folder / "data.bin");
    Fuses_.Load(Folder / "fuses.bin");
  }
  void Save(const std::filesystem::path& Folder) override {
    Code_.Save(Folder / "code.bin");
    Data_.Save(Folder / "data.bin");
    Fuses_.Save(Folder / "fuses.bin");
  }
  void Forget() override {
    Code_.Forget();
    Data_.Forget();
    Fuses_.Forget();
  }
  uint64_t Stores() const override { return Code_.Stores() + Data_.Stores() + Fuses_.Stores(); }

 private:
  uint32_t CodeAddress() const { return (static_cast<uint32_t>(Bytes_[1] & 0x3F) << 8) | (Bytes_[2] & 0xC0); }
  uint32_t DataAddress() const { return (static_cast<uint32_t>(Bytes_[1] & 0x07) << 8) | (Bytes_[2] & 0xE0); }

  // Outside programming mode the chip knows only the enable, so it frames
  // everything in 4-byte instructions.
  uint32_t LengthOf(uint8_t First) const {
    if (!Enabled_) return Chip.InstructionLength;
    switch (First) {
      case WriteCodePage:
      case ReadCodePage:
        return HeaderLength + Chip.CodePage;
      case WriteDataPage:
      case ReadDataPage:
        return HeaderLength + Chip.DataPage;
      default:
        return Chip.InstructionLength;
    }
  }

  uint8_t Answer(uint64_t SlotStart) const {
    if (SlotStart < BusyUntil_) return 0xFF;
    if (Received_ == 2 && EnableAnswered_) return 0x53;
    if (!Enabled_ || Received_ < HeaderLength) return 0xFF;
    const uint32_t Index = Received_ - HeaderLength;
    if (Bytes_[0] == ReadCodePage) return Code_.Read(CodeAddress() + Index);
    if (Bytes_[0] == ReadDataPage) return Data_.Read(DataAddress() + Index);
    return 0xFF;
  }

  void Take(uint8_t In, uint64_t Now) {
    if (Received_ == 0) Length_ = LengthOf(In);
    if (Received_ < HeaderLength + Chip.CodePage) Bytes_[Received_] = In;
    ++Received_;
    if (Received_ == 2 && Bytes_[0] == 0xAC && Bytes_[1] == 0x53) {
      // The echo of an accepted enable comes out during the third byte.
      ++EnablesSeen_;
      EnableAnswered_ = !EnableAfter_ || EnablesSeen_ >= *EnableAfter_;
    }
    if (Received_ < Length_) return;
    Execute(Now);
    Received_ = 0;
    EnableAnswered_ = false;
  }

  void Execute(uint64_t Now) {
    if (Bytes_[0] == 0xAC && Bytes_[1] == 0x53) {
      if (EnableAnswered_) Enabled_ = true;
      return;
    }
    if (!Enabled_) return;
    switch (Bytes_[0]) {
      case 0xAC:
        if ((Bytes_[1] & 0xE0) == 0x80) {
          Code_.Erase();
          Data_.Erase();
          BusyUntil_ = Now + Chip.ChipEraseMicros;
        } else if ((Bytes_[1] & 0xF0) == 0x10) {
          Fuses_.Store(FuseCell, static_cast<uint8_t>(0xF0 | (Bytes_[1] & 0x0F)));
          BusyUntil_ = Now + Chip.FuseWriteMicros;
        } else if ((Bytes_[1] & 0xF8) == 0xE0) {
          Fuses_.Store(LockCell, static_cast<uint8_t>(0xF8 | (Bytes_[1] & 0x07)));
          BusyUntil_ = Now + Chip.FuseWriteMicros;
        }
        return;
      case WriteCodePage: {
        const uint32_t Base = CodeAddress();
        for (uint32_t i = 0; i < Chip.CodePage; ++i)
          Code_.Store(Base + i, static_cast<uint8_t>(Intended(Base + i) & Bytes_[HeaderLength + i]));
        BusyUntil_ = Now + Chip.PageWriteMicros;
        return;
      }
      case WriteDataPage: {
        const uint32_t Base = DataAddress();
        for (uint32_t i = 0; i < Chip.DataPage; ++i) Data_.Store(Base + i, Bytes_[HeaderLength + i]);
        BusyUntil_ = Now + Chip.PageWriteMicros;
        return;
      }
      default:
        return;
    }
  }

  // What a code cell would hold were it sound: a flipped cell keeps bit 0
  // inverted from this, whatever was programmed before.
  uint8_t Intended(uint32_t Address) const {
    const uint32_t Cell = Address % Chip.CodeSize;
    const uint8_t Held = Code_.Read(Cell);
    return Flip_ && *Flip_ == Cell ? static_cast<uint8_t>(Held ^ 0x01) : Held;
  }

  TChipMemory Code_;
  TChipMemory Data_;
  TChipMemory Fuses_;
  std::optional<uint32_t> Flip_;
  std::optional<uint32_t> EnableAfter_;

  bool Reset_ = false;
  bool Enabled_ = false;
  bool EnableAnswered_ = false;
  uint8_t Bytes_[HeaderLength + Chip.CodePage] = {};
  uint32_t Received_ = 0;
  uint32_t Length_ = Chip.InstructionLength;
  uint32_t EnablesSeen_ = 0;
  uint64_t BusyUntil_ = 0;
};

std::unique_ptr<TChipModel> CreateAT89S8253(const TChipFaults& Faults) {
  return std::make_unique<TChipAT89S8253>(Faults);
}

const TChipRegistration Registration("at89s8253", CreateAT89S8253);

}  // namespace

}  // namespace boxsim

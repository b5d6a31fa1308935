// Microchip 25LC040: 512-byte SPI EEPROM, 16-byte write pages, 9-bit addresses
// with A8 in bit 3 of the instruction byte. Every instruction is framed by CS:
// it starts with the first byte after CS falls and ends when CS rises, which is
// also when a WRITE (and WREN, WRDI) takes effect. During the 5 ms write cycle
// the chip answers RDSR only.
#include <cstdint>
#include <memory>

#include "ChipModel.h"

namespace boxsim {

namespace {

constexpr uint32_t kSize = 512;
constexpr uint32_t kPageSize = 16;
constexpr uint64_t kWriteCycleMicros = 5000;
static_assert(kSize % kPageSize == 0, "the array is whole pages");

constexpr uint8_t kRead = 0x03;   // 0x0B with A8
constexpr uint8_t kWrite = 0x02;  // 0x0A with A8
constexpr uint8_t kWrdi = 0x04;
constexpr uint8_t kRdsr = 0x05;
constexpr uint8_t kWren = 0x06;
constexpr uint8_t kA8 = 0x08;

constexpr uint8_t kStatusWip = 0x01;
constexpr uint8_t kStatusWel = 0x02;

class TChip25LC040 final : public TChipModel {
 public:
  explicit TChip25LC040(const TChipFaults& Faults)
      : Memory_(kSize, Faults.FlipAddress), BusyPolls_(Faults.BusyPolls), StuckBusy_(Faults.StuckBusy) {}

  void OnConnect(bool /*Reset*/, bool CS, uint64_t Now) override {
    Settle(Now);
    Selected_ = !CS;
    StartPeriod();
  }

  void OnEdge(bool /*Reset*/, bool CS, uint64_t Now) override {
    const bool Selected = !CS;
    if (Selected == Selected_) return;  // only Reset moved: not our pin
    Settle(Now);
    if (Selected_ && !Selected) EndPeriod(Now);
    Selected_ = Selected;
    StartPeriod();
  }

  // The box drops its lines: CS rises, but an open WRITE (or WREN, WRDI) is
  // cut, not completed.
  void OnDisconnect(uint64_t Now) override {
    Settle(Now);
    Selected_ = false;
    StartPeriod();
  }

  uint8_t Exchange(uint8_t In, uint64_t SlotStart, uint64_t SlotEnd) override {
    if (!Selected_) return 0xFF;
    Settle(SlotStart);
    const uint8_t Out = Answer(SlotStart);
    Settle(SlotEnd);
    Take(In, SlotEnd);
    return Out;
  }

  void Load(const std::filesystem::path& Folder) override { Memory_.Load(Folder / "code.bin"); }
  void Save(const std::filesystem::path& Folder) override { Memory_.Save(Folder / "code.bin"); }
  void Forget() override { Memory_.Forget(); }
  uint64_t Stores() const override { return Memory_.Stores(); }

 private:
  enum class TPhase {
    Instruction,  // waiting for the instruction byte
    Address,      // READ or WRITE: the address low byte comes next
    ReadData,     // shifting the array out
    WriteData,    // collecting page bytes
    Status,       // RDSR: the status register, repeated
    Ignore,       // the rest of the CS period carries nothing for the chip
  };

  bool Busy() const { return InCycle_; }

  // Ends a time-bound write cycle once the clock has passed it; with
  // busy-polls the status reads end it, with stuck-busy nothing does.
  void Settle(uint64_t Now) {
    if (InCycle_ && !StuckBusy_ && !BusyPolls_ && Now >= CycleEnd_) EndCycle();
  }

  void EndCycle() {
    InCycle_ = false;
    Wel_ = false;
  }

  uint8_t Status() const { return static_cast<uint8_t>((InCycle_ ? kStatusWip : 0) | (Wel_ ? kStatusWel : 0)); }

  uint8_t Answer(uint64_t /*Now*/) {
    switch (Phase_) {
      case TPhase::ReadData:
        return Memory_.Read(Address_);
      case TPhase::Status:
        if (InCycle_ && BusyPolls_ && !StuckBusy_) {
          if (PollsLeft_ > 0) --PollsLeft_;
          if (PollsLeft_ == 0) EndCycle();
        }
        return InCycle_ ? static_cast<uint8_t>(kStatusWip | kStatusWel) : Status();
      default:
        return 0xFF;
    }
  }

  void Take(uint8_t In, uint64_t /*Now*/) {
    switch (Phase_) {
      case TPhase::Instruction:
        if (Busy()) {
          // A write cycle runs: only RDSR gets through, anything else
          // leaves the chip deaf until CS rises.
          Phase_ = In == kRdsr ? TPhase::Status : TPhase::Ignore;
          return;
        }
        Decode(In);
        return;
      case TPhase::Address:
        Address_ = (Address_ & 0x100u) | In;
        if (Writing_) {
          PageBase_ = Address_ & ~(kPageSize - 1);
          PageOffset_ = Address_ & (kPageSize - 1);
          Phase_ = TPhase::WriteData;
        } else {
          Phase_ = TPhase::ReadData;
        }
        return;
      case TPhase::ReadData:
        Address_ = (Address_ + 1) % kSize;
        return;
      case TPhase::WriteData:
        // The page latch wraps: a 17th byte lands on the first one's cell.
        Page_[PageOffset_] = In;
        PageHas_[PageOffset_] = true;
        PageOffset_ = (PageOffset_ + 1) % kPageSize;
        HasData_ = true;
        return;
      case TPhase::Status:
      case TPhase::Ignore:
        return;
    }
  }

  void Decode(uint8_t Instruction) {
    switch (Instruction & static_cast<uint8_t>(~kA8)) {
      case kRead:
      case kWrite:
        Writing_ = (Instruction & static_cast<uint8_t>(~kA8)) == kWrite;
        Address_ = (Instruction & kA8) ? 0x100u : 0u;
        Phase_ = TPhase::Address;
        return;
      default:
        break;
    }
    switch (Instruction) {
      case kWren:
        Pending_ = TPending::Wren;
        Phase_ = TPhase::Ignore;
        return;
      case kWrdi:
        Pending_ = TPending::Wrdi;
        Phase_ = TPhase::Ignore;
        return;
      case kRdsr:
        Phase_ = TPhase::Status;
        return;
      default:
        Phase_ = TPhase::Ignore;  // unlisted: the rest of the period is consumed
        return;
    }
  }

  // CS rises: what the period held takes effect.
  void EndPeriod(uint64_t Now) {
    if (Pending_ == TPending::Wren) Wel_ = true;
    if (Pending_ == TPending::Wrdi) Wel_ = false;
    if (Phase_ == TPhase::WriteData && HasData_ && Wel_ && !Busy()) {
      for (uint32_t i = 0; i < kPageSize; ++i)
        if (PageHas_[i]) Memory_.Store(PageBase_ + i, Page_[i]);
      InCycle_ = true;
      CycleEnd_ = Now + kWriteCycleMicros;
      PollsLeft_ = BusyPolls_ ? *BusyPolls_ : 0;
    }
  }

  void StartPeriod() {
    Phase_ = TPhase::Instruction;
    Pending_ = TPending::None;
    Writing_ = false;
    HasData_ = false;
    for (bool& Has : PageHas_) Has = false;
  }

  enum class TPending { None, Wren, Wrdi };

  TChipMemory Memory_;
  std::optional<uint32_t> BusyPolls_;
  bool StuckBusy_ = false;

  bool Selected_ = false;
  TPhase Phase_ = TPhase::Instruction;
  TPending Pending_ = TPending::None;
  bool Writing_ = false;
  uint32_t Address_ = 0;

  uint32_t PageBase_ = 0;
  uint32_t PageOffset_ = 0;
  uint8_t Page_[kPageSize] = {};
  bool PageHas_[kPageSize] = {};
  bool HasData_ = false;

  bool Wel_ = false;
  bool InCycle_ = false;
  uint64_t CycleEnd_ = 0;
  uint32_t PollsLeft_ = 0;
};

std::unique_ptr<TChipModel> Create25LC040(const TChipFaults& Faults) {
  return std::make_unique<TChip25LC040>(Faults);
}

const TChipRegistration Registration("25lc040", Create25LC040);

}  // namespace

}  // namespace boxsim

#include "SimBox.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace boxsim {

namespace {

std::unique_ptr<TChipModel> MakeTarget(const TSimConfig& Config) {
  auto Model = CreateChip(Config.Chip, Config.Faults.Chip);
  if (!Model)
    std::fprintf(stderr, "Quorvel.dll (simulated): no model for target %s; the connector stays empty\n",
                 Config.Chip.c_str());
  return Model;
}

}  // namespace

TSimBox::TSimBox(TSimConfig Config)
    : Config_(std::move(Config)), Target_(Config_.Faults, MakeTarget(Config_)) {
  // A target without a model is an empty connector.
  if (const TTargetInfo* Info = FindTarget(Config_.Chip); Info && IsChipRegistered(Config_.Chip)) {
    NeededReadMode_ = Info->ReadMode;
    Wire_ = Info->Wire;
  }
  if (Config_.StateFolder) {
    Target_.Load(ChipFolder());
    Defaults_ = TStoredDefaults::Load(*Config_.StateFolder / "box.ini");
  }
}

// The real time the saves took is taken off the sleeps that follow: every
// call still lasts at least its simulated time all told, and a save that is
// shorter than the box's own time costs nothing. Only save time is credited,
// never time the program spent between calls, and real time that passes
// outside the box's sleeps uses the credit up, so that after a pause no
// later call runs faster than real time.
//
// The call's writes are saved, or their save put off, before it sleeps; a
// save that falls due during the sleep is made at its time, within the
// sleep's fixed end, so that a long Delay holds back no save.
void TSimBox::Advance(uint64_t Microseconds) {
  Clock_ += Microseconds;
  SaveWrites();
  if (Config_.Speed <= 0 || Microseconds == 0) return;
  const auto Now = TClock::now();
  UseUpCredit(Now);
  CreditAt_ = Now;
  const double Due = static_cast<double>(Microseconds) * Config_.Speed;
  const double Covered = std::min(Due, Credit_);
  Credit_ -= Covered;
  const TClock::time_point End =
      Now + std::chrono::ceil<TClock::duration>(std::chrono::duration<double, std::micro>(Due - Covered));
  SleepEnds_ = End;
  while (SaveDue_ && *SaveDue_ < End) {
    std::this_thread::sleep_until(*SaveDue_);
    SaveWrites();
  }
  SleepEnds_.reset();
  std::this_thread::sleep_until(End);
  CreditAt_ = TClock::now();
}

// A save within a sleep takes the box's own time: only what runs past the
// sleep's end is credit.
void TSimBox::Saving(const std::function<void()>& Save) {
  if (Config_.Speed <= 0) {
    Save();
    return;
  }
  const auto Began = TClock::now();
  Save();
  const auto Ended = TClock::now();
  const auto From = SleepEnds_ ? std::max(Began, *SleepEnds_) : Began;
  if (Ended <= From) return;
  UseUpCredit(From);
  Credit_ += std::chrono::duration<double, std::micro>(Ended - From).count();
  CreditAt_ = Ended;
}

// Credit is worth what the real time since CreditAt_ has not used up.
void TSimBox::UseUpCredit(std::chrono::steady_clock::time_point Now) {
  if (Credit_ > 0) Credit_ = std::max(0.0, Credit_ - std::chrono::duration<double, std::micro>(Now - CreditAt_).count());
}

// A failed save is not tried again before the chip is written again, a run
// ends or the box disconnects: its cells wait for that.
void TSimBox::SaveWrites() {
  if (!Config_.StateFolder || Target_.Stores() == SavedStores_) {
    SaveDue_.reset();  // nothing to save: the saver must not wait on it
    return;
  }
  if (LastSave_) {
    const TClock::time_point Due = *LastSave_ + std::chrono::milliseconds(Config_.SaveIntervalMs);
    if (TClock::now() < Due && OnSaveDue_) {
      const bool First = !SaveDue_;
      SaveDue_ = Due;
      if (OnSaveDue_(First)) return;
    }
  }
  SaveChip();
}

// The interval counts from the end of a save with writes in it, so that
// saves of a slow disk take no more of a burst's time than those of a fast
// one, and a run or a session that wrote nothing defers no later write.
void TSimBox::SaveChip() {
  if (!Config_.StateFolder) return;
  const bool Written = Target_.Stores() != SavedStores_;
  SavedStores_ = Target_.Stores();
  SaveDue_.reset();
  Saving([this] { Target_.Save(ChipFolder()); });
  if (!Written) return;
  ++ChipSaves_;
  LastSave_ = TClock::now();
}

void TSimBox::FreshStream() {
  MosiCarry_ = 0;
  MisoCarry_ = 1;
}

int32_t TSimBox::Connect(int32_t PortIndex) {
  if (Open_) Disconnect();
  if (PortIndex < 0 || static_cast<size_t>(PortIndex) >= Config_.Ports.size()) return 1;
  if (const auto Injected = Target_.ConnectResult(PortIndex)) return *Injected;

  Open_ = true;
  Reset_ = Defaults_.Reset;
  CS_ = Defaults_.CS;
  LevelSCK_ = Defaults_.SCK;
  LevelMOSI_ = Defaults_.MOSI;
  LevelMISO_ = Defaults_.MISO;
  CycleIndex_ = Defaults_.CycleTime;
  ReadMode_ = Defaults_.ReadMode;
  LineSCK_ = false;
  LineMOSI_ = false;
  FreshStream();
  Target_.Connect(Reset_, CS_, Clock_);
  return 0;
}

void TSimBox::Disconnect() {
  if (!Open_) return;
  if (Reset_ || !CS_) Target_.Disconnect(Clock_);
  Reset_ = false;
  CS_ = true;
  Open_ = false;
  SaveState();
}

void TSimBox::ChangeEnables(bool Reset, bool CS) {
  if (Reset == Reset_ && CS == CS_) return;
  // Reset falling ends an AT89 or AVR programming run, which is saved whole.
  const bool RunEnds = Reset_ && !Reset;
  Reset_ = Reset;
  CS_ = CS;
  FreshStream();
  Target_.Edge(Reset_, CS_, Clock_);
  if (RunEnds)
    SaveChip();
  else
    SaveWrites();
}

void TSimBox::SetReadMode(bool AfterClock) {
  if (!Open_) return;
  ReadMode_ = AfterClock;
  Defaults_.ReadMode = AfterClock;
  DefaultsSet_ |= dkReadMode;
  MisoCarry_ = 1;
}

void TSimBox::SetEnables(bool Reset, bool CS) {
  if (!Open_) return;
  Defaults_.Reset = Reset;
  Defaults_.CS = CS;
  DefaultsSet_ |= dkReset | dkCS;
  ChangeEnables(Reset, CS);
}

void TSimBox::SetLevels(bool SCK, bool MOSI, bool MISO) {
  if (!Open_) return;
  LevelSCK_ = Defaults_.SCK = SCK;
  LevelMOSI_ = Defaults_.MOSI = MOSI;
  LevelMISO_ = Defaults_.MISO = MISO;
  DefaultsSet_ |= dkSCK | dkMOSI | dkMISO;
}

void TSimBox::SetCycleTime(int32_t Index) {
  if (!Open_ || Index < 0 || Index >= static_cast<int32_t>(CycleTimes.size())) return;
  CycleIndex_ = Defaults_.CycleTime = Index;
  DefaultsSet_ |= dkCycleTime;
}

void TSimBox::SetLines(bool CS, bool SCK, bool MOSI, bool Reset) {
  if (!Open_) return;
  LineSCK_ = SCK;
  LineMOSI_ = MOSI;
  ChangeEnables(Reset, CS);
}

void TSimBox::SetReady(bool Ready) {
  if (Open_) Ready_ = Ready;
}

void TSimBox::SetLEDs(bool Write, bool Ready) {
  if (!Open_) return;
  LedWrite_ = Write;
  LedReady_ = Ready;
}

void TSimBox::Transfer(const uint8_t* Out, uint8_t* In, int32_t Count) {
  uint8_t Sent[16];
  uint8_t Read[16];
  std::memcpy(Sent, Out, static_cast<size_t>(Count));
  if (!Open_) {
    if (In) std::memset(In, 0xFF, static_cast<size_t>(Count));
    return;
  }

  const uint64_t Cycle = CycleTimes[static_cast<size_t>(CycleIndex_)];
  const uint8_t MosiMask = LevelMOSI_ != Config_.Wiring.MosiInverted ? 0xFF : 0x00;
  const uint8_t MisoMask = LevelMISO_ != Config_.Wiring.MisoInverted ? 0xFF : 0x00;
  const bool SckWrong = LevelSCK_ != Config_.Wiring.SckHigh;
  const bool ReadLate = NeededReadMode_ && *NeededReadMode_ != ReadMode_;
  const uint64_t Start = Clock_;

  for (int32_t k = 0; k < Count; ++k) {
    const uint64_t SlotStart = Start + 8 * Cycle * static_cast<uint64_t>(k);
    const uint64_t SlotEnd = SlotStart + 8 * Cycle;
    const uint8_t OnWire = Sent[k] ^ MosiMask;
    uint8_t ChipIn = OnWire;
    if (SckWrong && !Wire_) {
      // Sampling on the wrong edge, the chip takes each bit one clock late.
      ChipIn = static_cast<uint8_t>((MosiCarry_ << 7) | (OnWire >> 1));
      MosiCarry_ = OnWire & 1;
    }
    const std::optional<uint8_t> Answer = Target_.Exchange(ChipIn, SlotStart, SlotEnd);
    if (!Answer) {
      Read[k] = 0xFF;  // unplugged: MISO floats high
      continue;
    }
    uint8_t Sampled = *Answer;
    if (ReadLate && !Wire_) {
      Sampled = static_cast<uint8_t>((MisoCarry_ << 7) | (*Answer >> 1));
      MisoCarry_ = *Answer & 1;
    }
    Read[k] = Sampled ^ MisoMask;
  }
  if (In) std::memcpy(In, Read, static_cast<size_t>(Count));
  Advance(static_cast<uint64_t>(Count) * 8 * Cycle);
}

void TSimBox::Delay(uint32_t Microseconds) { Advance(Microseconds); }

TLines TSimBox::Lines() const {
  TLines Lines;
  Lines.ResetFB = Reset_;
  Lines.CS = CS_;
  Lines.SCK = LineSCK_;
  Lines.MOSI = LineMOSI_;
  Lines.MISO = Wire_ && Target_.Plugged() ? LineMOSI_ : true;
  Lines.Reset = Reset_;
  return Lines;
}

// Another chip on the connector is another chip: each target has its own folder.
std::filesystem::path TSimBox::ChipFolder() const { return *Config_.StateFolder / Config_.Chip; }

void TSimBox::ForgetUnsaved() {
  Target_.Forget();
  SavedStores_ = Target_.Stores();
  SaveDue_.reset();
  DefaultsSet_ = 0;
}

void TSimBox::SaveState() {
  if (!Config_.StateFolder) return;
  SaveChip();
  Saving([this] {
    if (DefaultsReport_.Run([this] { return Defaults_.Save(*Config_.StateFolder / "box.ini", DefaultsSet_); }))
      DefaultsSet_ = 0;
  });
}

}  // namespace boxsim

/*
 * Implements the device-test helpers: a progress recorder and a wrapper around the simulated box.
 * TRecordingProgress appends every gauge and label call to one ordered event list, stamping each
 * with the trace file's current length, and flags gauge faults as they arrive; Phases later
 * regroups the list at each colour change. TBox configures the simulator through environment
 * variables and connects on construction. It remembers where the trace stood after the connect, so
 * Trace, Since and LinesBefore all count from there.
 */
#include "DevicesTesting.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "Programming.h"
#include "SPI.h"

namespace devices::testing {

// Gives 0 when no trace file was named or its size cannot be read, so events are still recorded
// before the file exists.
uintmax_t TRecordingProgress::TraceBytes() const {
  std::error_code Error;
  if (TraceFile_.empty()) return 0;
  const uintmax_t Size = std::filesystem::file_size(TraceFile_, Error);
  return Error ? 0 : Size;
}

void TRecordingProgress::Note(TProgressEvent::TKind Kind, int64_t Value, std::string Text) {
  Events_.push_back({Kind, Value, std::move(Text), TraceBytes()});
}

void TRecordingProgress::SetForeColor(uint32_t Color) {
  // Restarting the comparison point keeps a new phase's first position from being checked against
  // the previous phase's last.
  LastInPhase_ = 0;
  Note(TProgressEvent::Color, Color);
}

void TRecordingProgress::SetProgress(int32_t Position) {
  // The event keeps the raw value while Progress is clamped: with MaxValue 100, a position of 120
  // is recorded as 120 and shown as 100.
  Progress = Position < 0 ? 0 : (Position > MaxValue ? MaxValue : Position);
  // Zero is exempt, so going from 50 to 0 is no fault but going from 50 to 30 is.
  if (Position != 0 && Position < LastInPhase_)
    Faults_.push_back("position went back from " + std::to_string(LastInPhase_) + " to " +
                      std::to_string(Position));
  LastInPhase_ = Position;
  Note(TProgressEvent::Position, Position);
}

void TRecordingProgress::SetMaxValue(int32_t Value) {
  // A refused maximum leaves MaxValue as it was but is still noted as an event.
  if (Value < 0) {
    Faults_.push_back("maximum " + std::to_string(Value) + " refused");
  } else {
    MaxValue = Value;
    if (Progress > MaxValue) Progress = MaxValue;
  }
  Note(TProgressEvent::Max, Value);
}

void TRecordingProgress::SetCaption(const std::string& Text) {
  Caption = Text;
  Note(TProgressEvent::Caption, 0, Text);
}

void TRecordingProgress::ProcessMessages() { Note(TProgressEvent::Pump, 0); }

// Events before the first colour change are dropped. A phase starts with the last maximum set in
// any earlier phase, or 100 if none was set.
std::vector<TPhase> TRecordingProgress::Phases() const {
  std::vector<TPhase> Result;
  int32_t Max = 100;
  bool First = true;
  for (const TProgressEvent& Event : Events_) {
    if (Event.Kind == TProgressEvent::Color) {
      Result.push_back({static_cast<uint32_t>(Event.Value), Max, false, {}, 0, 0});
      First = true;
      continue;
    }
    if (Result.empty()) continue;
    TPhase& Phase = Result.back();
    switch (Event.Kind) {
      case TProgressEvent::Position:
        // The phase's first position is skipped: positions 0, 10, 20 give Positions {10, 20}.
        if (First)
          First = false;
        else
          Phase.Positions.push_back(static_cast<int32_t>(Event.Value));
        break;
      case TProgressEvent::Max:
        Phase.Max = Max = static_cast<int32_t>(Event.Value);
        Phase.SetMax = true;
        break;
      case TProgressEvent::Caption:
        ++Phase.Captions;
        break;
      case TProgressEvent::Pump:
        ++Phase.Pumps;
        break;
      case TProgressEvent::Color:
        break;
    }
  }
  return Result;
}

std::vector<std::string> TRecordingProgress::Captions() const {
  std::vector<std::string> Result;
  for (const TProgressEvent& Event : Events_)
    if (Event.Kind == TProgressEvent::Caption) Result.push_back(Event.Text);
  return Result;
}

int32_t TRecordingProgress::Pumps() const {
  int32_t n = 0;
  for (const TProgressEvent& Event : Events_) n += Event.Kind == TProgressEvent::Pump;
  return n;
}

// Chip is set and wiring and fault are cleared, then More overrides them. The routines' clock
// reads simulated microseconds, so their waits advance box time.
TBox::TBox(const std::string& Chip, std::initializer_list<testsupport::TSimVariable> More) {
  Sim_ = std::make_unique<testsupport::TSimSetup>(std::initializer_list<testsupport::TSimVariable>{
      {"QUORVEL_SIM_CHIP", Chip}, {"QUORVEL_SIM_WIRING", ""}, {"QUORVEL_SIM_FAULT", ""}});
  if (More.size() > 0) Sim_->Reconfigure(More);
  State_ = Sim_->StateFolder();
  SPI::Initialize();
  devices::SetClock([] { return static_cast<int64_t>(testsupport::SimMicros()); });
  ConnectNow();
}

// Clears the clock so no later code reads the simulated time of a box that is gone.
TBox::~TBox() {
  SPI::Disconnect();
  devices::SetClock({});
}

void TBox::ConnectNow() {
  if (SPI::Connect(0, 1) != SPI::crConnected) throw std::runtime_error("the simulated box did not connect");
  // Lines written up to and including the connect are left out of every trace this class returns.
  ConnectLine_ = Sim_->Trace().size();
}

// Each line occupies its raw length plus one newline byte. Lines of 9 and 4 bytes end at 10 and
// 15, so 12 bytes covers one line; the connect lines are then subtracted, never going below 0.
size_t TBox::LinesBefore(uintmax_t Bytes) const {
  const testsupport::TTrace All = Sim_->Trace();
  uintmax_t At = 0;
  size_t Lines = 0;
  for (const testsupport::TTraceLine& Line : All) {
    At += Line.Raw.size() + 1;
    if (At > Bytes) break;
    ++Lines;
  }
  return Lines < ConnectLine_ ? 0 : Lines - ConnectLine_;
}

testsupport::TTrace TBox::Trace() const { return Since(0); }

testsupport::TTrace TBox::Since(size_t Lines) const {
  const testsupport::TTrace All = Sim_->Trace();
  const size_t From = ConnectLine_ + Lines;
  if (From >= All.size()) return {};
  return testsupport::TTrace(All.begin() + static_cast<std::ptrdiff_t>(From), All.end());
}

namespace {

// Each chip keeps its memories in its own subfolder of the state folder.
std::string ChipName() {
  // An unset or empty variable selects at89s8252.
  const char* Chip = std::getenv("QUORVEL_SIM_CHIP");
  return Chip && *Chip ? Chip : "at89s8252";
}

// A memory the box never wrote has no file: the chip holds it erased.
size_t MemorySize(const std::string& Chip, const std::string& File) {
  if (File == "fuses.bin") return 2;
  if (File == "data.bin") return 2048;
  return Chip == "at89s8253" ? 12288 : Chip == "25lc040" ? 512 : 8192;
}

}  // namespace

std::vector<uint8_t> TBox::SavedMemory(const std::string& File) {
  SPI::Disconnect();
  const std::filesystem::path Path = State_ / ChipName() / File;
  if (!std::filesystem::exists(Path)) return std::vector<uint8_t>(MemorySize(ChipName(), File), 0xFF);
  std::ifstream In(Path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(In), {});
}

void TBox::Preload(const std::string& File, const std::vector<uint8_t>& Bytes) {
  // Every Preload before the next Reload writes into the same preset folder under the simulator's
  // folder.
  if (Preset_.empty()) Preset_ = Sim_->Folder() / "preset";
  std::filesystem::create_directories(Preset_ / ChipName());
  std::ofstream Out(Preset_ / ChipName() / File, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

void TBox::Reload() {
  SPI::Disconnect();
  // Without a pending Preload the state folder stays unchanged. Otherwise the restarted simulator
  // is pointed at the preset folder through QUORVEL_SIM_STATE.
  if (!Preset_.empty()) {
    State_ = Preset_;
    Preset_.clear();
    setenv("QUORVEL_SIM_STATE", State_.c_str(), 1);
  }
  Sim_->Reconfigure({});
  ConnectNow();
}

void TBox::Configure(const std::vector<testsupport::TSimVariable>& Variables) {
  for (const auto& Variable : Variables) {
    // An unknown name throws after any earlier variables have already been applied, and no reload
    // happens.
    if (Variable.Name != "QUORVEL_SIM_CHIP" && Variable.Name != "QUORVEL_SIM_WIRING" &&
        Variable.Name != "QUORVEL_SIM_FAULT" && Variable.Name != "QUORVEL_SIM_TRACE")
      throw std::invalid_argument("TBox::Configure: " + Variable.Name);
    if (Variable.Value)
      setenv(Variable.Name.c_str(), Variable.Value->c_str(), 1);
    else
      unsetenv(Variable.Name.c_str());
  }
  Reload();
}

std::vector<uint8_t> Pattern(size_t Size, uint8_t Seed) {
  std::vector<uint8_t> Bytes(Size);
  for (size_t i = 0; i < Size; ++i) {
    // The i >> 8 term shifts each 256-byte block by 13, so block 1 starts at 0x3E rather than
    // repeating 0x31. With seed 0x31, i = 66 gives 0xFF, which becomes 0x5A.
    uint8_t Value = static_cast<uint8_t>(Seed + i * 7 + (i >> 8) * 13);
    if (Value == 0x00 || Value == 0xFF) Value = 0x5A;
    Bytes[i] = Value;
  }
  return Bytes;
}

std::string Sent(const testsupport::TTraceLine& Line) {
  std::string Text = Line.Name;
  for (const std::string& Word : Line.Arguments) Text += " " + Word;
  return Text;
}

std::vector<std::string> SentTransfers(const testsupport::TTrace& Trace) {
  std::vector<std::string> Result;
  // Only the write and write-read transfers are kept; every other entry is filtered out.
  for (const testsupport::TTraceLine& Line : testsupport::Filter(Trace, {"SPIW", "SPIWR"}))
    Result.push_back(Sent(Line));
  return Result;
}

std::vector<std::string> Raw(const testsupport::TTrace& Trace) {
  std::vector<std::string> Result;
  for (const testsupport::TTraceLine& Line : Trace) Result.push_back(Line.Raw);
  return Result;
}

}  // namespace devices::testing

// Shared by the device tests: a progress sink that records what the routines
// show, and a simulated box set up for one chip with the routines' clock on
// the box's simulated time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "ProgRequest.h"
#include "TestSupport.h"

namespace devices::testing {

// Everything a routine does to the gauge and label, in order. Position is
// the value the routine set. TraceBytes is how long the trace file was when
// the event happened (TBox::LinesBefore turns it into a line index).
struct TProgressEvent {
  enum TKind { Color, Position, Max, Caption, Pump } Kind;
  int64_t Value = 0;
  std::string Text;
  uintmax_t TraceBytes = 0;
};

// A phase: from a colour change to the next one.
struct TPhase {
  uint32_t Color = 0;
  int32_t Max = 0;
  bool SetMax = false;             // whether the phase set its own maximum
  std::vector<int32_t> Positions;  // every position set after the phase's first
  int32_t Pumps = 0;
  int32_t Captions = 0;
};

// A progress display that shows nothing, for runs that only time the work.
class TQuietProgress final : public TProgressDisplay {
 public:
  void SetForeColor(uint32_t) override {}
  void SetProgress(int32_t) override {}
  void SetMaxValue(int32_t) override {}
  void SetCaption(const std::string&) override {}
  void ProcessMessages() override {}
};

class TRecordingProgress final : public TProgressDisplay {
 public:
  // With a trace file, every event notes how far the trace had got.
  explicit TRecordingProgress(std::filesystem::path TraceFile = {}) : TraceFile_(std::move(TraceFile)) {}

  void SetForeColor(uint32_t Color) override;
  void SetProgress(int32_t Position) override;
  void SetMaxValue(int32_t MaxValue) override;
  void SetCaption(const std::string& Text) override;
  void ProcessMessages() override;

  const std::vector<TProgressEvent>& Events() const { return Events_; }
  std::vector<TPhase> Phases() const;
  std::vector<std::string> Captions() const;
  int32_t Pumps() const;
  // Problems a gauge would see: a maximum below 0, a position that goes back
  // within a phase. (A position past the maximum is allowed: it shows a full
  // bar; Progress holds the clamped value.)
  const std::vector<std::string>& Faults() const { return Faults_; }

  std::string Caption = "caller's caption";
  int32_t MaxValue = 100;
  int32_t Progress = 0;

 private:
  uintmax_t TraceBytes() const;
  void Note(TProgressEvent::TKind Kind, int64_t Value, std::string Text = {});

  std::filesystem::path TraceFile_;
  std::vector<TProgressEvent> Events_;
  std::vector<std::string> Faults_;
  int32_t LastInPhase_ = 0;
};

// A fresh simulated box with one chip, connected on port 0, the device
// routines' clock on its simulated time. Trace() holds what came after the
// connect.
class TBox {
 public:
  explicit TBox(const std::string& Chip, std::initializer_list<testsupport::TSimVariable> More = {});
  ~TBox();

  testsupport::TTrace Trace() const;
  testsupport::TTrace Since(size_t Lines) const;  // trace lines from index Lines of Trace()
  size_t TraceLength() const { return Trace().size(); }
  std::filesystem::path TraceFile() const { return Sim_->TraceFile(); }
  std::filesystem::path StateFolder() const { return State_; }
  // How many lines of Trace() lie wholly within the first Bytes of the file.
  size_t LinesBefore(uintmax_t Bytes) const;

  // Disconnects (the box saves the chip's memories) and reads one of them;
  // one the box never wrote reads erased.
  std::vector<uint8_t> SavedMemory(const std::string& File);
  // Writes a memory file into a fresh state folder that the box loads at the
  // next Reload (a restart saves the old state first, so the box's own
  // folder cannot be written over).
  void Preload(const std::string& File, const std::vector<uint8_t>& Bytes);
  void Reload();  // restart the box with the same settings and connect again
  // Sets or unsets QUORVEL_SIM_CHIP, _WIRING, _FAULT or _TRACE (which the
  // box restores when it goes) and reloads.
  void Configure(const std::vector<testsupport::TSimVariable>& Variables);

 private:
  std::unique_ptr<testsupport::TSimSetup> Sim_;
  std::filesystem::path State_;
  std::filesystem::path Preset_;
  size_t ConnectLine_ = 0;
  void ConnectNow();
};

// Bytes that are neither 0x00 nor 0xFF, different at every address.
std::vector<uint8_t> Pattern(size_t Size, uint8_t Seed = 0x31);

// "SPIW 92 34 5A", "SPIWR 09 23 00": the entry and the bytes sent.
std::string Sent(const testsupport::TTraceLine& Line);
std::vector<std::string> SentTransfers(const testsupport::TTrace& Trace);

// The lines as written, for exact sequence comparisons.
std::vector<std::string> Raw(const testsupport::TTrace& Trace);

}  // namespace devices::testing

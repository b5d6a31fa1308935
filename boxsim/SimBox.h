// The box itself: the connection, its lines and stored defaults, the simulated
// clock, and the wiring and read-mode effects between the program and the
// target. Every byte and edge reaches the chip model through the fault layer.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Faults.h"
#include "SimConfig.h"
#include "StoredDefaults.h"

namespace boxsim {

// SCK cycle time of each cycle index, microseconds.
inline constexpr std::array<uint32_t, 16> CycleTimes = {76,   188,  400,  595,  790,  1000,
                                                        1180, 1400, 1600, 1780, 2000, 2200,
                                                        2400, 2600, 2800, 3000};

struct TLines {
  bool ResetFB = false;
  bool CS = true;
  bool SCK = false;
  bool MOSI = false;
  bool MISO = true;
  bool Reset = false;
};

class TSimBox {
 public:
  // Creates the target and loads the state folder.
  explicit TSimBox(TSimConfig Config);

  const TSimConfig& Config() const { return Config_; }
  bool Open() const { return Open_; }

  int32_t Connect(int32_t PortIndex);
  void Disconnect();
  uint8_t Firmware() const { return Open_ ? Config_.Firmware : 0; }

  void SetReadMode(bool AfterClock);
  void SetEnables(bool Reset, bool CS);
  void SetLevels(bool SCK, bool MOSI, bool MISO);
  void SetCycleTime(int32_t Index);
  void SetLines(bool CS, bool SCK, bool MOSI, bool Reset);
  void SetReady(bool Ready);
  void SetLEDs(bool Write, bool Ready);

  // Clocks Count bytes (1..16, checked by the caller); In may be null or Out.
  void Transfer(const uint8_t* Out, uint8_t* In, int32_t Count);
  void Delay(uint32_t Microseconds);

  TLines Lines() const;
  const TStoredDefaults& Defaults() const { return Defaults_; }

  uint64_t Micros() const { return Clock_; }

  // Writes what this process changed since the load or the last save (memory
  // cells into the chip's subfolder, keys of box.ini) into the state folder as
  // it is now, if there is one. Disconnect and the library's unload call it.
  void SaveState();

  // The chip's writes are saved soon, at a cost no disk makes large: a call
  // that writes the chip (a transfer that completes a write instruction, the
  // CS rise that starts a 25LC040 write) saves it before it returns where no
  // save was made in the last interval (SaveIntervalMs); otherwise the save
  // is due when the interval is over, and the call sleeping then, the next
  // call, or the library's saver through SaveWrites, makes it. The end of a
  // programming run (Reset falling) saves at once. So a program killed after
  // a write that followed a pause, or after a run, loses nothing of it.
  using TClock = std::chrono::steady_clock;
  std::optional<TClock::time_point> SaveDue() const { return SaveDue_; }
  void SaveWrites();
  // Called when a save is put off (First: none was due before), so that
  // someone makes it when it is due even if no call follows; false: nobody
  // will, and the box saves at once.
  void OnSaveDue(std::function<bool(bool First)> Handler) { OnSaveDue_ = std::move(Handler); }
  // In a forked child: what the parent has not saved yet (chip cells, keys
  // of box.ini) is the parent's to save, never the child's, whose save could
  // put back what the parent has written since.
  void ForgetUnsaved();
  // How many chip saves with writes in them this box made.
  uint64_t ChipSaves() const { return ChipSaves_; }

 private:
  // Moves the clock on and sleeps by the speed, saving the writes meanwhile.
  void Advance(uint64_t Microseconds);
  void ChangeEnables(bool Reset, bool CS);
  void FreshStream();
  std::filesystem::path ChipFolder() const;
  // Saves the chip's memories now, and whatever a failed save left waiting.
  void SaveChip();
  // Runs Save; at a speed above 0 its real time, but for what a sleep under
  // way covers, becomes credit for the sleeps.
  void Saving(const std::function<void()>& Save);
  void UseUpCredit(std::chrono::steady_clock::time_point Now);

  TSimConfig Config_;
  TFaultLayer Target_;
  // Which read mode the target needs (nothing: reads right in both), and
  // whether it is a plain wire that clock edges do not touch.
  std::optional<bool> NeededReadMode_;
  bool Wire_ = false;

  TStoredDefaults Defaults_;
  TDefaultKeys DefaultsSet_ = 0;  // set since the load or the last save
  bool Open_ = false;
  bool Reset_ = false;
  bool CS_ = true;
  bool LineSCK_ = false;
  bool LineMOSI_ = false;
  bool LevelSCK_ = false;
  bool LevelMOSI_ = false;
  bool LevelMISO_ = false;
  bool ReadMode_ = false;
  int32_t CycleIndex_ = 0;
  bool Ready_ = false;
  bool LedWrite_ = false;
  bool LedReady_ = false;

  // The bit carried into the next byte when the clock edge is wrong: the
  // chip's last MOSI bit, and the MISO bit the box samples one clock late.
  uint8_t MosiCarry_ = 0;
  uint8_t MisoCarry_ = 1;

  uint64_t Clock_ = 0;
  // Real microseconds the saves took that no sleep has been shortened by yet,
  // as of CreditAt_.
  double Credit_ = 0;
  std::chrono::steady_clock::time_point CreditAt_;
  std::optional<TClock::time_point> SleepEnds_;  // while Advance sleeps
  uint64_t SavedStores_ = 0;  // the target's store count at the last chip save
  std::optional<TClock::time_point> LastSave_;  // when the last chip save ended
  std::optional<TClock::time_point> SaveDue_;
  std::function<bool(bool)> OnSaveDue_;
  uint64_t ChipSaves_ = 0;
  TSaveReport DefaultsReport_;  // box.ini's
};

}  // namespace boxsim

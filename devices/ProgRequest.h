// The programming request a window hands to a device routine, the result it
// gets back, and the progress display it lends for the run.
#pragma once

#include <cstdint>
#include <string>

namespace devices {

struct TProgRequest {
  uint8_t* Data = nullptr;    // bytes to write; Read89S8252 stores a new buffer here
  int32_t Size = 0;           // bytes in Data, at most 65,536
  int32_t StartAddress = 0;   // device address of the first byte in the chosen memory
  bool EEPROM = false;        // data memory instead of program memory
  bool SCK = false;           // "SCK quiescent high": first argument of SetLevels
  bool MISO = false;          // "MISO inverted": third argument of SetLevels
  bool MOSI = false;          // "MOSI inverted": second argument of SetLevels
  int32_t WaitFlash = 0;      // microseconds after each program-memory write
  int32_t WaitEEPROM = 0;     // microseconds after each data-memory write
  int32_t WaitErase = 0;      // microseconds after the AT89S8253 chip erase
  bool Verify = false;
  bool Backup = false;        // AT89S8253: keep the memory that is not written
};

enum TProgResult : int32_t {
  prDone = 0,
  prNoData = 1,
  prVerifyFailed = 2,
  prNoDevice = 3,
  prOutOfRange = 4,  // the data runs past the end of the chosen memory
};

// Gauge colours, as 0x00BBGGRR values.
constexpr uint32_t clWriting = 0x0000FF;  // red: phases that write into the device
constexpr uint32_t clReading = 0x008000;  // green: phases that read from it

// The gauge and time label that the calling window lends to a routine. The
// window's adapter clamps the shown position to the maximum and refuses a
// maximum below 0; ProcessMessages lets the message loop run once.
class TProgressDisplay {
 public:
  virtual ~TProgressDisplay() = default;
  virtual void SetForeColor(uint32_t Color) = 0;
  virtual void SetProgress(int32_t Position) = 0;
  virtual void SetMaxValue(int32_t MaxValue) = 0;
  virtual void SetCaption(const std::string& Text) = 0;
  virtual void ProcessMessages() = 0;
};

}  // namespace devices

// Module SPI: the only road from the programs to the box.
//
// The box's driver library is loaded by its plain name at start and its entries
// are bound by name into the entry variables below. Where the library or one of
// its entries is missing, the entry variable holds a do-nothing fallback with the
// same signature, so every caller can call every entry at any time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace SPI {

// The library's entries: every argument is one 32-bit slot; flags and bytes
// travel in its low byte.
extern "C" {
using TGetVersion = int32_t (*)();
using TGetNumPorts = int32_t (*)();
using TGetPortName = const char* (*)(int32_t Index);
using TConnect = int32_t (*)(int32_t PortIndex, int32_t One);
using TDisconnect = void (*)();
using TGetFirmware = uint8_t (*)();
using TSetReadMode = void (*)(uint8_t Flag);
using TSetEnables = void (*)(uint8_t Reset, uint8_t CS);
using TSetLevels = void (*)(uint8_t SCK, uint8_t MOSI, uint8_t MISO);
using TSetCycleTime = void (*)(int32_t Index);
using TSPIWR = int32_t (*)(uint8_t* Out, uint8_t* In, int32_t Count);
using TSPIW = int32_t (*)(uint8_t* Data, int32_t Count);
using TGetResetFB = uint8_t (*)();
using TGetLines = void (*)(uint8_t* ResetFB, uint8_t* CS, uint8_t* SCK, uint8_t* MOSI,
                           uint8_t* MISO, uint8_t* Reset);
using TSetReady = void (*)(uint8_t Flag);
using TGetDefaults = void (*)(uint8_t* CS, uint8_t* SCK, uint8_t* MOSI, uint8_t* MISO,
                              uint8_t* Reset);
using TGetCycleTime = int32_t (*)();
using TSetLEDs = void (*)(uint8_t Write, uint8_t Ready);
using TSetLines = void (*)(uint8_t CS, uint8_t SCK, uint8_t MOSI, uint8_t Reset);
using TDelay = void (*)(int32_t Microseconds);
using TCheckSerialPorts = void (*)(int32_t Value);
}

// TConnectResult
enum TConnectResult : int32_t {
  crConnected = 0,
  crPortNotOpened = 1,
  crBoxNotConnected = 2,
  crFirmwareNotSupported = 3,
  crLibraryMissing = 4,
};

// The entry variables, in binding order.
extern TGetVersion GetVersion;
extern TGetNumPorts GetNumPorts;
extern TGetPortName GetPortName;
extern TConnect Connect;
extern TDisconnect Disconnect;
extern TGetFirmware GetFirmware;
extern TSetReadMode SetReadMode;
extern TSetEnables SetEnables;
extern TSetLevels SetLevels;
extern TSetCycleTime SetCycleTime;
extern TSPIWR SPIWR;
extern TSPIW SPIW;
extern TGetResetFB GetResetFB;
extern TGetLines GetLines;
extern TSetReady SetReady;
extern TGetDefaults GetDefaults;
extern TGetCycleTime GetCycleTime;
extern TSetLEDs SetLEDs;
extern TSetLines SetLines;
extern TDelay Delay;
#ifdef QUORVEL_SPI_CHECKSERIALPORTS
extern TCheckSerialPorts CheckSerialPorts;
#endif

// The serial port names the library reported at start, in its order; a name's
// position is the port index that Connect takes.
extern std::vector<std::string> PortList;

// The module initialization: loads and binds the library and fills PortList.
// Runs once; later calls do nothing. Call it at the top of main, before any
// window exists.
void Initialize();

namespace detail {
// For tests: whether the named entry variable holds its fallback.
bool IsFallback(const char* Name);
}  // namespace detail

}  // namespace SPI

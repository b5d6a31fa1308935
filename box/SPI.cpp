#include "SPI.h"

#include <dlfcn.h>

#include <cstring>

namespace SPI {

namespace {

// The fallbacks: entries whose result a caller reads answer neutrally (Connect:
// library missing), the others do nothing; out-bytes are left as they are.
extern "C" {
int32_t DummyGetVersion() { return 0; }
int32_t DummyGetNumPorts() { return 0; }
const char* DummyGetPortName(int32_t) { return ""; }
int32_t DummyConnect(int32_t, int32_t) { return crLibraryMissing; }
void DummyDisconnect() {}
uint8_t DummyGetFirmware() { return 0; }
void DummySetReadMode(uint8_t) {}
void DummySetEnables(uint8_t, uint8_t) {}
void DummySetLevels(uint8_t, uint8_t, uint8_t) {}
void DummySetCycleTime(int32_t) {}
int32_t DummySPIWR(uint8_t*, uint8_t*, int32_t) { return 0; }
int32_t DummySPIW(uint8_t*, int32_t) { return 0; }
uint8_t DummyGetResetFB() { return 0; }
void DummyGetLines(uint8_t*, uint8_t*, uint8_t*, uint8_t*, uint8_t*, uint8_t*) {}
void DummySetReady(uint8_t) {}
void DummyGetDefaults(uint8_t*, uint8_t*, uint8_t*, uint8_t*, uint8_t*) {}
int32_t DummyGetCycleTime() { return 0; }
void DummySetLEDs(uint8_t, uint8_t) {}
void DummySetLines(uint8_t, uint8_t, uint8_t, uint8_t) {}
void DummyDelay(int32_t) {}
[[maybe_unused]] void DummyCheckSerialPorts(int32_t) {}
}

}  // namespace

// Bound to the fallbacks until Initialize runs, so no caller ever sees a null.
TGetVersion GetVersion = DummyGetVersion;
TGetNumPorts GetNumPorts = DummyGetNumPorts;
TGetPortName GetPortName = DummyGetPortName;
TConnect Connect = DummyConnect;
TDisconnect Disconnect = DummyDisconnect;
TGetFirmware GetFirmware = DummyGetFirmware;
TSetReadMode SetReadMode = DummySetReadMode;
TSetEnables SetEnables = DummySetEnables;
TSetLevels SetLevels = DummySetLevels;
TSetCycleTime SetCycleTime = DummySetCycleTime;
TSPIWR SPIWR = DummySPIWR;
TSPIW SPIW = DummySPIW;
TGetResetFB GetResetFB = DummyGetResetFB;
TGetLines GetLines = DummyGetLines;
TSetReady SetReady = DummySetReady;
TGetDefaults GetDefaults = DummyGetDefaults;
TGetCycleTime GetCycleTime = DummyGetCycleTime;
TSetLEDs SetLEDs = DummySetLEDs;
TSetLines SetLines = DummySetLines;
TDelay Delay = DummyDelay;
#ifdef QUORVEL_SPI_CHECKSERIALPORTS
TCheckSerialPorts CheckSerialPorts = DummyCheckSerialPorts;
#endif

std::vector<std::string> PortList;

namespace {

// One row per entry: its exported name, its variable and its fallback.
struct TEntry {
  const char* Name;
  void** Variable;
  void* Fallback;
};

template <typename F>
TEntry Row(const char* Name, F& Variable, F Fallback) {
  return {Name, reinterpret_cast<void**>(&Variable), reinterpret_cast<void*>(Fallback)};
}

// The 20 entries every program binds, in binding order.
const TEntry* Entries(size_t& Count) {
  static const TEntry Table[] = {
      Row("GetVersion", GetVersion, DummyGetVersion),
      Row("GetNumPorts", GetNumPorts, DummyGetNumPorts),
      Row("GetPortName", GetPortName, DummyGetPortName),
      Row("Connect", Connect, DummyConnect),
      Row("Disconnect", Disconnect, DummyDisconnect),
      Row("GetFirmware", GetFirmware, DummyGetFirmware),
      Row("SetReadMode", SetReadMode, DummySetReadMode),
      Row("SetEnables", SetEnables, DummySetEnables),
      Row("SetLevels", SetLevels, DummySetLevels),
      Row("SetCycleTime", SetCycleTime, DummySetCycleTime),
      Row("SPIWR", SPIWR, DummySPIWR),
      Row("SPIW", SPIW, DummySPIW),
      Row("GetResetFB", GetResetFB, DummyGetResetFB),
      Row("GetLines", GetLines, DummyGetLines),
      Row("SetReady", SetReady, DummySetReady),
      Row("GetDefaults", GetDefaults, DummyGetDefaults),
      Row("GetCycleTime", GetCycleTime, DummyGetCycleTime),
      Row("SetLEDs", SetLEDs, DummySetLEDs),
      Row("SetLines", SetLines, DummySetLines),
      Row("Delay", Delay, DummyDelay),
#ifdef QUORVEL_SPI_CHECKSERIALPORTS
      Row("CheckSerialPorts", CheckSerialPorts, DummyCheckSerialPorts),
#endif
  };
  Count = sizeof(Table) / sizeof(Table[0]);
  return Table;
}

constexpr size_t BoundByName = 20;

void Bind(void* Handle, const TEntry& Entry) {
  void* Symbol = dlsym(Handle, Entry.Name);
  *Entry.Variable = Symbol ? Symbol : Entry.Fallback;
}

void LoadBoxLibrary() {
  PortList.clear();

  size_t Count = 0;
  const TEntry* Table = Entries(Count);
  for (size_t i = 0; i < Count; ++i) *Table[i].Variable = Table[i].Fallback;

  // The plain name, so that the loader's ordinary search applies. The handle is
  // not kept: the library stays loaded until the process ends.
  void* Handle = dlopen("Quorvel.dll", RTLD_NOW | RTLD_LOCAL);
  if (!Handle) return;

  for (size_t i = 0; i < BoundByName; ++i) Bind(Handle, Table[i]);

#ifdef QUORVEL_SPI_CHECKSERIALPORTS
  // Libraries up to version 16 have no CheckSerialPorts.
  if (GetVersion() > 16) Bind(Handle, Table[BoundByName]);
#endif

  if (GetNumPorts() <= 0) return;
  const int32_t n = GetNumPorts();
  for (int32_t i = 0; i < n; ++i) {
    const char* Name = GetPortName(i);
    PortList.emplace_back(Name ? Name : "");
  }
}

}  // namespace

void Initialize() {
  static const bool Done = (LoadBoxLibrary(), true);
  (void)Done;
}

namespace detail {
bool IsFallback(const char* Name) {
  size_t Count = 0;
  const TEntry* Table = Entries(Count);
  for (size_t i = 0; i < Count; ++i)
    if (std::strcmp(Table[i].Name, Name) == 0) return *Table[i].Variable == Table[i].Fallback;
  return false;
}
}  // namespace detail

}  // namespace SPI

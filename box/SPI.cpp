#include "SPI.h"

#include <dlfcn.h>

#include <cstring>
#include <type_traits>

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

// One row per entry: its exported name, how to bind its variable to a symbol
// (a null symbol binds the fallback), and whether the variable holds the fallback.
struct TEntry {
  const char* Name;
  void (*Bind)(void* Symbol);
  bool (*HoldsFallback)();
};

template <auto& Variable, auto Fallback>
constexpr TEntry Row(const char* Name) {
  using TPointer = std::remove_reference_t<decltype(Variable)>;
  return {Name,
          [](void* Symbol) {
            Variable = Symbol ? reinterpret_cast<TPointer>(Symbol) : TPointer{Fallback};
          },
          [] { return Variable == TPointer{Fallback}; }};
}

// The 20 entries every program binds, in binding order.
const TEntry* Entries(size_t& Count) {
  static const TEntry Table[] = {
      Row<GetVersion, DummyGetVersion>("GetVersion"),
      Row<GetNumPorts, DummyGetNumPorts>("GetNumPorts"),
      Row<GetPortName, DummyGetPortName>("GetPortName"),
      Row<Connect, DummyConnect>("Connect"),
      Row<Disconnect, DummyDisconnect>("Disconnect"),
      Row<GetFirmware, DummyGetFirmware>("GetFirmware"),
      Row<SetReadMode, DummySetReadMode>("SetReadMode"),
      Row<SetEnables, DummySetEnables>("SetEnables"),
      Row<SetLevels, DummySetLevels>("SetLevels"),
      Row<SetCycleTime, DummySetCycleTime>("SetCycleTime"),
      Row<SPIWR, DummySPIWR>("SPIWR"),
      Row<SPIW, DummySPIW>("SPIW"),
      Row<GetResetFB, DummyGetResetFB>("GetResetFB"),
      Row<GetLines, DummyGetLines>("GetLines"),
      Row<SetReady, DummySetReady>("SetReady"),
      Row<GetDefaults, DummyGetDefaults>("GetDefaults"),
      Row<GetCycleTime, DummyGetCycleTime>("GetCycleTime"),
      Row<SetLEDs, DummySetLEDs>("SetLEDs"),
      Row<SetLines, DummySetLines>("SetLines"),
      Row<Delay, DummyDelay>("Delay"),
#ifdef QUORVEL_SPI_CHECKSERIALPORTS
      Row<CheckSerialPorts, DummyCheckSerialPorts>("CheckSerialPorts"),
#endif
  };
  Count = sizeof(Table) / sizeof(Table[0]);
  return Table;
}

constexpr size_t BoundByName = 20;

void Bind(void* Handle, const TEntry& Entry) { Entry.Bind(dlsym(Handle, Entry.Name)); }

void LoadBoxLibrary() {
  PortList.clear();

  size_t Count = 0;
  const TEntry* Table = Entries(Count);
  for (size_t i = 0; i < Count; ++i) Table[i].Bind(nullptr);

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
    if (std::strcmp(Table[i].Name, Name) == 0) return Table[i].HoldsFallback();
  return false;
}
}  // namespace detail

}  // namespace SPI

// A stand-in for the box library with just enough behaviour to watch the
// binding: it records every call, and its variant (a compile definition)
// decides the port list, the version and which names it exports.
#include <cstdint>
#include <string>

// Each export below appends its name and arguments, then a ';', to one log for the whole process,
// and FakeCalls hands that log out, so a test can compare the exact order and arguments of the
// calls the binding made. Default visibility keeps every name reachable by dlsym even when the
// build hides symbols by default.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// A function-local static exists from the first Note on, whatever order the library's other
// statics are set up in.
std::string& Calls() {
  static std::string Log;
  return Log;
}
// For example, Note("GetNumPorts") then Note("GetPortName 2") leaves "GetNumPorts;GetPortName 2;",
// which is the form the tests' expected strings use.
void Note(const std::string& Call) { Calls() += Call + ";"; }

#if defined(VARIANT_PORTS3) || defined(VARIANT_NULLNAME)
constexpr int32_t Ports = 3;
#else
constexpr int32_t Ports = 0;
#endif

#ifndef VARIANT_VERSION
#define VARIANT_VERSION 17
#endif
}  // namespace

// The pointer holds only until the next Note appends to the log, so callers copy it at once.
EXPORT const char* FakeCalls() { return Calls().c_str(); }

EXPORT int32_t GetVersion() { Note("GetVersion"); return VARIANT_VERSION; }
EXPORT int32_t GetNumPorts() { Note("GetNumPorts"); return Ports; }
EXPORT const char* GetPortName(int32_t Index) {
  Note("GetPortName " + std::to_string(Index));
  static const char* const Names[] = {"COM1", "COM7", "/dev/ttyUSB0"};
#ifdef VARIANT_NULLNAME
  // Index 1 answers null here, which the binding stores as an empty name.
  if (Index == 1) return nullptr;
#endif
  // An index out of range answers an empty string, not null.
  return Index >= 0 && Index < 3 ? Names[Index] : "";
}
EXPORT int32_t Connect(int32_t Port, int32_t One) {
  Note("Connect " + std::to_string(Port) + " " + std::to_string(One));
  // Always 2, which is crBoxNotConnected in TConnectResult.
  return 2;
}
EXPORT void Disconnect() { Note("Disconnect"); }
EXPORT uint8_t GetFirmware() { Note("GetFirmware"); return 0x21; }
EXPORT void SetReadMode(uint8_t F) { Note("SetReadMode " + std::to_string(F)); }
EXPORT void SetEnables(uint8_t R, uint8_t C) { Note("SetEnables " + std::to_string(R) + " " + std::to_string(C)); }
EXPORT void SetLevels(uint8_t S, uint8_t O, uint8_t I) {
  Note("SetLevels " + std::to_string(S) + " " + std::to_string(O) + " " + std::to_string(I));
}
EXPORT void SetCycleTime(int32_t I) { Note("SetCycleTime " + std::to_string(I)); }
EXPORT int32_t SPIWR(uint8_t*, uint8_t*, int32_t N) { Note("SPIWR " + std::to_string(N)); return 1; }
EXPORT int32_t SPIW(uint8_t*, int32_t N) { Note("SPIW " + std::to_string(N)); return 1; }
EXPORT uint8_t GetResetFB() { Note("GetResetFB"); return 1; }
EXPORT void GetLines(uint8_t* A, uint8_t*, uint8_t*, uint8_t*, uint8_t*, uint8_t*) {
  Note("GetLines");
  // Only the first out-byte is written, so a test can see that the call reached this library.
  if (A) *A = 0x5A;
}
EXPORT void SetReady(uint8_t F) { Note("SetReady " + std::to_string(F)); }
EXPORT void GetDefaults(uint8_t*, uint8_t*, uint8_t*, uint8_t*, uint8_t*) { Note("GetDefaults"); }
EXPORT int32_t GetCycleTime() { Note("GetCycleTime"); return 9; }
EXPORT void SetLEDs(uint8_t W, uint8_t R) { Note("SetLEDs " + std::to_string(W) + " " + std::to_string(R)); }
#ifndef VARIANT_NOSETLINES
EXPORT void SetLines(uint8_t C, uint8_t S, uint8_t M, uint8_t R) {
  Note("SetLines " + std::to_string(C) + " " + std::to_string(S) + " " + std::to_string(M) + " " +
       std::to_string(R));
}
#endif
EXPORT void Delay(int32_t Us) { Note("Delay " + std::to_string(Us)); }
// Exported in every variant; the binding decides from GetVersion whether to bind it.
EXPORT void CheckSerialPorts(int32_t V) { Note("CheckSerialPorts " + std::to_string(V)); }

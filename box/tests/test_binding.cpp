// The box library binding, run once per library variant: each ctest entry puts
// a different Quorvel.dll (or none) on LD_LIBRARY_PATH and names the variant in
// BINDING_VARIANT, since the loader binds once per process.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "SPI.h"

namespace {

#ifdef QUORVEL_SPI_CHECKSERIALPORTS
// Each test reads what SPI::Initialize asked of the library through the library's own log, and
// checks only the case that BINDING_VARIANT names, skipping or ignoring the rest. Binding's
// SetUpTestSuite runs Initialize once, before any test. CorvaneBuild follows
// QUORVEL_SPI_CHECKSERIALPORTS; in that build the binding asks GetVersion before anything else and
// may bind a 21st entry.
constexpr bool CorvaneBuild = true;
#else
constexpr bool CorvaneBuild = false;
#endif

std::string Variant() {
  const char* V = std::getenv("BINDING_VARIANT");
  // An unset variable gives an empty name, which matches no row, so the start-up test fails and
  // names the variant as ''.
  return V ? V : "";
}

// The fake library's call log (empty when no library is loaded).
std::string Calls() {
  // RTLD_NOLOAD returns a handle only if the library is already loaded, so reading the log never
  // loads a library where the binding found none; dlclose then only drops the reference this call
  // added.
  void* Handle = dlopen("Quorvel.dll", RTLD_NOW | RTLD_NOLOAD);
  if (!Handle) return {};
  auto Log = reinterpret_cast<const char* (*)()>(dlsym(Handle, "FakeCalls"));
  std::string Text = Log ? Log() : "";
  dlclose(Handle);
  return Text;
}

// The 20 names bound in every build, in the same order as SPI's table; CheckSerialPorts has a test
// of its own.
const char* const AllEntries[] = {
    "GetVersion",  "GetNumPorts", "GetPortName", "Connect",     "Disconnect",   "GetFirmware",
    "SetReadMode", "SetEnables",  "SetLevels",   "SetCycleTime", "SPIWR",       "SPIW",
    "GetResetFB",  "GetLines",    "SetReady",    "GetDefaults", "GetCycleTime", "SetLEDs",
    "SetLines",    "Delay"};

class Binding : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { SPI::Initialize(); }
};

// What the start-up asked of the library, and the port list it built.
struct TStartup {
  std::string Variant;
  std::string Calls;  // without the GetVersion that only Corvane's build makes
  std::vector<std::string> Ports;
};

// With ports, GetNumPorts appears twice: once for the check that the count is above zero and once
// to take the count. GetPortName 0 to 2 follow. With zero ports, start-up stops after the first
// GetNumPorts, and "missing" expects an empty log because no library is loaded.
const TStartup Startups[] = {
    {"missing", "", {}},
    {"ports0", "GetNumPorts;", {}},
    {"ports3", "GetNumPorts;GetNumPorts;GetPortName 0;GetPortName 1;GetPortName 2;",
     {"COM1", "COM7", "/dev/ttyUSB0"}},
    {"nullname", "GetNumPorts;GetNumPorts;GetPortName 0;GetPortName 1;GetPortName 2;",
     {"COM1", "", "/dev/ttyUSB0"}},
    {"nosetlines", "GetNumPorts;", {}},
    {"version16", "GetNumPorts;", {}},
    {"versionneg", "GetNumPorts;", {}},
};

TEST_F(Binding, StartupAsksForThePortsOnceAndListsThemInOrder) {
  for (const auto& S : Startups) {
    if (S.Variant != Variant()) continue;
    std::string Expected = S.Calls;
    // Where a library is loaded, this build's binding asks for the version before the ports.
    if (CorvaneBuild && S.Variant != "missing") Expected = "GetVersion;" + Expected;
    EXPECT_EQ(Calls(), Expected);
    EXPECT_EQ(SPI::PortList, S.Ports);
    return;
  }
  FAIL() << "unknown variant '" << Variant() << "'";
}

TEST_F(Binding, MissingLibraryLeavesEveryEntryHarmless) {
  if (Variant() != "missing") GTEST_SKIP() << "only without a library";
  for (const char* Name : AllEntries) EXPECT_TRUE(SPI::detail::IsFallback(Name)) << Name;
  EXPECT_EQ(SPI::Connect(0, 1), SPI::crLibraryMissing);
  EXPECT_EQ(SPI::GetFirmware(), 0);
  EXPECT_STREQ(SPI::GetPortName(0), "");
  EXPECT_EQ(SPI::GetNumPorts(), 0);
  EXPECT_EQ(SPI::GetCycleTime(), 0);

  // The out-bytes are preset to 7 and 3 to prove that the fallbacks leave them as they are.
  uint8_t Lines[6] = {7, 7, 7, 7, 7, 7};
  SPI::GetLines(&Lines[0], &Lines[1], &Lines[2], &Lines[3], &Lines[4], &Lines[5]);
  for (uint8_t B : Lines) EXPECT_EQ(B, 7);
  uint8_t Defaults[5] = {3, 3, 3, 3, 3};
  SPI::GetDefaults(&Defaults[0], &Defaults[1], &Defaults[2], &Defaults[3], &Defaults[4]);
  for (uint8_t B : Defaults) EXPECT_EQ(B, 3);

  uint8_t Data[4] = {1, 2, 3, 4};
  EXPECT_EQ(SPI::SPIWR(Data, Data, 4), 0);
  EXPECT_EQ(Data[0], 1);
  SPI::Delay(-1);  // returns at once
  SPI::SetLines(1, 1, 1, 1);
#ifdef QUORVEL_SPI_CHECKSERIALPORTS
  EXPECT_TRUE(SPI::detail::IsFallback("CheckSerialPorts"));
  SPI::CheckSerialPorts(1);
#endif
}

TEST_F(Binding, AMissingExportFallsBackAloneAndTheRestReachTheLibrary) {
  if (Variant() != "nosetlines") GTEST_SKIP() << "only for the library without SetLines";
  EXPECT_TRUE(SPI::detail::IsFallback("SetLines"));
  for (const char* Name : AllEntries) {
    if (std::string(Name) != "SetLines") {
      EXPECT_FALSE(SPI::detail::IsFallback(Name)) << Name;
    }
  }

  const std::string Before = Calls();
  SPI::SetLines(1, 0, 1, 0);
  // A fallback entry must add nothing to the library's log.
  EXPECT_EQ(Calls(), Before);

  uint8_t B[6] = {};
  // The log after Before must match exactly, so every call, with its arguments as given (-1
  // included), reached the library unchanged.
  SPI::Connect(-1, 1);
  SPI::SetEnables(1, 0);
  SPI::SetLevels(1, 0, 1);
  SPI::SPIW(B, 3);
  SPI::GetLines(&B[0], &B[1], &B[2], &B[3], &B[4], &B[5]);
  SPI::Delay(500);
  SPI::SetLEDs(0, 1);
  EXPECT_EQ(Calls().substr(Before.size()),
            "Connect -1 1;SetEnables 1 0;SetLevels 1 0 1;SPIW 3;GetLines;Delay 500;SetLEDs 0 1;");
  EXPECT_EQ(B[0], 0x5A);
}

// Corvane binds CheckSerialPorts only from library version 17 on.
struct TVersionCase {
  const char* Variant;
  bool Bound;
};

TEST_F(Binding, CheckSerialPortsFollowsTheLibraryVersion) {
#ifdef QUORVEL_SPI_CHECKSERIALPORTS
  // The binding binds only when GetVersion() is above 16; ports0 keeps the library's default
  // version of 17.
  const TVersionCase Cases[] = {{"version16", false}, {"versionneg", false}, {"ports0", true}};
  for (const auto& C : Cases) {
    if (C.Variant != Variant()) continue;
    EXPECT_EQ(SPI::detail::IsFallback("CheckSerialPorts"), !C.Bound);
    const std::string Before = Calls();
    SPI::CheckSerialPorts(5);
    // A bound entry adds its own line to the log; the fallback adds nothing.
    EXPECT_EQ(Calls().substr(Before.size()), C.Bound ? "CheckSerialPorts 5;" : "");
    return;
  }
  GTEST_SKIP() << "no version case for this variant";
#else
  GTEST_SKIP() << "the 20-entry build has no CheckSerialPorts";
#endif
}

TEST_F(Binding, InitializeRunsOnce) {
  const std::string Before = Calls();
  const auto Ports = SPI::PortList;
  SPI::Initialize();
  // A second Initialize must neither call the library again nor rebuild PortList.
  EXPECT_EQ(Calls(), Before);
  EXPECT_EQ(SPI::PortList, Ports);
}

}  // namespace

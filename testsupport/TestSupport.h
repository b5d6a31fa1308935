// Test support shared by every folder's tests (Qt-free).
//
// The simulated box (Quorvel.dll from boxsim/) writes one trace line per entry
// call to the file named by QUORVEL_SIM_TRACE:
//
//   <Name> [<argument> ...] [-> [<result> ...]]
//
// e.g. "SPIWR AC 53 00 00 -> FF FF 53 FF", "SetEnables 1 1", "GetPortName 5 -> ",
// "SPIW refused 17". Numbers are decimal, data bytes two upper-case hex digits.
//
// Typical use in a test:
//
//   testsupport::TSimSetup Sim({{"QUORVEL_SIM_CHIP", "echo"}});  // fresh box, own trace
//   SPI::Initialize();
//   ... drive the box ...
//   const auto Trace = Sim.Trace();
//   for (const auto& Line : testsupport::Filter(Trace, "SPIW")) ...
//   EXPECT_EQ(testsupport::SimMicros(), 1216u);
//
// SPI::PortList is filled once, at the first SPI::Initialize() of the process;
// a later QUORVEL_SIM_PORTS reaches GetNumPorts/GetPortName, not PortList. A
// test that needs its own port list in PortList sets it before the first
// Initialize (or runs a child process).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace testsupport {

// ---- Trace ----------------------------------------------------------------

struct TTraceLine {
  std::string Name;                    // entry name, e.g. "SPIWR"
  std::vector<std::string> Arguments;  // the words before " -> " ("refused", "17" for a refusal)
  std::vector<std::string> Results;    // the words after " -> "
  bool HasResults = false;             // whether the line has " -> " at all
  std::string Raw;                     // the line as written, without its line end
};
using TTrace = std::vector<TTraceLine>;

TTraceLine ParseTraceLine(const std::string& Line);

// Every line of File; empty when the file does not exist.
TTrace ReadTrace(const std::filesystem::path& File);
// The file named by QUORVEL_SIM_TRACE; empty when unset.
TTrace ReadTrace();

// The lines with the given entry name(s), in order.
TTrace Filter(const TTrace& Trace, std::string_view Name);
TTrace Filter(const TTrace& Trace, std::initializer_list<std::string_view> Names);

// Whether the line is a refused transfer ("SPIW refused 17").
bool IsRefused(const TTraceLine& Line);
// The bytes a SPIW or SPIWR line sent; empty for any other or refused line.
std::vector<uint8_t> OutBytes(const TTraceLine& Line);
// The bytes a SPIWR line read; empty for any other or refused line.
std::vector<uint8_t> InBytes(const TTraceLine& Line);
// Every byte sent by the trace's transfers, in order.
std::vector<uint8_t> AllOutBytes(const TTrace& Trace);

// An argument or result as a decimal number (throws std::invalid_argument).
int64_t Number(const std::string& Word);

// Splits Trace into segments, a new one starting at every line for which
// StartsSegment is true. Lines before the first such line form a first
// segment of their own (left out when there are none).
std::vector<TTrace> SplitBefore(const TTrace& Trace,
                                const std::function<bool(const TTraceLine&)>& StartsSegment);
// A new segment at every line named Name (e.g. "Connect": one per session).
std::vector<TTrace> SplitAt(const TTrace& Trace, std::string_view Name);

// One continuous byte stream of the box: the transfers between two edges.
// Connect and Disconnect end a stream; SetEnables/SetLines end it when they
// change Reset or CS. After Connect the levels are those stored in the box
// (unknown to the trace), so the first SetEnables/SetLines after it always
// starts a new stream.
struct TStream {
  std::optional<bool> Reset;     // levels during the stream, when the trace tells
  std::optional<bool> CS;
  std::vector<uint8_t> Out;      // every byte sent
  std::vector<uint8_t> In;       // what SPIWR read (SPIW bytes are not included)
  TTrace Transfers;              // the SPIW/SPIWR lines
};
// The streams that carry at least one byte, in order.
std::vector<TStream> Streams(const TTrace& Trace);

// ---- Simulated box hooks --------------------------------------------------

// The simulated time in microseconds (QuorvelSimMicros of the loaded
// Quorvel.dll). Loads the library when no one has yet; throws
// std::runtime_error when it is not found or is no simulated box.
uint64_t SimMicros();

// How many saves of the chip's memories with writes in them the box made
// since it was loaded (QuorvelSimSaves). Throws like SimMicros.
uint64_t SimSaves();

// As if Quorvel.dll were unloaded (state saved) and loaded again: every
// QUORVEL_SIM_* variable is read anew, the clock is 0, the box closed, the trace
// file reopened. Throws like SimMicros.
void SimRestart();

// ---- Files and environment ------------------------------------------------

// A fresh folder under /tmp, removed with everything in it on destruction.
class TTempFolder {
 public:
  explicit TTempFolder(std::string_view Prefix = "quorvel-test");
  ~TTempFolder();
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  const std::filesystem::path& Path() const { return Path_; }
  std::filesystem::path operator/(const std::string& Name) const { return Path_ / Name; }

 private:
  std::filesystem::path Path_;
};

// ---- Processes and users --------------------------------------------------

// Runs Body in a forked child process and answers its exit code (-1 when it
// did not exit). The child ends with _exit, so no exit handler of the test
// runs twice.
int InChild(const std::function<int()>& Body);

inline constexpr uid_t Nobody = 65534;   // the user nobody
inline constexpr gid_t Nogroup = 65534;  // the group nogroup
// Makes the process nobody:nogroup with Groups as its other groups (setgroups,
// setgid, then setuid), where permission bits stop what they stop no root.
// False when it could not.
bool BecomeNobody(const std::vector<gid_t>& Groups = {});

// Sets or unsets environment variables and restores each one's old value
// (or absence) on destruction.
class TScopedEnv {
 public:
  TScopedEnv() = default;
  ~TScopedEnv();
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

  void Set(const std::string& Name, const std::string& Value);
  void Unset(const std::string& Name);
  // Puts every variable back now; the object can be used again afterwards.
  void Restore();

 private:
  void Remember(const std::string& Name);
  std::vector<std::pair<std::string, std::optional<std::string>>> Saved_;
};

// One variable for TSimSetup; no value unsets it, e.g. {"QUORVEL_SIM_STATE", std::nullopt}.
struct TSimVariable {
  std::string Name;
  std::optional<std::string> Value;
};

// A freshly configured simulated box for one test: sets QUORVEL_SIM_SPEED=0,
// QUORVEL_SIM_TRACE=<folder>/trace.txt, QUORVEL_SIM_STATE=<folder>/state, then
// the given variables, and restarts the box. On destruction it restores the environment and
// restarts the box again, so the next test starts clean.
class TSimSetup {
 public:
  explicit TSimSetup(std::initializer_list<TSimVariable> Variables = {});
  ~TSimSetup();
  TSimSetup(const TSimSetup&) = delete;
  TSimSetup& operator=(const TSimSetup&) = delete;

  const std::filesystem::path& Folder() const { return Folder_.Path(); }
  std::filesystem::path TraceFile() const { return Folder_ / "trace.txt"; }
  std::filesystem::path StateFolder() const { return Folder_ / "state"; }
  // The subfolder of StateFolder() that holds the memories of the chip
  // QUORVEL_SIM_CHIP names now (the box's default, at89s8252, when unset).
  std::filesystem::path ChipFolder() const;
  TTrace Trace() const { return ReadTrace(TraceFile()); }

  // Sets more variables and restarts the box (state saved, trace kept).
  void Reconfigure(std::initializer_list<TSimVariable> Variables);

 private:
  TTempFolder Folder_{"quorvel-sim"};
  TScopedEnv Env_;
};

}  // namespace testsupport

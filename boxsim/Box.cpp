// The simulated box's entry points, with C linkage and the names of the box's
// driver library. Each entry traces itself and hands over to the box; every
// one is safe with any argument and in any state.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "SimBox.h"

namespace boxsim {

namespace {

// One line per entry call, appended with a single write so that lines of
// several processes sharing the file never interleave.
class TTraceFile {
 public:
  void Open(const std::optional<std::filesystem::path>& File) {
    Close();
    if (!File) return;
    Fd_ = ::open(File->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (Fd_ < 0)
      std::fprintf(stderr, "Quorvel.dll (simulated): cannot open trace file %s: %s\n", File->c_str(),
                   std::strerror(errno));
  }
  void Close() {
    if (Fd_ >= 0) ::close(Fd_);
    Fd_ = -1;
  }
  ~TTraceFile() { Close(); }

  bool Enabled() const { return Fd_ >= 0; }
  void Write(std::string Line) {
    if (Fd_ < 0) return;
    Line += '\n';
    size_t Done = 0;
    while (Done < Line.size()) {
      const ssize_t n = ::write(Fd_, Line.data() + Done, Line.size() - Done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      Done += static_cast<size_t>(n);
    }
  }

 private:
  int Fd_ = -1;
};

// The library's whole state. The configuration is read when the library is
// loaded; the box (and with it the chip model) is made at the first call, once
// every model in the library has registered itself.
//
// A save the box puts off is made, when it is due and no call came first,
// by the saver: a thread of the library's own that waits for the due time
// and saves under the library's lock. It starts with the first save put
// off, so there is none without a state folder. It is joined before a fork,
// so that no child inherits the lock held by a thread it does not have, and
// starts again in the parent where a save is due, in a child with the
// child's next one; it is stopped and joined before the last save, when the
// library unloads or restarts.
//
// Whoever stops the saver holds StopLock_ for the whole of the stop, so that
// no second stop (a fork, a restart) and no fork comes in the gap where the
// stop lets go of Lock to join: a child forked then would copy a stop under
// way and a wait on Wake_ by a thread it does not have.
class TLibrary {
 public:
  TLibrary();
  ~TLibrary() {
    std::lock_guard Stop(StopLock_);
    std::unique_lock Guard(Lock);
    StopSaver(Guard);
    if (Box_) Box_->SaveState();
  }

  std::mutex Lock;
  TTraceFile Trace;

  TSimBox& Box() {
    if (!Box_) {
      Box_ = std::make_unique<TSimBox>(Config_);
      Box_->OnSaveDue([this](bool First) { return SaveDue(First); });
    }
    return *Box_;
  }
  uint64_t Micros() const { return Box_ ? Box_->Micros() : 0; }
  uint64_t ChipSaves() const { return Box_ ? Box_->ChipSaves() : 0; }

  // As if the library were unloaded and loaded again.
  void Restart() {
    std::lock_guard Stop(StopLock_);
    std::unique_lock Guard(Lock);
    StopSaver(Guard);
    if (Box_) Box_->SaveState();
    Box_.reset();
    Start();
    Box();
  }

  // Both locks are held across a fork, so that the child's copy of the box
  // is in no half-made save, call or stop; the thread that forks is the
  // child's only one, so the child can let go of them. Forks of several
  // threads at once take their turns on StopLock_.
  void BeforeFork() {
    std::unique_lock Stop(StopLock_);
    std::unique_lock Guard(Lock);
    StopSaver(Guard);
    Guard.release();
    Stop.release();
  }
  void AfterForkInParent() {
    if (Box_ && Box_->SaveDue()) SaveDue(true);
    Lock.unlock();
    StopLock_.unlock();
  }
  void AfterForkInChild() {
    if (Box_) Box_->ForgetUnsaved();
    Lock.unlock();
    StopLock_.unlock();
  }

 private:
  void Start() {
    Config_ = ReadSimConfig();
    Trace.Open(Config_.TraceFile);
  }

  // Under the lock, from the box: whether the saver will make the save.
  bool SaveDue(bool First) {
    if (Stopping_) return false;  // the saver is being stopped: the box saves at once
    if (Saver_.joinable()) {
      if (First) Wake_.notify_one();
      return true;
    }
    // The saver takes no signal: they stay the program's main thread's,
    // whose handlers expect them there, and never interrupt a save.
    sigset_t All, Before;
    sigfillset(&All);
    ::pthread_sigmask(SIG_SETMASK, &All, &Before);
    bool Started = true;
    try {
      Saver_ = std::thread([this] { Saving(); });
    } catch (const std::system_error&) {
      Started = false;  // no thread to be had: the box saves at once
    }
    ::pthread_sigmask(SIG_SETMASK, &Before, nullptr);
    return Started;
  }

  void Saving() {
    std::unique_lock Guard(Lock);
    while (!Stopping_) {
      const auto Due = Box_ ? Box_->SaveDue() : std::nullopt;
      if (!Due)
        Wake_.wait(Guard);
      else if (TSimBox::TClock::now() < *Due)
        Wake_.wait_until(Guard, *Due);
      else
        Box_->SaveWrites();
    }
  }

  // With StopLock_ held. The saver needs the lock to see that it is to stop,
  // so Guard lets go of it meanwhile. The thread is taken out of Saver_
  // under the lock, and no saver starts until it has ended, so that a call
  // on another thread in that gap neither reads Saver_ while it is joined
  // nor starts another.
  void StopSaver(std::unique_lock<std::mutex>& Guard) {
    if (!Saver_.joinable()) return;
    std::thread Stopped = std::move(Saver_);
    Stopping_ = true;
    Wake_.notify_one();
    Guard.unlock();
    Stopped.join();
    Guard.lock();
    Stopping_ = false;
  }

  std::mutex StopLock_;  // taken before Lock
  TSimConfig Config_;
  std::unique_ptr<TSimBox> Box_;
  std::thread Saver_;
  std::condition_variable Wake_;
  bool Stopping_ = false;
};

TLibrary Library;

TLibrary::TLibrary() {
  Start();
  ::pthread_atfork([] { Library.BeforeFork(); }, [] { Library.AfterForkInParent(); },
                   [] { Library.AfterForkInChild(); });
}

// Port names handed out stay valid for the life of the process, whatever
// restarts happen: callers copy them at once but never free them.
const char* Intern(const std::string& Name) {
  static auto* Names = new std::set<std::string>;
  return Names->insert(Name).first->c_str();
}

std::string Hex(const uint8_t* Bytes, int32_t Count) {
  std::string Text;
  char Digits[4];
  for (int32_t i = 0; i < Count; ++i) {
    std::snprintf(Digits, sizeof Digits, i ? " %02X" : "%02X", Bytes[i]);
    Text += Digits;
  }
  return Text;
}

std::string Numbers(std::initializer_list<long long> Values) {
  std::string Text;
  for (long long v : Values) Text.append(" ").append(std::to_string(v));
  return Text;
}

// Built by appending: GCC 12 at -O3 misreports string operator+ chains.
std::string Join(std::initializer_list<std::string_view> Parts) {
  std::string Text;
  for (std::string_view Part : Parts) Text.append(Part);
  return Text;
}

// GetLines and GetDefaults: each level into its byte, null pointers skipped,
// and the trace line; a closed box writes nothing and traces no results.
void ReportLevels(const char* Name, bool Open, std::initializer_list<std::pair<uint8_t*, bool>> Levels) {
  std::string Line = Name;
  if (Open) {
    Line += " ->";
    for (const auto& [Target, Level] : Levels) {
      if (Target) *Target = Level;
      Line += Level ? " 1" : " 0";
    }
  }
  Library.Trace.Write(Line);
}

bool Valid(const void* A, const void* B, int32_t Count) { return A && B && Count >= 1 && Count <= 16; }

}  // namespace

}  // namespace boxsim

using boxsim::Library;
using boxsim::Numbers;

#define QUORVEL_EXPORT extern "C" __attribute__((visibility("default")))

QUORVEL_EXPORT int32_t GetVersion() {
  std::lock_guard Guard(Library.Lock);
  const int32_t Version = Library.Box().Config().Version;
  Library.Trace.Write(boxsim::Join({"GetVersion -> ", std::to_string(Version)}));
  return Version;
}

QUORVEL_EXPORT int32_t GetNumPorts() {
  std::lock_guard Guard(Library.Lock);
  const auto Count = static_cast<int32_t>(Library.Box().Config().Ports.size());
  Library.Trace.Write(boxsim::Join({"GetNumPorts -> ", std::to_string(Count)}));
  return Count;
}

QUORVEL_EXPORT const char* GetPortName(int32_t Index) {
  std::lock_guard Guard(Library.Lock);
  const auto& Ports = Library.Box().Config().Ports;
  const std::string Name = Index >= 0 && static_cast<size_t>(Index) < Ports.size() ? Ports[static_cast<size_t>(Index)] : "";
  Library.Trace.Write(boxsim::Join({"GetPortName ", std::to_string(Index), " -> ", Name}));
  return boxsim::Intern(Name);
}

QUORVEL_EXPORT int32_t Connect(int32_t PortIndex, int32_t One) {
  std::lock_guard Guard(Library.Lock);
  const int32_t Result = Library.Box().Connect(PortIndex);
  Library.Trace.Write(boxsim::Join({"Connect", Numbers({PortIndex, One}), " -> ", std::to_string(Result)}));
  return Result;
}

QUORVEL_EXPORT void Disconnect() {
  std::lock_guard Guard(Library.Lock);
  Library.Box().Disconnect();
  Library.Trace.Write("Disconnect");
}

QUORVEL_EXPORT uint8_t GetFirmware() {
  std::lock_guard Guard(Library.Lock);
  const uint8_t Firmware = Library.Box().Firmware();
  Library.Trace.Write(boxsim::Join({"GetFirmware -> ", std::to_string(Firmware)}));
  return Firmware;
}

QUORVEL_EXPORT void SetReadMode(uint8_t Flag) {
  std::lock_guard Guard(Library.Lock);
  Library.Box().SetReadMode(Flag != 0);
  Library.Trace.Write(boxsim::Join({"SetReadMode", Numbers({Flag})}));
}

QUORVEL_EXPORT void SetEnables(uint8_t Reset, uint8_t CS) {
  std::lock_guard Guard(Library.Lock);
  Library.Box().SetEnables(Reset != 0, CS != 0);
  Library.Trace.Write(boxsim::Join({"SetEnables", Numbers({Reset, CS})}));
}

QUORVEL_EXPORT void SetLevels(uint8_t SCK, uint8_t MOSI, uint8_t MISO) {
  std::lock_guard Guard(Library.Lock);
  Library.Box().SetLevels(SCK != 0, MOSI != 0, MISO != 0);
  Library.Trace.Write(boxsim::Join({"SetLevels", Numbers({SCK, MOSI, MISO})}));
}

QUORVEL_EXPORT void SetCycleTime(int32_t Index) {
  std::lock_guard Guard(Library.Lock);
  Library.Box().SetCycleTime(Index);
  Library.Trace.Write(boxsim::Join({"SetCycleTime", Numbers({Index})}));
}

QUORVEL_EXPORT int32_t SPIWR(uint8_t* Out, uint8_t* In, int32_t Count) {
  std::lock_guard Guard(Library.Lock);
  if (!boxsim::Valid(Out, In, Count)) {
    Library.Trace.Write(boxsim::Join({"SPIWR refused ", std::to_string(Count)}));
    return 0;
  }
  auto& Box = Library.Box();
  const std::string Sent = boxsim::Hex(Out, Count);
  const bool Clocked = Box.Open();
  Box.Transfer(Out, In, Count);
  Library.Trace.Write(boxsim::Join({"SPIWR ", Sent, " -> ", boxsim::Hex(In, Count)}));
  return Clocked ? Count : 0;
}

QUORVEL_EXPORT int32_t SPIW(uint8_t* Data, int32_t Count) {
  std::lock_guard Guard(Library.Lock);
  if (!boxsim::Valid(Data, Data, Count)) {
    Library.Trace.Write(boxsim::Join({"SPIW refused ", std::to_string(Count)}));
    return 0;
  }
  auto& Box = Library.Box();
  const bool Clocked = Box.Open();
  Box.Transfer(Data, nullptr, Count);
  Library.Trace.Write(boxsim::Join({"SPIW ", boxsim::Hex(Data, Count)}));
  return Clocked ? Count : 0;
}

QUORVEL_EXPORT uint8_t GetResetFB() {
  std::lock_guard Guard(Library.Lock);
  auto& Box = Library.Box();
  const uint8_t Level = Box.Open() && Box.Lines().ResetFB ? 1 : 0;
  Library.Trace.Write(boxsim::Join({"GetResetFB -> ", std::to_string(Level)}));
  return Level;
}

QUORVEL_EXPORT void GetLines(uint8_t* ResetFB, uint8_t* CS, uint8_t* SCK, uint8_t* MOSI,
                             uint8_t* MISO, uint8_t* Reset) {
  std::lock_guard Guard(Library.Lock);
  auto& Box = Library.Box();
  const boxsim::TLines L = Box.Lines();
  boxsim::ReportLevels("GetLines", Box.Open(),
                       {{ResetFB, L.ResetFB}, {CS, L.CS}, {SCK, L.SCK}, {MOSI, L.MOSI}, {MISO, L.MISO},
                        {Reset, L.Reset}});
}

QUORVEL_EXPORT void SetReady(uint8_t Flag) {
  std::lock_guard Guard(Library.Lock);
  Library.Box().SetReady(Flag != 0);
  Library.Trace.Write(boxsim::Join({"SetReady", Numbers({Flag})}));
}

QUORVEL_EXPORT void GetDefaults(uint8_t* CS, uint8_t* SCK, uint8_t* MOSI, uint8_t* MISO,
                                uint8_t* Reset) {
  std::lock_guard Guard(Library.Lock);
  auto& Box = Library.Box();
  const boxsim::TStoredDefaults& D = Box.Defaults();
  boxsim::ReportLevels("GetDefaults", Box.Open(),
                       {{CS, D.CS}, {SCK, D.SCK}, {MOSI, D.MOSI}, {MISO, D.MISO}, {Reset, D.Reset}});
}

QUORVEL_EXPORT int32_t GetCycleTime() {
  std::lock_guard Guard(Library.Lock);
  auto& Box = Library.Box();
  const int32_t Index = Box.Open() ? Box.Defaults().CycleTime : 0;
  Library.Trace.Write(boxsim::Join({"GetCycleTime -> ", std::to_string(Index)}));
  return Index;
}

QUORVEL_EXPORT void SetLEDs(uint8_t Write, uint8_t Ready) {
  std::lock_guard Guard(Library.Lock);
  Library.Box().SetLEDs(Write != 0, Ready != 0);
  Library.Trace.Write(boxsim::Join({"SetLEDs", Numbers({Write, Ready})}));
}

QUORVEL_EXPORT void SetLines(uint8_t CS, uint8_t SCK, uint8_t MOSI, uint8_t Reset) {
  std::lock_guard Guard(Library.Lock);
  Library.Box().SetLines(CS != 0, SCK != 0, MOSI != 0, Reset != 0);
  Library.Trace.Write(boxsim::Join({"SetLines", Numbers({CS, SCK, MOSI, Reset})}));
}

QUORVEL_EXPORT void Delay(int32_t Microseconds) {
  std::lock_guard Guard(Library.Lock);
  // Traced as given; the box takes the slot unsigned.
  Library.Trace.Write(boxsim::Join({"Delay", Numbers({Microseconds})}));
  Library.Box().Delay(static_cast<uint32_t>(Microseconds));
}

QUORVEL_EXPORT void CheckSerialPorts(int32_t Value) {
  std::lock_guard Guard(Library.Lock);
  Library.Trace.Write(boxsim::Join({"CheckSerialPorts", Numbers({Value})}));
}

// For tests only; the programs never call these.

QUORVEL_EXPORT uint64_t QuorvelSimMicros(void) {
  std::lock_guard Guard(Library.Lock);
  return Library.Micros();
}

QUORVEL_EXPORT void QuorvelSimRestart(void) { Library.Restart(); }

QUORVEL_EXPORT uint64_t QuorvelSimSaves(void) {
  std::lock_guard Guard(Library.Lock);
  return Library.ChipSaves();
}

/*
 * Reads the simulated box's trace file into parsed lines (a name, arguments, and results after "
 * -> ") and offers filters, splits and a grouping of SPI transfers into streams bounded by
 * connects and by changes of the Reset and CS levels. It reaches the simulator's clock, save count
 * and restart through symbols looked up in Quorvel.dll at run time. The rest is test scaffolding:
 * a temporary folder removed with its contents, a body run in a forked child, a drop to Nobody,
 * and environment changes that are undone. TSimSetup builds on TScopedEnv, setting the simulator's
 * variables and then restarting it.
 */
#include "TestSupport.h"

#include <dlfcn.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace testsupport {

namespace {

std::vector<std::string> Words(const std::string& Text) {
  std::vector<std::string> Result;
  std::istringstream In(Text);
  std::string Word;
  while (In >> Word) Result.push_back(Word);
  return Result;
}

// Each word from From on is read as hexadecimal and cut to a byte: "1ff" gives 511, stored as
// 0xFF. A word that is not hexadecimal makes stoul throw.
std::vector<uint8_t> HexBytes(const std::vector<std::string>& Words, size_t From) {
  std::vector<uint8_t> Bytes;
  for (size_t i = From; i < Words.size(); ++i)
    Bytes.push_back(static_cast<uint8_t>(std::stoul(Words[i], nullptr, 16)));
  return Bytes;
}

bool IsTransfer(const TTraceLine& Line) { return Line.Name == "SPIW" || Line.Name == "SPIWR"; }

// RTLD_NOLOAD returns a handle only if the library is already loaded. A missing library or symbol
// throws instead of returning null.
void* SimSymbol(const char* Name) {
  void* Handle = dlopen("Quorvel.dll", RTLD_NOW | RTLD_NOLOAD);
  // Nobody loaded it yet: load it for good, as module SPI would.
  if (!Handle) Handle = dlopen("Quorvel.dll", RTLD_NOW | RTLD_LOCAL);
  if (!Handle) throw std::runtime_error(std::string("Quorvel.dll not found: ") + dlerror());
  void* Symbol = dlsym(Handle, Name);
  if (!Symbol)
    throw std::runtime_error(std::string("Quorvel.dll has no ") + Name + "; not the simulated box?");
  return Symbol;
}

}  // namespace

// "SPIWR ac 53 -> 00 69" gives Name SPIWR, Arguments {ac, 53}, Results {00, 69} and HasResults. A
// line without an arrow keeps HasResults false, and a blank line leaves Name empty.
TTraceLine ParseTraceLine(const std::string& Line) {
  TTraceLine Parsed;
  Parsed.Raw = Line;
  std::string Head = Line;
  const size_t Arrow = Line.find(" -> ");
  if (Arrow != std::string::npos) {
    Parsed.HasResults = true;
    Head = Line.substr(0, Arrow);
    Parsed.Results = Words(Line.substr(Arrow + 4));
  } else if (Line.size() >= 3 && Line.compare(Line.size() - 3, 3, " ->") == 0) {
    // "GetPortName 5 -> " whose trailing blank was lost by an editor
    Parsed.HasResults = true;
    Head = Line.substr(0, Line.size() - 3);
  }
  std::vector<std::string> HeadWords = Words(Head);
  if (!HeadWords.empty()) {
    Parsed.Name = HeadWords.front();
    Parsed.Arguments.assign(HeadWords.begin() + 1, HeadWords.end());
  }
  return Parsed;
}

TTrace ReadTrace(const std::filesystem::path& File) {
  TTrace Trace;
  std::ifstream In(File);
  std::string Line;
  while (std::getline(In, Line)) {
    // A trailing CR from CRLF line ends is dropped, and empty lines are skipped.
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    if (!Line.empty()) Trace.push_back(ParseTraceLine(Line));
  }
  return Trace;
}

// An unset or empty variable gives an empty trace, so no attempt is made to open an empty path.
TTrace ReadTrace() {
  const char* File = std::getenv("QUORVEL_SIM_TRACE");
  return File && *File ? ReadTrace(File) : TTrace{};
}

TTrace Filter(const TTrace& Trace, std::string_view Name) { return Filter(Trace, {Name}); }

// Trace order is kept. The break keeps a line once even if Names lists its name twice.
TTrace Filter(const TTrace& Trace, std::initializer_list<std::string_view> Names) {
  TTrace Result;
  for (const TTraceLine& Line : Trace)
    for (std::string_view Name : Names)
      if (Line.Name == Name) {
        Result.push_back(Line);
        break;
      }
  return Result;
}

bool IsRefused(const TTraceLine& Line) {
  return IsTransfer(Line) && !Line.Arguments.empty() && Line.Arguments.front() == "refused";
}

std::vector<uint8_t> OutBytes(const TTraceLine& Line) {
  if (!IsTransfer(Line) || IsRefused(Line)) return {};
  return HexBytes(Line.Arguments, 0);
}

std::vector<uint8_t> InBytes(const TTraceLine& Line) {
  if (Line.Name != "SPIWR" || IsRefused(Line)) return {};
  return HexBytes(Line.Results, 0);
}

std::vector<uint8_t> AllOutBytes(const TTrace& Trace) {
  std::vector<uint8_t> Bytes;
  for (const TTraceLine& Line : Trace) {
    const std::vector<uint8_t> Out = OutBytes(Line);
    Bytes.insert(Bytes.end(), Out.begin(), Out.end());
  }
  return Bytes;
}

// stoll throws when there are no digits or the value is out of range. The Used check also rejects
// trailing text: "12x" parses 12 with Used 2, so it throws.
int64_t Number(const std::string& Word) {
  size_t Used = 0;
  const long long Value = std::stoll(Word, &Used, 10);
  if (Used != Word.size()) throw std::invalid_argument("not a number: " + Word);
  return Value;
}

// The first line always opens a segment, so lines before the first match form their own segment. A
// B X C X, split before X, gives {A B}, {X C}, {X}. An empty trace gives no segments.
std::vector<TTrace> SplitBefore(const TTrace& Trace,
                                const std::function<bool(const TTraceLine&)>& StartsSegment) {
  std::vector<TTrace> Segments;
  for (const TTraceLine& Line : Trace) {
    if (Segments.empty() || StartsSegment(Line)) Segments.emplace_back();
    Segments.back().push_back(Line);
  }
  return Segments;
}

std::vector<TTrace> SplitAt(const TTrace& Trace, std::string_view Name) {
  return SplitBefore(Trace, [Name](const TTraceLine& Line) { return Line.Name == Name; });
}

// A stream gathers the out and in bytes of consecutive accepted transfers. A new one begins at
// each Connect or Disconnect and at each level setting that changes a level or finds one unknown.
// Transfers are collected whatever the level values are.
std::vector<TStream> Streams(const TTrace& Trace) {
  std::vector<TStream> Result;
  TStream Current;
  auto Cut = [&] {
    if (!Current.Out.empty()) Result.push_back(Current);
    Current.Out.clear();
    Current.In.clear();
    Current.Transfers.clear();
  };
  auto Levels = [&](std::optional<bool> Reset, std::optional<bool> CS) {
    // Comparing optionals counts an unknown level as different from any value. After Connect, the
    // first SetEnables 1 1 cuts (Current is empty, so nothing is pushed), and a second SetEnables
    // 1 1 keeps the same stream.
    if (Reset != Current.Reset || CS != Current.CS || !Current.Reset || !Current.CS) Cut();
    Current.Reset = Reset;
    Current.CS = CS;
  };
  for (const TTraceLine& Line : Trace) {
    if (Line.Name == "Connect" || Line.Name == "Disconnect") {
      Cut();
      Current.Reset.reset();
      Current.CS.reset();
      if (Line.Name == "Disconnect") {
        Current.Reset = false;
        Current.CS = true;
      }
    } else if (Line.Name == "SetEnables" && Line.Arguments.size() == 2) {
      Levels(Number(Line.Arguments[0]) != 0, Number(Line.Arguments[1]) != 0);
    } else if (Line.Name == "SetLines" && Line.Arguments.size() == 4) {
      Levels(Number(Line.Arguments[3]) != 0, Number(Line.Arguments[0]) != 0);
    } else if (IsTransfer(Line) && !IsRefused(Line)) {
      const std::vector<uint8_t> Out = OutBytes(Line);
      const std::vector<uint8_t> In = InBytes(Line);
      Current.Out.insert(Current.Out.end(), Out.begin(), Out.end());
      Current.In.insert(Current.In.end(), In.begin(), In.end());
      Current.Transfers.push_back(Line);
    }
  }
  // The last stream is pushed here. Cut drops a stream with no out bytes, so sections with only
  // refused transfers give nothing.
  Cut();
  return Result;
}

uint64_t SimMicros() {
  // The symbol is looked up again on every call and cast to the function type it must have.
  auto Micros = reinterpret_cast<uint64_t (*)()>(SimSymbol("QuorvelSimMicros"));
  return Micros();
}

uint64_t SimSaves() {
  auto Saves = reinterpret_cast<uint64_t (*)()>(SimSymbol("QuorvelSimSaves"));
  return Saves();
}

void SimRestart() {
  auto Restart = reinterpret_cast<void (*)()>(SimSymbol("QuorvelSimRestart"));
  Restart();
}

TTempFolder::TTempFolder(std::string_view Prefix) {
  // mkdtemp replaces the XXXXXX in place and makes the folder with mode 0700. On failure errno is
  // reported with the template.
  std::string Template = "/tmp/" + std::string(Prefix) + "-XXXXXX";
  if (!mkdtemp(Template.data()))
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + Template);
  Path_ = Template;
}

TTempFolder::~TTempFolder() {
  std::error_code Ignored;
  // Errors are ignored so the destructor never throws.
  std::filesystem::remove_all(Path_, Ignored);
}

// The child ends with _exit, skipping atexit handlers and the flush of stdio buffers copied from
// the parent. WEXITSTATUS keeps only the low 8 bits: a result of 256 reads as 0. A failed fork, a
// failed wait or a death by signal gives -1.
int InChild(const std::function<int()>& Body) {
  const pid_t Pid = ::fork();
  if (Pid == 0) ::_exit(Body());
  int Status = 0;
  if (Pid < 0 || ::waitpid(Pid, &Status, 0) != Pid) return -1;
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

bool BecomeNobody(const std::vector<gid_t>& Groups) {
  // The uid goes last because setting it gives up the right to change groups. The && stops at the
  // first failure.
  return ::setgroups(Groups.size(), Groups.data()) == 0 && ::setgid(Nogroup) == 0 && ::setuid(Nobody) == 0;
}

void TScopedEnv::Remember(const std::string& Name) {
  // Only the first value is saved, so a second Set of the same name still restores the value from
  // before the first.
  for (const auto& Entry : Saved_)
    if (Entry.first == Name) return;
  const char* Old = std::getenv(Name.c_str());
  Saved_.emplace_back(Name, Old ? std::optional<std::string>(Old) : std::nullopt);
}

void TScopedEnv::Set(const std::string& Name, const std::string& Value) {
  Remember(Name);
  setenv(Name.c_str(), Value.c_str(), 1);
}

void TScopedEnv::Unset(const std::string& Name) {
  Remember(Name);
  unsetenv(Name.c_str());
}

TScopedEnv::~TScopedEnv() { Restore(); }

void TScopedEnv::Restore() {
  for (auto Entry = Saved_.rbegin(); Entry != Saved_.rend(); ++Entry) {
    if (Entry->second)
      setenv(Entry->first.c_str(), Entry->second->c_str(), 1);
    else
      unsetenv(Entry->first.c_str());
  }
  // Clearing makes a later Restore, such as the destructor's after an explicit call, do nothing.
  Saved_.clear();
}

TSimSetup::TSimSetup(std::initializer_list<TSimVariable> Variables) {
  // These are set before the caller's Variables, so the caller can override them. Reconfigure ends
  // with the restart.
  Env_.Set("QUORVEL_SIM_SPEED", "0");
  Env_.Set("QUORVEL_SIM_TRACE", TraceFile().string());
  Env_.Set("QUORVEL_SIM_STATE", StateFolder().string());
  Reconfigure(Variables);
}

void TSimSetup::Reconfigure(std::initializer_list<TSimVariable> Variables) {
  for (const TSimVariable& Variable : Variables) {
    if (Variable.Value)
      Env_.Set(Variable.Name, *Variable.Value);
    else
      Env_.Unset(Variable.Name);
  }
  SimRestart();
}

std::filesystem::path TSimSetup::ChipFolder() const {
  const char* Chip = std::getenv("QUORVEL_SIM_CHIP");
  // An unset or empty QUORVEL_SIM_CHIP falls back to at89s8252.
  return StateFolder() / (Chip && *Chip ? Chip : "at89s8252");
}

// Env_ is restored first, so the restart runs under the environment from before the setup.
TSimSetup::~TSimSetup() {
  // Restart while the folder still exists: the box saves its state into it.
  Env_.Restore();
  try {
    SimRestart();
  } catch (const std::exception&) {
    // The library went missing meanwhile; nothing left to reset.
  }
}

}  // namespace testsupport

// Loaded with LD_PRELOAD by the saves' benchmark: fsync and fdatasync take
// QUORVEL_BENCH_FSYNC_US microseconds longer, as on a busy disk or a network
// home, then do what they always do.
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

std::atomic<unsigned long> Slowed{0};

void Pause() {
  static const long Micros = [] {
    const char* Value = std::getenv("QUORVEL_BENCH_FSYNC_US");
    return Value ? std::atol(Value) : 0L;
  }();
  timespec Left{Micros / 1000000, (Micros % 1000000) * 1000};
  while (::nanosleep(&Left, &Left) != 0 && errno == EINTR) {
  }
  ++Slowed;
}

template <typename TFunction>
TFunction* Next(const char* Name) {
  return reinterpret_cast<TFunction*>(::dlsym(RTLD_NEXT, Name));
}

// The real call, after the pause; errno as the real call leaves it.
int AfterAPause(int (*Real)(int), int Fd) {
  const int Saved = errno;
  Pause();
  errno = Saved;
  return Real(Fd);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int fsync(int Fd) {
  static auto* const Real = Next<int(int)>("fsync");
  return AfterAPause(Real, Fd);
}

__attribute__((visibility("default"))) int fdatasync(int Fd) {
  static auto* const Real = Next<int(int)>("fdatasync");
  return AfterAPause(Real, Fd);
}

// How many calls were slowed, so that the benchmark sees the shim took.
__attribute__((visibility("default"))) unsigned long QuorvelSlowedFsyncs(void) { return Slowed; }
}

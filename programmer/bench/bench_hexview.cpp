// The hex view's refresh of a full 64 KB block: rows, labels, cells, layout.
#include "UnitConfig.h"
#include "UnitRead.h"

#include <QApplication>
#include <benchmark/benchmark.h>

namespace {

QApplication& App() {
  static int Argc = 1;
  static char Name[] = "bench_hexview";
  static char* Argv[] = {Name, nullptr};
  // Never destroyed: at exit the platform's devices are gone before a static
  // application object would be, and its destructor crashes.
  static QApplication* Instance = new QApplication(Argc, Argv);
  return *Instance;
}

// The settings the window reads when it is created.
bool Prepare() {
  App();
  corvane::Config.ExtDlgW = 870;
  corvane::Config.ExtDlgH = 640;
  corvane::ProfileList[0] = corvane::DefaultProfile(0);
  return true;
}

struct TWindow {
  TWindow() {
    Form.show();
    for (size_t I = 0; I < Form.Buffer.size(); ++I) Form.Buffer[I] = uint8_t(I * 7);
    Form.Request.Size = 0x10000;
  }
  bool Prepared = Prepare();
  corvane::TFormRead Form;
};

void BM_RefreshView65536(benchmark::State& State) {
  TWindow W;
  for (auto _ : State) W.Form.RefreshView();
}
BENCHMARK(BM_RefreshView65536)->Unit(benchmark::kMillisecond);

// The same with the grid painted afterwards, as the user sees it.
void BM_RefreshView65536Painted(benchmark::State& State) {
  TWindow W;
  for (auto _ : State) {
    W.Form.RefreshView();
    W.Form.repaint();
  }
}
BENCHMARK(BM_RefreshView65536Painted)->Unit(benchmark::kMillisecond);

// Every shown byte changed before each refresh, as when another file is
// loaded, and painted.
void BM_RefreshView65536NewData(benchmark::State& State) {
  TWindow W;
  for (auto _ : State) {
    for (int I = 0; I < 0x10000; ++I) W.Form.Buffer[size_t(I)] ^= 0xFF;
    W.Form.RefreshView();
    W.Form.repaint();
  }
}
BENCHMARK(BM_RefreshView65536NewData)->Unit(benchmark::kMillisecond);

}  // namespace

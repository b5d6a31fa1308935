// 64 KB images (4,096 HEX lines) loaded and saved as HEX and as binary.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "IntelHex.h"
#include "IntelHexDetail.h"
#include "TestSupport.h"

namespace {

// 65536 bytes is MaxHexSave, the largest image SaveHexFile accepts, so the HEX benchmarks time the
// biggest file it can write.
constexpr int32_t ImageSize = 65536;

// The seed is fixed, so every call returns the same bytes and runs can be compared; each byte is
// bits 16 to 23 of the updated state, and the values vary, so no line of the HEX text repeats
// another.
std::vector<uint8_t> Image() {
  std::vector<uint8_t> Data(ImageSize);
  uint32_t X = 12345;
  for (auto& B : Data) B = static_cast<uint8_t>((X = X * 1103515245u + 12345u) >> 16);
  return Data;
}

// The file is written once before the timed loop, so only opening, reading and parsing are
// measured; bytes processed count image bytes, not the longer HEX text.
void BM_LoadHexFile(benchmark::State& State) {
  testsupport::TTempFolder Folder("bench-intelhex");
  const auto File = (Folder / "image.hex").string();
  const auto Data = Image();
  IntelHex::SaveHexFile(File, Data.data(), ImageSize);
  std::vector<uint8_t> Loaded;
  for (auto _ : State) {
    if (IntelHex::LoadHexFile(File, Loaded) != IntelHex::lrLoaded) State.SkipWithError("load failed");
    benchmark::DoNotOptimize(Loaded.data());
  }
  State.SetBytesProcessed(State.iterations() * ImageSize);
}
BENCHMARK(BM_LoadHexFile);

// The same parse without any file access, so the gap to BM_LoadHexFile is the cost of reading the
// file; the result is not checked here.
void BM_LoadHexText(benchmark::State& State) {
  const auto Data = Image();
  const std::string Text = IntelHex::detail::HexText(Data.data(), Data.size());
  std::vector<uint8_t> Loaded;
  for (auto _ : State) {
    IntelHex::detail::LoadHexText(Text, Loaded);
    benchmark::DoNotOptimize(Loaded.data());
  }
  State.SetBytesProcessed(State.iterations() * ImageSize);
}
BENCHMARK(BM_LoadHexText);

// Real time is reported because a save spends its time in file system calls, which CPU time would
// not fully count.
void BM_SaveHexFile(benchmark::State& State) {
  testsupport::TTempFolder Folder("bench-intelhex");
  const auto File = (Folder / "image.hex").string();
  const auto Data = Image();
  for (auto _ : State) {
    if (IntelHex::SaveHexFile(File, Data.data(), ImageSize) != IntelHex::srSaved) State.SkipWithError("save failed");
  }
  State.SetBytesProcessed(State.iterations() * ImageSize);
}
BENCHMARK(BM_SaveHexFile)->UseRealTime();

void BM_LoadBinFile(benchmark::State& State) {
  testsupport::TTempFolder Folder("bench-intelhex");
  const auto File = (Folder / "image.bin").string();
  const auto Data = Image();
  IntelHex::SaveBinFile(File, Data.data(), ImageSize);
  std::vector<uint8_t> Loaded;
  for (auto _ : State) {
    if (IntelHex::LoadBinFile(File, Loaded) != IntelHex::lrLoaded) State.SkipWithError("load failed");
    benchmark::DoNotOptimize(Loaded.data());
  }
  State.SetBytesProcessed(State.iterations() * ImageSize);
}
BENCHMARK(BM_LoadBinFile);

// Each iteration replaces the same file, so the timing includes creating and replacing a file, not
// only writing bytes.
void BM_SaveBinFile(benchmark::State& State) {
  testsupport::TTempFolder Folder("bench-intelhex");
  const auto File = (Folder / "image.bin").string();
  const auto Data = Image();
  for (auto _ : State) {
    if (IntelHex::SaveBinFile(File, Data.data(), ImageSize) != IntelHex::srSaved) State.SkipWithError("save failed");
  }
  State.SetBytesProcessed(State.iterations() * ImageSize);
}
BENCHMARK(BM_SaveBinFile)->UseRealTime();

}  // namespace

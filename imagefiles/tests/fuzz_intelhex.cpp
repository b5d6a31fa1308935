// libFuzzer target: any text as a HEX file, parsed in memory.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "IntelHexDetail.h"

using namespace IntelHex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
  std::vector<uint8_t> Whole;
  const TLoadResult Result = detail::LoadHexText(Text, Whole);
  if (Whole.size() > detail::MaxHexImage) std::abort();
  if ((Result == lrLoaded) == Whole.empty()) std::abort();

  // The same text as a file read in pieces, a line end possibly split between
  // two of them, must give the same image.
  const size_t Piece = Size == 0 ? 1 : 1 + Data[0] % 61;
  detail::THexReader Reader;
  for (size_t Pos = 0; Pos < Size; Pos += Piece) Reader.Feed(Text.substr(Pos, Piece));
  std::vector<uint8_t> Pieces;
  if (Reader.Finish(Pieces) != Result || Pieces != Whole) std::abort();

  // What loads saves, and what is saved loads back the same.
  if (Result == lrLoaded && Whole.size() <= static_cast<size_t>(detail::MaxHexSave)) {
    std::vector<uint8_t> Back;
    if (detail::LoadHexText(detail::HexText(Whole.data(), Whole.size()), Back) != lrLoaded ||
        Back != Whole)
      std::abort();
  }
  return 0;
}

#include "Cp1252.h"

#include <array>

namespace classlib {

namespace {

// 0x80 to 0x9F; 0 marks the undefined codes. The rest of the set equals
// Latin-1 and maps to the same code points.
constexpr std::array<char16_t, 32> High{
    u'\u20AC', 0,        u'\u201A', u'\u0192', u'\u201E', u'\u2026', u'\u2020', u'\u2021',
    u'\u02C6', u'\u2030', u'\u0160', u'\u2039', u'\u0152', 0,        u'\u017D', 0,
    0,        u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',
    u'\u02DC', u'\u2122', u'\u0161', u'\u203A', u'\u0153', 0,        u'\u017E', u'\u0178'};

}  // namespace

std::optional<char16_t> Cp1252ToUnicode(uint8_t Byte) {
  if (Byte < 0x80 || Byte >= 0xA0) return char16_t{Byte};
  const char16_t C = High[Byte - 0x80];
  if (C == 0) return std::nullopt;
  return C;
}

std::optional<uint8_t> UnicodeToCp1252(char32_t Character) {
  if (Character < 0x80 || (Character >= 0xA0 && Character <= 0xFF))
    return static_cast<uint8_t>(Character);
  for (size_t I = 0; I < High.size(); ++I)
    if (High[I] != 0 && High[I] == Character) return static_cast<uint8_t>(0x80 + I);
  return std::nullopt;
}

QString ByteCharText(uint8_t Byte) {
  // Built once: the grids ask for these texts on every paint.
  static const std::array<QString, 256> Texts = [] {
    std::array<QString, 256> T;
    for (int B = 0; B < 256; ++B) {
      const auto C = Cp1252ToUnicode(static_cast<uint8_t>(B));
      const bool Printable = C && B >= 0x20 && B != 0x7F && B != 0xAD;
      T[static_cast<size_t>(B)] = QString(QChar(Printable ? *C : NonPrintableGlyph));
    }
    return T;
  }();
  return Texts[Byte];
}

}  // namespace classlib

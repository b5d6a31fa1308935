// Windows-1252, the 8-bit character set the programs' data was made with: the
// one table behind the character columns of both hex grids, the rich-text
// reader's \'hh characters and an ini file line that is not UTF-8.
#pragma once

#include <QChar>
#include <QString>
#include <cstdint>
#include <optional>

namespace classlib {

// Shown for a byte that has no printable character. It lies outside
// Windows-1252, so it can never be taken for the character of another byte
// (the middle dot, for one, is byte 0xB7).
inline constexpr char16_t NonPrintableGlyph = u'\u25E6';  // "◦"

// The Unicode character of a Windows-1252 byte; nullopt for the five codes the
// character set leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D).
std::optional<char16_t> Cp1252ToUnicode(uint8_t Byte);

// The Windows-1252 byte of a character; nullopt when the set has none.
std::optional<uint8_t> UnicodeToCp1252(char32_t Character);

// What a grid's character cell shows for Byte: its character, or
// NonPrintableGlyph for control codes, undefined codes and the invisible soft
// hyphen, so that every byte shows as one visible character.
QString ByteCharText(uint8_t Byte);

}  // namespace classlib

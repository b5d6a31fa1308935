// What the character cell of a hex grid shows for a byte, the same in Corvane
// and Feldrin: its Windows-1252 character, or "◦" for a byte without a
// printable one (control codes, the undefined codes, the soft hyphen).
#pragma once

#include <cstdint>

namespace testsupport {

struct TGridCharacter {
  const char* Name;
  uint8_t Byte;
  char16_t Shown;
};

inline constexpr char16_t NoPrintableCharacter = u'\u25E6';

inline constexpr TGridCharacter GridCharacters[] = {
    {"00 zero", 0x00, NoPrintableCharacter},
    {"0D carriage return", 0x0D, NoPrintableCharacter},
    {"1F last control code", 0x1F, NoPrintableCharacter},
    {"20 space", 0x20, u' '},
    {"41 letter", 0x41, u'A'},
    {"7F delete", 0x7F, NoPrintableCharacter},
    {"80 euro sign", 0x80, u'\u20AC'},
    {"81 undefined", 0x81, NoPrintableCharacter},
    {"8D undefined", 0x8D, NoPrintableCharacter},
    {"9D undefined", 0x9D, NoPrintableCharacter},
    {"9F Y diaeresis", 0x9F, u'\u0178'},
    {"A0 no-break space", 0xA0, u'\u00A0'},
    {"AD soft hyphen", 0xAD, NoPrintableCharacter},
    {"B7 middle dot", 0xB7, u'\u00B7'},
    {"E4 a diaeresis", 0xE4, u'\u00E4'},
    {"FF y diaeresis", 0xFF, u'\u00FF'},
};

}  // namespace testsupport

// Code page 437 as a terminal made for BBSes shows it: each byte is one glyph.
//
// The data model is one table of 256 Unicode code points indexed by the byte.
// Bytes 0x20 to 0x7E are ASCII; 0x80 to 0xFF are the PC's accented letters,
// box pieces, shades, Greek letters and mathematical signs; 0 to 31 and 127
// are the PC's small pictures (smileys, card suits, arrows, the house). The
// end-to-end tests use it to read a program that sends raw bytes, and to name
// the glyph that a PC character code must show on a UTF-8 terminal.
#pragma once

#include <cstdint>
#include <string>

namespace zel::e2e {

// The Unicode code point of the glyph that CP437 byte `code` shows.
char32_t Cp437Glyph(std::uint8_t code);

// One code point encoded as UTF-8.
std::string Utf8(char32_t code_point);

}  // namespace zel::e2e

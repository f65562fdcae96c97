// Code page 437, the PC's character set: every code from 0 to 255 is a glyph.
//
// One table gives the Unicode character of each code's glyph, the control
// range included (1 is the white smiley U+263A, 127 the house U+2302, 0 and
// 255 are blanks). The reverse lookup serves typed UTF-8 input. Terminals
// that take the raw bytes (BBS terminals speak code page 437 natively) show
// most control codes as their glyphs too; for the few that terminals act on
// (ActsAsControl) a second, small table gives a stand-in byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zel::platform::cp437 {

// The Unicode character that shows the glyph of `code`.
char32_t ToUnicode(std::uint8_t code);

// The code whose glyph is `c`; nullopt when code page 437 has no such glyph.
// Plain ASCII 32..126 maps to itself.
std::optional<std::uint8_t> FromUnicode(char32_t c);

// Whether a terminal acts on `code` instead of showing its glyph: NUL, ENQ
// (the answerback), BEL, BS, HT, LF, VT, FF, CR, SO and SI (character set
// shifts), CAN and SUB (they cancel a sequence), ESC, and DEL (dropped).
bool ActsAsControl(std::uint8_t code);

// The byte to send to a raw code page 437 terminal for `code`: the code
// itself, or for a code that terminals act on a printable byte that looks
// like its glyph.
std::uint8_t RawByte(std::uint8_t code);

// Appends the UTF-8 form of `c` (which must be a valid scalar value) to `out`.
void AppendUtf8(std::string& out, char32_t c);

}  // namespace zel::platform::cp437

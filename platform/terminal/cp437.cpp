// Code page 437 tables: the glyph of every code as a Unicode character, the
// reverse lookup built from the same table, and the stand-in bytes for raw
// terminals. Code 0 and code 255 are blanks on the PC; they are shown as a
// space and a no-break space so that they take a cell like any glyph.
#include "platform/terminal/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace zel::platform::cp437 {
namespace {

// The glyphs of codes 0..31 and 127..255; 32..126 are ASCII.
constexpr std::array<char32_t, 32> kLow = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00-07
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08-0F
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10-17
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18-1F
};

constexpr char32_t kHouse = 0x2302;  // code 127

constexpr std::array<char32_t, 128> kHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80-87
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88-8F
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90-97
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98-9F
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0-A7
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8-AF
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0-B7
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8-BF
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0-C7
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8-CF
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0-D7
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8-DF
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0-E7
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8-EF
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0-F7
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8-FF
};

// Stand-ins for a raw terminal. A terminal that takes raw bytes acts on some
// control codes (BEL, BS, LF, CR, SO, SI, CAN, ESC, ENQ...) and silently
// drops the others, either of which would break the screen, so no control
// code is ever sent: each gets the printable code page 437 character nearest
// to its glyph.
constexpr std::array<std::uint8_t, 32> kRawLow = {
    ' ',  'o',  'O',  '*',  '*',  '*',  '*',  0xF9,  // blank smileys suits bullet
    0xDB, 'o',  0xDB, '*',  '*',  '*',  '*',  '*',   // square circle square signs notes sun
    '>',  '<',  '|',  '!',  'P',  'S',  0xDC, '|',   // pointers arrow pilcrow section bar arrow
    '^',  'v',  '>',  '<',  0xC0, '-',  '^',  'v',   // arrows corner arrows triangles
};

// The glyph of `code` (ToUnicode, for the tables the compiler builds).
constexpr char32_t GlyphOf(std::uint8_t code) {
  if (code < 32) return kLow[code];
  if (code < 127) return code;
  if (code == 127) return kHouse;
  return kHigh[code - 128];
}

// The reverse table, sorted by character, built by the compiler: constant
// data, which no process writes.
constexpr std::array<std::pair<char32_t, std::uint8_t>, 256> kReverse = [] {
  std::array<std::pair<char32_t, std::uint8_t>, 256> t{};
  for (int code = 0; code < 256; ++code) {
    t[code] = {GlyphOf(static_cast<std::uint8_t>(code)), static_cast<std::uint8_t>(code)};
  }
  // Code 0 shows as a space too; the space itself must win the lookup.
  t[0].first = 0;
  std::sort(t.begin(), t.end());
  return t;
}();

}  // namespace

// The Unicode character of the glyph of `code`.
char32_t ToUnicode(std::uint8_t code) { return GlyphOf(code); }

// The code whose glyph is `c`, if any.
std::optional<std::uint8_t> FromUnicode(char32_t c) {
  if (c >= 32 && c < 127) return static_cast<std::uint8_t>(c);
  if (c == 0) return std::nullopt;
  auto it = std::lower_bound(kReverse.begin(), kReverse.end(), std::make_pair(c, std::uint8_t{0}));
  if (it != kReverse.end() && it->first == c) return it->second;
  return std::nullopt;
}

// The codes that terminals act on rather than show.
bool ActsAsControl(std::uint8_t code) {
  switch (code) {
    case 0: case 5: case 7: case 8: case 9: case 10: case 11: case 12:
    case 13: case 14: case 15: case 24: case 26: case 27: case 127:
      return true;
    default:
      return false;
  }
}

// The byte that a raw code page 437 terminal gets for `code`.
std::uint8_t RawByte(std::uint8_t code) {
  if (!ActsAsControl(code)) return code;
  if (code == 127) return '^';  // the house
  return kRawLow[code];
}

// Appends the UTF-8 bytes of `c`.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace zel::platform::cp437

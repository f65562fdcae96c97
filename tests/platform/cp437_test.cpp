// The code page 437 tables: the glyphs of the control range and of the upper
// half, the reverse lookup, and the stand-ins for raw terminals.
#include "platform/terminal/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace zel::platform::cp437 {
namespace {

struct GlyphCase {
  int code;
  char32_t unicode;
};

// Every control code, the house, and spot checks of the upper half: the
// menu's double box, shades, blocks, Greek, the blanks.
const GlyphCase kGlyphs[] = {
    {0, 0x0020},   {1, 0x263A},   {2, 0x263B},   {3, 0x2665},   {4, 0x2666},   {5, 0x2663},
    {6, 0x2660},   {7, 0x2022},   {8, 0x25D8},   {9, 0x25CB},   {10, 0x25D9},  {11, 0x2642},
    {12, 0x2640},  {13, 0x266A},  {14, 0x266B},  {15, 0x263C},  {16, 0x25BA},  {17, 0x25C4},
    {18, 0x2195},  {19, 0x203C},  {20, 0x00B6},  {21, 0x00A7},  {22, 0x25AC},  {23, 0x21A8},
    {24, 0x2191},  {25, 0x2193},  {26, 0x2192},  {27, 0x2190},  {28, 0x221F},  {29, 0x2194},
    {30, 0x25B2},  {31, 0x25BC},  {32, 0x0020},  {65, 0x0041},  {126, 0x007E}, {127, 0x2302},
    {128, 0x00C7}, {130, 0x00E9}, {158, 0x20A7}, {176, 0x2591}, {179, 0x2502}, {186, 0x2551},
    {187, 0x2557}, {188, 0x255D}, {196, 0x2500}, {200, 0x255A}, {201, 0x2554}, {205, 0x2550},
    {219, 0x2588}, {224, 0x03B1}, {225, 0x00DF}, {227, 0x03C0}, {230, 0x00B5}, {249, 0x2219},
    {250, 0x00B7}, {254, 0x25A0}, {255, 0x00A0},
};

TEST(Cp437Glyphs, EachCodeShowsItsGlyph) {
  for (const GlyphCase& c : kGlyphs) {
    EXPECT_EQ(ToUnicode(static_cast<std::uint8_t>(c.code)), c.unicode) << "code " << c.code;
  }
}

TEST(Cp437Glyphs, EveryCodeHasItsOwnPrintableGlyph) {
  std::set<char32_t> seen;
  for (int code = 1; code < 256; ++code) {
    const char32_t u = ToUnicode(static_cast<std::uint8_t>(code));
    EXPECT_GE(u, 0x20u) << "code " << code << " would act as a control";
    EXPECT_NE(u, 0x7Fu);
    EXPECT_FALSE(u >= 0x80 && u < 0xA0) << "code " << code << " maps into C1";
    EXPECT_TRUE(seen.insert(u).second) << "code " << code << " repeats a glyph";
  }
}

TEST(Cp437Reverse, EveryGlyphMapsBackToItsCode) {
  for (int code = 1; code < 256; ++code) {
    const auto back = FromUnicode(ToUnicode(static_cast<std::uint8_t>(code)));
    ASSERT_TRUE(back.has_value()) << "code " << code;
    EXPECT_EQ(*back, code);
  }
}

TEST(Cp437Reverse, CharactersWithoutAGlyphHaveNoCode) {
  EXPECT_FALSE(FromUnicode(0x4E00).has_value());  // a CJK ideograph
  EXPECT_FALSE(FromUnicode(0x20AC).has_value());  // the euro sign
  EXPECT_FALSE(FromUnicode(0).has_value());
  EXPECT_EQ(FromUnicode(' '), ' ');
}

// The codes that terminals act on get printable stand-ins, and only those:
// every other code, the rest of the control range included, goes out as
// itself, so a code page 437 terminal shows its own glyph for it.
TEST(Cp437Raw, StandInsOnlyForTheCodesTerminalsActOn) {
  const std::set<int> acted = {0, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 24, 26, 27, 127};
  for (int code = 0; code < 256; ++code) {
    const auto c = static_cast<std::uint8_t>(code);
    const std::uint8_t raw = RawByte(c);
    EXPECT_EQ(ActsAsControl(c), acted.count(code) == 1) << "code " << code;
    if (acted.count(code) == 1) {
      EXPECT_FALSE(ActsAsControl(raw)) << "code " << code << " stands in as " << int(raw);
      EXPECT_GE(raw, 32) << "code " << code;
    } else {
      EXPECT_EQ(raw, code);
    }
  }
}

TEST(Utf8, EncodesEachLength) {
  const struct {
    char32_t c;
    const char* bytes;
  } cases[] = {
      {0x41, "A"},
      {0xE9, "\xC3\xA9"},
      {0x2554, "\xE2\x95\x94"},
      {0x1F600, "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendUtf8(out, c.c);
    EXPECT_EQ(out, c.bytes);
  }
}

}  // namespace
}  // namespace zel::platform::cp437

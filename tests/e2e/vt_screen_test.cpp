// The libvterm screen read in the PC's terms, fed directly with bytes: colour
// recognition, CP437 bytes, the cursor's state, the terminal's answers and
// the keys it sends.
#include "tests/e2e/vt_screen.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/e2e/cp437.h"

namespace zel::e2e {
namespace {

// The carriage return matters: a line feed alone goes down a row and keeps the column, so the c
// would stand at column 5 instead of 3. Rows 0 and 6 lie just outside the valid 1..5 and read as
// an empty string, whereas the unwritten row 5 reads as twenty blanks. Contains searches one row
// at a time, so "abc", split over two rows, is not found.
TEST(VtScreen, RowsKeepTrailingBlanksAndHaveTheScreenWidth) {
  VtScreen s(20, 5);
  s.Feed("ab\r\n  c");
  EXPECT_EQ(s.Row(1), "ab                  ");
  EXPECT_EQ(s.Row(2), "  c                 ");
  EXPECT_EQ(s.Row(5), std::string(20, ' '));
  EXPECT_EQ(s.Row(0), "");
  EXPECT_EQ(s.Row(6), "");
  EXPECT_EQ(s.Text().size(), 5u);
  EXPECT_TRUE(s.Contains("  c"));
  EXPECT_FALSE(s.Contains("abc"));
}

// One way of asking for a colour, and the look it must give.
struct ColourCase {
  const char* sgr;
  int fg;
  int bg;
  bool blink;
};

class VtScreenColour : public ::testing::TestWithParam<ColourCase> {};

// The sequence goes in ahead of the X because a colour shows only in cells written after it. Each
// case gets a fresh screen, so no attribute carries over from the case before.
TEST_P(VtScreenColour, IsReadAsThePcColour) {
  const ColourCase& c = GetParam();
  VtScreen s(10, 2);
  s.Feed(std::string(c.sgr) + "X");
  const Cell cell = s.At(1, 1);
  EXPECT_EQ(cell.ch, U'X');
  EXPECT_EQ(cell.fg, c.fg) << c.sgr;
  EXPECT_EQ(cell.bg, c.bg) << c.sgr;
  EXPECT_EQ(cell.blink, c.blink) << c.sgr;
}

// SGR 31 is index 1, whose bit 0 moves to bit 2: 4. SGR 93 is index 11 (binary 1011): bits 1 and 3
// stay, bit 0 moves to bit 2, giving 14. In 7;31;42 the colours 4 on 2 are swapped by reverse
// video and read as 2 on 4. Index 196 is above 15, so it is compared by its RGB value and matches
// none of the sixteen. The match is exact: blue 171 is one more than 0xAA (170) and reads as -1.
// Bold red stays 4 because SetBoldIsBright is not called here.
INSTANTIATE_TEST_SUITE_P(
    Sgr, VtScreenColour,
    ::testing::Values(
        // The terminal's colour order (red, green, yellow, blue, ...) becomes the PC's.
        ColourCase{"", 7, 0, false}, ColourCase{"\x1b[30m", 0, 0, false},
        ColourCase{"\x1b[31m", 4, 0, false}, ColourCase{"\x1b[32m", 2, 0, false},
        ColourCase{"\x1b[33m", 6, 0, false}, ColourCase{"\x1b[34m", 1, 0, false},
        ColourCase{"\x1b[35m", 5, 0, false}, ColourCase{"\x1b[36m", 3, 0, false},
        ColourCase{"\x1b[37m", 7, 0, false}, ColourCase{"\x1b[90m", 8, 0, false},
        ColourCase{"\x1b[91m", 12, 0, false}, ColourCase{"\x1b[93m", 14, 0, false},
        ColourCase{"\x1b[94m", 9, 0, false}, ColourCase{"\x1b[96m", 11, 0, false},
        ColourCase{"\x1b[97m", 15, 0, false}, ColourCase{"\x1b[41m", 7, 4, false},
        ColourCase{"\x1b[44m", 7, 1, false}, ColourCase{"\x1b[47m", 7, 7, false},
        ColourCase{"\x1b[104m", 7, 9, false}, ColourCase{"\x1b[38;5;13m", 13, 0, false},
        ColourCase{"\x1b[38;5;9m", 12, 0, false}, ColourCase{"\x1b[48;5;4m", 7, 1, false},
        ColourCase{"\x1b[38;5;196m", -1, 0, false}, ColourCase{"\x1b[5;34m", 1, 0, true},
        ColourCase{"\x1b[5;34m\x1b[25m", 1, 0, false}, ColourCase{"\x1b[31;42m\x1b[0m", 7, 0, false},
        ColourCase{"\x1b[7;31;42m", 2, 4, false}, ColourCase{"\x1b[1;31m", 4, 0, false},
        ColourCase{"\x1b[38;2;1;2;3m", -1, 0, false}, ColourCase{"\x1b[48;2;0;0;171m", 7, -1, false}));

// The sixteen PC colours as 24-bit values map back to their numbers.
class VtScreenTrueColour : public ::testing::TestWithParam<int> {};

TEST_P(VtScreenTrueColour, MapsToItsIndex) {
  static constexpr int kRgb[16][3] = {
      {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
      {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
      {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
      {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF}};
  const int i = GetParam();
  // SGR parameters are decimal, so the hexadecimal table is written out as numbers: colour 6
  // becomes 170;85;0.
  const std::string rgb =
      std::to_string(kRgb[i][0]) + ";" + std::to_string(kRgb[i][1]) + ";" + std::to_string(kRgb[i][2]);
  VtScreen s(10, 2);
  // The F tests the foreground and the B the background. The reset between them keeps the first
  // colour off the second cell, where text and background would otherwise be the same.
  s.Feed("\x1b[38;2;" + rgb + "mF\x1b[0m\x1b[48;2;" + rgb + "mB");
  EXPECT_EQ(s.At(1, 1).fg, i);
  EXPECT_EQ(s.At(1, 2).bg, i);
  // A colour set explicitly is not the default, even for index 7, the number that the default
  // foreground also reads as.
  EXPECT_FALSE(s.At(1, 1).fg_default);
}

// Range leaves out its end, so this runs 0..15, exactly the rows of kRgb.
INSTANTIATE_TEST_SUITE_P(Palette, VtScreenTrueColour, ::testing::Range(0, 16));

TEST(VtScreen, DefaultColoursReadAsSevenOnZeroAndAreMarked) {
  VtScreen s(10, 2);
  // Both cells read as 7 on 0; only the default flags tell the untouched a from the explicitly
  // coloured b.
  s.Feed("a\x1b[37;40mb");
  EXPECT_TRUE(s.At(1, 1).fg_default);
  EXPECT_TRUE(s.At(1, 1).bg_default);
  EXPECT_EQ(s.At(1, 2).fg, 7);
  EXPECT_FALSE(s.At(1, 2).fg_default);
  EXPECT_FALSE(s.At(1, 2).bg_default);
}

TEST(VtScreen, BoldIsBrightWhenAskedFor) {
  VtScreen s(10, 2);
  s.SetBoldIsBright(true);
  // Bold lifts red from index 1 to 9, which reads as 8 + 4 = 12. Without the switch the same bytes
  // give 4.
  s.Feed("\x1b[1;31mX");
  EXPECT_EQ(s.At(1, 1).fg, 12);
  EXPECT_TRUE(s.At(1, 1).bold);
}

TEST(VtScreen, Cp437TerminalShowsHighBytesAsPcGlyphs) {
  VtScreen s(10, 2, /*utf8=*/false);
  // The literal is split before the A because a \x escape takes in every hex digit that follows:
  // "\x80A" would be a single escape.
  s.Feed("\xC9\xCD\xBB\x80" "A\xB0\xDB");
  EXPECT_EQ(s.Row(1), "╔═╗ÇA░█   ");
  EXPECT_EQ(s.At(1, 1).ch, U'\u2554');
}

// A PC character code and the glyph it shows.
struct GlyphCase {
  int code;
  char32_t glyph;
};

class Cp437Table : public ::testing::TestWithParam<GlyphCase> {};

TEST_P(Cp437Table, NamesTheGlyph) { EXPECT_EQ(Cp437Glyph(static_cast<std::uint8_t>(GetParam().code)), GetParam().glyph); }

// The codes are looked up directly, not fed, because Feed passes bytes below 0x80 on as they are:
// a fed 27 would start an escape sequence instead of showing an arrow.
INSTANTIATE_TEST_SUITE_P(
    Codes, Cp437Table,
    ::testing::Values(GlyphCase{201, U'\u2554'}, GlyphCase{205, U'\u2550'}, GlyphCase{187, U'\u2557'},
                      GlyphCase{186, U'\u2551'}, GlyphCase{200, U'\u255A'}, GlyphCase{188, U'\u255D'},
                      GlyphCase{0, U' '}, GlyphCase{1, U'\u263A'}, GlyphCase{27, U'\u2190'},
                      GlyphCase{65, U'A'}, GlyphCase{127, U'\u2302'}, GlyphCase{128, U'\u00C7'},
                      GlyphCase{158, U'\u20A7'}, GlyphCase{176, U'\u2591'}, GlyphCase{219, U'\u2588'},
                      GlyphCase{224, U'\u03B1'}, GlyphCase{254, U'\u25A0'}, GlyphCase{255, U'\u00A0'}));

// One code point for each length from one to four bytes. U+00C7 is 11 000111 in binary: the upper
// bits give 0xC0 + 3 = C3, the lower six 0x80 + 7 = 87.
TEST(Cp437, Utf8EncodesEachLength) {
  EXPECT_EQ(Utf8(U'A'), "A");
  EXPECT_EQ(Utf8(U'\u00C7'), "\xC3\x87");
  EXPECT_EQ(Utf8(U'\u2554'), "\xE2\x95\x94");
  EXPECT_EQ(Utf8(U'\U0001F600'), "\xF0\x9F\x98\x80");
}

TEST(VtScreen, CursorPositionIsOneBased) {
  VtScreen s(80, 25);
  EXPECT_EQ(s.CursorPos(), (ScreenPos{1, 1}));
  s.Feed("\x1b[3;7H");
  EXPECT_EQ(s.CursorPos(), (ScreenPos{3, 7}));
  s.Feed("ab");
  EXPECT_EQ(s.CursorPos(), (ScreenPos{3, 9}));
}

// Bytes fed in one go and how many times they take the cursor to another
// row, though it may end where it started.
struct RowChangeCase {
  const char* bytes;
  std::uint64_t changes;
};

class VtScreenRowChanges : public ::testing::TestWithParam<RowChangeCase> {};

TEST_P(VtScreenRowChanges, CountsEveryMoveToAnotherRow) {
  VtScreen s(80, 25);
  s.Feed("\x1b[14;12H");
  // The move to row 14 has itself been counted, so only the difference from here on belongs to the
  // case.
  const std::uint64_t before = s.CursorRowChanges();
  s.Feed(GetParam().bytes);
  EXPECT_EQ(s.CursorRowChanges() - before, GetParam().changes) << GetParam().bytes;
}

// In the case of four, the line feed goes from row 14 to 15, the home sequence to 1, the next line
// feed to 2 and the last move back to 14; clearing the screen moves nothing. Backspace, carriage
// return and a move within row 14 count as none.
INSTANTIATE_TEST_SUITE_P(
    Moves, VtScreenRowChanges,
    ::testing::Values(RowChangeCase{"5", 0}, RowChangeCase{"\x1b[14;1Hab\b\r", 0},
                      RowChangeCase{"5\r\n", 1},
                      // An echo, a clear and a new paint that leaves the cursor where it was.
                      RowChangeCase{"5\r\n\x1b[2J\x1b[HMenu\r\n\x1b[14;12H", 4},
                      RowChangeCase{"\x1b[15;12H\x1b[14;12H", 2}));

TEST(VtScreen, CursorVisibilityFollowsTheProgram) {
  VtScreen s(80, 25);
  EXPECT_TRUE(s.CursorVisible());
  s.Feed("\x1b[?25l");
  EXPECT_FALSE(s.CursorVisible());
  s.Feed("\x1b[?25h");
  EXPECT_TRUE(s.CursorVisible());
}

// A cursor shape request and what it must give.
struct ShapeCase {
  const char* seq;
  CursorShape shape;
  bool blink;
};

class VtScreenCursorShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(VtScreenCursorShape, FollowsDecscusr) {
  VtScreen s(80, 25);
  s.Feed(GetParam().seq);
  EXPECT_EQ(s.CursorShapeNow(), GetParam().shape) << GetParam().seq;
  EXPECT_EQ(s.CursorBlink(), GetParam().blink) << GetParam().seq;
}

// Odd numbers blink, even ones are steady. The block case asks for an underline first, so that the
// block must come from the second request and not from the state at start.
INSTANTIATE_TEST_SUITE_P(Decscusr, VtScreenCursorShape,
                         ::testing::Values(ShapeCase{"\x1b[4 q", CursorShape::kUnderline, false},
                                           ShapeCase{"\x1b[3 q", CursorShape::kUnderline, true},
                                           ShapeCase{"\x1b[4 q\x1b[2 q", CursorShape::kBlock, false},
                                           ShapeCase{"\x1b[6 q", CursorShape::kBar, false}));

// A query and the start of the answer a real terminal gives.
struct ReplyCase {
  const char* query;
  const char* reply;
};

class VtScreenReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(VtScreenReply, AnswersLikeARealTerminal) {
  VtScreen s(80, 25);
  s.Feed(GetParam().query);
  const std::string reply = s.TakeReplies();
  // Only as much of the reply as the case gives is compared, which leaves the attributes after
  // "\x1b[?" open.
  EXPECT_EQ(reply.substr(0, std::string(GetParam().reply).size()), GetParam().reply);
  EXPECT_EQ(s.TakeReplies(), "");
}

INSTANTIATE_TEST_SUITE_P(Queries, VtScreenReply,
                         ::testing::Values(ReplyCase{"\x1b[5;10H\x1b[6n", "\x1b[5;10R"},
                                           ReplyCase{"\x1b[6n", "\x1b[1;1R"},
                                           ReplyCase{"\x1b[c", "\x1b[?"}));

// The kitty keyboard protocol, as a terminal that speaks it keeps it: a
// stack of flags that programs push and pop, and the flags in force told
// in order with the other answers. A terminal that does not speak it
// answers the question with nothing.
TEST(VtScreen, SpeaksTheKeyboardProtocolWhenAskedTo) {
  VtScreen plain(80, 25);
  plain.Feed("\x1b[>1u\x1b[?u\x1b[c");
  EXPECT_EQ(plain.TakeReplies().substr(0, 3), "\x1b[?") << "the attributes alone";
  EXPECT_EQ(plain.KeyboardPushes(), 0u);

  VtScreen s(80, 25);
  s.SpeakKeyboardProtocol();
  // The flags are answered where their question stands, before the later bytes reach libvterm, so
  // 0 for the empty stack precedes the attributes.
  s.Feed("\x1b[?u\x1b[c");
  const std::string first = s.TakeReplies();
  EXPECT_EQ(first.substr(0, 8), "\x1b[?0u\x1b[?") << ::testing::PrintToString(first);
  s.Feed("\x1b[>1u\x1b[>5u");
  EXPECT_EQ(s.KeyboardPushes(), 2u);
  EXPECT_EQ(s.KeyboardFlags(), 5);
  // A pop without a number takes one entry: 5 goes and 1 is in force again.
  s.Feed("\x1b[<u\x1b[?u");
  EXPECT_EQ(s.TakeReplies(), "\x1b[?1u");
  // This replaces the top entry, 1 by 3, and pushes nothing, so a single entry is left for the pop
  // of four below.
  s.Feed("\x1b[=3u");
  EXPECT_EQ(s.KeyboardFlags(), 3);
  s.Feed("\x1b[<4u");
  EXPECT_EQ(s.KeyboardPushes(), 0u) << "a pop past the bottom empties the stack";
  EXPECT_EQ(s.KeyboardFlags(), 0);
  // The first write ends after ESC [, which is held back until the second completes the question.
  // The cursor sequence also starts with ESC [ ? but ends in l, not u, so it passes through to
  // libvterm.
  s.Feed("\x1b[>7u\x1b[");
  s.Feed("?u\x1b[?25lX");
  EXPECT_EQ(s.TakeReplies(), "\x1b[?7u") << "a sequence split over two writes";
  EXPECT_FALSE(s.CursorVisible()) << "other sequences as libvterm takes them";
  EXPECT_EQ(s.Row(1).substr(0, 1), "X");
}

TEST(VtScreen, KeysAreEncodedAfterTheCursorKeyMode) {
  VtScreen s(80, 25);
  s.Key(VTERM_KEY_UP);
  EXPECT_EQ(s.TakeReplies(), "\x1b[A");
  s.Key(VTERM_KEY_UP, VTERM_MOD_CTRL);
  // The modifier parameter is 1 plus the modifier bits, and Ctrl is 4, hence 5.
  EXPECT_EQ(s.TakeReplies(), "\x1b[1;5A");
  // Application cursor mode changes the prefix of a plain arrow key from ESC [ to ESC O.
  s.Feed("\x1b[?1h");
  s.Key(VTERM_KEY_UP);
  EXPECT_EQ(s.TakeReplies(), "\x1bOA");
  s.Char(U'c', VTERM_MOD_CTRL);
  // Ctrl keeps the low five bits of the letter: c is 0x63, which gives 0x03.
  EXPECT_EQ(s.TakeReplies(), "\x03");
}

TEST(VtScreen, AlternateScreenRequestsAreIgnored) {
  VtScreen s(20, 3);
  // With the switches ignored, the second text carries on after the first in the same row, and
  // switching back removes neither.
  s.Feed("main\x1b[?1049h alt");
  s.Feed("\x1b[?1049l");
  EXPECT_TRUE(s.Contains("main")) << s.Dump();
  EXPECT_TRUE(s.Contains("alt")) << s.Dump();
}

TEST(VtScreen, ResizeKeepsWhatFits) {
  VtScreen s(20, 3);
  s.Feed("hello");
  s.Resize(30, 5);
  EXPECT_EQ(s.Cols(), 30);
  EXPECT_EQ(s.Rows(), 5);
  EXPECT_EQ(s.Row(1).substr(0, 5), "hello");
  EXPECT_EQ(s.Row(1).size(), 30u);
}

TEST(VtScreen, DumpFramesEveryRowAndTellsTheCursor) {
  VtScreen s(12, 3);
  s.Feed("top\x1b[3;2H\x1b[?25l");
  const std::string dump = s.Dump();
  EXPECT_NE(dump.find("screen 12x3, cursor at row 3 column 2, hidden"), std::string::npos) << dump;
  // The row number is padded to three places, and the row keeps its trailing blanks up to the
  // frame: "top" and nine blanks make the width of 12.
  EXPECT_NE(dump.find("  1|top         |"), std::string::npos) << dump;
  EXPECT_NE(dump.find("  3|            |"), std::string::npos) << dump;
}

TEST(VtScreen, MovedScreenKeepsItsContents) {
  VtScreen a(10, 2);
  a.Feed("\x1b[91mmoved");
  // Only the pointer to the heap-held state changes hands. The address given to libvterm for its
  // callbacks stays valid, so the answer to the query below still reaches b. The moved-from a
  // holds no state and must not be read or fed.
  VtScreen b = std::move(a);
  EXPECT_EQ(b.Row(1), "moved     ");
  EXPECT_EQ(b.At(1, 1).fg, 12);
  b.Feed("\x1b[6n");
  EXPECT_EQ(b.TakeReplies(), "\x1b[1;6R");
}

}  // namespace
}  // namespace zel::e2e

// Golden screens: a whole screen matches its two layers or the failure shows
// where it does not. Most cases feed a small screen directly; the last ones
// go through a pty at the menu's real size.
#include "tests/e2e/golden_screen.h"

#include <gtest/gtest.h>

#include <chrono>

namespace zel::e2e {
namespace {

using std::chrono::milliseconds;

// The looks hold PC colour numbers, not the terminal's: the feeds below send SGR 91, 34 and 97,
// which must read back as 12, 1 and 15. '*' sets only any, so its default 7 on 0 plays no part in
// a match.
const Legend kLegend{{{'.', {7, 0}}, {'R', {12, 0}}, {'b', {1, 0, true}}, {'W', {15, 0}}, {'*', {.any = true}}}};

// A 12 x 3 screen: a bright red word, a blinking blue one, a box corner in white.
VtScreen SmallScreen() {
  // Columns come first, then rows.
  VtScreen s(12, 3);
  // The reset after "Red" comes before the space, so the cell in column 4 is 7 on 0 and takes '.';
  // without it the blank would be bright red and kSmallAttrs would not match.
  s.Feed("\x1b[91mRed\x1b[0m \x1b[5;34mblue\x1b[0m\r\n\x1b[97m╔═╗\x1b[0m");
  return s;
}

// Both layers are short on purpose: columns 9 to 12 and the whole third row are left to the
// padding. Widths count glyphs, so the box row is 3 cells wide although it takes 9 bytes.
const std::vector<std::string> kSmallText = {"Red blue", "╔═╗"};
const std::vector<std::string> kSmallAttrs = {"RRR.bbbb", "WWW"};

TEST(GoldenScreen, MatchingScreenPasses) {
  EXPECT_TRUE(ExpectScreen(SmallScreen(), kSmallText, kSmallAttrs, kLegend));
}

TEST(GoldenScreen, FullWidthLayersWithTrailingBlanksPassToo) {
  // Spelling out the padding must give the same verdict as leaving it out: 8 glyphs and 4 blanks
  // fill the 12 columns, and the blank third row is written in full.
  EXPECT_TRUE(ExpectScreen(SmallScreen(), {"Red blue    ", "╔═╗         ", "            "},
                           {"RRR.bbbb....", "WWW.........", "............"}, kLegend));
}

// One cell's attribute code changed, and where the failure must point.
struct AttrDiffCase {
  // Row and column count from 1, as in the failure message.
  int row;
  int col;
  char code;
};

class GoldenScreenAttrDiff : public ::testing::TestWithParam<AttrDiffCase> {};

TEST_P(GoldenScreenAttrDiff, OneCellIsFoundAndMarked) {
  const AttrDiffCase& c = GetParam();
  // Full-width rows give every cell a code to overwrite; in the short kSmallAttrs, row 3, column
  // 12 would be out of range.
  std::vector<std::string> attrs = {"RRR.bbbb....", "WWW.........", "............"};
  attrs[static_cast<std::size_t>(c.row - 1)][static_cast<std::size_t>(c.col - 1)] = c.code;
  // The text layer still matches, so the changed code is the only difference and the count must be
  // exactly 1.
  const ::testing::AssertionResult r = ExpectScreen(SmallScreen(), kSmallText, attrs, kLegend);
  ASSERT_FALSE(r);
  const std::string msg = r.message();
  EXPECT_NE(msg.find("differs from the expectation in 1 cell(s)"), std::string::npos) << msg;
  EXPECT_NE(msg.find("row " + std::to_string(c.row) + ", column " + std::to_string(c.col) + ":"),
            std::string::npos)
      << msg;
  // The marker line under the differing row: ^ at the column, in both halves.
  const std::string marks = std::string(static_cast<std::size_t>(c.col - 1), ' ') + "^" +
                            std::string(static_cast<std::size_t>(12 - c.col), ' ');
  // The three blanks stand where other lines carry the row number. For column 5 the marks are 4
  // blanks, ^ and 7 blanks, 12 in all, once for the expected half and once for the shown half.
  EXPECT_NE(msg.find("   |" + marks + "|" + marks + "|"), std::string::npos) << msg;
}

// Each code must differ from the one it replaces, or the screens would match. The cells include
// the blank between the words (1, 4) and the last cell of a row the text layer leaves out (3, 12).
INSTANTIATE_TEST_SUITE_P(Cells, GoldenScreenAttrDiff,
                         ::testing::Values(AttrDiffCase{1, 1, '.'}, AttrDiffCase{1, 5, 'R'},
                                           AttrDiffCase{1, 8, 'W'}, AttrDiffCase{2, 2, 'R'},
                                           AttrDiffCase{3, 12, 'b'}, AttrDiffCase{1, 4, 'b'}));

TEST(GoldenScreen, BlinkAloneMakesADifference) {
  VtScreen s(4, 1);
  // SGR 34 without 5 gives 1 on 0 that does not blink, so 'b' fails on blink alone while '*'
  // accepts the same cells.
  s.Feed("\x1b[34mab");
  EXPECT_FALSE(ExpectScreen(s, {"ab"}, {"bb.."}, kLegend));
  EXPECT_TRUE(ExpectScreen(s, {"ab"}, {"**.."}, kLegend));
}

TEST(GoldenScreen, OneGlyphDifferenceIsFound) {
  const ::testing::AssertionResult r = ExpectScreen(SmallScreen(), {"Red blue", "╔═╝"}, kSmallAttrs, kLegend);
  ASSERT_FALSE(r);
  const std::string msg = r.message();
  // The column counts glyphs, not bytes: '╝' is the third glyph of its row but starts at its
  // seventh byte.
  EXPECT_NE(msg.find("row 2, column 3: expected '╝'"), std::string::npos) << msg;
  EXPECT_NE(msg.find("shown '╗'"), std::string::npos) << msg;
}

TEST(GoldenScreen, RowsLeftOutMustBeBlankInThePadLook) {
  VtScreen text_below(12, 3);
  text_below.Feed("\x1b[3;1Hstray");
  EXPECT_FALSE(ExpectScreen(text_below, {}, {}, kLegend));

  VtScreen coloured_blank(12, 3);
  // The glyph written is itself a blank, so only the background (SGR 44) sets this cell apart;
  // comparing text alone would miss it.
  coloured_blank.Feed("\x1b[3;5H\x1b[44m \x1b[0m");
  const ::testing::AssertionResult r = ExpectScreen(coloured_blank, {}, {}, kLegend);
  ASSERT_FALSE(r);
  EXPECT_NE(std::string(r.message()).find("row 3, column 5"), std::string::npos) << r.message();
}

TEST(GoldenScreen, ShownLooksAreNamedByTheLegend) {
  VtScreen s(4, 1);
  // The fourth cell is never written and keeps the default look, hence the final '.' in the shown
  // half.
  s.Feed("\x1b[91mab\x1b[32mc");
  const ::testing::AssertionResult r = ExpectScreen(s, {"abc"}, {"...."}, kLegend);
  ASSERT_FALSE(r);
  // Shown: R R for the known look, '?' for 2 on 0, which the legend lacks.
  EXPECT_NE(std::string(r.message()).find("  1|....|RR?.|"), std::string::npos) << r.message();
  EXPECT_NE(std::string(r.message()).find("shown 'c' as 2 on 0"), std::string::npos) << r.message();
}

// A golden screen that cannot be used, and the reason the failure must give.
struct BadGoldenCase {
  std::vector<std::string> text;
  std::vector<std::string> attrs;
  // Looked for as a part of the message, not as the whole of it.
  const char* reason;
};

class GoldenScreenBad : public ::testing::TestWithParam<BadGoldenCase> {};

TEST_P(GoldenScreenBad, IsRefusedWithItsReason) {
  const ::testing::AssertionResult r = ExpectScreen(SmallScreen(), GetParam().text, GetParam().attrs, kLegend);
  ASSERT_FALSE(r);
  // These layers would mostly fail as plain mismatches too, so the reason in the message is what
  // shows that the layer itself was refused.
  EXPECT_NE(std::string(r.message()).find(GetParam().reason), std::string::npos) << r.message();
}

// On the 12 x 3 screen, 8 glyphs, 5 blanks and an x make 14, over the width; four rows are too
// many even when all are empty. "\xE2\x95" is a three-byte box glyph cut short.
INSTANTIATE_TEST_SUITE_P(
    Layers, GoldenScreenBad,
    ::testing::Values(BadGoldenCase{{"Red blue"}, {"RRR.bbbZ"}, "code 'Z' is not in the legend"},
                      BadGoldenCase{{"Red blue     x"}, {}, "text layer row 1 has 14 glyphs"},
                      BadGoldenCase{{}, {"RRR.bbbb.....R"}, "attribute layer row 1 has 14 codes"},
                      BadGoldenCase{{"", "", "", ""}, {}, "the text layer has 4 rows"},
                      BadGoldenCase{{}, {"", "", "", ""}, "the attribute layer has 4 rows"},
                      BadGoldenCase{{"\xE2\x95"}, {}, "text layer row 1 is not UTF-8"}));

TEST(GoldenScreen, LegendMustNameItsPadCode) {
  // The pad keeps its default '.', which this legend does not define, so the cells beyond the
  // given codes would have no look to be compared with.
  const Legend no_pad{{{'R', {12, 0}}}};
  const ::testing::AssertionResult r = ExpectScreen(SmallScreen(), kSmallText, {}, no_pad);
  ASSERT_FALSE(r);
  EXPECT_NE(std::string(r.message()).find("no entry for its pad code '.'"), std::string::npos) << r.message();
}

TEST(GoldenScreen, ExpectTextLeavesTheColoursAlone) {
  EXPECT_TRUE(ExpectText(SmallScreen(), kSmallText));
  // The "x" expects a glyph in the third row, which is blank on the screen.
  EXPECT_FALSE(ExpectText(SmallScreen(), {"Red blue", "╔═╗", "x"}));
}

// The menu's title and box as a program would paint them, 80 x 25.
const char* const kMenuScript =
    "printf '\\033[2J\\033[H"
    "\\033[91mZelBBS Print Out Callers Log Utility!!!\\r\\n"
    "\\033[5;34m            HX_LABS `94               \\r\\n"
    "\\033[25;91mAn Easy Program For New ZelBBS SysOps!!\\r\\n"
    "\\033[95m            Version 1.1a\\r\\n\\r\\n"
    "\\033[97m\\342\\225\\224\\342\\225\\220\\342\\225\\220\\342\\225\\220\\342\\225\\227\\r\\n"
    "\\342\\225\\221 1. \\342\\225\\221\\r\\n"
    "\\342\\225\\232\\342\\225\\220\\342\\225\\220\\342\\225\\220\\342\\225\\235\\r\\n"
    "Selection? '; sleep 5";

const Legend kMenuLegend{{{'.', {7, 0}}, {'R', {12, 0}}, {'b', {1, 0, true}}, {'M', {13, 0}}, {'W', {15, 0}}}};

const std::vector<std::string> kMenuText = {
    "ZelBBS Print Out Callers Log Utility!!!",
    "            HX_LABS `94               ",
    "An Easy Program For New ZelBBS SysOps!!",
    "            Version 1.1a",
    "",
    "╔═══╗",
    "║ 1. ║",
    "╚═══╝",
    "Selection?",
};

// Blanks the script paints carry its colour and need codes even where the text layer may omit
// them: row 2 has 38 codes, 15 of them for trailing blanks, and row 9 has 11 for "Selection?" and
// the blank after it.
const std::vector<std::string> kMenuAttrs = {
    "RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR",
    "MMMMMMMMMMMMMMMMMMMMMMMM",
    "",
    "WWWWW",
    "WWWWWW",
    "WWWWW",
    "WWWWWWWWWWW",
};

TEST(GoldenScreen, AwaitScreenMatchesAPaintedMenu) {
  PtySession s;
  RunOptions o;
  // The shell's printf turns the octal escapes into bytes, and the sleep keeps the program running
  // while its screen is compared.
  o.argv = {"/bin/sh", "-c", kMenuScript};
  ASSERT_TRUE(s.Start(o));
  EXPECT_TRUE(AwaitScreen(s, kMenuText, kMenuAttrs, kMenuLegend));
  EXPECT_TRUE(ExpectScreen(s, kMenuText, kMenuAttrs, kMenuLegend));
  // "Selection? " fills columns 1 to 11, which leaves the cursor in 12. The parentheses keep the
  // macro from splitting its arguments at the comma inside the braces.
  EXPECT_EQ(s.CursorPos(), (ScreenPos{9, 12}));
}

TEST(GoldenScreen, AwaitScreenReportsTheLastDifference) {
  std::vector<std::string> attrs = kMenuAttrs;
  // Indexes count from 0, so this is row 2, column 30, one of the painted trailing blanks; the
  // message therefore shows ' ' on both sides.
  attrs[1][29] = 'R';  // the maker line is blinking blue throughout
  PtySession s;
  RunOptions o;
  o.argv = {"/bin/sh", "-c", kMenuScript};
  ASSERT_TRUE(s.Start(o));
  // The wait must outlast the painting, so that the last comparison sees the finished menu, yet
  // stay below the script's 5 second sleep, so that the timeout ends it and not the program's
  // exit.
  const ::testing::AssertionResult r = AwaitScreen(s, kMenuText, attrs, kMenuLegend, milliseconds(400));
  ASSERT_FALSE(r);
  EXPECT_NE(std::string(r.message()).find("no match within 400 ms"), std::string::npos) << r.message();
  EXPECT_NE(std::string(r.message()).find("row 2, column 30: expected ' ' as R (12 on 0), shown ' ' as 1 on 0, blinking"),
            std::string::npos)
      << r.message();
}

}  // namespace
}  // namespace zel::e2e

// The terminal renderer's bytes: runs of cells, attributes, glyphs in both
// encodings, scrolling, blanking, the cursor, and the sequences around it;
// and that each goes out in the fewest bytes.
#include "platform/renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp437.h"

namespace zel::platform {
namespace {

const std::string kHide = "\x1b[?25l";
const std::string kShow = "\x1b[?25h";

// A renderer whose writer records each write.
class RendererTest : public ::testing::Test {
 protected:
  void Make(RendererOptions options) {
    renderer_ = std::make_unique<Renderer>(options, [this](std::string_view bytes) {
      writes_.emplace_back(bytes);
    });
  }
  void SetUp() override { Make({}); }

  // Flushes and returns what the flush wrote (empty when it wrote nothing).
  std::string Flushed() {
    const std::size_t before = writes_.size();
    renderer_->Flush();
    if (writes_.size() == before) return "";
    EXPECT_EQ(writes_.size(), before + 1) << "one write per flush";
    return writes_.back();
  }

  // The bytes batched by the operations since the last flush; then flushes.
  std::string Batch() {
    std::string bytes = renderer_->Pending();
    renderer_->Flush();
    return bytes;
  }

  // Puts a run of `text` in `attr` at (row, col).
  void Put(int row, int col, const std::string& text, std::uint8_t attr = 0x07) {
    std::vector<Cell> cells;
    for (char c : text) cells.push_back({static_cast<std::uint8_t>(c), attr});
    renderer_->PutCells(row, col, cells.data(), static_cast<int>(cells.size()));
  }

  std::unique_ptr<Renderer> renderer_;
  std::vector<std::string> writes_;
};

TEST_F(RendererTest, RunIsPlacedWithItsAttribute) {
  Put(3, 5, "AB");
  EXPECT_EQ(Batch(), kHide + "\x1b[3;5H\x1b[0;37;40mAB");
}

TEST_F(RendererTest, AttributeIsSentOnlyWhenItChanges) {
  Put(1, 1, "A");
  Put(2, 1, "B");
  std::vector<Cell> mixed = {{'C', 0x07}, {'D', 0x07}, {'E', 0x0C}, {'F', 0x0C}};
  renderer_->PutCells(3, 1, mixed.data(), 4);
  EXPECT_EQ(Batch(), kHide + "\x1b[H\x1b[0;37;40mA\x1b[2HB\x1b[3HCD\x1b[91mEF");
}

// From the cursor at (5, 12), after "ab" at (5, 10): the move to each place.
TEST_F(RendererTest, TheCursorMovesOnlyWhereItMustAndTheShortestWay) {
  const struct {
    int row, col;
    const char* move;
  } cases[] = {
      {5, 12, ""},           // where the last glyph left it
      {5, 11, "\b"},         // one column back
      {5, 20, "\x1b[20G"},   // along its row
      {5, 1, "\x1b[1G"},
      {6, 12, "\x1b[B"},     // one row down
      {7, 3, "\x1b[7;3H"},
      {8, 1, "\x1b[8H"},
      {1, 1, "\x1b[H"},
  };
  for (const auto& c : cases) {
    Make({});
    Put(5, 10, "ab");
    renderer_->MoveCursor(5, 12);
    Flushed();
    Put(c.row, c.col, "c");
    EXPECT_EQ(renderer_->Pending(), std::string(c.move) + "c") << c.row << "," << c.col;
  }
}

TEST_F(RendererTest, NoStepDownOutOfTheWindowAndNoTrustAfterTheLastColumn) {
  Put(24, 5, "a");
  Put(25, 6, "b");  // a step down from the window's bottom row stops there
  Put(25, 80, "c");
  Put(25, 81, "");
  Put(24, 1, "d");  // after the last column terminals differ: placed afresh
  EXPECT_EQ(Batch(), kHide + "\x1b[24;5H\x1b[0;37;40ma\x1b[25;6Hb\x1b[80Gc\x1b[24Hd");
}

TEST_F(RendererTest, TheEchoOfATypedCharacterIsTheCharacterAlone) {
  renderer_->SetCursorShape(CursorShape::Underline);
  Put(14, 1, "Selection? ");
  renderer_->MoveCursor(14, 12);
  Flushed();
  Put(14, 12, "x");
  renderer_->MoveCursor(14, 13);
  EXPECT_EQ(Flushed(), "x");
  // Backspace at the end of the line: back, a blank, back.
  renderer_->MoveCursor(14, 12);
  Put(14, 12, " ");
  EXPECT_EQ(Flushed(), "\b \b");
  // A character put in before the end: the rest of the line follows it.
  Put(14, 5, "Xtion? ");
  renderer_->MoveCursor(14, 6);
  EXPECT_EQ(Flushed(), kHide + "\x1b[5GXtion? \x1b[6G" + kShow) << "hidden for the jump";
}

struct SgrCase {
  std::uint8_t attr;
  const char* sgr;
};

TEST_F(RendererTest, SixteenColoursMapToAnsiWithBrightAsNinetiesAndBlink) {
  const SgrCase cases[] = {
      {0x07, "\x1b[0;37;40m"},    // light grey on black
      {0x01, "\x1b[0;34;40m"},    // blue: the PC's 1 is ANSI's 4
      {0x04, "\x1b[0;31;40m"},    // red
      {0x06, "\x1b[0;33;40m"},    // brown
      {0x08, "\x1b[0;90;40m"},    // dark grey: bright black, never bold
      {0x0C, "\x1b[0;91;40m"},    // light red
      {0x0D, "\x1b[0;95;40m"},    // light magenta
      {0x0E, "\x1b[0;93;40m"},    // yellow
      {0x0F, "\x1b[0;97;40m"},    // bright white
      {0x1E, "\x1b[0;93;44m"},    // yellow on blue
      {0x70, "\x1b[0;30;47m"},    // black on grey
      {0x81, "\x1b[0;34;40;5m"},  // blue blinking
      {0xCF, "\x1b[0;97;41;5m"},  // blinking white on red
  };
  for (const SgrCase& c : cases) {
    Make({});
    Put(1, 1, "x", c.attr);
    EXPECT_EQ(Batch(), kHide + "\x1b[H" + c.sgr + "x") << "attribute " << int(c.attr);
  }
}

// From a known colour only the parts that change go out.
TEST_F(RendererTest, AColourChangeSendsOnlyItsChangedParts) {
  const struct {
    std::uint8_t from, to;
    bool truecolor;
    const char* sgr;
  } cases[] = {
      {0x07, 0x0C, false, "\x1b[91m"},
      {0x07, 0x17, false, "\x1b[44m"},
      {0x07, 0x1E, false, "\x1b[93;44m"},
      {0x07, 0x87, false, "\x1b[5m"},
      {0x87, 0x07, false, "\x1b[25m"},
      {0x81, 0x0C, false, "\x1b[91;25m"},
      {0x07, 0x0F, true, "\x1b[38;2;255;255;255m"},
  };
  for (const auto& c : cases) {
    RendererOptions options;
    options.truecolor = c.truecolor;
    Make(options);
    Put(1, 1, "a", c.from);
    renderer_->MoveCursor(1, 2);
    Batch();
    Put(1, 2, "b", c.to);
    EXPECT_EQ(renderer_->Pending(), std::string(c.sgr) + "b") << int(c.from) << " to " << int(c.to);
  }
  // Plain colours and back: SGR 0 is a known state.
  Make({});
  renderer_->MoveCursor(1, 1);
  renderer_->Teletype("a");
  Put(1, 2, "b", 0x07);
  renderer_->MoveCursor(1, 3);
  renderer_->Teletype("c");
  EXPECT_EQ(Batch(), kHide + "\x1b[H\x1b[ma\x1b[37;40mb\x1b[mc");
}

TEST_F(RendererTest, TruecolourUsesTheExactPalette) {
  const SgrCase cases[] = {
      {0x06, "\x1b[0;38;2;170;85;0;48;2;0;0;0m"},       // brown, not dark yellow
      {0x1F, "\x1b[0;38;2;255;255;255;48;2;0;0;170m"},  // bright white on blue
      {0x78, "\x1b[0;38;2;85;85;85;48;2;170;170;170m"}, // dark grey on light grey
      {0x9A, "\x1b[0;38;2;85;255;85;48;2;0;0;170;5m"},  // blinking light green on blue
      {0x4D, "\x1b[0;38;2;255;85;255;48;2;170;0;0m"},   // light magenta on red
      {0x0B, "\x1b[0;38;2;85;255;255;48;2;0;0;0m"},     // light cyan
  };
  for (const SgrCase& c : cases) {
    RendererOptions options;
    options.truecolor = true;
    Make(options);
    Put(1, 1, "x", c.attr);
    EXPECT_EQ(Batch(), kHide + "\x1b[H" + c.sgr + "x") << "attribute " << int(c.attr);
  }
}

TEST_F(RendererTest, GlyphsGoOutAsUtf8) {
  const struct {
    std::uint8_t code;
    const char* utf8;
  } cases[] = {
      {201, "\xE2\x95\x94"}, {205, "\xE2\x95\x90"}, {187, "\xE2\x95\x97"}, {186, "\xE2\x95\x91"},
      {200, "\xE2\x95\x9A"}, {188, "\xE2\x95\x9D"}, {1, "\xE2\x98\xBA"},   {13, "\xE2\x99\xAA"},
      {27, "\xE2\x86\x90"},  {127, "\xE2\x8C\x82"}, {0, " "},              {'A', "A"},
  };
  for (const auto& c : cases) {
    Make({});
    Cell cell{c.code, 0x07};
    renderer_->PutCells(1, 1, &cell, 1);
    EXPECT_EQ(Batch(), kHide + "\x1b[H\x1b[0;37;40m" + c.utf8) << "code " << int(c.code);
  }
}

TEST_F(RendererTest, RawModeSendsCodePageBytesAndNoControls) {
  RendererOptions options;
  options.utf8 = false;
  Make(options);
  std::vector<Cell> box = {{201, 7}, {205, 7}, {187, 7}, {'Z', 7}, {0x82, 7}};
  renderer_->PutCells(1, 1, box.data(), 5);
  EXPECT_EQ(Batch(), kHide + "\x1b[H\x1b[0;37;40m\xC9\xCD\xBBZ\x82");

  std::vector<Cell> controls;
  for (int code = 0; code < 32; ++code) controls.push_back({static_cast<std::uint8_t>(code), 7});
  controls.push_back({127, 7});
  renderer_->PutCells(3, 1, controls.data(), static_cast<int>(controls.size()));
  const std::string out = Batch();
  ASSERT_EQ(out.rfind("\x1b[3H", 0), 0u);
  const std::string glyphs = out.substr(std::string("\x1b[3H").size());
  ASSERT_EQ(glyphs.size(), controls.size());
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(glyphs[i]);
    EXPECT_FALSE(cp437::ActsAsControl(b)) << "code " << int(controls[i].ch) << " as byte " << int(b);
    // A code that terminals show as a glyph goes out as itself.
    if (!cp437::ActsAsControl(controls[i].ch)) {
      EXPECT_EQ(b, controls[i].ch);
    }
  }
}

TEST_F(RendererTest, RunsAreClippedToTheScreen) {
  Put(1, 79, "ABCDE");
  Put(26, 1, "X");
  EXPECT_EQ(Batch(), kHide + "\x1b[1;79H\x1b[0;37;40mAB");
}

TEST_F(RendererTest, ScrollingTheWindowPaintsTheNewRow) {
  renderer_->ScrollUp(1, 24, 0x1F);
  EXPECT_EQ(Batch(), kHide + "\x1b[24H\n\x1b[0;97;44m\x1b[2K");
}

TEST_F(RendererTest, ScrollingAnotherRegionSetsItForTheMoveOnly) {
  renderer_->ScrollUp(5, 10, 0x07);
  // Setting the region sends the cursor home, so it is placed again after.
  EXPECT_EQ(Batch(), kHide + "\x1b[5;10r\x1b[10H\n\x1b[1;24r\x1b[10H\x1b[0;37;40m\x1b[2K");
}

TEST_F(RendererTest, BlankRowsAreErasedInTheFewestSteps) {
  const struct {
    int columns, top, bottom;
    const char* bytes;  // after the hidden cursor; colour 0x1E
  } cases[] = {
      {80, 1, 25, "\x1b[0;93;44m\x1b[2J"},
      {80, 1, 24, "\x1b[24;80H\x1b[0;93;44m\x1b[1J"},
      {40, 1, 24, "\x1b[24;40H\x1b[0;93;44m\x1b[1J"},
      {80, 3, 25, "\x1b[3H\x1b[0;93;44m\x1b[J"},
      {80, 5, 6, "\x1b[5H\x1b[0;93;44m\x1b[2K\x1b[B\x1b[2K"},
      {80, 25, 25, "\x1b[25H\x1b[0;93;44m\x1b[2K"},
  };
  for (const auto& c : cases) {
    RendererOptions options;
    options.columns = c.columns;
    Make(options);
    renderer_->FillRows(c.top, c.bottom, 0x1E);
    EXPECT_EQ(Batch(), kHide + c.bytes) << c.top << ".." << c.bottom;
  }
}

// On a terminal of another size than the screen, no erase reaches past the
// screen's C x R cells, and on a narrower one every run is placed afresh.
TEST_F(RendererTest, OnATerminalOfAnotherSizeErasesStayOnTheScreen) {
  auto rows = [](const std::string& first, const std::string& each) {
    std::string out = kHide + "\x1b[H\x1b[0;93;44m" + first;
    for (int row = 2; row <= 24; ++row) out += "\x1b[B" + each;
    return out + "\x1b[25H" + each;  // no step down out of the window
  };
  renderer_->SetTerminalSize(100, 30);
  renderer_->FillRows(1, 25, 0x1E);
  EXPECT_EQ(Batch(), rows("\x1b[80X", "\x1b[80X")) << "wider: the screen's columns of each row";

  Make({});
  renderer_->SetTerminalSize(80, 30);
  renderer_->FillRows(1, 25, 0x1E);
  EXPECT_EQ(Batch(), rows("\x1b[2K", "\x1b[2K")) << "taller: whole rows, not the whole screen";

  Make({});
  renderer_->SetTerminalSize(60, 25);
  renderer_->FillRows(25, 25, 0x1E);
  Put(1, 1, "A");
  Put(1, 2, "B");
  EXPECT_EQ(Batch(), kHide + "\x1b[25H\x1b[0;93;44m" + std::string(80, ' ') + "\x1b[H\x1b[37;40mA\x1b[1;2HB")
      << "narrower: blanks, and each run placed";

  Make({});
  renderer_->SetTerminalSize(100, 30);
  renderer_->SetTerminalSize(80, 25);
  renderer_->FillRows(1, 25, 0x1E);
  EXPECT_EQ(Batch(), kHide + "\x1b[0;93;44m\x1b[2J") << "the screen's size again";
}

TEST_F(RendererTest, WithoutBackColourEraseBlankRowsAreWrittenAsBlanks) {
  RendererOptions options;
  options.columns = 40;
  options.erase_fills = false;
  Make(options);
  renderer_->FillRows(24, 25, 0x81);
  EXPECT_EQ(Batch(), kHide + "\x1b[24H\x1b[0;34;40;5m" + std::string(40, ' ') + "\x1b[25H" + std::string(40, ' '));
  renderer_->ScrollUp(1, 24, 0x07);
  EXPECT_EQ(Batch(), "\x1b[24H\n\x1b[37;25m" + std::string(40, ' ')) << "the new row too";
}

TEST_F(RendererTest, CursorIsShownOnFlushWithItsShape) {
  renderer_->MoveCursor(5, 81);  // a full row: shown on its last column
  renderer_->SetCursorShape(CursorShape::Underline);
  EXPECT_EQ(Flushed(), "\x1b[5;80H\x1b[3 q" + kShow);
  EXPECT_EQ(Flushed(), "") << "nothing changed";

  Put(1, 1, "A");
  EXPECT_EQ(Flushed(), kHide + "\x1b[H\x1b[0;37;40mA\x1b[5;80H" + kShow) << "shape unchanged: not sent";

  renderer_->SetCursorShape(CursorShape::Block);
  EXPECT_EQ(Flushed(), "\x1b[1 q") << "the cursor is already in place and shown";

  renderer_->SetCursorShape(CursorShape::Hidden);
  EXPECT_EQ(Flushed(), kHide);
  EXPECT_EQ(Flushed(), "");
}

TEST_F(RendererTest, CursorStaysWhereItWasUntilTheModelPlacesIt) {
  // At start the cursor is where the shell left it, to be asked for.
  EXPECT_EQ(Flushed(), kHide);
  renderer_->SetCursorShape(CursorShape::Underline);
  EXPECT_EQ(Flushed(), "\x1b[3 q" + kShow) << "shown in place";
  renderer_->MoveCursor(7, 2);
  EXPECT_EQ(Flushed(), "\x1b[7;2H");
  // After a command, the same: it stands where the command left it.
  renderer_->Invalidate();
  renderer_->SetCursorShape(CursorShape::Hidden);
  EXPECT_EQ(Flushed(), kHide);
  renderer_->MoveCursor(7, 2);
  EXPECT_EQ(Flushed(), "\x1b[7;2H");
}

TEST_F(RendererTest, FlushLeavesTheHiddenCursorAtItsPlace) {
  Put(1, 1, "A");
  renderer_->MoveCursor(16, 1);
  EXPECT_EQ(Flushed(), kHide + "\x1b[H\x1b[0;37;40mA\x1b[16H");
  EXPECT_EQ(Flushed(), "") << "already there";
  renderer_->Beep();
  EXPECT_EQ(Flushed(), "\a") << "the bell moves nothing";
  renderer_->MoveCursor(3, 81);
  EXPECT_EQ(Flushed(), "\x1b[3;80H");
}

TEST_F(RendererTest, LinuxConsoleUsesItsOwnCursorShapes) {
  RendererOptions options;
  options.linux_console = true;
  Make(options);
  renderer_->MoveCursor(2, 3);
  renderer_->SetCursorShape(CursorShape::Underline);
  EXPECT_EQ(Flushed(), "\x1b[2;3H\x1b[?2c" + kShow);
  renderer_->SetCursorShape(CursorShape::Block);
  EXPECT_EQ(Flushed(), "\x1b[?4c");
  EXPECT_EQ(renderer_->RestoreSequence(), "\x1b" "7\x1b[r\x1b" "8\x1b[0m\x1b[?0c" + kShow);
}

TEST_F(RendererTest, BatchesUntilFlushAndWritesOnce) {
  Put(1, 1, "A");
  renderer_->ScrollUp(1, 24, 0x07);
  renderer_->FillRows(25, 25, 0x07);
  renderer_->Beep();
  EXPECT_TRUE(writes_.empty());
  renderer_->Flush();
  EXPECT_EQ(writes_.size(), 1u);
  renderer_->Flush();
  EXPECT_EQ(writes_.size(), 1u);
}

TEST_F(RendererTest, BeepIsTheBellAndLeavesTheCursorAlone) {
  renderer_->Beep();
  EXPECT_EQ(Batch(), "\a");
}

TEST_F(RendererTest, InvalidateSendsAttributeCursorAndShapeAfresh) {
  Put(1, 1, "A");
  renderer_->MoveCursor(1, 2);
  renderer_->SetCursorShape(CursorShape::Underline);
  Flushed();
  renderer_->Invalidate();
  Put(1, 2, "B");
  EXPECT_EQ(Flushed(), kHide + "\x1b[1;2H\x1b[0;37;40mB\b\x1b[3 q" + kShow);
}

TEST_F(RendererTest, SequencesAroundTheRenderer) {
  EXPECT_EQ(renderer_->ProgramModeSequence(), kHide + "\x1b" "7\x1b[1;24r\x1b" "8");
  EXPECT_EQ(renderer_->RestoreSequence(), "\x1b" "7\x1b[r\x1b" "8\x1b[0m\x1b[0 q" + kShow);
  EXPECT_EQ(renderer_->HandOverSequence(5, 81), "\x1b[r\x1b[5;80H\x1b[0m\x1b[3 q" + kShow);
  RendererOptions tall;
  tall.rows = 50;
  Make(tall);
  EXPECT_EQ(renderer_->ProgramModeSequence(), kHide + "\x1b" "7\x1b[1;49r\x1b" "8");
}

TEST_F(RendererTest, TeletypeWritesAtTheCursorInPlainColours) {
  renderer_->MoveCursor(3, 1);
  renderer_->Teletype("Hi\r\nA\x01");
  EXPECT_EQ(Batch(), kHide + "\x1b[3H\x1b[mHi\x1b[4HA\xE2\x98\xBA");
  EXPECT_EQ(renderer_->CursorRow(), 4);
  EXPECT_EQ(renderer_->CursorCol(), 3);
}

TEST_F(RendererTest, TeletypeWrapsAtTheLastColumnAndTabsToEights) {
  RendererOptions options;
  options.columns = 40;
  Make(options);
  renderer_->MoveCursor(3, 40);
  renderer_->Teletype("AB\tC\bD");
  EXPECT_EQ(Batch(), kHide + "\x1b[3;40H\x1b[mA\x1b[4HB       C\bD");
  EXPECT_EQ(renderer_->CursorRow(), 4);
  EXPECT_EQ(renderer_->CursorCol(), 10);
}

TEST_F(RendererTest, TeletypeLineEndOnTheWindowsLastRowScrollsIt) {
  renderer_->MoveCursor(24, 5);
  renderer_->SetCursorShape(CursorShape::Underline);
  renderer_->Teletype("\r\nX");
  EXPECT_EQ(Flushed(), kHide + "\x1b[24H\n\x1b[m\x1b[2KX\x1b[3 q" + kShow);
}

TEST_F(RendererTest, TeletypeFromTheBottomRowGoesToTheWindow) {
  renderer_->MoveCursor(25, 1);
  renderer_->Teletype("\n");
  EXPECT_EQ(renderer_->CursorRow(), 24);
  EXPECT_NE(renderer_->Pending().find("\x1b[24H\n"), std::string::npos);
}

}  // namespace
}  // namespace zel::platform

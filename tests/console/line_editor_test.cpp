// Tests of the line editor over an in-memory screen with scripted keys: the
// key table, insert and overwrite and their cursor shapes, the type-ahead
// batch and its bell, the 255-character limit, the redraw from the first
// changed character, the wrap and scroll of a long line, where Enter leaves
// the print position, and the bytes of a standard input that is not the
// console.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/line_editor.h"
#include "console/line_editor_keys.h"
#include "console/run_error.h"
#include "console/screen.h"
#include "platform/terminal/screen_device.h"

namespace zel::console {
namespace {

using platform::PcKey;
namespace scan = platform::scan;

// Counts the beeps; the rest of the device calls are of no interest here.
class BeepCounter final : public platform::ScreenDevice {
 public:
  void PutCells(int, int, const platform::Cell*, int) override {}
  void ScrollUp(int, int, std::uint8_t) override {}
  void FillRows(int, int, std::uint8_t) override {}
  void MoveCursor(int, int) override {}
  void SetCursorShape(platform::CursorShape) override {}
  void Beep() override { ++beeps; }
  void Flush() override {}
  int beeps = 0;
};

// One scripted key: a key and whether the next one is already waiting when
// it is read (keys typed together).
struct Step {
  PcKey key;
  bool next_waiting = false;
};

class ScriptedKeys final : public EditKeySource {
 public:
  explicit ScriptedKeys(std::vector<Step> steps, bool shows_cursor = false)
      : steps_(steps.begin(), steps.end()), shows_cursor_(shows_cursor) {}
  std::optional<PcKey> Next() override {
    if (steps_.empty()) return std::nullopt;
    const Step step = steps_.front();
    steps_.pop_front();
    waiting_ = step.next_waiting;
    return step.key;
  }
  bool Waiting() override { return waiting_ && !steps_.empty(); }
  bool ShowsCursor() const override { return shows_cursor_; }

 private:
  std::deque<Step> steps_;
  bool waiting_ = false;
  bool shows_cursor_;
};

// Records the cells written and the cursor shapes shown, in order.
class RecordingDevice final : public platform::ScreenDevice {
 public:
  struct Write {
    int row, col;
    std::uint8_t ch;
  };
  void PutCells(int row, int col, const platform::Cell* cells, int count) override {
    for (int i = 0; i < count; ++i) writes.push_back({row, col + i, cells[i].ch});
  }
  void ScrollUp(int, int, std::uint8_t) override {}
  void FillRows(int, int, std::uint8_t) override {}
  void MoveCursor(int, int) override {}
  void SetCursorShape(platform::CursorShape shape) override { shapes.push_back(shape); }
  void Beep() override {}
  void Flush() override {}
  std::vector<Write> writes;
  std::vector<platform::CursorShape> shapes;
};

PcKey Char(char c) { return PcKey{static_cast<std::uint8_t>(c), 0, 0}; }
PcKey Ext(std::uint8_t scan_code) { return PcKey{0, scan_code, 0}; }
const PcKey kEnter = Char('\r');
const PcKey kBackspace = Char('\b');
const PcKey kTab = Char('\t');
const PcKey kEsc = Char(27);
const PcKey kHome = Ext(scan::kHome);
const PcKey kIns = Ext(scan::kIns);
const PcKey kLeft = Ext(scan::kLeft);
const PcKey kRight = Ext(scan::kRight);

// Keys typed one at a time (none waiting behind another).
std::vector<Step> Typed(const std::string& text) {
  std::vector<Step> steps;
  for (char c : text) steps.push_back({Char(c), false});
  return steps;
}

std::vector<Step> Then(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<Step> Keys(std::initializer_list<PcKey> keys) {
  std::vector<Step> steps;
  for (const PcKey& k : keys) steps.push_back({k, false});
  return steps;
}

struct EditCase {
  const char* name;
  std::vector<Step> steps;  // Enter is added at the end
  std::string expected;
};

class LineEditorEdits : public ::testing::TestWithParam<EditCase> {};

TEST_P(LineEditorEdits, GivesTheExpectedLine) {
  Screen screen(80, 25, nullptr);
  ScriptedKeys keys(Then(GetParam().steps, Keys({kEnter})));
  EXPECT_EQ(EditLineFrom(screen, keys), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    KeyTable, LineEditorEdits,
    ::testing::Values(
        EditCase{"Plain", Typed("hello"), "hello"},
        EditCase{"BackspaceAtIndexZeroDeletesFirst", Then(Typed("abc"), Keys({kHome, kBackspace})), "bc"},
        EditCase{"BackspaceOnEmptyLine", Keys({kBackspace}), ""},
        EditCase{"BackspaceDeletesLeft", Then(Typed("abc"), Keys({kBackspace})), "ab"},
        EditCase{"RightAtEndAppendsBlank", Then(Typed("ab"), Keys({kRight})), "ab "},
        EditCase{"RightAtEndThenTypeGoesAfterBlank", Then(Then(Typed("ab"), Keys({kRight})), Typed("c")), "ab c"},
        EditCase{"TabAtIndexThreePutsFiveBlanks", Then(Typed("abc"), Keys({kTab})), "abc     "},
        EditCase{"TabAtIndexZeroPutsEight", Keys({kTab}), "        "},
        EditCase{"EscEmptiesTheLine", Then(Typed("abc"), Keys({kEsc})), ""},
        EditCase{"CtrlUEmptiesTheLine", Then(Typed("abc"), Keys({Char(21)})), ""},
        EditCase{"HomeThenTypeOverwrites", Then(Then(Typed("abc"), Keys({kHome})), Typed("x")), "xbc"},
        EditCase{"HomeInsThenTypeInserts", Then(Then(Typed("abc"), Keys({kHome, kIns})), Typed("x")), "xabc"},
        EditCase{"InsHomeThenTypeOverwrites", Then(Then(Typed("abc"), Keys({kIns, kHome})), Typed("x")), "xbc"},
        EditCase{"InsertThenLeftOverwrites", Then(Then(Typed("abc"), Keys({kIns, kLeft})), Typed("x")), "abx"},
        EditCase{"DelUnderCursor", Then(Typed("abc"), Keys({kHome, Ext(scan::kDel)})), "bc"},
        EditCase{"DelAtEndDoesNothing", Then(Typed("abc"), Keys({Ext(scan::kDel)})), "abc"},
        EditCase{"CtrlEndErasesToEnd", Then(Typed("abcd"), Keys({kLeft, kLeft, Ext(scan::kCtrlEnd)})), "ab"},
        EditCase{"CtrlEErasesToEnd", Then(Typed("abcd"), Keys({kHome, Char(5)})), ""},
        EditCase{"EndThenType", Then(Then(Typed("abc"), Keys({kHome, Ext(scan::kEnd)})), Typed("d")), "abcd"},
        EditCase{"WordLeftStopsOnWordStart",
                 Then(Then(Typed("one two"), Keys({Ext(scan::kCtrlLeft)})), Typed("T")), "one Two"},
        EditCase{"WordLeftPassesNonWordFirst",
                 Then(Then(Typed("ab, cd  "), Keys({Char(2), Char(2)})), Typed("X")), "Xb, cd  "},
        EditCase{"WordRightStopsOnNextWord",
                 Then(Then(Typed("ab, cd"), Keys({kHome, Ext(scan::kCtrlRight)})), Typed("X")), "ab, Xd"},
        EditCase{"InsertModeInsertsInTheMiddle",
                 Then(Then(Typed("ac"), Keys({kLeft, kIns})), Typed("b")), "abc"},
        EditCase{"CtrlJEndsInsertMode",
                 Then(Then(Typed("ac"), Keys({kLeft, kIns, Char(10)})), Typed("b")), "ab"},
        EditCase{"ControlCharactersAreText", Keys({Char(1), Char(26)}), std::string("\x01\x1a")},
        EditCase{"RefusedAndIgnoredKeysChangeNothing",
                 Then(Typed("ab"), Keys({Ext(scan::kUp), Ext(scan::kF1), Char(7), Ext(0x1E)})), "ab"},
        EditCase{"GreyKeyPrefixIsIgnored", Then(Typed("ab"), Keys({PcKey{224, 0, 0}})), "ab"},
        EditCase{"EnterWithCursorInsideGivesWholeLine", Then(Typed("abc"), Keys({kHome})), "abc"},
        EditCase{"TabAtIndexThreeInInsertModeShiftsTheRest",
                 Then(Typed("abcdef"), Keys({kHome, kRight, kRight, kRight, kIns, kTab})), "abc     def"},
        EditCase{"CtrlTLeavesTheLineAndTheCursor", Then(Then(Typed("ab"), Keys({kLeft, Char(20)})), Typed("X")),
                 "aX"},
        EditCase{"CtrlRSwitchesToInsertLikeIns", Then(Then(Typed("ac"), Keys({kLeft, Char(18)})), Typed("b")),
                 "abc"},
        EditCase{"CtrlKAndCtrlNAreHomeAndEnd", Then(Then(Typed("abc"), Keys({Char(11), Char(14)})), Typed("d")),
                 "abcd"},
        EditCase{"CtrlBracketAndCtrlBackslashAreLeftAndRight",
                 Then(Then(Typed("ab"), Keys({Char(29), Char(29), Char(28)})), Typed("X")), "aX"},
        EditCase{"CtrlBAndCtrlFAreWordLeftAndRight",
                 Then(Then(Typed("ab cd ef"), Keys({Char(2), Char(2), Char(6)})), Typed("X")), "ab cd Xf"},
        EditCase{"DelDoesNotEndInsertMode", Then(Then(Typed("abc"), Keys({kHome, kIns, Ext(scan::kDel)})), Typed("X")),
                 "Xbc"},
        EditCase{"BackspaceDoesNotEndInsertMode",
                 Then(Then(Typed("abc"), Keys({kLeft, kIns, kBackspace})), Typed("X")), "aXc"},
        EditCase{"CtrlBackspaceIsTextCode127", Then(Typed("a"), Keys({PcKey{127, 0x0E, platform::kCtrl}})),
                 "a\x7f"},
        EditCase{"KittyCtrlLettersActByTheirCode",
                 Then(Typed("abc"), Keys({PcKey{8, 0x23, platform::kCtrl}, PcKey{9, 0x17, platform::kCtrl}})),
                 "ab      "}),
    [](const ::testing::TestParamInfo<EditCase>& param_info) { return std::string(param_info.param.name); });

TEST(LineEditor, TwoHundredFiftyFiveAcceptedAndTheNextRefusedWithTheBell) {
  BeepCounter device;
  Screen screen(80, 25, &device);
  ScriptedKeys keys(Then(Typed(std::string(256, 'x')), Keys({kEnter})));
  EXPECT_EQ(EditLineFrom(screen, keys), std::string(255, 'x'));
  EXPECT_EQ(device.beeps, 1);
}

TEST(LineEditor, ABatchOfSixteenGoesInBeforeTheSeventeenthCharacterJoins) {
  BeepCounter device;
  Screen screen(80, 25, &device);
  std::vector<Step> steps = Typed(std::string(239, 'a'));
  for (int i = 0; i < 17; ++i) steps.push_back({Char('b'), i < 16});  // typed together
  steps.push_back({kEnter, false});
  ScriptedKeys keys(steps);
  // 16 go in as one batch (255 in all); the 17th, alone in the next batch, is refused.
  EXPECT_EQ(EditLineFrom(screen, keys), std::string(239, 'a') + std::string(16, 'b'));
  EXPECT_EQ(device.beeps, 1);
}

TEST(LineEditor, ABatchThatWouldPassTheLimitIsRefusedWholeWithOneBell) {
  BeepCounter device;
  Screen screen(80, 25, &device);
  std::vector<Step> steps = Typed(std::string(250, 'a'));
  for (int i = 0; i < 10; ++i) steps.push_back({Char('b'), i < 9});  // typed together
  steps.push_back({kEnter, false});
  ScriptedKeys keys(steps);
  EXPECT_EQ(EditLineFrom(screen, keys), std::string(250, 'a'));
  EXPECT_EQ(device.beeps, 1);
}

TEST(LineEditor, RefusedKeysSoundTheBellIgnoredOnesDoNot) {
  const struct {
    PcKey key;
    int beeps;
  } cases[] = {{Ext(scan::kUp), 1},      {Ext(scan::kPgDn), 1}, {Ext(scan::kShiftTab), 1},
               {Char(7), 1},             {Char(12), 1},         {Ext(0x1E), 1} /* Alt+A */,
               {Ext(scan::kAlt1), 1},    {Ext(0x54), 1} /* Shift+F1 */,
               {Ext(scan::kF1), 0},      {Ext(scan::kF12), 0},  {PcKey{0, 0x99, 0}, 0}};
  for (const auto& c : cases) {
    BeepCounter device;
    Screen screen(80, 25, &device);
    ScriptedKeys keys(Keys({c.key, kEnter}));
    EditLineFrom(screen, keys);
    EXPECT_EQ(device.beeps, c.beeps) << "scan " << int(c.key.scan) << " ascii " << int(c.key.ascii);
  }
}

TEST(LineEditor, EchoShowsGlyphsAfterThePromptAndEnterLeavesThePrintPosition) {
  Screen screen(80, 25, nullptr);
  screen.WriteText("Selection? ");
  ScriptedKeys keys(Then(Typed(std::string("a\x01") + "c"), Keys({kLeft, kLeft, kEnter})));
  EXPECT_EQ(EditLineFrom(screen, keys), "a\x01" "c");
  EXPECT_EQ(screen.CellAt(1, 12).ch, 'a');
  EXPECT_EQ(screen.CellAt(1, 13).ch, 1);  // the glyph, not a control
  EXPECT_EQ(screen.CellAt(1, 14).ch, 'c');
  // The print position is where the cursor stood when Enter was pressed.
  EXPECT_EQ(screen.Row(), 1);
  EXPECT_EQ(screen.Column(), 13);
}

TEST(LineEditor, ShorterLineBlanksTheFreedCells) {
  Screen screen(80, 25, nullptr);
  ScriptedKeys keys(Then(Typed("abcdef"), Keys({kHome, Char(5), kEnter})));
  EXPECT_EQ(EditLineFrom(screen, keys), "");
  for (int col = 1; col <= 6; ++col) EXPECT_EQ(screen.CellAt(1, col).ch, ' ') << col;
}

TEST(LineEditor, TheRedrawStartsAtTheFirstChangedCharacterAndBlanksTheFreedCell) {
  RecordingDevice device;
  Screen screen(80, 25, &device);
  screen.WriteText("? ");  // the line starts at column 3
  std::vector<Step> steps = Then(Typed("abcdef"), Keys({kHome, kRight, kRight}));
  ScriptedKeys all(Then(steps, Keys({Ext(scan::kDel), kEnter})));
  // The writes of the Del alone: run the keys up to it, then look at what follows.
  std::size_t before_del = 0;
  class MarkingKeys final : public EditKeySource {
   public:
    MarkingKeys(ScriptedKeys& keys, RecordingDevice& device, std::size_t* mark, int mark_at)
        : keys_(keys), device_(device), mark_(mark), mark_at_(mark_at) {}
    std::optional<PcKey> Next() override {
      if (++count_ == mark_at_) *mark_ = device_.writes.size();
      return keys_.Next();
    }
    bool Waiting() override { return keys_.Waiting(); }
    bool ShowsCursor() const override { return false; }

   private:
    ScriptedKeys& keys_;
    RecordingDevice& device_;
    std::size_t* mark_;
    int mark_at_;
    int count_ = 0;
  } marking(all, device, &before_del, 10);
  EXPECT_EQ(EditLineFrom(screen, marking), "abdef");
  std::vector<std::pair<int, std::uint8_t>> written;  // (column, character) of the Del's redraw
  for (std::size_t i = before_del; i < device.writes.size(); ++i) {
    written.push_back({device.writes[i].col, device.writes[i].ch});
  }
  // Index 2 (column 5) on: "def" moved left, and the freed cell blanked.
  EXPECT_EQ(written, (std::vector<std::pair<int, std::uint8_t>>{{5, 'd'}, {6, 'e'}, {7, 'f'}, {8, ' '}}));
}

TEST(LineEditor, TheCursorIsTheUnderlineInOverwriteAndABlockInInsertMode) {
  RecordingDevice device;
  Screen screen(80, 25, &device);
  ScriptedKeys keys(Then(Typed("ab"), Keys({kIns, Char('c'), kHome, kEnter})), /*shows_cursor=*/true);
  EXPECT_EQ(EditLineFrom(screen, keys), "abc");
  using platform::CursorShape;
  // Shown while each key is awaited, hidden as soon as it arrives; Home ends insert mode.
  EXPECT_EQ(device.shapes,
            (std::vector<CursorShape>{CursorShape::Underline, CursorShape::Hidden, CursorShape::Underline,
                                      CursorShape::Hidden, CursorShape::Underline, CursorShape::Hidden,
                                      CursorShape::Block, CursorShape::Hidden, CursorShape::Block,
                                      CursorShape::Hidden, CursorShape::Underline, CursorShape::Hidden}));
}

TEST(LineEditor, ALongLineWrapsAndScrollsTheTextWindow) {
  Screen screen(80, 25, nullptr);
  screen.SetPrintPosition(24, 71);  // the window's last row
  screen.WriteText("x");            // first screen use done
  ScriptedKeys keys(Then(Typed(std::string(20, 'k')), Keys({kEnter})));
  EXPECT_EQ(EditLineFrom(screen, keys), std::string(20, 'k'));
  // The line started at row 24 column 72; the window scrolled once, so it now
  // starts on row 23 and runs on to row 24.
  EXPECT_EQ(screen.CellAt(23, 71).ch, 'x');
  EXPECT_EQ(screen.CellAt(23, 72).ch, 'k');
  EXPECT_EQ(screen.CellAt(23, 80).ch, 'k');
  EXPECT_EQ(screen.CellAt(24, 1).ch, 'k');
  EXPECT_EQ(screen.CellAt(24, 11).ch, 'k');
  EXPECT_EQ(screen.CellAt(24, 12).ch, ' ');
  EXPECT_EQ(screen.CellAt(25, 1).ch, ' ');  // the bottom row is untouched
  EXPECT_EQ(screen.Row(), 24);
  EXPECT_EQ(screen.Column(), 12);
}

TEST(LineEditor, LeftFromColumnOneGoesToTheLastColumnOfTheRowAbove) {
  Screen screen(80, 25, nullptr);
  screen.SetPrintPosition(5, 79);
  ScriptedKeys keys(Then(Typed("abcd"), Keys({kLeft, kLeft, kLeft, kEnter})));
  EditLineFrom(screen, keys);
  EXPECT_EQ(screen.Row(), 5);
  EXPECT_EQ(screen.Column(), 80);
}

TEST(LineEditor, WhileAKeyIsAwaitedThePrintPositionStandsAtTheCursor) {
  Screen screen(80, 25, nullptr);
  screen.WriteText("? ");
  // The keys run out with the cursor inside the line: the print position
  // was at the cursor's place while the last key was awaited.
  class Watching final : public EditKeySource {
   public:
    explicit Watching(Screen& s) : screen_(s) {}
    std::optional<PcKey> Next() override {
      columns_.push_back(screen_.Column());
      if (keys_.empty()) return PcKey{'\r', 0, 0};
      const PcKey k = keys_.front();
      keys_.pop_front();
      return k;
    }
    bool Waiting() override { return false; }
    bool ShowsCursor() const override { return false; }
    std::vector<int> columns_;

   private:
    Screen& screen_;
    std::deque<PcKey> keys_{Char('a'), Char('b'), kLeft, kHome};
  } keys(screen);
  EditLineFrom(screen, keys);
  EXPECT_EQ(keys.columns_, (std::vector<int>{3, 4, 5, 4, 3}));
}

TEST(LineEditor, CtrlCMovesToTheEndAndBreaks) {
  Screen screen(80, 25, nullptr);
  ScriptedKeys keys(Then(Typed("abc"), Keys({kHome, Char(3)})));
  EXPECT_THROW(EditLineFrom(screen, keys), BreakRequest);
  EXPECT_EQ(screen.Column(), 4);
}

TEST(LineEditor, InputRunningOutRaisesInputPastEnd) {
  Screen screen(80, 25, nullptr);
  ScriptedKeys keys(Typed("ab"));
  try {
    EditLineFrom(screen, keys);
    FAIL() << "no error";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number, err::kInputPastEnd);
  }
  EXPECT_EQ(screen.Column(), 3);  // the cursor went to the end of the line
}

TEST(LineEditor, CtrlTShowsTheFunctionKeyRowAndHidesItAgain) {
  Screen screen(80, 25, nullptr);
  ScriptedKeys keys(Keys({Char(20), kEnter}));
  EditLineFrom(screen, keys);
  EXPECT_EQ(screen.CellAt(25, 1).ch, '1');
  EXPECT_EQ(screen.CellAt(25, 9).ch, '2');
  EXPECT_EQ(screen.CellAt(25, 73).ch, '1');
  EXPECT_EQ(screen.CellAt(25, 74).ch, '0');
  ScriptedKeys again(Keys({Char(20), kEnter}));
  EditLineFrom(screen, again);
  EXPECT_EQ(screen.CellAt(25, 1).ch, ' ');
}

TEST(LineEditorInputBytes, BytesOneToThirtyOneAreTheCtrlKeysAndEveryOtherByteIsText) {
  const struct {
    std::uint8_t byte;
    EditKey action;
  } cases[] = {
      {13, EditKey::Enter},    {10, EditKey::EndInsert}, {9, EditKey::Tab},       {8, EditKey::Backspace},
      {3, EditKey::Break},     {27, EditKey::EraseLine}, {21, EditKey::EraseLine}, {18, EditKey::Insert},
      {7, EditKey::Refused},   {1, EditKey::Text},       {26, EditKey::Text},     {127, EditKey::Text},
      {224, EditKey::Text},    {240, EditKey::Text},     {254, EditKey::Text},    {'a', EditKey::Text},
  };
  for (const auto& c : cases) EXPECT_EQ(ClassifyInputByte(c.byte), c.action) << int(c.byte);
}

// Keys from a string of bytes, as from a redirected standard input (or,
// `utf8`, from a terminal of a UTF-8 locale in its line mode).
InputByteKeys BytesFrom(const std::string& bytes, bool enter_on_lf = false, bool utf8 = false) {
  auto pos = std::make_shared<std::size_t>(0);
  return InputByteKeys(
      [bytes, pos]() -> std::optional<std::uint8_t> {
        if (*pos == bytes.size()) return std::nullopt;
        return static_cast<std::uint8_t>(bytes[(*pos)++]);
      },
      enter_on_lf, /*echoed=*/false, utf8);
}

// A terminal of a UTF-8 locale in its line mode (TERM=dumb) sends typed
// characters as UTF-8: each is its code page 437 code, as the keyboard
// gives it; bytes that are no UTF-8 and characters without a glyph give
// nothing, and the byte that broke a character still counts. From a file
// or a pipe the bytes stay code page bytes.
TEST(LineEditorInputBytes, TypedUtf8FromATerminalBecomesTheCodePageCodes) {
  const struct {
    const char* name;
    std::string typed;
    std::string line;
  } cases[] = {
      {"e acute", "h\xC3\xA9\n", "h\x82"},
      {"box corner and block", "\xE2\x95\x94\xE2\x96\x88\n", "\xC9\xDB"},
      {"pound and beta", "\xC2\xA3\xC3\x9F\n", "\x9C\xE1"},
      {"no glyph: the euro sign", "a\xE2\x82\xAC" "b\n", "ab"},
      {"a four-byte character", "a\xF0\x9F\x98\x80" "b\n", "ab"},
      {"a lone continuation byte", "a\xA9" "b\n", "ab"},
      {"a character broken by a letter", "a\xC3" "b\n", "ab"},
      {"a character broken by the line end", "a\xC3\n", "a"},
      {"an overlong form", "a\xC0\xAF" "b\n", "ab"},
      {"a C1 control", "a\xC2\x85" "b\n", "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen(80, 25, nullptr);
    InputByteKeys keys = BytesFrom(c.typed, /*enter_on_lf=*/true, /*utf8=*/true);
    EXPECT_EQ(EditLineFrom(screen, keys), c.line);
  }
  Screen screen(80, 25, nullptr);
  InputByteKeys bytes = BytesFrom("h\xC3\xA9\n", /*enter_on_lf=*/true, /*utf8=*/false);
  EXPECT_EQ(EditLineFrom(screen, bytes), "h\xC3\xA9") << "code page bytes as they are";
}

TEST(LineEditorInputBytes, ACharacterCutShortByTheEndOfTheInputIsDropped) {
  Screen screen(80, 25, nullptr);
  InputByteKeys keys = BytesFrom("ab\xE2\x95", /*enter_on_lf=*/true, /*utf8=*/true);
  try {
    EditLineFrom(screen, keys);
    FAIL() << "no error";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number, err::kInputPastEnd);
  }
  EXPECT_EQ(screen.Column(), 3) << "two characters in the line";
}

TEST(LineEditorInputBytes, ALineFromBytes) {
  Screen screen(80, 25, nullptr);
  // Esc erases "xy"; a 0 is 254; 224 and 240 are text; a line feed does nothing; a tab at index 4 puts 4 blanks.
  InputByteKeys keys = BytesFrom(std::string("xy\x1b" "a\0\xe0\xf0\n\t\r", 10));
  EXPECT_EQ(EditLineFrom(screen, keys), "a\xfe\xe0\xf0    ");
  EXPECT_EQ(screen.CellAt(1, 2).ch, 254);
}

TEST(LineEditorInputBytes, ALineFeedEndsTheLineWhereItStandsForEnter) {
  Screen screen(80, 25, nullptr);
  InputByteKeys keys = BytesFrom("ab\ncd\n", /*enter_on_lf=*/true);
  EXPECT_EQ(EditLineFrom(screen, keys), "ab");
  EXPECT_EQ(EditLineFrom(screen, keys), "cd");
}

TEST(LineEditorInputBytes, TheEndOfTheInputIsErrorSixtyTwoWithTheCursorAtTheEnd) {
  Screen screen(80, 25, nullptr);
  InputByteKeys keys = BytesFrom("abc\x02");  // Ctrl+B: the cursor to the word's start
  try {
    EditLineFrom(screen, keys);
    FAIL() << "no error";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number, err::kInputPastEnd);
  }
  EXPECT_EQ(screen.Column(), 4);
}

}  // namespace
}  // namespace zel::console

namespace zel::console {
namespace {

// Records what reaches redirected standard output.
class Collect final : public ByteSink {
 public:
  int Write(const std::uint8_t* bytes, std::size_t count) override {
    text.append(reinterpret_cast<const char*>(bytes), count);
    return 0;
  }
  std::string text;
};

// Bytes of a standard input that is not the console, then its end;
// `terminal`: they come from a terminal in its line mode, which echoes them.
InputByteKeys BytesThenEnd(std::string bytes, bool terminal = false) {
  auto rest = std::make_shared<std::string>(std::move(bytes));
  return InputByteKeys(
      [rest]() -> std::optional<std::uint8_t> {
        if (rest->empty()) return std::nullopt;
        const auto b = static_cast<std::uint8_t>(rest->front());
        rest->erase(0, 1);
        return b;
      },
      terminal, terminal);
}

// Where the echo goes besides the screen: into redirected standard output
// and to the printer, once, as the line stands when the edit ends; what the
// editing keys did before leaves no trace there. With standard output
// redirected the screen shows nothing of the edit and nothing scrolls.
TEST(LineEditorEcho, TheFinishedLineGoesIntoRedirectedOutputAndThePrinter) {
  const struct {
    const char* name;
    std::string input;
    bool redirected;
    bool printer_echo;
    std::string line;  // what the edit gives ("" and an error at the end of the input)
    std::string echo;  // what redirected output and the printer each receive
    int error;         // 0, or the error that ends the edit
  } cases[] = {
      {"typed and taken", "4\r", true, false, "4", "4", 0},
      {"backspace", "12\b3\r", true, false, "13", "13", 0},
      {"esc", "abc\x1b" "de\r", true, true, "de", "de", 0},
      {"edited in the middle", "abc\x0bX\r", true, false, "Xbc", "Xbc", 0},
      {"a long line past the window's bottom", std::string(90, 'k') + "\r", true, false,
       std::string(90, 'k'), std::string(90, 'k'), 0},
      {"the end of the input", "xy", true, false, "", "xy", err::kInputPastEnd},
      {"printer echo on the console", "ab\b\bcd\r", false, true, "cd", "cd", 0},
      {"printer echo off on the console", "ab\r", false, false, "ab", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen(80, 25, nullptr);
    Collect out;
    Collect printer;
    if (c.redirected) screen.SetRedirectedOutput(&out);
    screen.SetPrinter(&printer);
    screen.SetPrinterEcho(c.printer_echo);
    screen.SetPrintPosition(24, 75);
    InputByteKeys keys = BytesThenEnd(c.input);
    std::string line;
    int error = 0;
    try {
      line = EditLineFrom(screen, keys);
    } catch (const RunError& e) {
      error = e.number;
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(out.text, c.redirected ? c.echo : "");
    EXPECT_EQ(printer.text, c.printer_echo ? c.echo : "");
    if (c.redirected) {
      // Nothing of the edit on the screen, and the print position stays.
      for (int row = 1; row <= 25; ++row) {
        for (int col = 1; col <= 80; ++col) ASSERT_EQ(screen.CellAt(row, col).ch, ' ') << row << "," << col;
      }
      EXPECT_EQ(screen.Row(), 24);
      EXPECT_EQ(screen.Column(), 75);
    } else {
      EXPECT_EQ(screen.CellAt(24, 75).ch, static_cast<std::uint8_t>(c.line[0]));
    }
  }
}

// A terminal in its line mode has shown what was typed and its line end:
// neither is written into standard output again, and only that one line
// end is left out.
TEST(LineEditorEcho, ALineTheTerminalHasEchoedIsNotWrittenAgain) {
  Screen screen(80, 25, nullptr);
  Collect out;
  screen.SetRedirectedOutput(&out);
  screen.WriteText("Selection? ");
  InputByteKeys keys = BytesThenEnd("4\n", true);
  EXPECT_EQ(EditLineFrom(screen, keys), "4");
  screen.LineEnd();
  EXPECT_EQ(out.text, "Selection? ");
  screen.WriteLine("Thanks");
  EXPECT_EQ(out.text, "Selection? Thanks\r\n") << "the next line end is written";
}

}  // namespace
}  // namespace zel::console

// Tests of the text screen model: fit test, wrap and the C+1
// column, scrolling, control codes, colours, redirected output, printer echo,
// the fast path and the device calls.
#include "console/screen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/run_error.h"

namespace zel::console {
namespace {

using platform::Cell;
using platform::CursorShape;

// --- Helpers ---

// A device that records every call and keeps its own copy of the screen,
// built from those calls alone.
class RecordingDevice : public platform::ScreenDevice {
 public:
  // The meaning of `a`, `b` and `c` depends on `kind`: PutCells holds row, column and count,
  // ScrollUp and FillRows hold top, bottom and attribute, MoveCursor holds row and column. Numbers
  // a call doesn't use stay 0.
  struct Call {
    std::string kind;
    int a = 0, b = 0, c = 0;
    std::string text;  // PutCells: the characters
    // Compares the kind, the three numbers and the text, so an expected call must also spell out
    // its zeros and an empty text.
    friend bool operator==(const Call&, const Call&) = default;
  };

  // The grid starts with default cells, and constructing a Screen sends no calls. The mirror
  // checks therefore rely on a default Cell being equal to the blank a new Screen starts with.
  RecordingDevice(int columns, int rows)
      : columns_(columns), rows_(rows), grid_(static_cast<std::size_t>(columns * rows)) {}

  // A run has to stay on one row. Ten cells from column 71 end at 71 - 1 + 10 = 80 and pass on an
  // 80-column device, while eleven would fail, so the Screen has to split its text at the row end.
  void PutCells(int row, int col, const Cell* cells, int count) override {
    EXPECT_GE(row, 1);
    EXPECT_LE(row, rows_);
    EXPECT_GE(col, 1);
    EXPECT_LE(col - 1 + count, columns_);
    std::string text;
    for (int i = 0; i < count; ++i) {
      At(row, col + i) = cells[i];
      // Only the characters go into the recorded call. Attributes are kept in the grid, where
      // ExpectMirror compares them.
      text.push_back(static_cast<char>(cells[i].ch));
    }
    calls.push_back({"PutCells", row, col, count, text});
  }
  void ScrollUp(int top, int bottom, std::uint8_t fill_attr) override {
    // Copies from the top down, so each row is read before it is overwritten. The old top row is
    // lost, and rows below `bottom` keep their cells.
    for (int r = top; r < bottom; ++r)
      for (int c = 1; c <= columns_; ++c) At(r, c) = At(r + 1, c);
    for (int c = 1; c <= columns_; ++c) At(bottom, c) = Cell{' ', fill_attr};
    calls.push_back({"ScrollUp", top, bottom, fill_attr, {}});
  }
  void FillRows(int top, int bottom, std::uint8_t attr) override {
    // Both `top` and `bottom` are included, so a clear of a 25-row screen arrives as 1 and 25.
    for (int r = top; r <= bottom; ++r)
      for (int c = 1; c <= columns_; ++c) At(r, c) = Cell{' ', attr};
    calls.push_back({"FillRows", top, bottom, attr, {}});
  }
  void MoveCursor(int row, int col) override {
    cursor_row = row;
    cursor_col = col;
    calls.push_back({"MoveCursor", row, col, 0, {}});
  }
  void SetCursorShape(CursorShape shape) override {
    calls.push_back({"SetCursorShape", static_cast<int>(shape), 0, 0, {}});
  }
  void Beep() override { calls.push_back({"Beep", 0, 0, 0, {}}); }
  void Flush() override { calls.push_back({"Flush", 0, 0, 0, {}}); }

  int Count(const std::string& kind) const {
    int n = 0;
    for (const Call& c : calls) n += c.kind == kind ? 1 : 0;
    return n;
  }
  // Turns 1-based positions into an index, row by row: at 80 columns, row 2 column 1 is index 80
  // and row 25 column 80 is index 1999.
  Cell& At(int row, int col) {
    return grid_[static_cast<std::size_t>((row - 1) * columns_ + (col - 1))];
  }

  // Tests clear this list after their set-up so that only the step under test is compared.
  // Clearing it leaves the grid as it was, so mirror checks still cover the set-up too.
  std::vector<Call> calls;
  // Where the last MoveCursor put the cursor; 0 until the first one, which is no valid row or
  // column.
  int cursor_row = 0;
  int cursor_col = 0;

 private:
  int columns_;
  int rows_;
  std::vector<Cell> grid_;
};

// A byte stream that keeps what it gets and answers `result`.
class RecordingSink : public ByteSink {
 public:
  // 0 stands for success. Any other value is the error number that each Write answers.
  explicit RecordingSink(int result = 0) : result_(result) {}
  int Write(const std::uint8_t* bytes, std::size_t count) override {
    // The bytes are kept even when the answer is an error, so a test can see what was sent to a
    // failing stream.
    bytes_.append(reinterpret_cast<const char*>(bytes), count);
    // Counts calls, not bytes, which shows whether output went on after a failed write.
    ++writes;
    return result_;
  }
  const std::string& Bytes() const { return bytes_; }
  int writes = 0;

 private:
  int result_;
  std::string bytes_;
};

// Keeps trailing blanks, so the result is as long as the screen is wide and expected rows must be
// padded to that width.
std::string RowText(const Screen& s, int row) {
  std::string t;
  for (int c = 1; c <= s.Columns(); ++c) t.push_back(static_cast<char>(s.CellAt(row, c).ch));
  return t;
}

// The cell at row r, column c lands at index (r - 1) * Columns() + c - 1. The control code test
// uses this to look up a single earlier cell.
std::vector<Cell> AllCells(const Screen& s) {
  std::vector<Cell> v;
  for (int r = 1; r <= s.Rows(); ++r)
    for (int c = 1; c <= s.Columns(); ++c) v.push_back(s.CellAt(r, c));
  return v;
}

// Rows 1..R-1 filled with 'A', 'B', ... and the bottom row with '*'.
void FillDistinct(Screen& s) {
  // Full rows are written with WriteText, which leaves the column at C+1 without wrapping.
  // WriteLine would add a line end and scroll the window after row R-1. The letters repeat after
  // 26 rows, but neighbouring rows still differ, so a shift by one row shows.
  for (int r = 1; r < s.Rows(); ++r) {
    s.SetPrintPosition(r, 1);
    s.WriteText(std::string(static_cast<std::size_t>(s.Columns()),
                            static_cast<char>('A' + (r - 1) % 26)));
  }
  std::vector<Cell> bottom(static_cast<std::size_t>(s.Columns()), Cell{'*', 0x70});
  s.SetBottomRow(&bottom);
}

// Checks that the device calls alone rebuild the same picture as the model: a missing, misplaced
// or wrongly coloured call shows up as a differing cell. ASSERT_EQ leaves the helper at the first
// difference, so one fault doesn't print thousands of lines.
void ExpectMirror(RecordingDevice& dev, const Screen& s) {
  for (int r = 1; r <= s.Rows(); ++r)
    for (int c = 1; c <= s.Columns(); ++c)
      ASSERT_EQ(dev.At(r, c), s.CellAt(r, c)) << "row " << r << " col " << c;
}

// Gives -1 when nothing is thrown. A fatal RunError carries number 0, so the two can be told
// apart. Exceptions of other types pass through to the test.
int ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const RunError& e) {
    return e.number;
  }
  return -1;
}

// --- Start state ---

TEST(ScreenStart, BlankGreyOnBlackAtOneOne) {
  Screen s(80, 25, nullptr);
  EXPECT_EQ(s.Columns(), 80);
  EXPECT_EQ(s.Rows(), 25);
  EXPECT_EQ(s.Row(), 1);
  EXPECT_EQ(s.Column(), 1);
  EXPECT_EQ(s.Attribute(), 0x07);
  EXPECT_EQ(s.Foreground(), 7);
  EXPECT_EQ(s.Background(), 0);
  EXPECT_EQ(s.Border(), 0);
  EXPECT_FALSE(s.PrinterEcho());
  EXPECT_FALSE(s.OutputRedirected());
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(s.CellAt(25, 80), (Cell{' ', 0x07}));
  EXPECT_THROW(s.CellAt(26, 1), std::out_of_range);
  // Column 81 is a valid print position on an 80-column screen, but there is no cell there to
  // read.
  EXPECT_THROW(s.CellAt(1, 81), std::out_of_range);
}

// --- Fit test ---

struct FitCase {
  int columns;
  int column;
  int length;
  // Whether a line end is expected before the text, moving it as a whole to the next row.
  bool line_end_first;
};

class FitTest : public ::testing::TestWithParam<FitCase> {};

// Columns left are columns - column + 1. A line end comes first only if the text is longer than
// that and the column isn't 1. At column 61 of 80 there are 20 left: 20 characters stay on the
// row, 21 move down.
TEST_P(FitTest, LineEndFirstOnlyWhenLongerAndNotAtColumnOne) {
  const FitCase& p = GetParam();
  // Even the longest case stays clear of the window's end: 256 characters at 40 columns from row 6
  // fill seven rows and leave the print row at 13. The row sums below therefore need no allowance
  // for scrolling.
  Screen s(p.columns, 25, nullptr);
  s.SetPrintPosition(5, p.column);
  s.WriteLine(std::string(static_cast<std::size_t>(p.length), 'x'));
  const int start_row = p.line_end_first ? 6 : 5;
  const int start_col = p.line_end_first ? 1 : p.column;
  if (p.length > 0) {
    EXPECT_EQ(s.CellAt(start_row, start_col).ch, 'x');
    // The row that was left must stay blank at the old column. The column check keeps CellAt away
    // from column C+1, where it would throw.
    if (p.line_end_first && p.column <= p.columns) { EXPECT_EQ(s.CellAt(5, p.column).ch, ' '); }
    if (!p.line_end_first && start_col > 1) { EXPECT_EQ(s.CellAt(5, start_col - 1).ch, ' '); }
  }
  // Where the text ends, and the line end after it.
  const int before_end = start_col - 1 + p.length;  // cells used from row start_row
  // Subtracting 1 keeps an exactly full row from counting as two. From column 61, 20 characters
  // give 60 + 20 = 80 and 79 / 80 + 1 = 1 row; 100 characters from column 1 give 99 / 80 + 1 = 2.
  // An empty text still uses the one row its line end leaves.
  int rows_used = before_end == 0 ? 1 : (before_end - 1) / p.columns + 1;
  EXPECT_EQ(s.Row(), start_row + rows_used);
  EXPECT_EQ(s.Column(), 1);
}

// Columns 1, 61 and 80 leave 80, 20 and 1 cells, and the lengths fall on both sides of those
// limits. At column 1 even 100 and 256 get no line end first, since a new row would give them no
// more room.
INSTANTIATE_TEST_SUITE_P(
    Columns80, FitTest,
    ::testing::Values(FitCase{80, 1, 0, false}, FitCase{80, 1, 20, false},
                      FitCase{80, 1, 21, false}, FitCase{80, 1, 80, false},
                      FitCase{80, 1, 100, false}, FitCase{80, 1, 256, false},
                      FitCase{80, 61, 0, false}, FitCase{80, 61, 20, false},
                      FitCase{80, 61, 21, true}, FitCase{80, 61, 80, true},
                      FitCase{80, 61, 100, true}, FitCase{80, 61, 256, true},
                      FitCase{80, 80, 0, false}, FitCase{80, 80, 1, false},
                      FitCase{80, 80, 20, true}, FitCase{80, 80, 21, true},
                      FitCase{80, 80, 80, true}, FitCase{80, 80, 100, true},
                      FitCase{80, 80, 256, true}));

// At 40 columns: columns 1, 61 is off the screen, so 21 (20 left) and 40.
INSTANTIATE_TEST_SUITE_P(
    Columns40, FitTest,
    ::testing::Values(FitCase{40, 1, 0, false}, FitCase{40, 1, 20, false},
                      FitCase{40, 1, 21, false}, FitCase{40, 1, 40, false},
                      FitCase{40, 1, 80, false}, FitCase{40, 1, 100, false},
                      FitCase{40, 1, 256, false}, FitCase{40, 21, 0, false},
                      FitCase{40, 21, 20, false}, FitCase{40, 21, 21, true},
                      FitCase{40, 21, 80, true}, FitCase{40, 21, 100, true},
                      FitCase{40, 21, 256, true}, FitCase{40, 40, 0, false},
                      FitCase{40, 40, 1, false}, FitCase{40, 40, 20, true},
                      FitCase{40, 40, 21, true}, FitCase{40, 40, 100, true},
                      FitCase{40, 40, 256, true}));

TEST(FitTest, FullRowColumnCPlusOne) {
  Screen s(80, 25, nullptr);
  s.SetPrintPosition(3, 81);
  s.WriteLine("");  // nothing longer than 0 columns left: just the line end
  EXPECT_EQ(s.Row(), 4);
  EXPECT_EQ(s.Column(), 1);
  // The same position again, since the empty line above has moved it to row 4.
  s.SetPrintPosition(3, 81);
  s.WriteLine("a");  // 1 > 0: a line end first, then the text on row 4
  EXPECT_EQ(s.CellAt(4, 1).ch, 'a');
  EXPECT_EQ(s.Row(), 5);
}

TEST(FitTest, ExamplesAtColumn61) {
  Screen s(80, 25, nullptr);
  s.SetPrintPosition(2, 61);
  // 20 characters end exactly at column 80. The line end then goes to row 3, so no blank row
  // appears between them.
  s.WriteLine(std::string(20, 'a'));
  EXPECT_EQ(s.CellAt(2, 80).ch, 'a');
  EXPECT_EQ(s.CellAt(3, 1).ch, ' ');
  EXPECT_EQ(s.Row(), 3);
  s.SetPrintPosition(5, 61);
  // One character too many for the 20 columns left, so nothing of it is split off: row 5 stays
  // blank and the whole text stands on row 6.
  s.WriteLine(std::string(21, 'b'));
  EXPECT_EQ(RowText(s, 5), std::string(80, ' '));
  EXPECT_EQ(RowText(s, 6), std::string(21, 'b') + std::string(59, ' '));
  EXPECT_EQ(s.Row(), 7);
}

TEST(FitTest, RedirectedUsesItsOwnColumnCount) {
  Screen s(80, 25, nullptr);
  RecordingSink out;
  s.SetRedirectedOutput(&out);
  s.SetPrintPosition(10, 1);  // the screen's column plays no part
  s.WriteText(std::string(60, 'a'));  // redirected column now 61
  s.WriteLine(std::string(20, 'b'));
  EXPECT_EQ(out.Bytes(), std::string(60, 'a') + std::string(20, 'b') + "\r\n");
  s.WriteText(std::string(60, 'a'));
  // The redirected column is 61 again after the second run of 60, so 21 characters don't fit and
  // \r\n goes out ahead of them. The 20 before did fit and got only the line end after them.
  s.WriteLine(std::string(21, 'c'));
  EXPECT_EQ(out.Bytes(), std::string(60, 'a') + std::string(20, 'b') + "\r\n" +
                             std::string(60, 'a') + "\r\n" + std::string(21, 'c') + "\r\n");
}

TEST(FitTest, RedirectedLongTextAtColumnOneHasNoLineEndFirst) {
  Screen s(80, 25, nullptr);
  RecordingSink out;
  s.SetRedirectedOutput(&out);
  // Redirected text isn't broken at the screen width either: the 300 bytes come out in one piece
  // with a single line end.
  s.WriteLine(std::string(300, 'z'));
  EXPECT_EQ(out.Bytes(), std::string(300, 'z') + "\r\n");
}

// --- Wrap and the C+1 column ---

struct WrapCase {
  int columns;
  int length;
  int rows_filled;   // rows holding text
  int last_row_len;  // characters on the last of them
};

class WrapTest : public ::testing::TestWithParam<WrapCase> {};

// A line longer than the screen fills whole rows and puts the rest on the next one. At 40 columns,
// 100 characters give two full rows and 20 characters on row 3, and the print position goes to row
// 4.
TEST_P(WrapTest, LineAtColumnOne) {
  const WrapCase& p = GetParam();
  Screen s(p.columns, 25, nullptr);
  s.WriteLine(std::string(static_cast<std::size_t>(p.length), 'w'));
  for (int r = 1; r < p.rows_filled; ++r)
    EXPECT_EQ(RowText(s, r), std::string(static_cast<std::size_t>(p.columns), 'w'));
  const std::string last = RowText(s, p.rows_filled);
  EXPECT_EQ(last.substr(0, static_cast<std::size_t>(p.last_row_len)),
            std::string(static_cast<std::size_t>(p.last_row_len), 'w'));
  // When the last row is full, both sides are empty strings, as substr allows a start equal to the
  // length.
  EXPECT_EQ(last.substr(static_cast<std::size_t>(p.last_row_len)),
            std::string(static_cast<std::size_t>(p.columns - p.last_row_len), ' '));
  // No empty row: the line end goes to the very next row.
  EXPECT_EQ(s.Row(), p.rows_filled + 1);
  EXPECT_EQ(s.Column(), 1);
}

INSTANTIATE_TEST_SUITE_P(Lines, WrapTest,
                         ::testing::Values(WrapCase{80, 80, 1, 80}, WrapCase{40, 40, 1, 40},
                                           WrapCase{80, 100, 2, 20}, WrapCase{40, 100, 3, 20},
                                           WrapCase{80, 160, 2, 80}, WrapCase{80, 1, 1, 1}));

TEST(Wrap, ColumnCPlusOneWaitsForTheNextCharacter) {
  Screen s(80, 25, nullptr);
  s.WriteText(std::string(80, 'x'));
  EXPECT_EQ(s.Row(), 1);
  // The wrap is put off until another character arrives. If it came right after column 80, a line
  // end following a full row would leave an empty row behind.
  EXPECT_EQ(s.Column(), 81);
  s.WriteChar('z');
  EXPECT_EQ(s.CellAt(2, 1).ch, 'z');
  EXPECT_EQ(s.Row(), 2);
  EXPECT_EQ(s.Column(), 2);
}

TEST(Wrap, EmptyLineGivesAnEmptyRow) {
  Screen s(80, 25, nullptr);
  s.WriteLine("a");
  s.WriteLine("");
  s.WriteLine("b");
  EXPECT_EQ(s.CellAt(1, 1).ch, 'a');
  EXPECT_EQ(RowText(s, 2), std::string(80, ' '));
  EXPECT_EQ(s.CellAt(3, 1).ch, 'b');
  EXPECT_EQ(s.Row(), 4);
}

TEST(Wrap, EmptyTextDoesNothing) {
  RecordingDevice dev(80, 25);
  Screen s(80, 25, &dev);
  s.WriteText("");
  // Not even a cursor move is sent, and this also shows that constructing the Screen makes no
  // device call.
  EXPECT_TRUE(dev.calls.empty());
  EXPECT_EQ(s.Column(), 1);
}

// --- Scrolling ---

class ScrollTest : public ::testing::TestWithParam<int> {};

TEST_P(ScrollTest, LineOnLastWindowRowScrollsRowsOneToRMinusOne) {
  const int rows = GetParam();
  RecordingDevice dev(80, rows);
  Screen s(80, rows, &dev);
  FillDistinct(s);
  // The colours change after the rows were filled, so the blanks a scroll brings in can be told
  // from old cells: they must carry 0x81, not the earlier 0x07.
  s.SetColours(17, 0);
  ASSERT_EQ(s.Attribute(), 0x81);
  s.SetPrintPosition(rows - 1, 1);
  // The text goes on row R-1 first, and its line end then scrolls the window once. That is why
  // \"new\" ends up on row R-2, with the rest of that row still holding old letters.
  s.WriteLine("new");
  // Rows 1..R-3 hold the old rows 2..R-2; row R-2 the old row R-1 with "new".
  for (int r = 1; r <= rows - 3; ++r)
    EXPECT_EQ(RowText(s, r), std::string(80, static_cast<char>('A' + r % 26))) << r;
  EXPECT_EQ(RowText(s, rows - 2).substr(0, 3), "new");
  EXPECT_EQ(s.CellAt(rows - 2, 1).attr, 0x81);
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(s.CellAt(rows - 1, c), (Cell{' ', 0x81}));
  // The bottom row lies outside the scrolling window and keeps both its characters and its own
  // attribute.
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(s.CellAt(rows, c), (Cell{'*', 0x70}));
  EXPECT_EQ(s.Row(), rows - 1);
  EXPECT_EQ(s.Column(), 1);
  EXPECT_EQ(dev.Count("ScrollUp"), 1);
  EXPECT_EQ(dev.calls.back(), (RecordingDevice::Call{"MoveCursor", rows - 1, 1, 0, {}}));
  ExpectMirror(dev, s);
}

INSTANTIATE_TEST_SUITE_P(Heights, ScrollTest, ::testing::Values(25, 43, 50));

TEST(Scroll, DeviceGetsScrollOfTheWindowInCurrentAttribute) {
  RecordingDevice dev(80, 25);
  Screen s(80, 25, &dev);
  s.SetColours(12, 0);
  s.SetPrintPosition(24, 5);
  dev.calls.clear();
  s.LineEnd();
  ASSERT_EQ(dev.calls.size(), 2u);
  // The window ends at row 24 of 25, and the blank row takes the current attribute, here 0x0C from
  // foreground 12 on background 0.
  EXPECT_EQ(dev.calls[0], (RecordingDevice::Call{"ScrollUp", 1, 24, 0x0C, {}}));
  EXPECT_EQ(dev.calls[1], (RecordingDevice::Call{"MoveCursor", 24, 1, 0, {}}));
}

TEST(Scroll, LineEndInsideTheWindowMovesDown) {
  Screen s(80, 25, nullptr);
  s.SetPrintPosition(7, 33);
  s.LineEnd();
  EXPECT_EQ(s.Row(), 8);
  EXPECT_EQ(s.Column(), 1);
}

TEST(Scroll, WrapOnLastWindowRowScrolls) {
  Screen s(80, 25, nullptr);
  // Column 81 on the last window row: the next character needs a new row, so the window scrolls
  // and the row number stays 24 rather than reaching the bottom row.
  s.SetPrintPosition(24, 81);
  s.WriteChar('q');
  EXPECT_EQ(s.Row(), 24);
  EXPECT_EQ(s.Column(), 2);
  EXPECT_EQ(s.CellAt(24, 1).ch, 'q');
}

TEST(Scroll, PrintPositionOnRowRGivesPendingScrollAtFirstUse) {
  RecordingDevice dev(80, 25);
  Screen s(80, 25, &dev);
  FillDistinct(s);
  // Row R is accepted but reported as R-1, with a scroll kept pending. The rows don't move until
  // the position is first used.
  s.SetPrintPosition(25, 1);
  EXPECT_EQ(s.Row(), 24);
  EXPECT_EQ(s.CellAt(1, 1).ch, 'A');  // not yet
  dev.calls.clear();
  s.WriteText("x");
  // The scroll has to reach the device before the character does, or the 'x' would be moved up
  // with the old rows.
  EXPECT_EQ(dev.calls.front(), (RecordingDevice::Call{"ScrollUp", 1, 24, 0x07, {}}));
  EXPECT_EQ(s.CellAt(1, 1).ch, 'B');
  EXPECT_EQ(s.CellAt(24, 1).ch, 'x');
  EXPECT_EQ(s.CellAt(24, 2).ch, ' ');
  EXPECT_EQ(s.CellAt(25, 1).ch, '*');
  s.WriteText("y");  // only once
  EXPECT_EQ(dev.Count("ScrollUp"), 1);
  ExpectMirror(dev, s);
}

TEST(Scroll, PendingScrollDoneBySetColours) {
  Screen s(80, 25, nullptr);
  FillDistinct(s);
  s.SetPrintPosition(25, 1);
  // Setting colours counts as a use of the position, so it carries out the pending scroll first,
  // while the old attribute still applies.
  s.SetColours(15, 0);
  EXPECT_EQ(s.CellAt(1, 1).ch, 'B');
  EXPECT_EQ(s.CellAt(24, 1), (Cell{' ', 0x07}));  // blanked before the new colour
}

// --- Control codes ---

struct CodeCase {
  std::uint8_t code;
  int row, col;          // before
  int want_row, want_col;  // after
};

class ControlCodeTest : public ::testing::TestWithParam<CodeCase> {};

TEST_P(ControlCodeTest, MovesAsTheTableSays) {
  const CodeCase& p = GetParam();
  RecordingDevice dev(80, 25);
  Screen s(80, 25, &dev);
  FillDistinct(s);
  s.SetColours(14, 1);  // 1Eh
  // Taken after the fill and the colour change, so later differences come from the control code
  // alone.
  const std::vector<Cell> before = AllCells(s);
  s.SetPrintPosition(p.row, p.col);
  dev.calls.clear();
  s.WriteChar(p.code);
  EXPECT_EQ(s.Row(), p.want_row);
  EXPECT_EQ(s.Column(), p.want_col);
  // The beep, home and the four cursor moves change the position at most. They must not scroll
  // even at the edges of the window.
  if (p.code >= 28 || p.code == 11 || p.code == 7) {
    EXPECT_EQ(AllCells(s), before);  // never scrolls, fills no cell
    EXPECT_EQ(dev.Count("ScrollUp"), 0);
    EXPECT_EQ(dev.Count("PutCells"), 0);
  }
  if (p.code == 9) {
    // A tab at column 81 first takes the pending wrap and then starts at column 1 of the next row,
    // so from row 5 it ends at row 6, column 9.
    const int start = p.col > 80 ? 1 : p.col;
    const int row = p.col > 80 ? p.row + 1 : p.row;
    const int end = p.want_col - 1;  // last blank written
    for (int c = start; c <= end; ++c) EXPECT_EQ(s.CellAt(row, c), (Cell{' ', 0x1E})) << c;
    // The cell just after the last blank must be untouched. Its column is end + 1, so its index in
    // the snapshot is (row - 1) * 80 + end.
    if (end < 80) { EXPECT_EQ(s.CellAt(row, end + 1), before[static_cast<std::size_t>((row - 1) * 80 + end)]); }
    EXPECT_EQ(dev.Count("PutCells"), 1);  // the blanks batched into one call
  }
  EXPECT_EQ(dev.Count("Beep"), p.code == 7 ? 1 : 0);
  ExpectMirror(dev, s);
}

// Tab stops are 8 apart: 1 to 8 go to 9, 9 to 16 go to 17, and 73 to 80 go to 81 without wrapping.
// Codes 28 and 29 step right and left and cross row ends, but stop at row 24 column 80 and at row
// 1 column 1. Codes 30 and 31 step up and down, keep the column, and stop at rows 1 and 24.
INSTANTIATE_TEST_SUITE_P(
    Codes, ControlCodeTest,
    ::testing::Values(
        CodeCase{7, 5, 10, 5, 10},                               // beep
        CodeCase{9, 5, 1, 5, 9}, CodeCase{9, 5, 5, 5, 9}, CodeCase{9, 5, 8, 5, 9},
        CodeCase{9, 5, 9, 5, 17}, CodeCase{9, 5, 16, 5, 17}, CodeCase{9, 5, 73, 5, 81},
        CodeCase{9, 5, 80, 5, 81}, CodeCase{9, 5, 81, 6, 9},   // tab
        CodeCase{10, 5, 10, 6, 1}, CodeCase{13, 5, 10, 6, 1},  // line end
        CodeCase{11, 10, 30, 1, 1},                              // home
        CodeCase{28, 5, 10, 5, 11}, CodeCase{28, 5, 80, 6, 1}, CodeCase{28, 24, 80, 24, 80},
        CodeCase{29, 5, 10, 5, 9}, CodeCase{29, 5, 1, 4, 80}, CodeCase{29, 1, 1, 1, 1},
        CodeCase{29, 5, 81, 5, 80},
        CodeCase{30, 5, 10, 4, 10}, CodeCase{30, 1, 10, 1, 10},
        CodeCase{31, 5, 10, 6, 10}, CodeCase{31, 24, 10, 24, 10}, CodeCase{31, 23, 81, 24, 81}));

TEST(ControlCodes, FormFeedClears) {
  Screen s(80, 25, nullptr);
  FillDistinct(s);
  // Without this the clear would draw the row of '*' again and row 25 wouldn't be blank.
  s.SetBottomRow(nullptr);
  s.SetColours(15, 1);
  s.SetPrintPosition(10, 10);
  s.WriteChar(12);
  EXPECT_EQ(s.Row(), 1);
  EXPECT_EQ(s.Column(), 1);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(RowText(s, r), std::string(80, ' '));
  // Background 1 and foreground 15 give 1 * 16 + 15 = 0x1F, and the clear applies it to the bottom
  // row too.
  EXPECT_EQ(s.CellAt(25, 80).attr, 0x1F);
}

TEST(ControlCodes, LineEndCodesScrollOnLastWindowRow) {
  // On the screen both codes do the same full line end: column 1 of the next row, here by
  // scrolling rows 1 to 24 and leaving row 25 alone.
  for (std::uint8_t code : {std::uint8_t{10}, std::uint8_t{13}}) {
    Screen s(80, 25, nullptr);
    FillDistinct(s);
    s.SetPrintPosition(24, 40);
    s.WriteChar(code);
    EXPECT_EQ(s.Row(), 24);
    EXPECT_EQ(s.Column(), 1);
    EXPECT_EQ(s.CellAt(1, 1).ch, 'B');
    EXPECT_EQ(s.CellAt(25, 1).ch, '*');
  }
}

class GlyphCodeTest : public ::testing::TestWithParam<int> {};

// Codes below 32 that aren't control codes here fill a cell and advance the column like a letter.
// That includes 8, which doesn't step back.
TEST_P(GlyphCodeTest, ShowsAsGlyph) {
  const auto code = static_cast<std::uint8_t>(GetParam());
  Screen s(80, 25, nullptr);
  s.SetColours(12, 0);
  s.SetPrintPosition(3, 7);
  s.WriteChar(code);
  EXPECT_EQ(s.CellAt(3, 7), (Cell{code, 0x0C}));
  EXPECT_EQ(s.Row(), 3);
  EXPECT_EQ(s.Column(), 8);
}

// Below 32 the list leaves out just 7, 9 to 13 and 28 to 31, which the control code tests cover.
INSTANTIATE_TEST_SUITE_P(Codes, GlyphCodeTest,
                         ::testing::Values(0, 1, 2, 3, 4, 5, 6, 8, 14, 15, 16, 17, 18, 19, 20,
                                           21, 22, 23, 24, 25, 26, 27, 32, 65, 127, 186,
                                           187, 188, 200, 201, 205, 254, 255));

TEST(ControlCodes, GlyphAtColumnCPlusOneTakesLineEndFirst) {
  Screen s(40, 25, nullptr);
  s.SetPrintPosition(5, 41);
  s.WriteChar(8);
  EXPECT_EQ(s.CellAt(6, 1).ch, 8);
  EXPECT_EQ(s.Row(), 6);
  EXPECT_EQ(s.Column(), 2);
}

TEST(ControlCodes, BoxCharactersAreOrdinaryCells) {
  Screen s(80, 25, nullptr);
  const std::string box = "\xC9\xCD\xCD\xBB";
  s.WriteLine(box);
  s.WriteLine("\xBA  \xBA");
  s.WriteLine("\xC8\xCD\xCD\xBC");
  EXPECT_EQ(RowText(s, 1).substr(0, 4), box);
  EXPECT_EQ(RowText(s, 2).substr(0, 4), "\xBA  \xBA");
  EXPECT_EQ(RowText(s, 3).substr(0, 4), "\xC8\xCD\xCD\xBC");
}

// --- Colours ---

struct ColourCase {
  // An empty value keeps the current colour: background 1 alone turns the starting 0x07 into 0x17.
  std::optional<long> fg, bg;
  std::uint8_t attr;
};

class ColourTest : public ::testing::TestWithParam<ColourCase> {};

// The attribute is the low four bits of the foreground, the low three bits of the background times
// 16, and 0x80 when the foreground is 16 or more. So 17 on 0 gives 0x81, and 14 on 9 gives 0x1E,
// since 9 keeps only its low bits, 1.
TEST_P(ColourTest, Attribute) {
  const ColourCase& p = GetParam();
  Screen s(80, 25, nullptr);
  s.SetColours(p.fg, p.bg);
  EXPECT_EQ(s.Attribute(), p.attr);
  s.WriteText("a");
  EXPECT_EQ(s.CellAt(1, 1).attr, p.attr);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ColourTest,
    ::testing::Values(ColourCase{12, 0, 0x0C}, ColourCase{17, 0, 0x81}, ColourCase{13, 0, 0x0D},
                      ColourCase{15, 0, 0x0F}, ColourCase{7, 0, 0x07}, ColourCase{0, 7, 0x70},
                      ColourCase{31, 15, 0xFF}, ColourCase{16, 0, 0x80}, ColourCase{14, 9, 0x1E},
                      ColourCase{2, 8, 0x02}, ColourCase{std::nullopt, 1, 0x17},
                      ColourCase{4, std::nullopt, 0x04}));

struct BadColourCase {
  std::optional<long> fg, bg, border;
};

class BadColourTest : public ::testing::TestWithParam<BadColourCase> {};

TEST_P(BadColourTest, ErrorFiveAndNothingChanges) {
  const BadColourCase& p = GetParam();
  Screen s(80, 25, nullptr);
  // Three values that differ from the starting colours, so a call that stores part of its
  // arguments before it fails would be noticed.
  s.SetColours(13, 2, 4);
  EXPECT_EQ(ErrorOf([&] { s.SetColours(p.fg, p.bg, p.border); }), err::kIllegalFunctionCall);
  EXPECT_EQ(s.Foreground(), 13);
  EXPECT_EQ(s.Background(), 2);
  EXPECT_EQ(s.Border(), 4);
  EXPECT_EQ(s.Attribute(), 0x2D);
}

// Foreground goes from 0 to 31, background and border from 0 to 15, and leaving out all three is
// an error as well. The cases with one good and one bad value show that the whole set is checked
// before anything is stored.
INSTANTIATE_TEST_SUITE_P(
    Values, BadColourTest,
    ::testing::Values(BadColourCase{std::nullopt, std::nullopt, std::nullopt},
                      BadColourCase{32, 0, std::nullopt}, BadColourCase{0, 16, std::nullopt},
                      BadColourCase{-1, 0, std::nullopt}, BadColourCase{0, -1, std::nullopt},
                      BadColourCase{256, 0, std::nullopt}, BadColourCase{300, 0, std::nullopt},
                      BadColourCase{1, 1, 16}, BadColourCase{1, 1, -1}, BadColourCase{1, 1, 256},
                      BadColourCase{12, 16, std::nullopt},  // good foreground, bad background
                      BadColourCase{12, 0, 99}));

TEST(Colours, BorderIsStoredOnly) {
  Screen s(80, 25, nullptr);
  s.SetColours(std::nullopt, std::nullopt, 3);
  EXPECT_EQ(s.Border(), 3);
  EXPECT_EQ(s.Attribute(), 0x07);
}

TEST(Colours, ClearBeforeAnyColourUsesGrey) {
  RecordingDevice dev(80, 25);
  Screen s(80, 25, &dev);
  FillDistinct(s);
  s.SetBottomRow(nullptr);
  s.SetPrintPosition(12, 40);
  dev.calls.clear();
  s.ClearScreen();
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(s.CellAt(r, c), (Cell{' ', 0x07}));
  EXPECT_EQ(s.Row(), 1);
  EXPECT_EQ(s.Column(), 1);
  // With no bottom row set, a clear is a single fill down to row 25 and one cursor move.
  const std::vector<RecordingDevice::Call> want = {
      {"FillRows", 1, 25, 0x07, {}}, {"MoveCursor", 1, 1, 0, {}}};
  EXPECT_EQ(dev.calls, want);
}

TEST(Colours, ClearUsesCurrentAttributeAndKeepsColours) {
  Screen s(80, 25, nullptr);
  s.SetColours(17, 0);
  s.ClearScreen();
  EXPECT_EQ(s.CellAt(1, 1).attr, 0x81);
  EXPECT_EQ(s.CellAt(25, 80).attr, 0x81);
  EXPECT_EQ(s.Attribute(), 0x81);
}

// --- Redirected standard output ---

TEST(Redirected, LinesGoToTheSinkByteForByte) {
  Screen s(80, 25, nullptr);
  RecordingSink out;
  s.SetRedirectedOutput(&out);
  EXPECT_TRUE(s.OutputRedirected());
  s.SetColours(12, 0);
  s.WriteLine("Hello");
  s.SetColours(17, 0);
  s.WriteLine("");
  s.WriteLine("\xC9\xCD\xBB");
  EXPECT_EQ(out.Bytes(), "Hello\r\n\r\n\xC9\xCD\xBB\r\n");
  // The screen is not written.
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(RowText(s, r), std::string(80, ' '));
  // The screen's own print position stays where it was, since redirected output keeps a separate
  // column.
  EXPECT_EQ(s.Row(), 1);
  EXPECT_EQ(s.Column(), 1);
}

struct RedirectCase {
  std::uint8_t code;
  std::string bytes;
};

class RedirectCodeTest : public ::testing::TestWithParam<RedirectCase> {};

// Codes 10 and 13 each become the pair \r\n, and the other listed codes go out as the one byte
// they are. Code 12 doesn't clear the screen here, and 7 makes no sound on the device.
TEST_P(RedirectCodeTest, Bytes) {
  const RedirectCase& p = GetParam();
  RecordingDevice dev(80, 25);
  Screen s(80, 25, &dev);
  RecordingSink out;
  s.SetRedirectedOutput(&out);
  s.SetPrintPosition(5, 5);
  s.WriteChar(p.code);
  EXPECT_EQ(out.Bytes(), p.bytes);
  EXPECT_EQ(s.Row(), 5);
  EXPECT_EQ(s.Column(), 5);
  EXPECT_TRUE(dev.calls.empty());  // no beep, no clear, no move on the screen
}

// The zero byte needs the form with a count, as a string built from the literal \"\\0\" would end
// before it and be empty.
INSTANTIATE_TEST_SUITE_P(
    Codes, RedirectCodeTest,
    ::testing::Values(RedirectCase{10, "\r\n"}, RedirectCase{13, "\r\n"},
                      RedirectCase{7, std::string(1, '\x07')}, RedirectCase{9, "\t"},
                      RedirectCase{11, "\x0B"}, RedirectCase{12, "\x0C"},
                      RedirectCase{0, std::string(1, '\0')}, RedirectCase{28, "\x1C"},
                      RedirectCase{65, "A"}, RedirectCase{255, "\xFF"}));

TEST(Redirected, LineEndAndTextAndChar) {
  Screen s(80, 25, nullptr);
  RecordingSink out;
  s.SetRedirectedOutput(&out);
  s.WriteText("ab");
  s.WriteChar('c');
  s.LineEnd();
  EXPECT_EQ(out.Bytes(), "abc\r\n");
}

TEST(Redirected, ColumnCountFollowsTheOutput) {
  Screen s(80, 25, nullptr);
  RecordingSink out;
  s.SetRedirectedOutput(&out);
  // 79 characters then a control code 12: column back to 1, so no line end
  // before a long line.
  s.WriteText(std::string(79, 'a'));
  // After 79 characters the column is 80, with one cell left. Had code 12 not set it back to 1,
  // the 80 characters that follow would get a line end first.
  s.WriteChar(12);
  s.WriteLine(std::string(80, 'b'));
  EXPECT_EQ(out.Bytes(), std::string(79, 'a') + "\x0C" + std::string(80, 'b') + "\r\n");
  // A glyph-like control code counts as a column.
  out = RecordingSink();
  s.WriteText(std::string(79, 'a'));
  // Code 1 takes the column from 80 to 81, so even a single character is longer than the 0 columns
  // left.
  s.WriteChar(1);  // column 81: nothing fits
  s.WriteLine("x");
  EXPECT_EQ(out.Bytes(), std::string(79, 'a') + "\x01\r\nx\r\n");
}

TEST(Redirected, WriteFailuresAreIgnored) {
  Screen s(80, 25, nullptr);
  // A failed write to redirected output raises nothing, unlike a failing printer. The line end is
  // still sent after the text has failed.
  RecordingSink out(err::kDeviceIoError);
  s.SetRedirectedOutput(&out);
  EXPECT_NO_THROW(s.WriteLine("lost"));
  EXPECT_EQ(out.Bytes(), "lost\r\n");
}

TEST(Redirected, ClearStillBlanksTheScreen) {
  RecordingDevice dev(80, 25);
  Screen s(80, 25, &dev);
  FillDistinct(s);
  s.SetBottomRow(nullptr);
  RecordingSink out;
  s.SetRedirectedOutput(&out);
  s.SetPrintPosition(9, 9);
  // ClearScreen works on the screen even while output is redirected and sends no byte, whereas
  // writing code 12 sends the byte and leaves the screen alone.
  s.ClearScreen();
  EXPECT_TRUE(out.Bytes().empty());
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(RowText(s, r), std::string(80, ' '));
  EXPECT_EQ(s.Row(), 1);
  EXPECT_EQ(s.Column(), 1);
  ExpectMirror(dev, s);
}

TEST(Redirected, BackToTheConsole) {
  Screen s(80, 25, nullptr);
  RecordingSink out;
  s.SetRedirectedOutput(&out);
  s.WriteLine("a");
  s.SetRedirectedOutput(nullptr);
  s.WriteLine("b");
  EXPECT_EQ(out.Bytes(), "a\r\n");
  // The text starts at row 1, column 1, because the redirected line didn't move the screen's
  // position.
  EXPECT_EQ(s.CellAt(1, 1).ch, 'b');
}

// --- Printer echo ---

TEST(PrinterEcho, EachByteAlsoToThePrinterWithThirteenTen) {
  Screen s(80, 25, nullptr);
  RecordingSink printer;
  s.SetPrinter(&printer);
  s.SetPrinterEcho(true);
  EXPECT_TRUE(s.PrinterEcho());
  s.WriteLine("AB");
  s.WriteChar(13);
  s.WriteChar(10);
  s.WriteChar(9);
  s.LineEnd();
  // In order: AB with its line end, \r\n for code 13, a lone \n for code 10, \t for code 9, and
  // \r\n for LineEnd. Only 13 is widened to two bytes on the printer, while redirected output
  // widens 10 as well.
  EXPECT_EQ(printer.Bytes(), "AB\r\n\r\n\n\t\r\n");
  EXPECT_EQ(s.CellAt(1, 1).ch, 'A');  // the screen too
  EXPECT_EQ(s.CellAt(1, 2).ch, 'B');
}

TEST(PrinterEcho, OffSendsNothing) {
  Screen s(80, 25, nullptr);
  RecordingSink printer;
  s.SetPrinter(&printer);
  s.WriteLine("AB");
  // Switched on and off again with nothing written between, so neither switching nor having a
  // printer set may send bytes.
  s.SetPrinterEcho(true);
  s.SetPrinterEcho(false);
  s.WriteLine("CD");
  EXPECT_TRUE(printer.Bytes().empty());
}

TEST(PrinterEcho, AlsoWhenRedirected) {
  Screen s(80, 25, nullptr);
  RecordingSink out, printer;
  s.SetRedirectedOutput(&out);
  s.SetPrinter(&printer);
  s.SetPrinterEcho(true);
  s.WriteLine("xy");
  EXPECT_EQ(out.Bytes(), "xy\r\n");
  EXPECT_EQ(printer.Bytes(), "xy\r\n");
}

class FailingPrinterTest : public ::testing::TestWithParam<int> {};

TEST_P(FailingPrinterTest, RaisesItsError) {
  RecordingDevice dev(80, 25);
  Screen s(80, 25, &dev);
  RecordingSink printer(GetParam());
  s.SetPrinter(&printer);
  s.SetPrinterEcho(true);
  // Each character is put on the screen and then echoed, so the error of the first echo stops the
  // line before 'i' is shown or sent.
  EXPECT_EQ(ErrorOf([&] { s.WriteLine("Hi"); }), GetParam());
  // The character went to the screen before the echo failed.
  EXPECT_EQ(s.CellAt(1, 1).ch, 'H');
  EXPECT_EQ(s.Column(), 2);
  EXPECT_EQ(printer.writes, 1);
  // Cells and cursor must reach the device even though the error leaves the write halfway;
  // otherwise the device would lag behind the model.
  ExpectMirror(dev, s);
  EXPECT_EQ(dev.cursor_row, 1);
  EXPECT_EQ(dev.cursor_col, 2);
}

INSTANTIATE_TEST_SUITE_P(Errors, FailingPrinterTest,
                         ::testing::Values(err::kDeviceIoError, err::kDeviceTimeout,
                                           err::kDeviceFault, err::kOutOfPaper));

// --- Fast path and slow path ---

struct PathCase {
  int columns;
  int row, col;
  std::string text;
};

class FastPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(FastPathTest, SameScreenAsSlowPathAndOnePutCells) {
  const PathCase& p = GetParam();
  RecordingDevice fast_dev(p.columns, 25), slow_dev(p.columns, 25);
  Screen fast(p.columns, 25, &fast_dev);
  Screen slow(p.columns, 25, &slow_dev);
  RecordingSink printer;
  slow.SetPrinter(&printer);
  // Each byte has to be echoed in turn, so this Screen can't take the shortcut, and it serves as
  // the reference for the other one.
  slow.SetPrinterEcho(true);  // forces byte by byte
  for (Screen* s : {&fast, &slow}) {
    s->SetColours(13, 1);
    s->SetPrintPosition(p.row, p.col);
  }
  fast_dev.calls.clear();
  fast.WriteText(p.text);
  slow.WriteText(p.text);
  EXPECT_EQ(AllCells(fast), AllCells(slow));
  EXPECT_EQ(fast.Row(), slow.Row());
  EXPECT_EQ(fast.Column(), slow.Column());
  // The cases stay on one row, so the column simply advances by the length. It may reach C+1: 61 +
  // 20 = 81.
  EXPECT_EQ(fast.Column(), p.col + static_cast<int>(p.text.size()));
  const std::vector<RecordingDevice::Call> want = {
      {"PutCells", p.row, p.col, static_cast<int>(p.text.size()), p.text},
      {"MoveCursor", p.row, p.col + static_cast<int>(p.text.size()), 0, {}}};
  EXPECT_EQ(fast_dev.calls, want);
  ExpectMirror(fast_dev, fast);
  ExpectMirror(slow_dev, slow);
}

// Texts that qualify for the fast path: no control codes, and an end no later than the last
// column. High bytes such as 0xC9 and 0xFF count as ordinary characters.
INSTANTIATE_TEST_SUITE_P(
    Texts, FastPathTest,
    ::testing::Values(PathCase{80, 1, 1, "Selection"}, PathCase{80, 5, 61, std::string(20, 'q')},
                      PathCase{80, 24, 1, std::string(80, 'r')}, PathCase{80, 3, 80, "z"},
                      PathCase{40, 2, 1, std::string(40, 's')},
                      PathCase{80, 7, 10, "\xC9\xCD\xCD\xCD\xBB \xFF"}));

class SlowPathTest : public ::testing::TestWithParam<PathCase> {};

// Texts that do not fit or hold control codes: byte by byte, the same as
// WriteChar one at a time.
TEST_P(SlowPathTest, SameAsWriteCharOneByOne) {
  const PathCase& p = GetParam();
  RecordingDevice dev_a(p.columns, 25), dev_b(p.columns, 25);
  Screen a(p.columns, 25, &dev_a);
  Screen b(p.columns, 25, &dev_b);
  for (Screen* s : {&a, &b}) {
    FillDistinct(*s);
    s->SetColours(10, 4);
    s->SetPrintPosition(p.row, p.col);
  }
  // Only the first device is cleared, as only its cursor moves are counted. The other Screen moves
  // its cursor after each WriteChar.
  dev_a.calls.clear();
  a.WriteText(p.text);
  for (char c : p.text) b.WriteChar(static_cast<std::uint8_t>(c));
  EXPECT_EQ(AllCells(a), AllCells(b));
  EXPECT_EQ(a.Row(), b.Row());
  EXPECT_EQ(a.Column(), b.Column());
  ExpectMirror(dev_a, a);
  ExpectMirror(dev_b, b);
  EXPECT_EQ(dev_a.cursor_row, a.Row());
  EXPECT_EQ(dev_a.cursor_col, a.Column());
  EXPECT_EQ(dev_a.Count("MoveCursor"), 1) << "one cursor move, at the end";
}

// The second case scrolls twice: 11 of its 100 characters fill columns 70 to 80 of row 24, then 80
// and 9 more each need a new row, which leaves column 10. The literal after \\x0C is split because
// c and d are hex digits and would otherwise be read as part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Texts, SlowPathTest,
    ::testing::Values(PathCase{80, 5, 61, std::string(30, 'w')},
                      PathCase{80, 24, 70, std::string(100, 'v')},
                      PathCase{80, 2, 1, "a\tb\rc\nd"}, PathCase{40, 23, 35, "xyz\x1C\x1D\x1E\x1Fuv"},
                      PathCase{80, 10, 10, "ab\x0C" "cd"}, PathCase{80, 4, 4, "a\x01\x08z"}));

TEST(SlowPath, RunOnOneRowIsOnePutCells) {
  RecordingDevice dev(80, 25);
  Screen s(80, 25, &dev);
  s.WriteText("ab\x01\x02" "cd");  // control glyphs: slow path, one row
  ASSERT_EQ(dev.Count("PutCells"), 1);
  EXPECT_EQ(dev.calls[0], (RecordingDevice::Call{"PutCells", 1, 1, 6, "ab\x01\x02" "cd"}));
  // Cleared before the position is set, so the list below also shows that SetPrintPosition sends
  // no call of its own.
  dev.calls.clear();
  s.SetPrintPosition(3, 71);
  s.WriteText(std::string(15, 'k'));  // wraps: one call per row
  const std::vector<RecordingDevice::Call> want = {
      {"PutCells", 3, 71, 10, std::string(10, 'k')},
      {"PutCells", 4, 1, 5, std::string(5, 'k')},
      {"MoveCursor", 4, 6, 0, {}}};
  EXPECT_EQ(dev.calls, want);
}

TEST(FastPath, WriteLineIsOnePutCellsAndOneCursorMove) {
  RecordingDevice dev(80, 25);
  Screen s(80, 25, &dev);
  s.WriteLine("Thanks");
  // The line end adds no cursor move of its own: the cursor goes straight to row 2 and skips the
  // stop after the text.
  const std::vector<RecordingDevice::Call> want = {{"PutCells", 1, 1, 6, "Thanks"},
                                                   {"MoveCursor", 2, 1, 0, {}}};
  EXPECT_EQ(dev.calls, want);
}

// --- Cursor, bottom row, beep, flush ---

TEST(Cursor, ShapeOnlyWhenItChanges) {
  RecordingDevice dev(80, 25);
  Screen s(80, 25, &dev);
  s.ShowCursor(CursorShape::Hidden);
  // The cursor counts as hidden from the start, so hiding it again sends nothing.
  EXPECT_TRUE(dev.calls.empty());
  s.ShowCursor(CursorShape::Underline);
  s.ShowCursor(CursorShape::Underline);
  s.ShowCursor(CursorShape::Block);
  s.ShowCursor(CursorShape::Hidden);
  const std::vector<RecordingDevice::Call> want = {
      {"SetCursorShape", static_cast<int>(CursorShape::Underline), 0, 0, {}},
      {"SetCursorShape", static_cast<int>(CursorShape::Block), 0, 0, {}},
      {"SetCursorShape", static_cast<int>(CursorShape::Hidden), 0, 0, {}}};
  EXPECT_EQ(dev.calls, want);
}

TEST(Cursor, PlaceCursorLeavesPrintPosition) {
  RecordingDevice dev(80, 25);
  Screen s(80, 25, &dev);
  s.SetPrintPosition(4, 4);
  // Moves only the device's cursor. The next write still goes to the print position and takes the
  // cursor back there, to column 5 after one character at column 4.
  s.PlaceCursor(10, 20);
  EXPECT_EQ(dev.cursor_row, 10);
  EXPECT_EQ(dev.cursor_col, 20);
  EXPECT_EQ(s.Row(), 4);
  EXPECT_EQ(s.Column(), 4);
  s.WriteChar('a');
  EXPECT_EQ(dev.cursor_row, 4);
  EXPECT_EQ(dev.cursor_col, 5);
}

TEST(BottomRow, ShownRedrawnByClearHidden) {
  RecordingDevice dev(80, 25);
  Screen s(80, 25, &dev);
  std::vector<Cell> keys(80, Cell{' ', 0x07});
  keys[0] = Cell{'1', 0x07};
  keys[1] = Cell{'L', 0x70};
  s.SetBottomRow(&keys);
  EXPECT_EQ(s.CellAt(25, 2), (Cell{'L', 0x70}));
  // A colour unlike those of the bottom row, to show that the clear recolours rows 1 to 24 while
  // the bottom row keeps its own attributes.
  s.SetColours(15, 1);
  s.ClearScreen();
  EXPECT_EQ(s.CellAt(25, 2), (Cell{'L', 0x70}));  // drawn again
  EXPECT_EQ(s.CellAt(24, 2), (Cell{' ', 0x1F}));
  ExpectMirror(dev, s);
  // Hiding the row blanks it at once in the current attribute, without waiting for the next clear.
  s.SetBottomRow(nullptr);
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(s.CellAt(25, c), (Cell{' ', 0x1F}));
  ExpectMirror(dev, s);
  s.ClearScreen();
  EXPECT_EQ(dev.calls.back(), (RecordingDevice::Call{"MoveCursor", 1, 1, 0, {}}));
}

TEST(BottomRow, ShortRowIsPaddedWithBlanks) {
  Screen s(40, 25, nullptr);
  std::vector<Cell> keys = {Cell{'F', 0x07}};
  // One cell for a 40-column screen: the other 39 columns must be blanked.
  s.SetBottomRow(&keys);
  EXPECT_EQ(s.CellAt(25, 1).ch, 'F');
  EXPECT_EQ(s.CellAt(25, 40), (Cell{' ', 0x07}));
}

TEST(Device, BeepAndFlushPassThrough) {
  RecordingDevice dev(80, 25);
  Screen s(80, 25, &dev);
  s.Beep();
  s.Flush();
  const std::vector<RecordingDevice::Call> want = {{"Beep", 0, 0, 0, {}}, {"Flush", 0, 0, 0, {}}};
  EXPECT_EQ(dev.calls, want);
}

TEST(Device, MirrorAfterAMenuLikeSequence) {
  RecordingDevice dev(80, 25);
  Screen s(80, 25, &dev);
  // Leaves a scroll pending just before the clear, so the mirror check also covers the two
  // together.
  s.SetPrintPosition(25, 1);
  s.ClearScreen();
  s.SetColours(12, 0);
  s.WriteLine("     ZelNEW");
  s.SetColours(17, 0);
  s.WriteLine("\xC9" + std::string(30, '\xCD') + "\xBB");
  // With the two lines above, this makes 42 lines in a window of 24 rows, so the later ones scroll
  // and the print row stays at 24.
  for (int i = 0; i < 40; ++i) s.WriteLine("\xBA line " + std::to_string(i) + " \xBA");
  s.SetColours(15, 0);
  s.WriteText("Selection");
  s.WriteChar('?');
  s.WriteChar(' ');
  ExpectMirror(dev, s);
  EXPECT_EQ(dev.cursor_row, s.Row());
  EXPECT_EQ(dev.cursor_col, s.Column());
  EXPECT_EQ(s.Row(), 24);
  // \"Selection\", '?' and ' ' are 9 + 1 + 1 = 11 characters, so the next column is 12.
  EXPECT_EQ(s.Column(), 12);
}

// --- The process's screen and the run errors ---

TEST(TheScreen, DefaultAndInstalled) {
  // With no screen installed there is still one to use, of 80 by 25.
  Screen& fallback = TheScreen();
  EXPECT_EQ(fallback.Columns(), 80);
  EXPECT_EQ(fallback.Rows(), 25);
  Screen mine(40, 25, nullptr);
  InstallScreen(&mine);
  EXPECT_EQ(&TheScreen(), &mine);
  // Must come before `mine` goes out of scope, or TheScreen would refer to a destroyed object. The
  // same default screen comes back, not a new one.
  InstallScreen(nullptr);
  EXPECT_EQ(&TheScreen(), &fallback);
}

TEST(RunErrors, RaiseErrorAndRaiseFatal) {
  try {
    RaiseError(57);
    // Reached only if RaiseError returns instead of throwing.
    FAIL();
  } catch (const RunError& e) {
    EXPECT_EQ(e.number, 57);
    EXPECT_EQ(e.fatal, FatalCondition::None);
  }
  try {
    RaiseFatal(FatalCondition::OutOfStackSpace);
    FAIL();
  } catch (const RunError& e) {
    // A fatal condition carries number 0 and an ordinary error carries FatalCondition::None, so a
    // handler can tell the two kinds apart.
    EXPECT_EQ(e.number, 0);
    EXPECT_EQ(e.fatal, FatalCondition::OutOfStackSpace);
  }
}

}  // namespace
}  // namespace zel::console

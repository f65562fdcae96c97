// The terminal renderer, read back through a real terminal emulator
// (libvterm): what each operation leaves on the terminal's cells and cursor,
// the repaint after the terminal's picture is lost, what lies outside the
// screen on a larger terminal, and a property test of random operations
// compared cell by cell with a plain model of the screen. Bytes are checked
// only where they are the point: the echo of a typed key, a one-character
// edit before an unchanged tail, a cursor step, one write per batch, and the
// sequences that the terminal's owner sends around the renderer.
#include "platform/terminal/renderer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/terminal/cp437.h"
#include "tests/e2e/cp437.h"
#include "tests/e2e/vt_screen.h"

namespace zel::platform {
namespace {

const std::string kHide = "\x1b[?25l";
const std::string kShow = "\x1b[?25h";

// What one cell of the terminal should show. A blank's foreground and
// blinking do not show, so they are not compared.
struct Want {
  char32_t ch = U' ';
  int fg = 7;
  int bg = 0;
  bool blink = false;
  bool plain = false;  // the terminal's own colours
  bool any = false;    // nothing is expected (a scroll's new row beside the screen)

  bool Matches(const e2e::Cell& c) const {
    if (any) return true;
    if (c.ch != ch) return false;
    if (plain) return c.bg_default && (ch == U' ' || c.fg_default);
    if (c.bg_default || c.bg != bg) return false;
    return ch == U' ' || (!c.fg_default && c.fg == fg && c.blink == blink);
  }
  std::string Describe() const {
    if (any) return "anything";
    std::ostringstream out;
    out << "U+" << std::hex << static_cast<unsigned>(ch) << std::dec;
    if (plain) return out.str() + " in plain colours";
    out << " fg " << fg << " bg " << bg << (blink ? " blinking" : "");
    return out.str();
  }
};

std::string DescribeCell(const e2e::Cell& c) {
  std::ostringstream out;
  out << "U+" << std::hex << static_cast<unsigned>(c.ch) << std::dec << " fg "
      << (c.fg_default ? std::string("default") : std::to_string(c.fg)) << " bg "
      << (c.bg_default ? std::string("default") : std::to_string(c.bg)) << (c.blink ? " blinking" : "");
  return out.str();
}

// A renderer writing into a terminal emulator of its own size, and the
// model of what that terminal must show: the screen's cells as drawn, every
// other cell as it was found (a terminal that was in use: each cell holds
// someone else's letter), the cursor as placed.
class Rig {
 public:
  Rig(const RendererOptions& options, int term_columns, int term_rows)
      : options_(options),
        vt_(term_columns, term_rows),
        renderer_(options, [this](std::string_view bytes) {
          std::string out = options_.utf8 ? std::string(bytes) : AsCodePage437Terminal(bytes);
          if (options_.line_feed_returns) out = WithCarriageReturns(out);
          vt_.Feed(out);
          last_write_ = std::string(bytes);
          ++writes_;
        }) {
    renderer_.SetTerminalSize(term_columns, term_rows);
    std::string earlier;
    for (int r = 1; r <= term_rows; ++r) {
      earlier += "\x1b[" + std::to_string(r) + "H\x1b[3" + std::to_string(r % 8) + ";4" +
                 std::to_string((r + 3) % 8) + "m";
      for (int c = 1; c <= term_columns; ++c) earlier += static_cast<char>('a' + (r * 7 + c) % 26);
    }
    vt_.Feed(earlier + "\x1b[0m\x1b[5;9H");
    // The terminal's owner puts it in the program's mode first.
    vt_.Feed(renderer_.ProgramModeSequence());
    renderer_.NoteCursorHidden();
    drawn_.assign(static_cast<std::size_t>(options.columns * options.rows), false);
    cells_.assign(drawn_.size(), Cell{});
    TakeForeign(true);
  }

  Renderer& renderer() { return renderer_; }
  e2e::VtScreen& vt() { return vt_; }
  int Columns() const { return options_.columns; }
  int Rows() const { return options_.rows; }

  // The glyph that code page 437 code `code` shows on this terminal.
  char32_t Glyph(std::uint8_t code) const {
    if (options_.utf8) return cp437::ToUnicode(code);
    const std::uint8_t raw = cp437::RawByte(code);
    return raw >= 0x80 || (raw < 0x20 && !cp437::ActsAsControl(raw)) ? e2e::Cp437Glyph(raw) : char32_t{raw};
  }
  // What the tty's output processing makes of LF: CR LF.
  static std::string WithCarriageReturns(const std::string& bytes) {
    std::string out;
    for (char c : bytes) {
      if (c == '\n') out += '\r';
      out += c;
    }
    return out;
  }
  // What a terminal of code page 437 makes of raw bytes, for libvterm: the
  // bytes from 0x80 up and the control codes it does not act on are glyphs.
  static std::string AsCodePage437Terminal(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
      const auto b = static_cast<std::uint8_t>(c);
      if (b >= 0x80 || (b < 0x20 && !cp437::ActsAsControl(b))) {
        out += e2e::Utf8(e2e::Cp437Glyph(b));
      } else {
        out += c;
      }
    }
    return out;
  }
  Want Of(std::uint8_t ch, std::uint8_t attr) const {
    return Want{Glyph(ch), attr & 0x0F, (attr >> 4) & 0x07, (attr & 0x80) != 0, false, false};
  }

  void Put(int row, int col, const std::vector<Cell>& cells) {
    renderer_.PutCells(row, col, cells.data(), static_cast<int>(cells.size()));
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const int c = col + static_cast<int>(i);
      if (row < 1 || row > Rows() || c < 1 || c > Columns()) continue;
      Draw(row, c, Of(cells[i].ch, cells[i].attr));
      cells_[Index(row, c)] = cells[i];
    }
  }
  // The cell last drawn at (row, col) as the program gave it.
  Cell CellAt(int row, int col) const { return cells_[Index(row, col)]; }
  void Put(int row, int col, const std::string& text, std::uint8_t attr = 0x07) {
    std::vector<Cell> cells;
    for (char ch : text) cells.push_back({static_cast<std::uint8_t>(ch), attr});
    Put(row, col, cells);
  }
  void Fill(int top, int bottom, std::uint8_t attr) {
    renderer_.FillRows(top, bottom, attr);
    if (top == 1 && bottom == Rows() && Larger() && !outside_blank_) {
      for (int r = 1; r <= vt_.Rows(); ++r) {
        for (int c = 1; c <= vt_.Cols(); ++c) At(r, c) = Want{U' ', 7, 0, false, true, false};
      }
      outside_blank_ = true;
    }
    for (int r = top; r <= bottom; ++r) {
      for (int c = 1; c <= Columns(); ++c) {
        Draw(r, c, Of(' ', attr));
        cells_[Index(r, c)] = Cell{' ', attr};
      }
    }
  }
  void Scroll(int top, int bottom, std::uint8_t attr) {
    renderer_.ScrollUp(top, bottom, attr);
    // The terminal scrolls its whole width.
    for (int r = top; r < bottom; ++r) {
      for (int c = 1; c <= vt_.Cols(); ++c) {
        At(r, c) = At(r + 1, c);
        if (c <= Columns()) {
          drawn_[Index(r, c)] = drawn_[Index(r + 1, c)];
          cells_[Index(r, c)] = cells_[Index(r + 1, c)];
        }
      }
    }
    for (int c = 1; c <= vt_.Cols(); ++c) At(bottom, c) = Want{U' ', 7, 0, false, false, true};
    for (int c = 1; c <= Columns(); ++c) {
      Draw(bottom, c, Of(' ', attr));
      cells_[Index(bottom, c)] = Cell{' ', attr};
    }
  }
  void Cursor(int row, int col) {
    renderer_.MoveCursor(row, col);
    cursor_row_ = std::clamp(row, 1, Rows());
    cursor_col_ = std::clamp(col, 1, Columns());
    told_ = true;
  }
  void Shape(CursorShape shape) {
    renderer_.SetCursorShape(shape);
    shape_ = shape;
  }
  // The terminal written over by someone else (a shell while the program
  // was stopped), then the repaint that a continue asks for.
  void Damage(const std::string& junk) {
    vt_.Feed(junk);
    TakeForeign(false);
    renderer_.Repaint();
  }
  // A command ran on the terminal: what was batched goes out before it (as
  // the suspend flushes), and after it nothing is drawn any more.
  void Forget(const std::string& junk) {
    renderer_.Flush();
    renderer_.Invalidate();
    vt_.Feed(junk + renderer_.ProgramModeSequence());
    renderer_.NoteCursorHidden();
    std::fill(drawn_.begin(), drawn_.end(), false);
    TakeForeign(true);
    outside_blank_ = false;
    told_ = false;
  }
  // The terminal given a new size (no smaller than the screen), then the
  // repaint: once anything is drawn, every cell not drawn is blank in the
  // plain colours (a terminal that rewraps its lines has moved them).
  // `junk`: what the terminal shows after its resize, written at once.
  void Resize(int columns, int rows, const std::string& junk = "") {
    std::vector<Want> kept = want_;
    const int old_columns = vt_.Cols();
    // Terminals drop the scroll region when they change size; the cursor
    // goes home first, as libvterm mishandles one left beyond its new edge.
    vt_.Feed("\x1b[r\x1b[H");
    vt_.Resize(columns, rows);
    vt_.Feed(junk);
    renderer_.SetTerminalSize(columns, rows);
    want_.assign(static_cast<std::size_t>(columns * rows), Want{});
    TakeForeign(true);
    const bool any = std::find(drawn_.begin(), drawn_.end(), true) != drawn_.end();
    if (any) {
      std::fill(want_.begin(), want_.end(), Want{U' ', 7, 0, false, true, false});
      outside_blank_ = true;
    }
    for (int r = 1; r <= Rows(); ++r) {
      for (int c = 1; c <= Columns(); ++c) {
        if (drawn_[Index(r, c)]) At(r, c) = kept[static_cast<std::size_t>((r - 1) * old_columns + c - 1)];
      }
    }
    renderer_.Repaint(Renderer::Loss::Resized);
  }

  // Flushes: one write at most, and the terminal as the model says.
  ::testing::AssertionResult Flush() {
    const int before = writes_;
    renderer_.Flush();
    if (writes_ > before + 1) return ::testing::AssertionFailure() << writes_ - before << " writes for one flush";
    auto checked = Check();
    if (!checked && writes_ > before) checked << "\nThe flush wrote " << ::testing::PrintToString(last_write_);
    return checked;
  }
  // Flushes and gives what the flush wrote.
  std::string Flushed() {
    const int before = writes_;
    renderer_.Flush();
    return writes_ == before ? std::string() : last_write_;
  }

  ::testing::AssertionResult Check() const {
    for (int r = 1; r <= vt_.Rows(); ++r) {
      for (int c = 1; c <= vt_.Cols(); ++c) {
        const Want& want = want_[static_cast<std::size_t>((r - 1) * vt_.Cols() + c - 1)];
        const e2e::Cell got = vt_.At(r, c);
        if (!want.Matches(got)) {
          return ::testing::AssertionFailure() << "row " << r << " column " << c << ": want " << want.Describe()
                                               << ", the terminal shows " << DescribeCell(got) << "\n"
                                               << vt_.Dump();
        }
      }
    }
    const bool shown = shape_ != CursorShape::Hidden;
    if (vt_.CursorVisible() != shown) {
      return ::testing::AssertionFailure() << "the cursor is " << (shown ? "hidden" : "shown") << "\n" << vt_.Dump();
    }
    if (told_ && !(vt_.CursorPos() == e2e::ScreenPos{cursor_row_, cursor_col_})) {
      return ::testing::AssertionFailure() << "the cursor stands at " << vt_.CursorPos().row << ","
                                           << vt_.CursorPos().col << ", not " << cursor_row_ << ","
                                           << cursor_col_ << "\n" << vt_.Dump();
    }
    if (shown) {
      const auto want = shape_ == CursorShape::Block ? e2e::CursorShape::kBlock : e2e::CursorShape::kUnderline;
      if (vt_.CursorShapeNow() != want) return ::testing::AssertionFailure() << "the cursor's shape";
    }
    return ::testing::AssertionSuccess();
  }

  bool Larger() const {
    return vt_.Cols() >= Columns() && vt_.Rows() >= Rows() && (vt_.Cols() > Columns() || vt_.Rows() > Rows());
  }

 private:
  std::size_t Index(int r, int c) const { return static_cast<std::size_t>((r - 1) * Columns() + c - 1); }
  Want& At(int r, int c) { return want_[static_cast<std::size_t>((r - 1) * vt_.Cols() + c - 1)]; }
  void Draw(int r, int c, const Want& want) {
    At(r, c) = want;
    drawn_[Index(r, c)] = true;
  }
  // Every cell not drawn (or every cell, with `all`) is what the terminal shows now.
  void TakeForeign(bool all) {
    want_.resize(static_cast<std::size_t>(vt_.Cols() * vt_.Rows()));
    for (int r = 1; r <= vt_.Rows(); ++r) {
      for (int c = 1; c <= vt_.Cols(); ++c) {
        if (!all && r <= Rows() && c <= Columns() && drawn_[Index(r, c)]) continue;
        const e2e::Cell cell = vt_.At(r, c);
        Want& want = At(r, c);
        want = Want{cell.ch, cell.fg, cell.bg, cell.blink, cell.fg_default && cell.bg_default, false};
        if (cell.fg_default != cell.bg_default) want.any = true;  // a mix this model does not speak of
      }
    }
  }

  RendererOptions options_;
  e2e::VtScreen vt_;
  Renderer renderer_;
  std::vector<Want> want_;   // the terminal's cells
  std::vector<bool> drawn_;  // the screen's cells that the program drew
  std::vector<Cell> cells_;  // and what it drew there
  bool outside_blank_ = false;
  bool told_ = false;
  int cursor_row_ = 1;
  int cursor_col_ = 1;
  CursorShape shape_ = CursorShape::Hidden;
  int writes_ = 0;
  std::string last_write_;
};

RendererOptions Options(int columns = 80, int rows = 25) {
  RendererOptions options;
  options.columns = columns;
  options.rows = rows;
  return options;
}

// ---------------------------------------------------------------------------
// Cells, colours and glyphs as the terminal shows them.

TEST(RendererScreen, ColoursShowAsThePcsInBothEncodingsOfColour) {
  for (bool truecolor : {false, true}) {
    RendererOptions options = Options();
    options.truecolor = truecolor;
    Rig rig(options, 80, 25);
    rig.Fill(1, 25, 0x07);
    // Every attribute, 16 to a row, over the rows of the screen.
    for (int attr = 0; attr < 256; ++attr) {
      const int row = 1 + attr / 16;
      const int col = 1 + (attr % 16) * 3;
      rig.Put(row, col, "x" + std::string(1, static_cast<char>('A' + attr % 26)), static_cast<std::uint8_t>(attr));
      // Changing one part at a time, and back.
      rig.Put(row + 1 > 24 ? 24 : row + 1, 60 + attr % 16, "#", static_cast<std::uint8_t>(attr ^ 0x80));
    }
    EXPECT_TRUE(rig.Flush()) << "24-bit colour " << truecolor;
  }
}

TEST(RendererScreen, GlyphsShowAsCodePage437InBothEncodings) {
  for (bool utf8 : {true, false}) {
    RendererOptions options = Options();
    options.utf8 = utf8;
    Rig rig(options, 80, 25);
    std::vector<Cell> all;
    for (int code = 0; code < 256; ++code) all.push_back({static_cast<std::uint8_t>(code), 0x1E});
    for (int row = 0; row < 4; ++row) {
      rig.Put(3 + row, 1, std::vector<Cell>(all.begin() + row * 64, all.begin() + row * 64 + 64));
    }
    EXPECT_TRUE(rig.Flush()) << "UTF-8 " << utf8;
  }
}

TEST(RendererScreen, RunsAreClippedToTheScreen) {
  Rig rig(Options(), 100, 30);
  rig.Put(1, 79, "ABCDE");
  rig.Put(26, 1, "X");
  rig.Put(3, -1, "abc");
  EXPECT_TRUE(rig.Flush());
}

// Every erase of rows, on terminals of the screen's size and larger, with
// and without back colour erase: the rows blanked in the colour, nothing
// else touched (the first clear of the whole screen also blanks what lies
// beside and below it, in the terminal's plain colours).
TEST(RendererScreen, FillsBlankTheirRowsAndNothingElse) {
  const struct {
    int columns, rows, term_columns, term_rows;
  } sizes[] = {{80, 25, 80, 25}, {40, 25, 40, 25}, {80, 24, 80, 24}, {80, 25, 100, 30},
               {80, 25, 80, 30}, {80, 50, 132, 50}, {40, 43, 80, 43}};
  const struct {
    int top, bottom;
  } ranges[] = {{1, 0}, {1, -1}, {3, 0}, {5, 6}, {0, 0}, {-1, -1}};  // 0: the last row, -1: the one before
  for (const auto& size : sizes) {
    for (bool fills : {true, false}) {
      for (const auto& range : ranges) {
        RendererOptions options = Options(size.columns, size.rows);
        options.erase_fills = fills;
        Rig rig(options, size.term_columns, size.term_rows);
        auto at = [&](int v) { return v <= 0 ? size.rows + v : v; };
        rig.Put(at(range.top), 2, "before");
        rig.Fill(at(range.top), at(range.bottom), 0x1E);
        rig.Put(at(range.bottom), 3, "after", 0x4F);
        EXPECT_TRUE(rig.Flush()) << size.columns << "x" << size.rows << " on " << size.term_columns << "x"
                                 << size.term_rows << ", erase fills " << fills << ", rows " << at(range.top)
                                 << ".." << at(range.bottom);
        // The whole screen once more: nothing outside is written again.
        rig.vt().Feed("\x1b[" + std::to_string(size.term_rows) + ";" + std::to_string(size.term_columns) +
                      "H\x1b[32mZ\x1b[0m");
        rig.Damage("");
        rig.Fill(1, size.rows, 0x07);
        EXPECT_TRUE(rig.Flush()) << "a second clear";
      }
    }
  }
}

TEST(RendererScreen, ScrollsMoveTheirRegionAndPaintTheNewRow) {
  const struct {
    int top, bottom;
  } regions[] = {{1, 24}, {5, 10}, {1, 2}, {24, 24}, {3, 25}};
  for (const auto& region : regions) {
    for (int variant = 0; variant < 4; ++variant) {
      const bool fills = variant % 2 == 0;
      RendererOptions options = Options();
      options.erase_fills = fills;
      options.line_feed_returns = variant >= 2;
      Rig rig(options, 90, 27);
      rig.Fill(1, 25, 0x07);
      for (int row = 1; row <= 25; ++row) rig.Put(row, row, "row " + std::to_string(row), 0x1F);
      rig.Scroll(region.top, region.bottom, 0x30);
      rig.Put(region.bottom, 70, "new");  // drawn before the next scroll
      rig.Scroll(region.top, region.bottom, 0x07);
      EXPECT_TRUE(rig.Flush()) << region.top << ".." << region.bottom << ", erase fills " << fills;
    }
  }
}

TEST(RendererScreen, TheCursorStandsWhereTheModelPutItWithItsShape) {
  const struct {
    int row, col, shows_row, shows_col;
    CursorShape shape;
  } cases[] = {
      {5, 81, 5, 80, CursorShape::Underline},  // a full row: shown on its last column
      {1, 1, 1, 1, CursorShape::Block},
      {25, 40, 25, 40, CursorShape::Hidden},   // hidden, but at its place
      {14, 12, 14, 12, CursorShape::Underline},
  };
  Rig rig(Options(), 80, 25);
  rig.Put(14, 1, "Selection? ");
  for (const auto& c : cases) {
    rig.Cursor(c.row, c.col);
    rig.Shape(c.shape);
    EXPECT_TRUE(rig.Flush()) << c.row << "," << c.col;
    EXPECT_EQ(rig.vt().CursorPos(), (e2e::ScreenPos{c.shows_row, c.shows_col}));
  }
}

// The teletype: standard output on the console, at the cursor, in plain colours.
TEST(RendererScreen, TeletypeWritesAtTheCursorWrapsTabsAndScrolls) {
  const struct {
    int columns, row, col;
    const char* bytes;
    std::vector<const char*> rows;  // from `row` on, what they show
    int end_row, end_col;
  } cases[] = {
      {80, 3, 1, "Hi\r\nA\x01", {"Hi", "A\xE2\x98\xBA"}, 4, 3},
      {40, 3, 40, "AB\tC\bD", {"", "B       D"}, 4, 10},
      {80, 24, 5, "\r\nX", {"X"}, 24, 2},  // from the window's last row: it scrolls
      {80, 25, 1, "\nY", {"Y"}, 24, 2},    // from the bottom row: to the window's last
  };
  for (const auto& c : cases) {
   for (bool returns : {false, true}) {
    RendererOptions options = Options(c.columns);
    options.line_feed_returns = returns;
    Rig rig(options, c.columns, 25);
    rig.renderer().FillRows(1, 25, 0x07);
    rig.renderer().Flush();
    rig.renderer().MoveCursor(c.row, c.col);
    rig.renderer().Teletype(c.bytes);
    rig.renderer().Flush();
    const int first = c.row == 24 || c.row == 25 ? 24 : c.row;
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      const std::string row = rig.vt().Row(first + static_cast<int>(i));
      EXPECT_EQ(row.substr(0, std::string(c.rows[i]).size()), c.rows[i]) << c.bytes;
    }
    EXPECT_TRUE(rig.vt().At(first, 1).bg_default || c.rows[0][0] == '\0') << "plain colours";
    EXPECT_EQ(rig.renderer().CursorRow(), c.end_row) << c.bytes;
    EXPECT_EQ(rig.renderer().CursorCol(), c.end_col) << c.bytes;
   }
  }
}

// A row drawn again, as MORE's prompt row is, over what it showed: longer,
// shorter, empty; on the window's rows and the bottom row; on a screen of
// 24 and 25 rows, a terminal wider and taller than the screen, one whose
// erase does not fill with the current background (GNU screen); over cells
// known blank and over the terminal's own unknown cells.
TEST(RendererScreen, ARowDrawnAgainShowsItsNewTextAndBlanksTheRest) {
  const std::string caller = "12-02-94 01:01  Caller #00000001  Burlington, ON   2400   1 min";
  const struct {
    const char* old_text;
    std::string new_text;
  } texts[] = {{"-- More --", caller}, {caller.c_str(), "-- More --"}, {"-- More --", ""}, {"", "x"}};
  const struct {
    int rows, term_columns, term_rows;
    bool fills;
  } terminals[] = {{25, 80, 25, true}, {24, 80, 24, true}, {25, 80, 25, false}, {24, 80, 24, false},
                   {25, 100, 30, true}, {25, 100, 30, false}, {25, 80, 27, true}};
  for (const auto& t : terminals) {
    for (const auto& text : texts) {
      for (bool cleared : {true, false}) {
        for (int row : {t.rows, 3}) {
          RendererOptions options = Options(80, t.rows);
          options.erase_fills = t.fills;
          Rig rig(options, t.term_columns, t.term_rows);
          if (cleared) rig.Fill(1, t.rows, 0x07);
          rig.Put(row, 1, text.old_text);
          rig.Put(row, 75, "tail", 0x1E);
          ASSERT_TRUE(rig.Flush());
          rig.Fill(row, row, 0x07);
          rig.Put(row, 1, text.new_text);
          rig.Cursor(row, static_cast<int>(text.new_text.size()) + 1);
          rig.Shape(CursorShape::Underline);
          EXPECT_TRUE(rig.Flush()) << "\"" << text.old_text << "\" then \"" << text.new_text << "\" on row " << row
                                   << " of " << t.rows << ", terminal " << t.term_columns << "x" << t.term_rows
                                   << (t.fills ? "" : ", no back colour erase") << (cleared ? ", cleared" : "");
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The repaint: after a stop the terminal shows the shell's text; every cell
// drawn comes back in one write, the cursor as it was, the rest untouched.

TEST(RendererScreen, ARepaintBringsBackEveryCellDrawnAndLeavesTheRest) {
  const std::string junk =
      "\x1b[r\x1b[0m\x1b[0 q\x1b[?25h\x1b[2J\x1b[H$ ls\r\nfoo bar\r\n\x1b[31mred\x1b[0m\r\n$ fg\r\n";
  const struct {
    const char* what;
    int term_columns, term_rows;
    bool clears;  // the program cleared the screen (the menu) or never did (the interpreter)
  } cases[] = {
      {"the menu", 80, 25, true},
      {"the menu on a larger terminal", 100, 30, true},
      {"the interpreter", 80, 25, false},
      {"the interpreter on a larger terminal", 90, 25, false},
  };
  for (const auto& c : cases) {
    for (bool fills : {true, false}) {
      RendererOptions options = Options();
      options.erase_fills = fills;
      Rig rig(options, c.term_columns, c.term_rows);
      if (c.clears) rig.Fill(1, 25, 0x07);
      rig.Put(1, 1, "ZelBBS Print Out Callers Log Utility!!!", 0x0C);
      rig.Put(10, 1, "\xBA" "1. View Callers Log " "\xBA", 0x0F);
      rig.Put(14, 1, "Selection? 12", 0x07);
      rig.Put(25, 1, "1       2       3", 0x70);
      rig.Cursor(14, 13);
      rig.Shape(CursorShape::Block);
      ASSERT_TRUE(rig.Flush()) << c.what;
      rig.Damage(junk);
      ASSERT_TRUE(rig.Flush()) << c.what << " after the repaint, erase fills " << fills;
      // And again, with nothing drawn in between.
      rig.Damage("\x1b[5;5Hmore junk");
      ASSERT_TRUE(rig.Flush()) << c.what << " after a second repaint";
    }
  }
}

TEST(RendererScreen, AfterACommandOnlyWhatIsDrawnLaterIsRepainted) {
  Rig rig(Options(), 80, 25);
  rig.Fill(1, 25, 0x07);
  rig.Put(3, 1, "before the command");
  ASSERT_TRUE(rig.Flush());
  rig.Forget("\x1b[r\x1b[H\x1b[2Jthe command's own output\r\n");
  rig.Put(5, 1, "after");
  rig.Cursor(5, 6);
  ASSERT_TRUE(rig.Flush());
  rig.Damage("\x1b[Hjunk over everything \x1b[5;1Hjunk");
  EXPECT_TRUE(rig.Flush());
  EXPECT_NE(rig.vt().Row(1).find("junk"), std::string::npos) << "the command's screen is not ours to paint";
}

TEST(RendererScreen, ALostPictureIsNoticedByTheFlushAndKeepsTheBell) {
  Rig rig(Options(), 80, 25);
  bool lost = false;
  rig.renderer().SetLossCheck(
      [&] { return std::exchange(lost, false) ? Renderer::Loss::Overwritten : Renderer::Loss::None; });
  rig.Fill(1, 25, 0x17);
  rig.Put(2, 2, "text");
  rig.Cursor(2, 6);
  ASSERT_TRUE(rig.Flush());
  rig.vt().Feed("\x1b[2J");
  rig.renderer().Beep();
  rig.Put(3, 3, "more");
  lost = true;
  const std::string bytes = rig.Flushed();
  EXPECT_TRUE(rig.Check());
  EXPECT_NE(bytes.find('\a'), std::string::npos);
}

// A terminal that rewraps its lines moves what the program never drew as
// well: after a resize only what is drawn shows, on a blank terminal. A
// renderer that has drawn nothing (its program's output goes elsewhere)
// leaves the terminal as it is.
TEST(RendererScreen, AResizeClearsWhatThePartDrawnDidNotCover) {
  const std::string rewrapped = "\x1b[2;1Hrewrapped text of the shell\x1b[6;40Hmore of it\x1b[30;90Hbeside";
  for (bool draw : {true, false}) {
    SCOPED_TRACE(draw ? "a prompt drawn" : "nothing drawn");
    Rig rig(Options(), 80, 25);
    if (draw) {
      rig.Put(3, 1, "C:\\>ver");
      rig.Cursor(3, 8);
      rig.Shape(CursorShape::Underline);
    }
    ASSERT_TRUE(rig.Flush());
    rig.Resize(100, 32, rewrapped);
    EXPECT_TRUE(rig.Flush()) << "larger";
    EXPECT_EQ(rig.vt().Row(2).find("rewrapped") != std::string::npos, !draw);
    rig.Resize(80, 25, rewrapped);
    EXPECT_TRUE(rig.Flush()) << "the screen's size again";
  }
}

TEST(RendererScreen, AResizeRepaintsOnTheNewSize) {
  Rig rig(Options(), 80, 25);
  rig.Fill(1, 25, 0x07);
  rig.Put(12, 30, "middle", 0x1E);
  rig.Put(25, 75, "corner");
  rig.Cursor(12, 36);
  ASSERT_TRUE(rig.Flush());
  rig.Resize(120, 40);
  EXPECT_TRUE(rig.Flush()) << "larger";
  rig.Resize(80, 25);
  EXPECT_TRUE(rig.Flush()) << "the screen's size again";
}

// ---------------------------------------------------------------------------
// The bytes, where they are the point.

// A renderer whose writer records each write, and a terminal reading them.
class RendererBytes : public ::testing::Test {
 protected:
  void Make(RendererOptions options, int term_columns = 0, int term_rows = 0) {
    rig_ = std::make_unique<Rig>(options, term_columns > 0 ? term_columns : options.columns,
                                 term_rows > 0 ? term_rows : options.rows);
  }
  void SetUp() override { Make(Options()); }
  Renderer& R() { return rig_->renderer(); }

  // The line editor's way of showing `line` after the prompt: each cell of
  // the line from index `from` on, one at a time; the cursor at `cursor`.
  void ShowLine(const std::string& prompt, const std::string& line, std::size_t from, std::size_t cursor,
                std::size_t old_size) {
    const int columns = rig_->Columns();
    auto place = [&](std::size_t i) {
      const long linear = static_cast<long>(prompt.size() + i);
      return std::pair<int, int>(14 + static_cast<int>(linear / columns), static_cast<int>(linear % columns) + 1);
    };
    for (std::size_t i = from; i < std::max(line.size(), old_size); ++i) {
      const auto [row, col] = place(i);
      rig_->Put(row, col, std::string(1, i < line.size() ? line[i] : ' '));
    }
    const auto [row, col] = place(cursor);
    rig_->Cursor(row, col);
  }

  std::unique_ptr<Rig> rig_;
};

TEST_F(RendererBytes, TheEchoOfATypedCharacterIsTheCharacterAloneAndBackspaceThree) {
  rig_->Shape(CursorShape::Underline);
  rig_->Put(14, 1, "Selection? ");
  rig_->Cursor(14, 12);
  rig_->Flushed();
  rig_->Put(14, 12, "x");
  rig_->Cursor(14, 13);
  EXPECT_EQ(rig_->Flushed(), "x");
  rig_->Cursor(14, 12);
  rig_->Put(14, 12, " ");
  EXPECT_EQ(rig_->Flushed(), "\b \b");
  EXPECT_TRUE(rig_->Check());
}

// A line of `length` characters after the prompt; one character
// overwritten or put in (insert mode) before a tail of 10, and the line
// rewritten from there as the line editor does: at most the changed cells
// and one cursor move go out (an insert shifts the tail on the terminal).
// A character taken out sends the tail again: shifting it left would open
// a cell at the row's end, a move there and back.
TEST_F(RendererBytes, AOneCharacterEditBeforeAnUnchangedTailSendsAFewBytes) {
  const struct {
    const char* what;
    std::size_t length;
    std::size_t most;  // bytes
  } cases[] = {{"overwrite", 80, 1}, {"overwrite", 200, 1}, {"insert", 80, 4},
               {"insert", 200, 4},   {"delete", 80, 15},    {"delete", 200, 15}};
  for (const auto& c : cases) {
    Make(Options());
    rig_->Fill(1, 25, 0x07);
    const std::string prompt = "Selection? ";
    rig_->Put(14, 1, prompt);
    std::string line;
    for (std::size_t i = 0; i < c.length; ++i) line += static_cast<char>('a' + i % 23);
    ShowLine(prompt, line, 0, line.size() - 10, 0);
    rig_->Shape(CursorShape::Underline);
    ASSERT_TRUE(rig_->Flush());
    const std::size_t at = line.size() - 10;
    const std::size_t old_size = line.size();
    std::string what = c.what;
    if (what == "overwrite") line[at] = 'X';
    if (what == "insert") line.insert(at, "X");
    if (what == "delete") line.erase(at, 1);
    ShowLine(prompt, line, at, what == "delete" ? at : at + 1, old_size);
    const std::string bytes = rig_->Flushed();
    EXPECT_LE(bytes.size(), c.most) << c.what << " on a line of " << c.length << ": " << ::testing::PrintToString(bytes);
    EXPECT_TRUE(rig_->Check()) << c.what << " on a line of " << c.length;
  }
}

TEST_F(RendererBytes, ACursorStepIsTheShortestMove) {
  const struct {
    int col;
    const char* move;
  } cases[] = {{13, "\x1b[C"}, {11, "\b"}, {15, "\x1b[3C"}, {9, "\x1b[9G"}, {2, "\x1b[2G"}, {40, "\x1b[40G"}};
  for (const auto& c : cases) {
    Make(Options());
    rig_->Shape(CursorShape::Underline);
    rig_->Put(14, 1, "Selection? abcdefghijklm");
    rig_->Cursor(14, 12);
    rig_->Flushed();
    rig_->Cursor(14, c.col);
    EXPECT_EQ(rig_->Flushed(), c.move) << c.col;
    EXPECT_TRUE(rig_->Check());
  }
}

// A pager's line: its text, then the line feed that scrolls the window;
// the new row is the terminal's own blank (in light grey, as the fill).
TEST_F(RendererBytes, AScrolledLineCostsItsTextAndTheLineFeed) {
  const struct {
    bool returns;  // the tty turns LF into CR LF
    const char* bytes;
  } cases[] = {{true, "\nline two\n"}, {false, "\r\nline two\r\n"}};
  for (const auto& c : cases) {
    RendererOptions options = Options();
    options.line_feed_returns = c.returns;
    Make(options);
    rig_->Fill(1, 25, 0x07);
    rig_->Put(24, 1, "line one");
    rig_->Cursor(24, 9);
    ASSERT_TRUE(rig_->Flush());
    rig_->Scroll(1, 24, 0x07);
    rig_->Put(24, 1, "line two");
    rig_->Scroll(1, 24, 0x07);
    rig_->Cursor(24, 1);
    EXPECT_EQ(rig_->Flushed(), c.bytes);
    EXPECT_TRUE(rig_->Check());
  }
}

// MORE's pages through the renderer: the prompt on the bottom row, taken
// away while a page of lines scrolls into the window, and shown again. What
// a page sends beyond its lines and their line ends is bounded (two short
// moves and DECSC once: the prompt is not sent again), on 24 and 25 rows;
// every page shows as the model says.
TEST_F(RendererBytes, APageScrolledInBelowThePromptIsItsTextAndAFewBytes) {
  const std::string prompt = "-- More --";
  for (int rows : {25, 24}) {
    for (bool returns : {true, false}) {
      RendererOptions options = Options(80, rows);
      options.line_feed_returns = returns;
      Make(options);
      int number = 0;
      std::size_t text = 0;  // the bytes of the page's lines and line ends
      auto page = [&] {
        rig_->Shape(CursorShape::Hidden);
        rig_->Fill(rows, rows, 0x07);
        text = 0;
        for (int i = 0; i < rows - 1; ++i) {
          rig_->Scroll(1, rows - 1, 0x07);
          // Lines longer and shorter than the prompt, and an empty one.
          const int n = ++number;
          const std::string line = n % 7 == 3   ? std::string()
                                   : n % 5 == 0 ? "#" + std::to_string(n)
                                                : "12-02-94 01:01  Caller #" + std::to_string(n) + "  Burlington, ON";
          rig_->Put(rows - 1, 1, line);
          text += line.size() + 2;
        }
        rig_->Put(rows, 1, prompt);
        rig_->Cursor(rows, static_cast<int>(prompt.size()) + 1);
        rig_->Shape(CursorShape::Underline);
      };
      page();
      const std::string first = rig_->Flushed();
      EXPECT_TRUE(rig_->Check()) << "the first page";
      EXPECT_NE(first.find(prompt + "\x1b[K"), std::string::npos)
          << "the rest of the prompt's row erased, not written: " << ::testing::PrintToString(first);
      for (int turn = 1; turn <= 3; ++turn) {
        page();
        const std::string bytes = rig_->Flushed();
        EXPECT_TRUE(rig_->Check()) << "page " << turn + 1 << " of " << rows << " rows";
        EXPECT_LE(bytes.size(), text + 7) << "page " << turn + 1 << " of " << rows << " rows, LF returns " << returns
                                          << ": " << ::testing::PrintToString(bytes);
        EXPECT_EQ(bytes.find(prompt), std::string::npos) << "the prompt sent again";
      }
    }
  }
}

// The blanks of a row that a scroll brought in are the terminal's already:
// a run of them is passed over with a move where that is shorter, and the
// row's last blanks are not sent at all. A run too short for a move is
// written.
TEST_F(RendererBytes, BlanksTheTerminalShowsAreSkippedWhereAMoveIsShorter) {
  RendererOptions options = Options();
  options.line_feed_returns = true;
  Make(options);
  rig_->Fill(1, 25, 0x07);
  rig_->Put(24, 1, "x");
  rig_->Cursor(24, 2);
  ASSERT_TRUE(rig_->Flush());
  rig_->Scroll(1, 24, 0x07);
  rig_->Put(24, 1, "a" + std::string(20, ' ') + "b   c" + std::string(30, ' '));
  rig_->Cursor(24, 27);
  EXPECT_EQ(rig_->Flushed(), "\na\x1b[22Gb   c");
  EXPECT_TRUE(rig_->Check());
}

// A row's tail of blanks over cells the terminal may not show blank goes
// out as one erase where the terminal's erase gives those blanks (back
// colour erase, or the terminal's own colours), to the screen's edge only;
// else as blanks.
TEST_F(RendererBytes, ARowsTailOfBlanksIsOneEraseWhereTheEraseGivesIt) {
  const struct {
    bool fills;
    int term_columns;
    const char* erase;  // nullptr: the blanks themselves
  } cases[] = {{true, 80, "\x1b[K"}, {true, 100, "\x1b[70X"}, {false, 80, nullptr}, {false, 100, nullptr}};
  for (const auto& c : cases) {
    RendererOptions options = Options();
    options.erase_fills = c.fills;
    Make(options, c.term_columns, 25);
    rig_->Put(25, 1, "0123456789" + std::string(70, ' '));
    rig_->Cursor(25, 11);
    const std::string bytes = rig_->Flushed();
    EXPECT_TRUE(rig_->Check());
    const std::string tail = c.erase != nullptr ? std::string(c.erase) : std::string(70, ' ');
    const std::size_t text = bytes.find("0123456789");
    ASSERT_NE(text, std::string::npos) << ::testing::PrintToString(bytes);
    EXPECT_EQ(bytes.substr(text + 10, tail.size()), tail) << ::testing::PrintToString(bytes);
  }
}

TEST_F(RendererBytes, NothingChangedSendsNothingAndABatchIsOneWrite) {
  rig_->Fill(1, 25, 0x07);
  rig_->Put(1, 1, "A");
  rig_->Scroll(1, 24, 0x07);
  rig_->Put(3, 1, "B");
  R().Beep();
  ASSERT_TRUE(rig_->Flush());
  EXPECT_EQ(rig_->Flushed(), "");
  rig_->Put(3, 1, "B");         // the same cell again
  rig_->Fill(10, 12, 0x07);     // rows that are blank already
  EXPECT_EQ(rig_->Flushed(), "");
  R().Beep();
  EXPECT_EQ(rig_->Flushed(), "\a") << "the bell moves nothing";
}

TEST_F(RendererBytes, TheFirstClearOfALargerTerminalBlanksAroundTheScreenOnce) {
  Make(Options(), 100, 30);
  rig_->Fill(1, 25, 0x1E);
  const std::string first = rig_->Flushed();
  EXPECT_EQ(first.find("\x1b[m\x1b[2J"), 0u) << ::testing::PrintToString(first);
  EXPECT_TRUE(rig_->Check());
  rig_->Fill(1, 25, 0x07);
  EXPECT_EQ(rig_->Flushed().find("\x1b[2J"), std::string::npos) << "not again";
}

TEST_F(RendererBytes, LinuxConsoleUsesItsOwnCursorShapes) {
  RendererOptions options = Options();
  options.linux_console = true;
  Make(options);
  R().MoveCursor(2, 3);
  R().SetCursorShape(CursorShape::Underline);
  EXPECT_EQ(rig_->Flushed(), "\x1b[2;3H\x1b[?2c" + kShow);
  R().SetCursorShape(CursorShape::Block);
  EXPECT_EQ(rig_->Flushed(), "\x1b[?4c");
  EXPECT_EQ(R().RestoreSequence(), "\x1b" "7\x1b[r\x1b" "8\x1b[0m\x1b[?0c" + kShow);
}

TEST_F(RendererBytes, SequencesAroundTheRenderer) {
  EXPECT_EQ(R().ProgramModeSequence(), kHide + "\x1b" "7\x1b[1;24r\x1b" "8");
  EXPECT_EQ(R().RestoreSequence(), "\x1b" "7\x1b[r\x1b" "8\x1b[0m\x1b[0 q" + kShow);
  EXPECT_EQ(R().HandOverSequence(5, 81), "\x1b[r\x1b[5;80H\x1b[0m\x1b[3 q" + kShow);
  Make(Options(80, 50));
  EXPECT_EQ(R().ProgramModeSequence(), kHide + "\x1b" "7\x1b[1;49r\x1b" "8");
}

TEST_F(RendererBytes, TheCursorStaysWhereItWasUntilTheModelPlacesIt) {
  // At start the cursor is where the shell left it, to be asked for.
  EXPECT_EQ(rig_->Flushed(), "");
  R().SetCursorShape(CursorShape::Underline);
  EXPECT_EQ(rig_->Flushed(), "\x1b[3 q" + kShow) << "shown in place";
  EXPECT_EQ(rig_->vt().CursorPos(), (e2e::ScreenPos{5, 9}));
  R().MoveCursor(7, 2);
  EXPECT_EQ(rig_->Flushed(), "\x1b[7;2H");
  // After a command, the same: it stands where the command left it.
  R().Invalidate();
  R().SetCursorShape(CursorShape::Hidden);
  EXPECT_EQ(rig_->Flushed(), kHide);
  R().MoveCursor(7, 2);
  EXPECT_EQ(rig_->Flushed(), "\x1b[7;2H");
}

// ---------------------------------------------------------------------------
// The property: random operations, rendered, read back, compared cell by
// cell. A fixed set of seeds here; ZEL_RENDERER_SEEDS=N runs N more.

struct Config {
  int columns, rows, term_columns, term_rows;
  bool truecolor, erase_fills, utf8;
  bool line_feed_returns = false;
};

Config RandomConfig(std::mt19937& rng) {
  const int columns = rng() % 2 ? 80 : 40;
  const int row_choices[] = {24, 25, 43, 50};
  const int rows = row_choices[rng() % 4];
  Config config{columns, rows, columns, rows, rng() % 2 == 0, rng() % 3 != 0, rng() % 4 != 0};
  config.line_feed_returns = rng() % 2 == 0;
  switch (rng() % 4) {
    case 1: config.term_columns += 1 + static_cast<int>(rng() % 50); break;
    case 2: config.term_rows += 1 + static_cast<int>(rng() % 10); break;
    case 3:
      config.term_columns += 1 + static_cast<int>(rng() % 50);
      config.term_rows += 1 + static_cast<int>(rng() % 10);
      break;
    default: break;
  }
  return config;
}

std::string RandomJunk(std::mt19937& rng, int columns, int rows) {
  std::string junk = rng() % 2 ? "\x1b[r\x1b[0m\x1b[0 q\x1b[?25h" : "";
  const int pieces = 1 + static_cast<int>(rng() % 6);
  for (int i = 0; i < pieces; ++i) {
    switch (rng() % 6) {
      case 0: junk += "\x1b[2J"; break;
      case 1: junk += "\x1b[K"; break;
      case 2: junk += "\x1b[3" + std::to_string(rng() % 8) + ";4" + std::to_string(rng() % 8) + "m"; break;
      case 3: junk += "\x1b" "7"; break;  // the cursor saved elsewhere: the renderer's saved place is lost
      case 4: junk += "\x1b" "8"; break;
      default: break;
    }
    junk += "\x1b[" + std::to_string(1 + rng() % rows) + ";" + std::to_string(1 + rng() % columns) + "H";
    const int length = static_cast<int>(rng() % 30);
    for (int k = 0; k < length; ++k) junk += static_cast<char>('A' + rng() % 26);
  }
  return junk;
}

// One random sitting of `steps` operations; the first mismatch ends it.
::testing::AssertionResult RandomSitting(unsigned seed, int steps) {
  std::mt19937 rng(seed);
  const Config config = RandomConfig(rng);
  RendererOptions options = Options(config.columns, config.rows);
  options.truecolor = config.truecolor;
  options.erase_fills = config.erase_fills;
  options.utf8 = config.utf8;
  options.line_feed_returns = config.line_feed_returns;
  Rig rig(options, config.term_columns, config.term_rows);
  auto attr = [&] { return static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() % 256 : (rng() % 2 ? 0x07 : 0x1F)); };
  auto glyph = [&] {
    const std::uint8_t common[] = {'a', 'b', ' ', 'Z', 201, 205, 186, 0, 255, 7, 27};
    return rng() % 3 ? common[rng() % sizeof common] : static_cast<std::uint8_t>(rng() % 256);
  };
  auto describe = [&](int step, const std::string& op) {
    std::ostringstream out;
    out << "seed " << seed << " (" << config.columns << "x" << config.rows << " on " << config.term_columns
        << "x" << config.term_rows << (config.truecolor ? ", 24-bit" : "") << (config.erase_fills ? "" : ", no bce")
        << (config.utf8 ? "" : ", CP437") << (config.line_feed_returns ? ", LF as CR LF" : "") << ") step " << step << " " << op;
    return out.str();
  };
  std::string history;  // every operation, for the failure message
  auto note = [&](const std::string& op, std::initializer_list<int> values) {
    history += op;
    for (int v : values) history += " " + std::to_string(v);
    history += "\n";
  };
  if (rng() % 4) {
    const std::uint8_t a = attr();
    note("fill", {1, config.rows, a});
    rig.Fill(1, config.rows, a);
  }
  int written_row = 0;  // where the last run was put
  int written_col = 0;
  for (int step = 0; step < steps; ++step) {
    const int row = 1 + static_cast<int>(rng() % config.rows);
    switch (rng() % 18) {
      case 0: case 1: case 2: {
        const int col = 1 + static_cast<int>(rng() % config.columns);
        std::vector<Cell> cells(1 + rng() % 30);
        const std::uint8_t a = attr();
        for (Cell& cell : cells) {
          const std::uint8_t ch = glyph();
          cell = {ch, rng() % 5 ? a : attr()};
        }
        note("put", {row, col, static_cast<int>(cells.size()), a});
        rig.Put(row, col, cells);
        written_row = row;
        written_col = col;
        break;
      }
      case 3: case 4: {
        // A line editor's edit: the row's tail from a column moved by a few
        // cells, with new cells where it opened, rewritten cell by cell.
        // Mostly in the text written last, as a line editor edits its line.
        const bool near = written_row > 0 && rng() % 4 != 0;
        const int edit_row = near ? written_row : row;
        const int col = near ? std::clamp(written_col + static_cast<int>(rng() % 20) - 3, 1, config.columns)
                             : 1 + static_cast<int>(rng() % config.columns);
        const int by = static_cast<int>(rng() % 7) - 3;
        std::vector<Cell> tail;
        for (int c = col; c <= config.columns; ++c) {
          const int from = c - by;
          tail.push_back(from >= col && from <= config.columns ? rig.CellAt(edit_row, from) : Cell{glyph(), 0x07});
        }
        note("edit", {edit_row, col, by});
        for (std::size_t i = 0; i < tail.size(); ++i) rig.Put(edit_row, col + static_cast<int>(i), {tail[i]});
        // The cursor after the edit, shown there at once.
        rig.Cursor(edit_row, std::clamp(col + std::max(by, 0), 1, config.columns + 1));
        if (rng() % 2 == 0) {
          if (auto checked = rig.Flush(); !checked) {
            return ::testing::AssertionFailure() << describe(step, "edit") << ": " << checked.message() << "\n"
                                                 << history;
          }
        }
        break;
      }
      case 14: case 15: {
        // A key typed at the cursor and the cursor a few steps on or back.
        const int col = 1 + static_cast<int>(rng() % config.columns);
        const int step_by = static_cast<int>(rng() % 5) - 2;
        note("type", {row, col, step_by});
        rig.Cursor(row, col);
        if (auto checked = rig.Flush(); !checked) return ::testing::AssertionFailure() << describe(step, "type") << ": " << checked.message() << "\n" << history;
        rig.Put(row, col, {Cell{glyph(), attr()}});
        rig.Cursor(row, std::clamp(col + 1 + step_by, 1, config.columns + 1));
        if (auto checked = rig.Flush(); !checked) return ::testing::AssertionFailure() << describe(step, "type") << ": " << checked.message() << "\n" << history;
        break;
      }
      case 16: {
        // A pager's page: the prompt on the bottom row taken away, lines
        // scrolled into the window (shorter and longer than the prompt,
        // with runs of blanks), the prompt again with the cursor after it.
        const int lines = rng() % 4 ? 1 + static_cast<int>(rng() % 6) : config.rows - 1;
        const std::uint8_t a = rng() % 4 ? 0x07 : attr();
        note("page", {lines, a});
        rig.Shape(CursorShape::Hidden);
        rig.Fill(config.rows, config.rows, a);
        for (int i = 0; i < lines; ++i) {
          rig.Scroll(1, config.rows - 1, a);
          std::string line;
          const int length = static_cast<int>(rng() % static_cast<unsigned>(config.columns + 1));
          while (static_cast<int>(line.size()) < length) {
            line += rng() % 3 ? std::string(1 + rng() % 12, static_cast<char>('a' + rng() % 26))
                              : std::string(1 + rng() % 12, ' ');
          }
          line.resize(static_cast<std::size_t>(length));
          rig.Put(config.rows - 1, 1, line, a);
        }
        rig.Put(config.rows, 1, "-- More --", a);
        rig.Cursor(config.rows, 11);
        rig.Shape(CursorShape::Underline);
        if (rng() % 2 == 0) {
          if (auto checked = rig.Flush(); !checked) {
            return ::testing::AssertionFailure() << describe(step, "page") << ": " << checked.message() << "\n"
                                                 << history;
          }
        }
        break;
      }
      case 5: {
        const int bottom = row + static_cast<int>(rng() % (config.rows - row + 1));
        const int top = rng() % 3 ? row : 1;
        const int last = rng() % 3 ? bottom : config.rows;
        const std::uint8_t a = attr();
        note("fill", {top, last, a});
        rig.Fill(top, last, a);
        break;
      }
      case 6: case 7: {
        const bool window = rng() % 3 != 0;
        const int top = window ? 1 : row;
        const int bottom = window ? config.rows - 1 : row + static_cast<int>(rng() % (config.rows - row + 1));
        const std::uint8_t a = attr();
        note("scroll", {top, bottom, a});
        rig.Scroll(top, bottom, a);
        break;
      }
      case 8: {
        const int col = 1 + static_cast<int>(rng() % (config.columns + 1));
        note("cursor", {row, col});
        rig.Cursor(row, col);
        break;
      }
      case 9: {
        const auto shape = static_cast<CursorShape>(rng() % 3);
        note("shape", {static_cast<int>(shape)});
        rig.Shape(shape);
        break;
      }
      case 10: {
        const std::string junk = RandomJunk(rng, rig.vt().Cols(), rig.vt().Rows());
        note("repaint " + ::testing::PrintToString(junk), {});
        rig.Damage(junk);
        break;
      }
      case 11:
        if (rng() % 3 == 0) {
          const std::string junk = RandomJunk(rng, rig.vt().Cols(), rig.vt().Rows());
          note("command " + ::testing::PrintToString(junk), {});
          rig.Forget(junk);
        } else {
          // Larger only: libvterm itself fails on some shrinks (the test
          // of a resize covers the way back to the screen's size).
          const int columns = rig.vt().Cols() + static_cast<int>(rng() % 30) * static_cast<int>(rng() % 2);
          const int rows = rig.vt().Rows() + static_cast<int>(rng() % 5) * static_cast<int>(rng() % 2);
          note("resize", {columns, rows});
          rig.Resize(columns, rows);
        }
        break;
      default: {
        note("flush", {});
        if (auto checked = rig.Flush(); !checked) {
          return ::testing::AssertionFailure() << describe(step, "flush") << ": " << checked.message() << "\n"
                                               << history;
        }
        break;
      }
    }
  }
  if (auto checked = rig.Flush(); !checked) {
    return ::testing::AssertionFailure() << describe(steps, "end") << ": " << checked.message() << "\n" << history;
  }
  return ::testing::AssertionSuccess();
}

TEST(RendererProperty, RandomOperationsShowAsTheModel) {
  const char* more = std::getenv("ZEL_RENDERER_SEEDS");
  const long extra = more != nullptr ? std::max(0L, std::strtol(more, nullptr, 10)) : 0;
  for (unsigned seed = 1; seed <= 120 + static_cast<unsigned long>(extra); ++seed) {
    ASSERT_TRUE(RandomSitting(seed, 40));
  }
}

}  // namespace
}  // namespace zel::platform

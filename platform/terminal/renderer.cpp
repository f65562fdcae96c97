// The terminal renderer. The cells the screen model draws are kept and
// compared with what the terminal shows when the batch goes out; scrolls,
// erases and the teletype become bytes at once, after the cells drawn
// before them. Flush shows the cursor as the model wants it and hands the
// batch to the writer in one piece.
//
// The escape sequences sent, and nothing else:
//   CUP      ESC [ row ; col H       place the cursor (ESC [ row H in
//                                    column 1, ESC [ H at the top left)
//   CHA      ESC [ col G             place it in its own row
//   CUF/CUB  ESC [ n C / ESC [ n D   n columns right / left in its row,
//                                    where shorter than CHA (ESC [ C: one)
//   CUD/CUU  ESC [ B / ESC [ A       one row down / up, the same column
//                                    (up from the bottom row too)
//   BS       0x08                    one column back
//   CR       0x0D                    to column 1 of its row
//   ICH/DCH  ESC [ n @ / ESC [ n P   put in / take out n blank cells at the
//                                    cursor, the rest of the row moving
//                                    (only while the terminal is exactly
//                                    the screen's width, and in the text
//                                    window: outside the scroll region
//                                    terminals ignore them)
//   SGR      ESC [ 0 ; fg ; bg m     attribute: fg 30-37 / 90-97, bg 40-47,
//            ESC [ 0 ; ... ; 5 m     5 for blink; with 24-bit colour
//                                    38;2;r;g;b and 48;2;r;g;b instead;
//            ESC [ fg ; bg ; 5 m     once the state is known, only the
//                                    parts that change (25: blink off);
//            ESC [ m                 the terminal's plain colours
//   ED       ESC [ 2 J               blank the whole screen, ESC [ J from
//            ESC [ 1 J               the cursor to the end, ESC [ 1 J from
//                                    the top left through the cursor (the
//                                    cursor kept)
//   EL 2     ESC [ 2 K               blank the cursor's row (cursor kept)
//   EL       ESC [ K                 blank from the cursor to the row's end
//                                    (kept): a row's tail of blanks
//   ECH      ESC [ n X               blank n cells from the cursor (kept):
//                                    a row or its tail on a terminal wider
//                                    than the screen
//   DECTCEM  ESC [ ? 25 l / h        hide / show the cursor
//   DECSCUSR ESC [ n SP q            cursor shape: 3 blinking underline,
//                                    1 blinking block, 0 the terminal's own
//   (Linux)  ESC [ ? n c             the Linux console's shape instead:
//                                    2 underline, 4 lower half (the PC's
//                                    insert cursor), 0 its default
//   DECSTBM  ESC [ top ; bottom r    the scroll region (rows 1..R-1)
//            ESC [ r                 the scroll region reset
//   DECSC    ESC 7 / DECRC ESC 8     keep the cursor across DECSTBM, which
//                                    moves it home; and the batch's way
//                                    back to where the cursor rested (a
//                                    pager's prompt), where shorter
//   LF       0x0A                    at the region's bottom: scroll it up
//                                    (from any column where the tty's
//                                    output processing adds the CR)
//   BEL      0x07                    the beep
//   DSR 6    ESC [ 6 n               ask the cursor position (QueryCursor)
//   DA1      ESC [ c                 ask the device attributes (its reply
//                                    ends the wait for the position)
// The erases fill with the current background only on terminals that do
// back colour erase; elsewhere (RendererOptions::erase_fills off) a blank
// row goes out as blanks. ED and EL act on the terminal's whole width and
// height, so they are sent only while the terminal is the screen's size;
// on a larger one a row is blanked with ECH, on a narrower one written.
// Glyphs are UTF-8, or raw code page 437 bytes with stand-ins for the codes
// a raw terminal would act on; no control byte goes out as a glyph.
//
// On a terminal larger than the screen the first clear of the whole screen
// is ESC [ m ESC [ 2 J before the screen's own rows: what lies beside and
// below it is blanked in the terminal's plain colours, once.
//
// The cursor is hidden while the batch jumps it about (to another row and
// column, or back along its row) and shown again by Flush. The moves that a
// teletype's output makes leave it shown: glyphs written where it stands, a
// step back of one column, a move forward along its row or to its start,
// one row up or down, the line feed that scrolls the window. So the echo of
// a typed character is that character alone, and a page of text scrolled
// in below a prompt is its text, its line ends and two short moves.
//
// Cells drawn and erases of rows wait for the batch to go out; a scroll
// sends first what was drawn in its region only. A row blanked and drawn
// again before the batch goes out (the pager's prompt, taken away while a
// page scrolls in and shown again after it) sends nothing.
#include "platform/terminal/renderer.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

#include "platform/terminal/cp437.h"

namespace zel::platform {
namespace {

// The PC's colour number to the ANSI colour number (PC: blue is 1, red 4).
constexpr std::array<int, 8> kAnsiOf = {0, 4, 2, 6, 1, 5, 3, 7};

struct Rgb {
  int r, g, b;
};

// The standard VGA text palette; colour 6 is brown, not dark yellow.
constexpr std::array<Rgb, 16> kPalette = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};

// Appends "38;2;r;g;b" (or 48 for the background) for PC colour `colour`.
void AppendRgb(std::string& out, int selector, int colour) {
  const Rgb& c = kPalette[colour];
  out += std::to_string(selector) + ";2;" + std::to_string(c.r) + ';' + std::to_string(c.g) + ';' +
         std::to_string(c.b);
}

// Appends the cursor position sequence for (row, col).
void AppendCup(std::string& out, int row, int col) {
  out += "\x1b[" + std::to_string(row) + ';' + std::to_string(col) + 'H';
}

// The number of bytes of code point `c` in UTF-8.
std::size_t Utf8Size(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// The longest shift of a row's tail that is looked for (a tab's eight cells).
constexpr int kMaxShift = 8;

// Appends "SEP n" for one SGR part.
void AppendPart(std::string& out, bool& first, const std::string& part) {
  if (!first) out += ';';
  out += part;
  first = false;
}

}  // namespace

// Makes a renderer for the screen in `options` that sends its batches to `writer`.
Renderer::Renderer(const RendererOptions& options, Writer writer)
    : options_(options),
      writer_(std::move(writer)),
      dirty_(static_cast<std::size_t>(options.rows) + 1, false) {}

// Makes the two pictures, every cell neither drawn nor known, when they are
// not held (at the start, and after Invalidate gave them back).
void Renderer::HoldPictures() {
  if (!drawn_.empty()) return;
  // The batch's buffer at once, at a size the menu's paint does not pass:
  // grown step by step, it left each smaller block behind, freed but kept
  // on its page of the heap by the C library's cache of small blocks, for
  // as long as a command runs. A block this size is no small one, and the
  // heap's trim takes its pages back once Invalidate has freed it.
  out_.reserve(kBatchReserve);
  const std::size_t cells = static_cast<std::size_t>(options_.columns) * static_cast<std::size_t>(options_.rows);
  drawn_.assign(cells, Slot{});
  shown_.assign(cells, Slot{});
}

// Records a run of cells as drawn; the next Sync sends those that differ.
void Renderer::PutCells(int row, int col, const Cell* cells, int count) {
  if (row < 1 || row > options_.rows || count <= 0) return;
  // A run that strays past the edges is clipped to the screen.
  if (col < 1) {
    cells += 1 - col;
    count -= 1 - col;
    col = 1;
  }
  count = std::min(count, options_.columns - col + 1);
  if (count <= 0) return;
  HoldPictures();
  Slot* drawn = &drawn_[Index(row, col)];
  for (int i = 0; i < count; ++i) drawn[i] = Slot{cells[i].ch, true, cells[i].attr};
  dirty_[static_cast<std::size_t>(row)] = true;
  any_dirty_ = true;
}

// Batches the scroll of rows top..bottom by one and the painting of the new bottom row.
void Renderer::ScrollUp(int top, int bottom, std::uint8_t fill_attr) {
  top = std::max(top, 1);
  bottom = std::min(bottom, options_.rows);
  if (top > bottom) return;
  HoldPictures();
  if (top == bottom) {
    BlankRow(bottom, fill_attr);
    return;
  }
  Sync(top, bottom);  // what was drawn there goes out before the rows move
  const bool window = top == 1 && bottom == options_.rows - 1;
  if (!window) {
    // Setting the region sends the cursor home and back: a jump.
    HideForWriting();
    out_ += "\x1b[" + std::to_string(top) + ';' + std::to_string(bottom) + 'r';
    at_row_ = 0;  // DECSTBM sends the cursor home
  }
  LineFeedAt(bottom);
  if (!window) {
    out_ += "\x1b[1;" + std::to_string(options_.rows - 1) + 'r';
    at_row_ = 0;
  }
  ShiftRowsUp(top, bottom);
  NewRow(bottom, fill_attr, false);
}

// A line feed from row `bottom`, the scroll region's last: the region
// scrolls. Where the terminal's line feed also returns the carriage (the
// tty's output processing), it goes from wherever the cursor stands there.
void Renderer::LineFeedAt(int bottom) {
  if (options_.line_feed_returns && at_row_ > 0) {
    // Any column of that row will do: the shorter move (from the bottom
    // row below the window, one row up).
    if (at_row_ != bottom) {
      const bool keep = MoveSequence(bottom, at_col_).size() < MoveSequence(bottom, 1).size();
      Position(bottom, keep ? at_col_ : 1);
    }
  } else {
    // Else from its first column (from the row below, a carriage return
    // and a step up).
    if (at_row_ == bottom + 1) Position(at_row_, 1);
    Position(bottom, 1);
  }
  // The cursor stands on that row now, wherever it came from.
  out_ += '\n';
  if (options_.line_feed_returns) at_col_ = 1;
}

// The row that a scroll brought in, to be blank in `attr`. The terminal
// filled it with the current background where it fills erases so; its
// foreground is the terminal's own, the same as the PC's light grey or the
// plain colours. Else (and not every terminal fills) it is blanked: at once
// after the teletype's line feed, which scrolls again without a Sync; with
// the next Sync after a scroll of the model's, so that the text drawn on it
// meanwhile goes out in the blanks' place.
void Renderer::NewRow(int row, int attr, bool at_once) {
  const Slot blank{' ', true, static_cast<std::int16_t>(attr)};
  std::fill_n(drawn_.begin() + static_cast<std::ptrdiff_t>(Index(row, 1)), options_.columns, blank);
  const bool filled = options_.erase_fills && term_columns_ >= options_.columns && sgr_ == attr &&
                      (attr == kPlain || (attr & 0x8F) == 0x07);
  if (filled) {
    std::fill_n(shown_.begin() + static_cast<std::ptrdiff_t>(Index(row, 1)), options_.columns, blank);
  } else if (at_once) {
    BlankRow(row, attr);
  } else {
    dirty_[static_cast<std::size_t>(row)] = true;
    any_dirty_ = true;
  }
}

// Batches blanks in `attr` over every cell of rows top..bottom.
void Renderer::FillRows(int top, int bottom, std::uint8_t attr) {
  top = std::max(top, 1);
  bottom = std::min(bottom, options_.rows);
  if (top > bottom) return;
  HoldPictures();
  const bool whole = top == 1 && bottom == options_.rows;
  const Slot blank{' ', true, attr};
  const auto from = drawn_.begin() + static_cast<std::ptrdiff_t>(Index(top, 1));
  const auto to = drawn_.begin() + static_cast<std::ptrdiff_t>(Index(bottom, options_.columns) + 1);
  std::fill(from, to, blank);
  if (whole && Larger() && !outside_blank_) {
    // The first clear on a larger terminal: beside and below the screen too.
    HideForWriting();
    Attribute(kPlain);
    out_ += "\x1b[2J";
    std::fill(shown_.begin(), shown_.end(), Slot{' ', true, kPlain});
    outside_blank_ = true;
  }
  // Rows the terminal already shows blank in `attr` need nothing.
  bool shown = true;
  for (std::size_t i = Index(top, 1); shown && i < Index(bottom, options_.columns) + 1; ++i) {
    shown = !Stale(i);
  }
  if (shown) return;
  if (ErasesScreen() && top < bottom && (top == 1 || bottom == options_.rows)) {
    HideForWriting();
    if (top == 1 && bottom == options_.rows) {
      Attribute(attr);
      out_ += "\x1b[2J";  // the cursor stays
    } else if (bottom == options_.rows) {
      Position(top, 1);
      Attribute(attr);
      out_ += "\x1b[J";  // from the cursor to the end of the screen
    } else {
      Position(bottom, options_.columns);
      Attribute(attr);
      out_ += "\x1b[1J";  // from the top left through the cursor
    }
    std::fill(shown_.begin() + (from - drawn_.begin()), shown_.begin() + (to - drawn_.begin()), blank);
    return;
  }
  // Else the rows go out with the next Sync (a row drawn again before it,
  // as a prompt shown again after its row was blanked, costs nothing).
  for (int row = top; row <= bottom; ++row) dirty_[static_cast<std::size_t>(row)] = true;
  any_dirty_ = true;
}

// Records where the cursor goes; Flush puts it there.
void Renderer::MoveCursor(int row, int col) {
  cursor_row_ = std::clamp(row, 1, options_.rows);
  cursor_col_ = std::clamp(col, 1, options_.columns + 1);
  untold_ = false;
}

// Records the cursor shape that Flush shows.
void Renderer::SetCursorShape(CursorShape shape) { shape_ = shape; }

// Batches the bell.
void Renderer::Beep() {
  out_ += '\a';
  ++bells_;
}

// Sends the batch with the cursor placed and shown as recorded, in one write.
void Renderer::Flush() {
  if (loss_check_) {
    if (const Loss loss = loss_check_(); loss != Loss::None) Repaint(loss);
  }
  Sync();
  // The terminal's cursor is left at the cursor position, shown or hidden,
  // as the PC's cursor always stands at its recorded place: what is written
  // next from outside (a report, a command, the shell) starts there.
  if (shape_ == CursorShape::Hidden) HideForWriting();
  if (!untold_) ComeToRest(cursor_row_, std::min(cursor_col_, options_.columns));
  if (shape_ != CursorShape::Hidden) {
    if (!shape_known_ || sent_shape_ != shape_) {
      out_ += ShapeSequence(shape_);
      sent_shape_ = shape_;
      shape_known_ = true;
    }
    if (visibility_ != Visibility::Shown) {
      out_ += "\x1b[?25h";
      visibility_ = Visibility::Shown;
    }
  }
  bells_ = 0;
  // The next batch starts with the cursor here, in this colour.
  rest_ = Here();
  if (out_.empty()) return;
  writer_(out_);
  out_.clear();
}

// The batch's last move, to where the cursor rests. Back to where the batch
// began, after the batch took it elsewhere, DECSC at the batch's start and
// DECRC here cost four bytes; to the place DECSC saved before, DECRC alone
// costs two. Either only while the terminal is in the state that was saved
// (the SGR state, and the cursor's shape and visibility, which some
// terminals restore with it), so that DECRC changes nothing but the place;
// and not after a glyph in the last column, whose pending wrap some
// terminals keep across DECRC.
void Renderer::ComeToRest(int row, int col) {
  if (at_row_ == row && at_col_ == col) return;
  const std::size_t move = MoveSequence(row, col).size();
  const CursorPlace here = Here();
  auto same = [&](const CursorPlace& p) {
    return at_row_ > 0 && p.row == row && p.col == col && p.sgr == here.sgr && p.shape_known == here.shape_known &&
           p.shape == here.shape && p.visibility == here.visibility;
  };
  if (same(saved_) && move > 2) {
    out_ += "\x1b" "8";
  } else if (same(rest_) && rest_.sgr != kUnknown && move > 4) {
    out_.insert(0, "\x1b" "7");
    out_ += "\x1b" "8";
    saved_ = rest_;
  } else {
    MoveTo(row, col);
    return;
  }
  at_row_ = row;
  at_col_ = col;
}

// The terminal's cursor as the renderer knows it: place, colour, shape.
Renderer::CursorPlace Renderer::Here() const {
  return CursorPlace{at_row_, at_col_, sgr_, shape_known_, shape_known_ ? sent_shape_ : CursorShape::Hidden,
                     static_cast<int>(visibility_)};
}

// Batches bytes as the PC's teletype output would show them at the cursor.
void Renderer::Teletype(std::string_view bytes) {
  const int columns = options_.columns;
  HoldPictures();
  Sync();  // what was drawn goes out first: the teletype may scroll it
  auto put = [&](std::uint8_t code) {
    if (cursor_col_ > columns) {
      cursor_col_ = 1;
      TeletypeLineFeed();
    }
    Position(cursor_row_, cursor_col_);
    Attribute(kPlain);
    Record(cursor_row_, cursor_col_, code, kPlain);
    Glyph(code);
    ++cursor_col_;
    if (cursor_col_ > columns) {
      cursor_col_ = 1;
      TeletypeLineFeed();
    }
  };
  for (char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    switch (b) {
      case '\r':
        cursor_col_ = 1;
        break;
      case '\n':
        TeletypeLineFeed();
        break;
      case '\a':
        out_ += '\a';
        break;
      case '\b':
        if (cursor_col_ > 1) --cursor_col_;
        break;
      case '\t':
        do put(' ');
        while ((cursor_col_ - 1) % 8 != 0);
        break;
      default:
        put(b);
        break;
    }
  }
}

// Records the terminal's own size, which may differ from the screen's.
void Renderer::SetTerminalSize(int columns, int rows) {
  term_columns_ = columns > 0 ? columns : options_.columns;
  term_rows_ = rows > 0 ? rows : options_.rows;
}

// Erases of whole rows stay on the screen: the terminal does back colour
// erase and is as wide as the screen.
bool Renderer::ErasesRows() const { return options_.erase_fills && term_columns_ == options_.columns; }

// Erases of the whole screen too: the terminal is as tall as the screen.
bool Renderer::ErasesScreen() const { return ErasesRows() && term_rows_ == options_.rows; }

// Whether the terminal is larger than the screen (and nowhere smaller).
bool Renderer::Larger() const {
  return term_columns_ >= options_.columns && term_rows_ >= options_.rows &&
         (term_columns_ > options_.columns || term_rows_ > options_.rows);
}

// Whether a row's tail may be shifted: the terminal's rows are the screen's.
bool Renderer::Shifts() const { return term_columns_ == options_.columns && term_rows_ >= options_.rows; }

// Forgets the terminal state that a command may have changed.
void Renderer::Invalidate() {
  std::string().swap(out_);  // what was batched for the screen before is no use now
  bells_ = 0;
  sgr_ = kUnknown;
  shape_known_ = false;
  visibility_ = Visibility::Unknown;
  at_row_ = 0;
  ForgetSavedCursor();
  untold_ = true;
  // Nothing is drawn and nothing known: the pictures are given back, and
  // made again blank by the next drawing. While a command runs (the whole
  // time a menu waits for the programs it started) they cost no memory.
  std::vector<Slot>().swap(drawn_);
  std::vector<Slot>().swap(shown_);
  std::fill(dirty_.begin(), dirty_.end(), false);
  any_dirty_ = false;
  outside_blank_ = false;
}

// Forgets what the terminal shows and sets out to send every cell drawn again.
void Renderer::Repaint(Loss loss) {
  HoldPictures();
  out_.assign(static_cast<std::size_t>(bells_), '\a');
  sgr_ = kUnknown;
  shape_known_ = false;
  // A resize may have reset the scroll region; the cursor is kept, as it
  // may still stand where something else left it.
  out_ += ProgramModeSequence();
  visibility_ = Visibility::Hidden;
  at_row_ = 0;
  ForgetSavedCursor();
  std::fill(shown_.begin(), shown_.end(), Slot{});
  std::fill(dirty_.begin(), dirty_.end(), true);
  any_dirty_ = true;
  // The commonest colour of the blanks among `slots` and how many it has.
  auto commonest_blank = [](auto begin, auto end) {
    std::array<int, kPlain + 1> blanks{};
    for (auto it = begin; it != end; ++it) {
      if (it->ch == ' ') ++blanks[static_cast<std::size_t>(it->attr())];
    }
    const auto most = std::max_element(blanks.begin(), blanks.end());
    return std::pair<int, int>(static_cast<int>(most - blanks.begin()), *most);
  };
  auto drawn = [](const Slot& s) { return s.set(); };
  const bool whole = std::all_of(drawn_.begin(), drawn_.end(), drawn);
  if (ErasesScreen() && whole) {
    // A screen drawn whole: one erase in the commonest colour of its
    // blanks, then only the cells that differ from it.
    const int attr = commonest_blank(drawn_.begin(), drawn_.end()).first;
    Attribute(attr);
    out_ += "\x1b[2J";
    std::fill(shown_.begin(), shown_.end(), Slot{' ', true, static_cast<std::int16_t>(attr)});
    return;
  }
  if (loss == Loss::Resized && (whole || std::any_of(drawn_.begin(), drawn_.end(), drawn))) {
    // The terminal may have rewrapped its lines to the new width: the
    // cells never drawn (another program's text, or blanks) no longer
    // stand where they stood, nor do those beside and below the screen.
    // All of it is cleared; a program that has drawn nothing (its output
    // redirected) leaves the terminal alone.
    Attribute(kPlain);
    out_ += "\x1b[2J";
    std::fill(shown_.begin(), shown_.end(), Slot{' ', true, kPlain});
    outside_blank_ = true;
  }
  if (!options_.erase_fills || term_columns_ < options_.columns) return;
  // Else each row drawn whole with enough blanks starts with an erase.
  for (int row = 1; row <= options_.rows; ++row) {
    const auto begin = drawn_.begin() + static_cast<std::ptrdiff_t>(Index(row, 1));
    const auto end = begin + options_.columns;
    if (!std::all_of(begin, end, drawn)) continue;
    const auto [attr, count] = commonest_blank(begin, end);
    if (count < 8) continue;
    Position(row, 1);
    Attribute(attr);
    out_ += ErasesRows() ? "\x1b[2K" : "\x1b[" + std::to_string(options_.columns) + 'X';
    std::fill_n(shown_.begin() + (begin - drawn_.begin()), options_.columns,
                Slot{' ', true, static_cast<std::int16_t>(attr)});
  }
}

// Whether the cell at `index` is drawn and the terminal may not show it.
bool Renderer::Stale(std::size_t index) const {
  const Slot& d = drawn_[index];
  const Slot& s = shown_[index];
  return d.set() && !(s.set() && s.ch == d.ch && s.attr() == d.attr());
}

// Records a glyph that goes out now in both pictures.
void Renderer::Record(int row, int col, std::uint8_t ch, int attr) {
  const Slot slot{ch, true, static_cast<std::int16_t>(attr)};
  drawn_[Index(row, col)] = slot;
  shown_[Index(row, col)] = slot;
}

// Moves rows top+1..bottom of both pictures up to top..bottom-1, as the
// terminal's scroll did; what the new row shows is not known.
void Renderer::ShiftRowsUp(int top, int bottom) {
  const auto from = static_cast<std::ptrdiff_t>(Index(top + 1, 1));
  const auto end = static_cast<std::ptrdiff_t>(Index(bottom, options_.columns) + 1);
  const auto to = static_cast<std::ptrdiff_t>(Index(top, 1));
  std::copy(drawn_.begin() + from, drawn_.begin() + end, drawn_.begin() + to);
  std::copy(shown_.begin() + from, shown_.begin() + end, shown_.begin() + to);
  const auto last = static_cast<std::ptrdiff_t>(Index(bottom, 1));
  std::fill(drawn_.begin() + last, drawn_.begin() + end, Slot{});
  std::fill(shown_.begin() + last, shown_.begin() + end, Slot{});
}

// Sends every cell drawn on rows top..bottom that the terminal may not
// show, row by row; the other rows wait.
void Renderer::Sync(int top, int bottom) {
  if (!any_dirty_) return;
  any_dirty_ = false;
  for (int row = 1; row <= options_.rows; ++row) {
    if (!dirty_[static_cast<std::size_t>(row)]) continue;
    if (row < top || row > bottom) {
      any_dirty_ = true;
      continue;
    }
    dirty_[static_cast<std::size_t>(row)] = false;
    SyncRow(row);
  }
}

// Sends the stale cells of one row, after a shift of its tail where that saves bytes.
void Renderer::SyncRow(int row) {
  const int columns = options_.columns;
  int first = 1;
  while (first <= columns && !Stale(Index(row, first))) ++first;
  if (first > columns) return;
  // Terminals shift only inside the scroll region: not the bottom row.
  if (Shifts() && row < options_.rows) TryShift(row, first);
  // A tail of blanks in one colour goes out as one erase where that is
  // shorter than its stale cells: from the first of them to the row's end.
  const int erase = ErasedTail(row, first);
  const int last = erase > 0 ? erase - 1 : columns;
  for (int col = first; col <= last; ++col) {
    const std::size_t i = Index(row, col);
    if (!Stale(i)) continue;
    if (!(at_row_ == row && at_col_ == col)) Reach(row, col);
    Attribute(drawn_[i].attr());
    Glyph(drawn_[i].ch);
    shown_[i] = drawn_[i];
  }
  if (erase == 0) return;
  const Slot blank = drawn_[Index(row, columns)];
  if (erase == 1 && at_row_ == row && ErasesRows()) {
    // The whole row, wherever the cursor stands in it.
    Attribute(blank.attr());
    out_ += "\x1b[2K";
  } else {
    if (!(at_row_ == row && at_col_ == erase)) Reach(row, erase);
    Attribute(blank.attr());
    out_ += EraseToEnd(erase);
  }
  std::fill_n(shown_.begin() + static_cast<std::ptrdiff_t>(Index(row, erase)), columns - erase + 1, blank);
}

// The column from which the row's stale cells, from `first` on, are best
// sent as one erase to the row's end (0: none). Only a drawn tail of blanks
// in one colour is erased, and only where the erase fills with that colour
// and stays on the screen: the terminal does back colour erase (or the
// colour is the terminal's own, which every erase gives) and is at least
// as wide as the screen.
int Renderer::ErasedTail(int row, int first) const {
  const int columns = options_.columns;
  if (term_columns_ < columns) return 0;
  const Slot& end = drawn_[Index(row, columns)];
  if (!end.set() || end.ch != ' ' || !(options_.erase_fills || end.attr() == kPlain)) return 0;
  int tail = columns;
  while (tail > first) {
    const Slot& d = drawn_[Index(row, tail - 1)];
    if (!(d.set() && d.ch == ' ' && d.attr() == end.attr())) break;
    --tail;
  }
  // The erase starts at the tail's first stale cell.
  while (tail <= columns && !Stale(Index(row, tail))) ++tail;
  if (tail > columns) return 0;
  int stale = 0;
  for (int col = tail; col <= columns; ++col) stale += Stale(Index(row, col)) ? 1 : 0;
  return static_cast<std::size_t>(stale) > EraseToEnd(tail).size() ? tail : 0;
}

// The erase from column `col` to the screen's right edge (the cursor kept):
// EL, or ECH on a terminal wider than the screen.
std::string Renderer::EraseToEnd(int col) const {
  if (term_columns_ == options_.columns) return "\x1b[K";
  return "\x1b[" + std::to_string(options_.columns - col + 1) + 'X';
}

// Places the cursor at (row, col), or writes the known cells before it
// again when they are fewer bytes than the move and in the current colour.
void Renderer::Reach(int row, int col) {
  if (at_row_ == row && at_col_ > 0 && at_col_ < col && term_columns_ >= options_.columns) {
    std::size_t bytes = 0;
    bool same = true;
    for (int c = at_col_; same && c < col; ++c) {
      const Slot& d = drawn_[Index(row, c)];
      same = d.set() && !Stale(Index(row, c)) && d.attr() == sgr_;
      bytes += GlyphSize(d.ch);
    }
    if (same && bytes < MoveSequence(row, col).size()) {
      for (int c = at_col_; c < col; ++c) Glyph(drawn_[Index(row, c)].ch);
      return;
    }
  }
  Position(row, col);
}

// Looks for a shift of the row's tail from column `first` (the first stale
// cell) by up to kMaxShift cells right (insert) or left (delete) that leaves
// fewer cells to send, and makes it. Only a tail that is drawn to the row's
// end is shifted: the terminal moves the whole rest of the row.
void Renderer::TryShift(int row, int first) {
  const int columns = options_.columns;
  const Slot* drawn = &drawn_[Index(row, 1)] - 1;  // 1-based
  Slot* shown = &shown_[Index(row, 1)] - 1;
  int stale = 0;
  for (int col = first; col <= columns; ++col) {
    if (!drawn[col].set()) return;
    if (Stale(Index(row, col))) ++stale;
  }
  if (stale <= 4) return;  // a shift and its sequence would save nothing
  // A tail that shows one cell repeated (a blank row) looks the same shifted.
  bool uniform = true;
  for (int col = first + 1; uniform && col <= columns; ++col) {
    uniform = shown[col].set() == shown[first].set() && shown[col].ch == shown[first].ch &&
              shown[col].attr() == shown[first].attr();
  }
  if (uniform) return;
  // What the terminal would show at `col` after shifting by `k` (> 0: to the
  // right, blanks put in at `first`; < 0: to the left, blanks at the end).
  // The cells that open are blanks whose colours differ from terminal to
  // terminal (the foreground above all): not known.
  const Slot opened{};
  auto after = [&](int col, int k) -> const Slot* {
    const int from = col - k;
    if ((k > 0 && col < first + k) || (k < 0 && from > columns)) return &opened;
    return &shown[from];
  };
  // The bytes that the row would cost after a shift by `k` (0: none),
  // roughly: the shift's sequence, a byte a cell to send, a colour change
  // where the colour changes, and a move for every run of cells to send but
  // one that starts at `first` (the first move hiding a shown cursor).
  const int move_cost = 5;
  const int colour_cost = 5;
  const int hide_cost = visibility_ == Visibility::Shown ? 12 : 0;
  auto cost_of = [&](int k, int bound) {
    int cost = k == 0 ? 0 : std::abs(k) == 1 ? 3 : 4;
    bool in_run = false;
    bool moved = false;
    int colour = sgr_;
    for (int col = first; col <= columns && cost < bound; ++col) {
      const Slot* s = after(col, k);
      const bool send = !(s->set() && s->ch == drawn[col].ch && s->attr() == drawn[col].attr());
      if (send) {
        ++cost;
        if (!in_run && col > first) {
          cost += move_cost + (moved ? 0 : hide_cost);
          moved = true;
        }
        if (drawn[col].attr() != colour) {
          cost += colour_cost;
          colour = drawn[col].attr();
        }
      }
      in_run = send;
    }
    return cost;
  };
  int best = 0;
  int best_cost = cost_of(0, columns * 8);
  for (int k = -kMaxShift; k <= kMaxShift; ++k) {
    if (k == 0 || first + std::abs(k) > columns) continue;
    const int cost = cost_of(k, best_cost);
    if (cost < best_cost) {
      best = k;
      best_cost = cost;
    }
  }
  if (best == 0) return;
  Position(row, first);
  const int n = std::abs(best);
  out_ += "\x1b[" + (n == 1 ? std::string() : std::to_string(n)) + (best > 0 ? '@' : 'P');
  if (best > 0) {
    for (int col = columns; col >= first + n; --col) shown[col] = shown[col - n];
    for (int col = first; col < first + n; ++col) shown[col] = opened;
  } else {
    for (int col = first; col <= columns - n; ++col) shown[col] = shown[col + n];
    for (int col = columns - n + 1; col <= columns; ++col) shown[col] = opened;
  }
}

// The bytes that put the screen in the program's mode.
std::string Renderer::ProgramModeSequence() const {
  return "\x1b[?25l\x1b" "7\x1b[1;" + std::to_string(options_.rows - 1) + "r\x1b" "8";
}

// The bytes that give the screen back as found.
std::string Renderer::RestoreSequence() const {
  return std::string("\x1b" "7\x1b[r\x1b" "8\x1b[0m") +
         (options_.linux_console ? "\x1b[?0c" : "\x1b[0 q") + "\x1b[?25h";
}

// The bytes that hand the screen to a command with the cursor at (row, col).
std::string Renderer::HandOverSequence(int row, int col) const {
  std::string out = "\x1b[r";
  AppendCup(out, std::clamp(row, 1, options_.rows), std::clamp(col, 1, options_.columns));
  out += "\x1b[0m" + ShapeSequence(CursorShape::Underline) + "\x1b[?25h";
  return out;
}

// Hides the cursor before it is moved about, once.
void Renderer::HideForWriting() {
  if (visibility_ == Visibility::Hidden) return;
  out_ += "\x1b[?25l";
  visibility_ = Visibility::Hidden;
}

// Places the cursor for the glyphs that follow, hiding it for any move but
// a step back.
void Renderer::Position(int row, int col) {
  untold_ = false;  // once moved by us, Flush puts it where the model wants it
  // On a terminal narrower than the screen its own wrap moves the cursor
  // where the renderer cannot follow: every run is placed afresh.
  if (term_columns_ < options_.columns) at_row_ = 0;
  if (at_row_ == row && at_col_ == col) return;
  if (!TeletypeMove(row, col)) HideForWriting();
  MoveTo(row, col);
}

// Whether the move to (row, col) is one that a teletype's output makes, for
// which a shown cursor is left shown: it travels with the text as the
// terminal's own output does, so nothing flickers. These are the moves along
// the cursor's row (back one column, forward, to its start) and one row up
// or down in the same column; any other move is a jump, and a shown cursor
// is hidden for it (else it may flash where it jumped to).
bool Renderer::TeletypeMove(int row, int col) const {
  if (at_row_ == 0) return false;
  if (row == at_row_) return col == at_col_ - 1 || col > at_col_ || col == 1;
  return col == at_col_ && std::abs(row - at_row_) == 1;
}

// Appends the shortest move of the terminal's cursor to (row, col).
void Renderer::MoveTo(int row, int col) {
  if (at_row_ == row && at_col_ == col) return;
  out_ += MoveSequence(row, col);
  at_row_ = row;
  at_col_ = col;
}

// The shortest move of the terminal's cursor from where it stands to (row, col).
std::string Renderer::MoveSequence(int row, int col) const {
  std::string out;
  if (at_row_ == row && at_col_ == col) return out;
  if (at_row_ == row && at_col_ == col + 1) return "\b";
  if (at_row_ == row && col == 1) return "\r";
  if (at_row_ == row && at_col_ > 0) {
    // Absolute unless a relative step is shorter (ESC [ C for one right).
    out = "\x1b[" + std::to_string(col) + 'G';
    const int by = col - at_col_;
    const std::string step =
        "\x1b[" + (std::abs(by) == 1 ? std::string() : std::to_string(std::abs(by))) + (by > 0 ? 'C' : 'D');
    return step.size() < out.size() ? step : out;
  }
  if (at_row_ > 0 && row == at_row_ + 1 && col == at_col_ && row < options_.rows) {
    // Below the window's bottom a step down would stop at the margin.
    return "\x1b[B";
  }
  if (at_row_ > 0 && row == at_row_ - 1 && col == at_col_) {
    // From the bottom row, below the window, too: a step up stops only at
    // the window's top.
    return "\x1b[A";
  }
  if (row == 1 && col == 1) return "\x1b[H";
  if (col == 1) return "\x1b[" + std::to_string(row) + 'H';
  AppendCup(out, row, col);
  return out;
}

// Sets the SGR state for `attr` unless the terminal already has it.
void Renderer::Attribute(int attr) {
  if (sgr_ == attr) return;
  const int was = sgr_;
  sgr_ = attr;
  if (attr == kPlain) {
    out_ += "\x1b[m";
    return;
  }
  // From a known colour only the parts that change go out; from the plain
  // colours or an unknown state, every part (after a reset when unknown).
  const bool known = was != kUnknown && was != kPlain;
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  const bool blink = (attr & 0x80) != 0;
  const int was_fg = was & 0x0F;
  const int was_bg = (was >> 4) & 0x07;
  const bool was_blink = (was & 0x80) != 0;
  out_ += "\x1b[";
  bool first = true;
  if (was == kUnknown) AppendPart(out_, first, "0");
  auto colour = [&](int selector, int pc) {
    if (!options_.truecolor) {
      return std::to_string(selector == 38 ? (pc < 8 ? 30 + kAnsiOf[pc] : 90 + kAnsiOf[pc - 8])
                                           : 40 + kAnsiOf[pc]);
    }
    std::string part;
    AppendRgb(part, selector, pc);
    return part;
  };
  // Bright foregrounds as 90-97, never as bold: bold changes the font.
  if (!known || fg != was_fg) AppendPart(out_, first, colour(38, fg));
  if (!known || bg != was_bg) AppendPart(out_, first, colour(48, bg));
  if (blink && (!known || !was_blink)) AppendPart(out_, first, "5");
  if (!blink && known && was_blink) AppendPart(out_, first, "25");
  out_ += 'm';
}

// Appends the glyph of `code` in the terminal's encoding; the cursor moves on
// (its place unknown after the last column, where terminals differ).
void Renderer::Glyph(std::uint8_t code) {
  if (options_.utf8) {
    cp437::AppendUtf8(out_, cp437::ToUnicode(code));
  } else {
    out_ += static_cast<char>(cp437::RawByte(code));
  }
  if (at_row_ > 0 && ++at_col_ > options_.columns) at_row_ = 0;
}

// The bytes that the glyph of `code` takes.
std::size_t Renderer::GlyphSize(std::uint8_t code) const {
  return options_.utf8 ? Utf8Size(cp437::ToUnicode(code)) : 1;
}

// Paints one row with blanks in `attr` (or plain colours).
void Renderer::BlankRow(int row, int attr) {
  const Slot blank{' ', true, static_cast<std::int16_t>(attr)};
  std::fill_n(drawn_.begin() + static_cast<std::ptrdiff_t>(Index(row, 1)), options_.columns, blank);
  std::fill_n(shown_.begin() + static_cast<std::ptrdiff_t>(Index(row, 1)), options_.columns, blank);
  if (ErasesRows()) {
    // The erase takes the whole row wherever the cursor stands in it.
    if (at_row_ != row) Position(row, 1);
    Attribute(attr);
    out_ += "\x1b[2K";
    return;
  }
  if (options_.erase_fills && term_columns_ > options_.columns) {
    // A wider terminal: the screen's own columns of the row alone.
    Position(row, 1);
    Attribute(attr);
    out_ += EraseToEnd(1);
    return;
  }
  Position(row, 1);
  Attribute(attr);
  out_.append(static_cast<std::size_t>(options_.columns), ' ');
  at_row_ = 0;
}

// Moves the teletype cursor down a row, scrolling the window at its bottom.
void Renderer::TeletypeLineFeed() {
  const int last = options_.rows - 1;
  if (cursor_row_ < last) {
    ++cursor_row_;
    return;
  }
  // From the window's last row, or from the bottom row outside it, the
  // window scrolls and the cursor stands on its last row.
  LineFeedAt(last);
  ShiftRowsUp(1, last);
  NewRow(last, kPlain, true);
  cursor_row_ = last;
}

// The sequence that gives the cursor `shape` on this terminal.
std::string Renderer::ShapeSequence(CursorShape shape) const {
  if (options_.linux_console) return shape == CursorShape::Block ? "\x1b[?4c" : "\x1b[?2c";
  return shape == CursorShape::Block ? "\x1b[1 q" : "\x1b[3 q";
}

}  // namespace zel::platform

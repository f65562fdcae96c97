// The terminal renderer: turns the screen model's changes into the bytes a
// terminal needs, batched in one buffer that goes out in one write per Flush.
//
// It keeps two pictures of the screen's C x R cells: what the program drew
// (each cell drawn or not) and what the terminal shows (each cell known or
// not: the front buffer). Cells drawn are sent when a batch goes out (Flush,
// or before a scroll or a teletype write), and only those where the two
// differ: a line rewritten whole with one cell changed sends that cell. A
// row whose tail moved right or left by a few cells (a character put in or
// taken out) is shifted on the terminal (insert or delete characters) and
// only what still differs is written.
//
// Beside the cells it knows what it last sent: the attribute that the
// terminal's SGR state stands for (or that it does not know), where the
// terminal's cursor stands (or that it does not know), the cursor's shape and
// whether it is shown. It sends the least that brings the terminal to the
// model: no move where the cursor already stands, the shortest move
// otherwise, only the part of the colour that changes, blank rows as erases.
// After a glyph in the last column the cursor's place is taken as unknown, so
// nothing depends on the terminal's own wrap or width. The text window (rows
// 1..R-1) is the terminal's scroll region.
//
// When the terminal's picture is lost (a continue after a stop, a resize),
// Repaint sends every cell drawn again, with the cursor as it was, in the
// next write. After a continue the cells the program never drew are left
// alone; after a resize, which many terminals answer by rewrapping their
// lines (moving what they show, cells of ours and of others alike), the
// whole terminal is cleared first, unless nothing is drawn. After a command
// has run on the terminal (Invalidate) nothing is taken as drawn any more.
//
// The renderer does no I/O: the bytes go to a writer given at construction
// (the terminal's tty in the program, a string in the tests).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/terminal/screen_device.h"

namespace zel::platform {

struct RendererOptions {
  int columns = 80;            // C: 80 or 40
  int rows = 25;               // R: any from 2 (24, 25, 43 and 50 are used)
  bool utf8 = true;            // glyphs as UTF-8; else raw code page 437 bytes
  bool truecolor = false;      // the exact palette by 24-bit colour
  bool linux_console = false;  // the Linux console's own cursor shapes
  // The terminal fills what it erases with the current background (back
  // colour erase); without it, blank rows are written as blanks.
  bool erase_fills = true;
  // A line feed also returns the carriage (the tty's output processing
  // turns LF into CR LF).
  bool line_feed_returns = false;
};

class Renderer final : public ScreenDevice {
 public:
  using Writer = std::function<void(std::string_view)>;

  Renderer(const RendererOptions& options, Writer writer);

  // --- ScreenDevice ---
  void PutCells(int row, int col, const Cell* cells, int count) override;
  void ScrollUp(int top, int bottom, std::uint8_t fill_attr) override;
  void FillRows(int top, int bottom, std::uint8_t attr) override;
  void MoveCursor(int row, int col) override;
  void SetCursorShape(CursorShape shape) override;
  void Beep() override;
  void Flush() override;

  // Bytes written to standard output while it is the console: shown at the
  // cursor in the terminal's plain colours, as the PC's teletype output does
  // (CR, LF, BEL, BS and TAB act; every other code is its glyph; the last
  // column wraps, the window's last row scrolls). The cursor follows.
  void Teletype(std::string_view bytes);

  // The terminal's own size (the screen is its top left C x R cells): erases
  // that would reach past the screen are not sent, and on a narrower
  // terminal every run is placed afresh. On a larger one the first clear of
  // the whole screen also blanks what lies beside and below it, in the
  // terminal's plain colours; nothing outside is written after. The
  // screen's size until told.
  void SetTerminalSize(int columns, int rows);

  // Forget what the terminal is believed to show (after a command ran on it):
  // the next output sets the attribute and the shape afresh, the cursor
  // stays where the command left it until the next MoveCursor, and no cell
  // counts as drawn (a repaint after this sends only what is drawn later).
  // What was batched and not flushed is dropped. The two pictures' memory
  // goes back to the heap until something is drawn again: a program that
  // waits for a command holds none of it.
  void Invalidate();

  // How the terminal's picture was lost: written over (by the shell, while
  // the program was stopped), or moved about by a change of the terminal's
  // size (a terminal that rewraps its lines).
  enum class Loss { None, Overwritten, Resized };

  // The terminal's picture is lost: the next Flush sends, in one write, the
  // scroll region, every cell drawn with its colours, and the cursor where
  // it was with its shape. After a resize, when anything is drawn, the
  // whole terminal is first cleared in its plain colours (beside and below
  // the screen too): every cell not drawn shows blank. Pending bells are
  // kept.
  void Repaint(Loss loss = Loss::Overwritten);

  // Asked at every Flush: how the terminal's picture has been lost since
  // the last one (Loss::None: it has not), which makes that Flush a Repaint.
  void SetLossCheck(std::function<Loss()> check) { loss_check_ = std::move(check); }

  // The terminal's owner sends the program mode's sequence (which hides the
  // cursor, and saves and restores it with DECSC and DECRC) ahead of the
  // next batch: the batch need not hide it again, and the terminal's saved
  // cursor is no longer one the renderer put there.
  void NoteCursorHidden() {
    visibility_ = Visibility::Hidden;
    ForgetSavedCursor();
  }

  // The sequences that the terminal's owner sends around the renderer's work.
  // Program mode: cursor hidden, scroll region set, the cursor kept in place.
  std::string ProgramModeSequence() const;
  // As found: scroll region reset (the cursor kept), plain colours, the
  // cursor's shape reset and the cursor shown.
  std::string RestoreSequence() const;
  // Before a command: scroll region reset, plain colours, the underline
  // cursor shown at `row`, `col` (col C+1 shows at C).
  std::string HandOverSequence(int row, int col) const;
  // The cursor position report and the primary device attributes, asked
  // together: every terminal answers the second, so its reply ends the wait.
  static constexpr std::string_view kQueryCursor = "\x1b[6n\x1b[c";

  // Where the cursor stands in the renderer's books (row, col; col C+1 allowed).
  int CursorRow() const { return cursor_row_; }
  int CursorCol() const { return cursor_col_; }

 private:
  // One cell of a picture: a glyph and its attribute (0..255, or kPlain),
  // and whether the cell is drawn (the program's picture) or known (the
  // terminal's). Three bytes: the attribute's byte, and in one more whether
  // the cell is set and whether it is in the terminal's own colours.
  struct Slot {
    constexpr Slot() = default;
    constexpr Slot(std::uint8_t glyph, bool drawn, int attribute)
        : ch(glyph),
          kind(!drawn ? kUnset : attribute == kPlain ? kPlainColours : kPcColours),
          colour(static_cast<std::uint8_t>(attribute)) {}
    bool set() const { return kind != kUnset; }
    int attr() const { return kind == kPlainColours ? kPlain : colour; }

    std::uint8_t ch = ' ';

   private:
    enum : std::uint8_t { kUnset, kPcColours, kPlainColours };
    std::uint8_t kind = kUnset;
    std::uint8_t colour = 0;
  };
  static_assert(sizeof(Slot) == 3);

  // Where the terminal's cursor stands, in which SGR state, with which
  // shape and visibility: what DECSC saves (some terminals keep the shape
  // and visibility with it). Row 0: not known.
  struct CursorPlace {
    int row = 0;
    int col = 0;
    int sgr = kUnknown;
    bool shape_known = false;
    CursorShape shape = CursorShape::Hidden;
    int visibility = 0;
  };

  void HoldPictures();
  void HideForWriting();
  void Position(int row, int col);
  bool TeletypeMove(int row, int col) const;
  void MoveTo(int row, int col);
  void ComeToRest(int row, int col);
  void ForgetSavedCursor() { saved_.row = rest_.row = 0; }
  CursorPlace Here() const;
  std::string MoveSequence(int row, int col) const;
  void Attribute(int attr);  // 0..255, or kPlain
  void Glyph(std::uint8_t code);
  std::size_t GlyphSize(std::uint8_t code) const;
  void BlankRow(int row, int attr);
  void TeletypeLineFeed();
  void LineFeedAt(int bottom);
  void NewRow(int row, int attr, bool at_once);
  bool ErasesRows() const;
  bool ErasesScreen() const;
  bool Larger() const;
  bool Shifts() const;
  std::string ShapeSequence(CursorShape shape) const;
  // The cells drawn that the terminal does not show yet go out (on rows
  // top..bottom only: a scroll of that region leaves the other rows be).
  void Sync() { Sync(1, options_.rows); }
  void Sync(int top, int bottom);
  void SyncRow(int row);
  int ErasedTail(int row, int first) const;
  std::string EraseToEnd(int col) const;
  // Brings the terminal's cursor to (row, col) for a stale cell: the cells
  // between rewritten when that is shorter than a move.
  void Reach(int row, int col);
  // Shifts the row's tail on the terminal when that saves bytes.
  void TryShift(int row, int first);
  // Rows top+1..bottom of both pictures up by one; row `bottom` unknown.
  void ShiftRowsUp(int top, int bottom);
  void Record(int row, int col, std::uint8_t ch, int attr);
  bool Stale(std::size_t index) const;
  std::size_t Index(int row, int col) const {
    return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(options_.columns) +
           static_cast<std::size_t>(col - 1);
  }

  static constexpr std::size_t kBatchReserve = 2048;  // bytes (see HoldPictures)
  static constexpr int kUnknown = -1;  // SGR state not known
  static constexpr int kPlain = 256;   // SGR 0: the terminal's own colours

  RendererOptions options_;
  Writer writer_;
  int term_columns_ = options_.columns;
  int term_rows_ = options_.rows;
  std::string out_;
  int bells_ = 0;  // bells batched since the last Flush (kept by a repaint)
  // Both empty while nothing is drawn or known (see Invalidate).
  std::vector<Slot> drawn_;         // what the program drew
  std::vector<Slot> shown_;         // what the terminal shows (the front buffer)
  std::vector<bool> dirty_;         // per row: drawn cells changed since the last Sync
  bool any_dirty_ = false;
  bool outside_blank_ = false;      // a larger terminal's cells outside the screen blanked
  std::function<Loss()> loss_check_;
  int sgr_ = kUnknown;
  // Where the model wants the cursor.
  int cursor_row_ = 1;
  int cursor_col_ = 1;
  // Where the terminal's cursor stands; 0 when not known (at start, after a
  // command, after a glyph in the last column, after a scroll region is set).
  int at_row_ = 0;
  int at_col_ = 0;
  // Where the terminal's cursor stood, with its SGR state, when the batch
  // began (row 0: not known), and where DECSC last saved it for the
  // renderer (row 0: no place saved, or another program's since): a batch
  // that returns there ends with DECRC (see ComeToRest).
  CursorPlace rest_;
  CursorPlace saved_;
  // While the cursor stands where something else left it (at start, after a
  // command) and the model has not said where it goes, Flush leaves it there,
  // so that asking the terminal for it still finds it.
  bool untold_ = true;
  CursorShape shape_ = CursorShape::Hidden;
  bool shape_known_ = false;   // the terminal shows `sent_shape_`
  CursorShape sent_shape_ = CursorShape::Hidden;
  // Whether the terminal shows the cursor: not known at start and after a
  // command, so the first write hides it and the first Flush shows it.
  enum class Visibility { Unknown, Shown, Hidden };
  Visibility visibility_ = Visibility::Unknown;
};

// The invisible screen: with no terminal, the model's changes go nowhere.
class NullScreenDevice final : public ScreenDevice {
 public:
  void PutCells(int, int, const Cell*, int) override {}
  void ScrollUp(int, int, std::uint8_t) override {}
  void FillRows(int, int, std::uint8_t) override {}
  void MoveCursor(int, int) override {}
  void SetCursorShape(CursorShape) override {}
  void Beep() override {}
  void Flush() override {}
};

}  // namespace zel::platform

// The terminal renderer: turns the screen model's changes into the bytes a
// terminal needs, batched in one buffer that goes out in one write per Flush.
//
// What it knows of the terminal is what it last sent: the attribute that the
// terminal's SGR state stands for (or that it does not know), where the
// terminal's cursor stands (or that it does not know), the cursor's shape and
// whether it is shown. It sends the least that brings the terminal to the
// model: no move where the cursor already stands, the shortest move
// otherwise, only the part of the colour that changes, blank rows as erases.
// After a glyph in the last column the cursor's place is taken as unknown, so
// nothing depends on the terminal's own wrap or width. The text window (rows
// 1..R-1) is the terminal's scroll region.
//
// The renderer does no I/O: the bytes go to a writer given at construction
// (the terminal's tty in the program, a string in the tests).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/screen_device.h"

namespace zel::platform {

struct RendererOptions {
  int columns = 80;            // C: 80 or 40
  int rows = 25;               // R: 25, 43 or 50 (24 on a terminal of 24 rows)
  bool utf8 = true;            // glyphs as UTF-8; else raw code page 437 bytes
  bool truecolor = false;      // the exact palette by 24-bit colour
  bool linux_console = false;  // the Linux console's own cursor shapes
  // The terminal fills what it erases with the current background (back
  // colour erase); without it, blank rows are written as blanks.
  bool erase_fills = true;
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
  // terminal every run is placed afresh. The screen's size until told.
  void SetTerminalSize(int columns, int rows);

  // Forget what the terminal is believed to show (after a command ran on it):
  // the next output sets the attribute and the shape afresh, and the cursor
  // stays where the command left it until the next MoveCursor.
  void Invalidate();

  // The terminal's owner sends the program mode's sequence (which hides the
  // cursor) ahead of the next batch: the batch need not hide it again.
  void NoteCursorHidden() { visibility_ = Visibility::Hidden; }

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

  // The bytes batched since the last Flush.
  const std::string& Pending() const { return out_; }

 private:
  void HideForWriting();
  void Position(int row, int col);
  void MoveTo(int row, int col);
  void Attribute(int attr);  // 0..255, or kPlain
  void Glyph(std::uint8_t code);
  void BlankRow(int row, int attr);
  void TeletypeLineFeed();
  bool ErasesRows() const;
  bool ErasesScreen() const;
  std::string ShapeSequence(CursorShape shape) const;

  static constexpr int kUnknown = -1;  // SGR state not known
  static constexpr int kPlain = 256;   // SGR 0: the terminal's own colours

  RendererOptions options_;
  Writer writer_;
  int term_columns_ = options_.columns;
  int term_rows_ = options_.rows;
  std::string out_;
  int sgr_ = kUnknown;
  // Where the model wants the cursor.
  int cursor_row_ = 1;
  int cursor_col_ = 1;
  // Where the terminal's cursor stands; 0 when not known (at start, after a
  // command, after a glyph in the last column, after a scroll region is set).
  int at_row_ = 0;
  int at_col_ = 0;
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

// The PC text screen as the program writes it: C x R cells of character and
// attribute, the text window (rows 1 to R-1; row R never scrolls), the print
// position (column 1 to C+1, where C+1 means the row is full and the wrap
// waits for the next character), the current attribute and colour settings,
// and the two other ways out of a written character: standard output when it
// is not the console, and the printer echo.
//
// The model does no I/O of its own. Each change is passed to the screen
// device (the terminal renderer), which may be absent.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/terminal/screen_device.h"

namespace zel::console {

using platform::Cell;
using platform::CursorShape;

// A byte stream for redirected standard output and for the printer. Write
// gives the number of the numbered error to raise (0 for none).
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual int Write(const std::uint8_t* bytes, std::size_t count) = 0;
};

class Screen {
 public:
  // columns: 80 or 40; rows: 25, 43 or 50 (24 on a terminal of exactly 24).
  // `device` may be null.
  Screen(int columns, int rows, platform::ScreenDevice* device);

  // --- The console operations ---
  void ClearScreen();
  // Each value may be absent. Error 5 (RunError) for no value at all or a
  // value out of range; nothing changes then.
  void SetColours(std::optional<long> foreground, std::optional<long> background,
                  std::optional<long> border = std::nullopt);
  void WriteLine(std::string_view text);
  void WriteText(std::string_view text);
  void WriteChar(std::uint8_t b);
  void LineEnd();

  // --- State ---
  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  int Row() const { return row_; }
  int Column() const { return col_; }
  std::uint8_t Attribute() const { return attr_; }
  int Foreground() const { return foreground_; }
  int Background() const { return background_; }
  int Border() const { return border_; }
  const Cell& CellAt(int row, int col) const;

  // The print position taken over from outside (the cursor's place at start,
  // or where a command left it). A row of R gives row R-1 and a pending
  // scroll of the text window at the first screen use, as at start.
  void SetPrintPosition(int row, int col);

  // The print position at start, asked for only when it is first needed:
  // `source` gives the cursor's place (row, column) and is called at most
  // once, before the first write or colour setting. A clear first makes the
  // question needless, so it is never asked then.
  void SetStartPositionSource(std::function<std::pair<int, int>()> source);
  // Asks the start position's source now if it has not been asked yet.
  void ResolveStartPosition();
  // The start position has been asked for (or was never needed).
  bool StartPositionSettled() const { return !position_source_; }

  // The print position after a command run: where the command left the
  // cursor; on the bottom row a line end follows at once (the text window
  // scrolls up one line and output goes on at the start of its last line).
  void ContinueAfterCommand(int row, int col);

  // Scrolls the text window up one line on the screen alone (the line
  // editor's long line); redirected output and the printer see nothing.
  void ScrollTextWindow();

  // Puts glyph `ch` into the cell at (row, col) in the current attribute,
  // without moving the print position: the line editor's echo. Control
  // codes show as their glyphs.
  void PutGlyphAt(int row, int col, std::uint8_t ch);

  // The line editor's echo of a finished line into the outputs beside the
  // screen: redirected standard output and, when printer echo is on, the
  // printer, each byte as write a character sends it there. The screen is
  // left alone (the editor has drawn the line on it already, or it shows
  // nothing of the edit while standard output is redirected).
  void EchoLine(std::string_view line);
  // The next line end that goes into redirected standard output writes
  // nothing and only sets its column count to 1: the terminal that typed
  // the line has shown its line end already.
  void SkipNextRedirectedLineEnd() { skip_line_end_ = true; }

  // Standard output that is not the console: written characters go to `out`
  // instead of the screen (null: standard output is the console).
  void SetRedirectedOutput(ByteSink* out);
  bool OutputRedirected() const { return redirected_ != nullptr; }

  // Printer echo, one of the console flags (switched by Ctrl+PrtSc).
  void SetPrinter(ByteSink* printer);
  bool PrinterEcho() const { return printer_echo_; }
  void SetPrinterEcho(bool on) { printer_echo_ = on; }

  // The cursor: hidden while the program writes, shown by the line reading
  // while a key is awaited and around a command run.
  void ShowCursor(CursorShape shape);
  // Places the shown cursor at (row, col) without moving the print position
  // (the line editor's cursor).
  void PlaceCursor(int row, int col);

  // The bottom row R, outside the text window: written only by the line
  // editor's function-key row. `cells` null hides it (blanks the row). While
  // shown, a clear draws it again instead of blanking it.
  void SetBottomRow(const std::vector<Cell>* cells);

  // Sound the beep through the device.
  void Beep();
  // Pass a flush through to the device.
  void Flush();

 private:
  // The first screen use: the pending scroll of the text window (from a
  // print position taken over on row R). Called by every operation that
  // touches the screen; does nothing unless a scroll is pending (a later
  // SetPrintPosition on row R makes one pending again).
  void FirstUse();
  // One byte through the character path: redirected output or the screen,
  // then the printer echo. No device cursor move.
  void CharOut(std::uint8_t b);
  // One byte on the screen: the pending scroll first, then a control code's
  // action (beep, tab, line end, cursor moves, clear) or a glyph in a cell.
  void ScreenChar(std::uint8_t b);
  // The text without the final cursor move (the fast path or byte by byte).
  void TextOut(std::string_view text);
  // A glyph into the cell at the print position (a line end first at C+1).
  void PutCell(std::uint8_t ch);
  // The line end on the screen alone: column 1, next row or a scroll.
  void ScreenLineEnd();
  // Rows 1..R-1 up one line, row R-1 blank in the current attribute.
  void ScrollWindow();
  // Clear the screen without the final cursor move.
  void ClearCells();
  // Blank row `row` of the model with `attr`.
  void BlankRow(int row, std::uint8_t attr);
  void DrawBottomRow();
  void RedirectedOut(std::uint8_t b);
  void EchoToPrinter(std::uint8_t b);
  // Sends the batched run of cells to the device.
  void FlushRun();
  // End of an operation: the batched cells out and, when the screen was
  // touched, the device cursor to the print position.
  void Settle();
  void MoveDeviceCursor();
  Cell* RowCells(int row) { return &cells_[static_cast<std::size_t>(row - 1) * columns_]; }

  int columns_;
  int rows_;
  platform::ScreenDevice* device_;
  std::vector<Cell> cells_;
  int row_ = 1;
  int col_ = 1;
  int foreground_ = 7;
  int background_ = 0;
  int border_ = 0;
  std::uint8_t attr_ = 0x07;
  bool pending_scroll_ = false;
  bool first_use_done_ = false;
  ByteSink* redirected_ = nullptr;
  int redirected_column_ = 1;  // column count of redirected output, for the fit test
  bool skip_line_end_ = false;  // the next line end into it writes nothing
  ByteSink* printer_ = nullptr;
  bool printer_echo_ = false;
  CursorShape cursor_shape_ = CursorShape::Hidden;
  std::vector<Cell> bottom_row_;
  bool bottom_row_shown_ = false;
  std::function<std::pair<int, int>()> position_source_;
  // The run of cells written on one row and not yet passed to the device.
  int run_row_ = 0;
  int run_col_ = 0;
  int run_count_ = 0;
  // The screen (cells or print position) changed since the last Settle.
  bool touched_ = false;
};

// The process's console screen, made by the console set-up at start.
Screen& TheScreen();
void InstallScreen(Screen* screen);

}  // namespace zel::console

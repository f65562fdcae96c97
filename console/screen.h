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
#include <optional>
#include <string_view>
#include <vector>

#include "platform/screen_device.h"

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
  // columns: 80 or 40; rows: 25, 43 or 50. `device` may be null.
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
  const Cell& CellAt(int row, int col) const;

  // The print position taken over from outside (the cursor's place at start,
  // or where a command left it). A row of R gives row R-1 and a pending
  // scroll of the text window at the first screen use, as at start.
  void SetPrintPosition(int row, int col);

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
  void FirstUse();
  void PutCell(std::uint8_t ch);
  void ScrollWindow();
  void EchoToPrinter(std::uint8_t b);
  void MoveDeviceCursor();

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
  ByteSink* printer_ = nullptr;
  bool printer_echo_ = false;
  CursorShape cursor_shape_ = CursorShape::Hidden;
  std::vector<Cell> bottom_row_;
  bool bottom_row_shown_ = false;
};

// The process's console screen, made by the console set-up at start.
Screen& TheScreen();
void InstallScreen(Screen* screen);

}  // namespace zel::console

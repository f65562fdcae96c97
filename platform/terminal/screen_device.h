// The PC text screen as the console runtime sees it: a device that takes the
// changes of the screen model (cells written, rows scrolled or blanked, the
// cursor moved or reshaped) and shows them. The terminal renderer is the real
// one; tests use the model alone with no device, or a recording one.
//
// Rows and columns are numbered from 1 at the top left, as on the PC. A call
// never reaches past the screen's C x R cells.
#pragma once

#include <cstdint>

namespace zel::platform {

// One character cell: a code page 437 character and its attribute byte
// (bits 0-3 foreground, 4-6 background, 7 blink).
struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// The shapes the PC cursor takes in this system.
enum class CursorShape {
  Hidden,     // while the program writes
  Underline,  // overwrite mode, and the normal shape during a command run
  Block,      // insert mode: the lower half of the cell
};

class ScreenDevice {
 public:
  virtual ~ScreenDevice() = default;

  // Show `count` cells starting at (row, col); they all lie on that row.
  virtual void PutCells(int row, int col, const Cell* cells, int count) = 0;
  // Move rows top+1..bottom up to top..bottom-1 and blank row `bottom` with
  // `fill_attr`. Rows outside top..bottom do not move.
  virtual void ScrollUp(int top, int bottom, std::uint8_t fill_attr) = 0;
  // Blank every cell of rows top..bottom with `attr`.
  virtual void FillRows(int top, int bottom, std::uint8_t attr) = 0;
  // Place the cursor; col may be C+1 (a full row), shown at column C.
  virtual void MoveCursor(int row, int col) = 0;
  virtual void SetCursorShape(CursorShape shape) = 0;
  // The system beep.
  virtual void Beep() = 0;
  // Send what has been batched. Called before a wait for a key, a command
  // run and the end of the program.
  virtual void Flush() = 0;
};

}  // namespace zel::platform

// The PC text screen model: cells, text window, print position,
// colours, the character path with its control codes, redirected standard
// output and the printer echo. No I/O of its own: every change goes to the
// screen device, when there is one.
#include "console/screen.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "console/run_error.h"

namespace zel::console {

namespace {

constexpr std::size_t kAlwaysLonger = 256;  // a text this long never fits

Screen* g_installed = nullptr;

}  // namespace

Screen::Screen(int columns, int rows, platform::ScreenDevice* device)
    : columns_(columns), rows_(rows), device_(device) {
  if (columns < 1 || rows < 2) {
    throw std::invalid_argument("screen needs at least 1 column and 2 rows");
  }
  cells_.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), Cell{});
}

// --- The console operations ---

void Screen::ClearScreen() {
  position_source_ = nullptr;  // the clear sets the position itself
  ClearCells();
  Settle();
}

void Screen::SetColours(std::optional<long> foreground, std::optional<long> background,
                        std::optional<long> border) {
  if (!foreground && !background && !border) RaiseError(err::kIllegalFunctionCall);
  auto bad = [](const std::optional<long>& v, long limit) {
    return v && (*v < 0 || *v > 255 || *v > limit);
  };
  if (bad(foreground, 31) || bad(background, 15) || bad(border, 15)) {
    RaiseError(err::kIllegalFunctionCall);
  }
  FirstUse();
  if (foreground) foreground_ = static_cast<int>(*foreground);
  if (background) background_ = static_cast<int>(*background);
  // A VGA-class display: the border is stored and has no visible effect.
  if (border) border_ = static_cast<int>(*border);
  attr_ = static_cast<std::uint8_t>((foreground_ & 15) + 16 * (background_ & 7) +
                                    (foreground_ >= 16 ? 128 : 0));
  Settle();
}

void Screen::WriteLine(std::string_view text) {
  ResolveStartPosition();
  // Fit test, on the column of the output that the text goes to.
  const long column = redirected_ != nullptr ? redirected_column_ : col_;
  const long left = columns_ - column + 1;
  const bool longer =
      text.size() >= kAlwaysLonger || static_cast<long>(text.size()) > left;
  if (longer && column != 1) CharOut(13);
  TextOut(text);
  CharOut(13);
  Settle();
}

void Screen::WriteText(std::string_view text) {
  TextOut(text);
  Settle();
}

void Screen::WriteChar(std::uint8_t b) {
  CharOut(b);
  Settle();
}

void Screen::LineEnd() {
  // The line end is the character path's code 13: on the screen, to
  // redirected output as 13, 10, and to the printer as 13, 10.
  CharOut(13);
  Settle();
}

// --- State ---

const Cell& Screen::CellAt(int row, int col) const {
  if (row < 1 || row > rows_ || col < 1 || col > columns_) {
    throw std::out_of_range("cell outside the screen");
  }
  return cells_[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns_) +
                static_cast<std::size_t>(col - 1)];
}

void Screen::SetPrintPosition(int row, int col) {
  row = std::clamp(row, 1, rows_);
  col = std::clamp(col, 1, columns_ + 1);
  if (row == rows_) {
    row = rows_ - 1;
    pending_scroll_ = true;
  }
  row_ = row;
  col_ = col;
}

void Screen::SetStartPositionSource(std::function<std::pair<int, int>()> source) {
  position_source_ = std::move(source);
}

void Screen::ResolveStartPosition() {
  if (!position_source_) return;
  const auto source = std::move(position_source_);
  position_source_ = nullptr;
  const auto [row, col] = source();
  SetPrintPosition(row, col);
}

void Screen::ContinueAfterCommand(int row, int col) {
  position_source_ = nullptr;
  pending_scroll_ = false;
  row_ = std::clamp(row, 1, rows_);
  col_ = std::clamp(col, 1, columns_ + 1);
  if (row_ == rows_) ScreenLineEnd();
  Settle();
}

void Screen::ScrollTextWindow() {
  FirstUse();
  ScrollWindow();
  Settle();
}

void Screen::PutGlyphAt(int row, int col, std::uint8_t ch) {
  FirstUse();
  FlushRun();
  row = std::clamp(row, 1, rows_);
  col = std::clamp(col, 1, columns_);
  RowCells(row)[col - 1] = Cell{ch, attr_};
  if (device_ != nullptr) device_->PutCells(row, col, RowCells(row) + (col - 1), 1);
}

void Screen::EchoLine(std::string_view line) {
  for (char c : line) {
    const auto b = static_cast<std::uint8_t>(c);
    if (redirected_ != nullptr) RedirectedOut(b);
    if (printer_echo_) EchoToPrinter(b);
  }
  Settle();
}

void Screen::SetRedirectedOutput(ByteSink* out) { redirected_ = out; }

void Screen::SetPrinter(ByteSink* printer) { printer_ = printer; }

// --- The cursor, the bottom row, the device ---

void Screen::ShowCursor(CursorShape shape) {
  if (shape == cursor_shape_) return;
  cursor_shape_ = shape;
  FlushRun();
  if (device_ != nullptr) device_->SetCursorShape(shape);
}

void Screen::PlaceCursor(int row, int col) {
  FlushRun();
  if (device_ != nullptr) {
    device_->MoveCursor(std::clamp(row, 1, rows_), std::clamp(col, 1, columns_ + 1));
  }
}

void Screen::SetBottomRow(const std::vector<Cell>* cells) {
  FirstUse();
  FlushRun();
  if (cells != nullptr) {
    bottom_row_ = *cells;
    bottom_row_.resize(static_cast<std::size_t>(columns_), Cell{' ', attr_});
    bottom_row_shown_ = true;
    DrawBottomRow();
  } else {
    bottom_row_.clear();
    bottom_row_shown_ = false;
    BlankRow(rows_, attr_);
    if (device_ != nullptr) device_->FillRows(rows_, rows_, attr_);
  }
}

void Screen::Beep() {
  FlushRun();
  if (device_ != nullptr) device_->Beep();
}

void Screen::Flush() {
  FlushRun();
  if (device_ != nullptr) device_->Flush();
}

// --- Private ---

void Screen::FirstUse() {
  ResolveStartPosition();
  first_use_done_ = true;
  if (pending_scroll_) {
    pending_scroll_ = false;
    ScrollWindow();
  }
}

void Screen::CharOut(std::uint8_t b) {
  if (redirected_ != nullptr) {
    RedirectedOut(b);
  } else {
    ScreenChar(b);
  }
  if (printer_echo_) EchoToPrinter(b);
}

void Screen::ScreenChar(std::uint8_t b) {
  FirstUse();
  switch (b) {
    case 7:
      Beep();
      break;
    case 9:
      do {
        PutCell(' ');
      } while ((col_ - 1) % 8 != 0);
      break;
    case 10:
    case 13:
      ScreenLineEnd();
      break;
    case 11:
      row_ = 1;
      col_ = 1;
      touched_ = true;
      break;
    case 12:
      ClearCells();
      break;
    case 28:  // right
      if (col_ < columns_) {
        ++col_;
      } else if (row_ < rows_ - 1) {
        ++row_;
        col_ = 1;
      }
      touched_ = true;
      break;
    case 29:  // left
      if (col_ > 1) {
        --col_;
      } else if (row_ > 1) {
        --row_;
        col_ = columns_;
      }
      touched_ = true;
      break;
    case 30:  // up
      if (row_ > 1) --row_;
      touched_ = true;
      break;
    case 31:  // down
      if (row_ < rows_ - 1) ++row_;
      touched_ = true;
      break;
    default:  // 0-6, 8, 14-27 and 32-255: glyphs
      PutCell(b);
      break;
  }
}

void Screen::TextOut(std::string_view text) {
  if (text.empty()) return;
  const bool fits = static_cast<long>(col_) - 1 + static_cast<long>(text.size()) <= columns_;
  const bool plain = std::none_of(text.begin(), text.end(), [](char c) {
    return static_cast<std::uint8_t>(c) < 32;
  });
  if (fits && plain && !printer_echo_ && redirected_ == nullptr) {
    // The fast path: every cell in one pass, one device call.
    FirstUse();
    FlushRun();
    Cell* cell = RowCells(row_) + (col_ - 1);
    for (char c : text) *cell++ = Cell{static_cast<std::uint8_t>(c), attr_};
    run_row_ = row_;
    run_col_ = col_;
    run_count_ = static_cast<int>(text.size());
    col_ += static_cast<int>(text.size());
    touched_ = true;
    return;
  }
  for (char c : text) CharOut(static_cast<std::uint8_t>(c));
}

void Screen::PutCell(std::uint8_t ch) {
  if (col_ > columns_) ScreenLineEnd();
  RowCells(row_)[col_ - 1] = Cell{ch, attr_};
  if (run_count_ > 0 && run_row_ == row_ && run_col_ + run_count_ == col_) {
    ++run_count_;
  } else {
    FlushRun();
    run_row_ = row_;
    run_col_ = col_;
    run_count_ = 1;
  }
  ++col_;
  touched_ = true;
}

void Screen::ScreenLineEnd() {
  col_ = 1;
  if (row_ >= rows_ - 1) {
    ScrollWindow();
    row_ = rows_ - 1;
  } else {
    ++row_;
  }
  touched_ = true;
}

void Screen::ScrollWindow() {
  FlushRun();
  const int last = rows_ - 1;  // the window's last row
  std::copy(RowCells(2), RowCells(last) + columns_, RowCells(1));
  BlankRow(last, attr_);
  if (device_ != nullptr) device_->ScrollUp(1, last, attr_);
  touched_ = true;
}

void Screen::ClearCells() {
  FirstUse();
  FlushRun();
  for (int r = 1; r < rows_; ++r) BlankRow(r, attr_);
  if (bottom_row_shown_) {
    if (device_ != nullptr) device_->FillRows(1, rows_ - 1, attr_);
    DrawBottomRow();
  } else {
    // The whole screen in one piece, which the terminal can erase at once.
    BlankRow(rows_, attr_);
    if (device_ != nullptr) device_->FillRows(1, rows_, attr_);
  }
  row_ = 1;
  col_ = 1;
  touched_ = true;
}

void Screen::BlankRow(int row, std::uint8_t attr) {
  std::fill_n(RowCells(row), columns_, Cell{' ', attr});
}

void Screen::DrawBottomRow() {
  std::copy(bottom_row_.begin(), bottom_row_.end(), RowCells(rows_));
  if (device_ != nullptr) device_->PutCells(rows_, 1, RowCells(rows_), columns_);
}

void Screen::RedirectedOut(std::uint8_t b) {
  static constexpr std::uint8_t kCrLf[2] = {13, 10};
  // A line end that the terminal which typed the line has shown already is
  // skipped; the skip applies to the very next byte only.
  const bool skip = std::exchange(skip_line_end_, false);
  if (b == 10 || b == 13) {
    if (!skip) (void)redirected_->Write(kCrLf, 2);  // failures are ignored
  } else {
    (void)redirected_->Write(&b, 1);
  }
  if (b >= 10 && b <= 13) {
    redirected_column_ = 1;
  } else if (b == 9) {
    // A tab moves the count to the next tab stop, as on the screen.
    do {
      ++redirected_column_;
    } while ((redirected_column_ - 1) % 8 != 0);
  } else {
    ++redirected_column_;
  }
}

void Screen::EchoToPrinter(std::uint8_t b) {
  if (printer_ == nullptr) return;
  const std::uint8_t bytes[2] = {b, 10};
  const int failure = printer_->Write(bytes, b == 13 ? 2 : 1);
  if (failure != 0) {
    Settle();  // the screen as written so far, before the error report
    RaiseError(failure);
  }
}

void Screen::FlushRun() {
  if (run_count_ > 0 && device_ != nullptr) {
    device_->PutCells(run_row_, run_col_, RowCells(run_row_) + (run_col_ - 1), run_count_);
  }
  run_count_ = 0;
}

void Screen::Settle() {
  FlushRun();
  if (touched_) MoveDeviceCursor();
  touched_ = false;
}

void Screen::MoveDeviceCursor() {
  if (device_ != nullptr) device_->MoveCursor(row_, col_);
}

// --- The process's screen ---

Screen& TheScreen() {
  if (g_installed != nullptr) return *g_installed;
  static Screen fallback(80, 25, nullptr);
  return fallback;
}

void InstallScreen(Screen* screen) { g_installed = screen; }

}  // namespace zel::console

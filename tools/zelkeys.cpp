// zelkeys: the key and screen check for users. It draws the code page 437
// glyph table (16 x 16) in the 16 colours through the same renderer as the
// programs, so one look tells whether the terminal shows them right; then it
// lists what the terminal sends for each key pressed: the raw bytes in hex
// and the PC key they decode to. Three q in a row, or Ctrl+C twice, end it.
// With --glyphs it draws the table and ends.
//
// The screen: the title on row 1, the table on rows 3 to 19, the colour
// samples and the box on rows 20 to 22; the key lines (newest at the bottom)
// beside the table on an 80-column screen, below it on a 40-column one; the
// way to end on the bottom row.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/host_io.h"
#include "platform/dos/standard_options.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/terminal.h"

namespace {

using zel::platform::Cell;
using zel::platform::CursorShape;
using zel::platform::KeyDecoder;
using zel::platform::KeyInput;
using zel::platform::ScreenDevice;
using zel::platform::Terminal;

constexpr int kTableTop = 3;  // the hex header row; the glyph rows follow
constexpr int kSamplesRow = kTableTop + 17;

// Where the key lines go.
struct LogArea {
  int top, bottom, col;
};

// The key lines' area for the screen's size.
LogArea LogAreaFor(int columns, int rows) {
  if (columns >= 80) return {kTableTop, rows - 1, 38};
  return {kSamplesRow + 3, rows - 1, 1};
}

// Puts `text` (code page 437 bytes) at (row, col) in `attr`, clipped to the row.
void Text(ScreenDevice& screen, int columns, int row, int col, std::string_view text, std::uint8_t attr) {
  std::vector<Cell> cells;
  for (char c : text) {
    if (col + static_cast<int>(cells.size()) > columns) break;
    cells.push_back({static_cast<std::uint8_t>(c), attr});
  }
  if (!cells.empty()) screen.PutCells(row, col, cells.data(), static_cast<int>(cells.size()));
}

// The hex digit of `v` (0..15).
char HexDigit(int v) { return "0123456789ABCDEF"[v & 15]; }

// The title, the glyph table and the colour samples.
void DrawTable(ScreenDevice& screen, int columns, int rows) {
  screen.SetCursorShape(CursorShape::Hidden);
  screen.FillRows(1, rows, 0x07);
  Text(screen, columns, 1, 1, "ZelNEW key and screen check", 0x0F);
  std::string header = "   ";
  for (int i = 0; i < 16; ++i) {
    header += HexDigit(i);
    header += ' ';
  }
  Text(screen, columns, kTableTop, 1, header, 0x07);
  // Row n shows codes n*16 .. n*16+15 in colour n; colour 0 on grey, as
  // black on black shows nothing.
  for (int hi = 0; hi < 16; ++hi) {
    const std::uint8_t attr = hi == 0 ? 0x70 : static_cast<std::uint8_t>(hi);
    std::vector<Cell> cells;
    cells.push_back({static_cast<std::uint8_t>(HexDigit(hi)), 0x07});
    cells.push_back({'x', 0x07});
    cells.push_back({' ', 0x07});
    for (int lo = 0; lo < 16; ++lo) {
      cells.push_back({static_cast<std::uint8_t>(hi * 16 + lo), attr});
      cells.push_back({' ', attr});
    }
    screen.PutCells(kTableTop + 1 + hi, 1, cells.data(), static_cast<int>(cells.size()));
  }
  // The eight backgrounds, then blinking text.
  std::vector<Cell> samples;
  for (int bg = 0; bg < 8; ++bg) {
    const auto attr = static_cast<std::uint8_t>((bg << 4) | (bg == 7 ? 0 : 15));
    samples.push_back({static_cast<std::uint8_t>('0' + bg), attr});
    samples.push_back({' ', attr});
  }
  screen.PutCells(kSamplesRow, 1, samples.data(), static_cast<int>(samples.size()));
  Text(screen, columns, kSamplesRow, 18, "blink", 0x8E);
  // The menu's box glyphs.
  Text(screen, columns, kSamplesRow, 25, "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xBB", 0x0B);
  Text(screen, columns, kSamplesRow + 1, 25, "\xBAZelNEW\xBA", 0x0B);
  Text(screen, columns, kSamplesRow + 2, 25, "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xBC", 0x0B);
}

// "1B 5B 41" for the bytes.
std::string HexBytes(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    if (!out.empty()) out += ' ';
    out += HexDigit(b >> 4);
    out += HexDigit(b);
  }
  return out;
}

// One line of the key list: the bytes, the PC key as ascii:scan:shifts in
// hex, and its name.
std::string KeyLine(const KeyInput& input) {
  std::string line = HexBytes(input.bytes);
  if (line.size() < 15) line.resize(15, ' ');
  if (input.kind == KeyInput::Kind::Key) {
    char codes[32];
    std::snprintf(codes, sizeof codes, " = %02X:%02X:%02X ", input.key.ascii, input.key.scan, input.key.shifts);
    line += codes;
  } else {
    line += " = ";
  }
  return line + zel::platform::DescribeInput(input);
}

// Shows the key list in its area, newest last, each line padded to the
// area's width so that it covers the one before.
void DrawLog(ScreenDevice& screen, int columns, const LogArea& area, const std::deque<std::string>& log) {
  const auto width = static_cast<std::size_t>(columns - area.col + 1);
  int row = area.top;
  for (std::string line : log) {
    line.resize(width, ' ');
    Text(screen, columns, row++, area.col, line, 0x07);
  }
  for (; row <= area.bottom; ++row) Text(screen, columns, row, area.col, std::string(width, ' '), 0x07);
}

// Reads keys and lists them until the ending keys or the terminal's end.
int ListKeys(Terminal& terminal) {
  ScreenDevice& screen = terminal.Screen();
  const int columns = terminal.Columns();
  const int rows = terminal.Rows();
  const LogArea area = LogAreaFor(columns, rows);
  const auto log_rows = static_cast<std::size_t>(area.bottom - area.top + 1);
  Text(screen, columns, rows, 1, "Press keys. q three times or Ctrl+C twice ends.", 0x70);
  std::deque<std::string> log;
  DrawLog(screen, columns, area, log);
  screen.MoveCursor(area.top, area.col);
  screen.SetCursorShape(CursorShape::Underline);
  screen.Flush();

  KeyDecoder decoder(terminal.DecoderOptions());
  int q_count = 0;
  int ctrl_c_count = 0;
  auto last_byte = std::chrono::steady_clock::now();
  for (;;) {
    std::uint8_t buf[256];
    const int timeout = decoder.Pending() ? KeyDecoder::kEscapeTimeoutMs : -1;
    const int n = terminal.ReadInput(buf, sizeof buf, timeout);
    if (n < 0) return 0;
    std::vector<KeyInput> inputs;
    if (n == 0) {
      if (terminal.TakeInterrupt()) return 0;
      terminal.TakeResize();
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - last_byte);
      inputs = decoder.Timeout(static_cast<int>(waited.count()));
    } else {
      last_byte = std::chrono::steady_clock::now();
      inputs = decoder.Add(std::string_view(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n)));
    }
    for (const KeyInput& input : inputs) {
      // The replies to the terminal's own questions (asked after the first
      // paint) go back to it; they are listed all the same.
      if (input.kind == KeyInput::Kind::DeviceAttributes || input.kind == KeyInput::Kind::KeyboardFlags) {
        terminal.NoteReply(input);
      }
      const bool is_key = input.kind == KeyInput::Kind::Key;
      q_count = is_key && input.key.ascii == 'q' ? q_count + 1 : 0;
      ctrl_c_count = is_key && input.key.ascii == 3 ? ctrl_c_count + 1 : 0;
      log.push_back(KeyLine(input));
      while (log.size() > log_rows) log.pop_front();
      if (q_count >= 3 || ctrl_c_count >= 2) break;
    }
    if (inputs.empty()) continue;
    screen.SetCursorShape(CursorShape::Hidden);
    DrawLog(screen, columns, area, log);
    screen.MoveCursor(area.top + static_cast<int>(std::min(log.size(), log_rows - 1)), area.col);
    screen.SetCursorShape(CursorShape::Underline);
    screen.Flush();
    if (q_count >= 3 || ctrl_c_count >= 2) return 0;
  }
}

}  // namespace

// What --help shows.
constexpr std::string_view kHelp =
    "Usage: zelkeys [--glyphs]\n"
    "Shows how the terminal draws ZelNEW's code page 437 glyphs and colours, then\n"
    "what each key pressed sends and the PC key it decodes to; three q in a row, or\n"
    "Ctrl+C twice, end it.\n"
    "\n"
    "  --glyphs   draw the glyph table and end\n"
    "  --help     show this help and end\n"
    "  --version  show the version and end\n"
    "\n"
    "See zelkeys(1).\n";

// Draws the glyph table, then lists keys until the ending keys (or with --glyphs ends at once).
int main(int argc, char** argv) {
  zel::platform::EnsureStandardHandles();  // before any file is opened
  if (const auto answered = zel::platform::AnswerStandardOption(argc, argv, "zelkeys", kHelp)) return *answered;
  bool glyphs_only = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--glyphs") == 0) {
      glyphs_only = true;
    } else {
      std::fprintf(stderr, "usage: zelkeys [--glyphs | --help | --version]\n");
      return 2;
    }
  }
  Terminal& terminal = Terminal::Get();
  std::string error;
  if (!terminal.Start(&error)) {
    std::fprintf(stderr, "zelkeys: %s\n", error.c_str());
    return 1;
  }
  if (!terminal.Present()) {
    std::fprintf(stderr, "zelkeys: there is no terminal to check (no /dev/tty, or TERM is dumb).\n");
    return 1;
  }
  ScreenDevice& screen = terminal.Screen();
  DrawTable(screen, terminal.Columns(), terminal.Rows());
  int status = 0;
  if (glyphs_only) {
    screen.MoveCursor(kSamplesRow + 3, 1);
    screen.SetCursorShape(CursorShape::Underline);
    screen.Flush();
  } else {
    status = ListKeys(terminal);
    // The way to end is no longer needed; the shell goes on from that row.
    Text(screen, terminal.Columns(), terminal.Rows(), 1, std::string(static_cast<std::size_t>(terminal.Columns()), ' '),
         0x07);
    screen.MoveCursor(terminal.Rows(), 1);
    screen.SetCursorShape(CursorShape::Underline);
    screen.Flush();
  }
  terminal.Restore();
  return status;
}

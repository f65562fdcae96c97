// MORE's pages through the terminal renderer, read back through a terminal
// emulator (libvterm): at every prompt and at the end, every cell and the
// cursor as the screen model has them, on terminals of 24 and 25 rows, wider
// than the screen, without back colour erase (GNU screen), with and without
// the tty's CR before LF; and what a page of a callers log sends beyond its
// lines, as a bound.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "console/screen.h"
#include "platform/terminal/cp437.h"
#include "platform/terminal/renderer.h"
#include "shell/key_source.h"
#include "shell/pager.h"
#include "tests/e2e/vt_screen.h"

namespace zel::shell {
namespace {

struct TerminalKind {
  const char* what;
  int columns, rows;            // the screen
  int term_columns, term_rows;  // the terminal
  bool erase_fills = true;
  bool line_feed_returns = true;
};

// A screen model drawn by the renderer into a terminal emulator that shows
// someone else's text at the start (as a terminal in use does).
class PagedTerminal {
 public:
  explicit PagedTerminal(const TerminalKind& kind)
      : kind_(kind),
        vt_(kind.term_columns, kind.term_rows),
        renderer_(Options(kind), [this](std::string_view bytes) {
          written_ += bytes;
          std::string fed;
          for (char c : bytes) {
            if (c == '\n' && kind_.line_feed_returns) fed += '\r';
            fed += c;
          }
          vt_.Feed(fed);
        }),
        screen_(kind.columns, kind.rows, &renderer_) {
    renderer_.SetTerminalSize(kind.term_columns, kind.term_rows);
    std::string earlier = "\x1b[31;43m";
    for (int r = 1; r <= kind.term_rows; ++r) {
      earlier += "\x1b[" + std::to_string(r) + "H";
      for (int c = 1; c <= kind.term_columns; ++c) earlier += static_cast<char>('a' + (r + c) % 26);
    }
    vt_.Feed(earlier + "\x1b[0m\x1b[" + std::to_string(kind.term_rows) + ";1H");
    vt_.Feed(renderer_.ProgramModeSequence());
    renderer_.NoteCursorHidden();
    // A first page that fills the window: the start of the bottom row.
    screen_.SetStartPositionSource([rows = kind.rows] { return std::make_pair(rows, 1); });
  }

  console::Screen& screen() { return screen_; }
  // The bytes written since the last call.
  std::string TakeWritten() { return std::exchange(written_, std::string()); }

  // Every cell of the screen as the model has it, and the cursor at
  // (row, col) shown or hidden.
  ::testing::AssertionResult Shows(int row, int col, bool shown) const {
    for (int r = 1; r <= kind_.rows; ++r) {
      for (int c = 1; c <= kind_.columns; ++c) {
        const console::Cell& want = screen_.CellAt(r, c);
        const e2e::Cell got = vt_.At(r, c);
        const bool blank = want.ch == ' ';
        const bool same = got.ch == platform::cp437::ToUnicode(want.ch) && !got.bg_default &&
                          got.bg == ((want.attr >> 4) & 7) && (blank || (!got.fg_default && got.fg == (want.attr & 15)));
        if (!same) {
          return ::testing::AssertionFailure() << "row " << r << " column " << c << " shows U+" << std::hex
                                               << static_cast<unsigned>(got.ch) << std::dec << "\n"
                                               << vt_.Dump();
        }
      }
    }
    if (vt_.CursorVisible() != shown || !(vt_.CursorPos() == e2e::ScreenPos{row, col})) {
      return ::testing::AssertionFailure() << "the cursor\n" << vt_.Dump();
    }
    return ::testing::AssertionSuccess();
  }

 private:
  static platform::RendererOptions Options(const TerminalKind& kind) {
    platform::RendererOptions options;
    options.columns = kind.columns;
    options.rows = kind.rows;
    options.erase_fills = kind.erase_fills;
    options.line_feed_returns = kind.line_feed_returns;
    return options;
  }

  TerminalKind kind_;
  e2e::VtScreen vt_;
  platform::Renderer renderer_;
  console::Screen screen_;
  std::string written_;
};

// The space bar `pages` times, then no more keys; at each prompt the
// terminal is compared with the model and the page's bytes are kept.
class ComparingKeys final : public KeySource {
 public:
  ComparingKeys(PagedTerminal& terminal, int pages) : terminal_(terminal), pages_(pages) {}
  std::optional<std::uint8_t> ReadKey() override {
    const int rows = terminal_.screen().Rows();
    page_bytes_.push_back(terminal_.TakeWritten());
    if (auto shown = terminal_.Shows(rows, static_cast<int>(kMorePrompt.size()) + 1, true); !shown) {
      failures_.push_back("at prompt " + std::to_string(page_bytes_.size()) + ": " + shown.message());
    }
    if (static_cast<int>(page_bytes_.size()) > pages_) return std::nullopt;
    return static_cast<std::uint8_t>(' ');
  }
  bool TakeBreak() override { return false; }

  std::vector<std::string> page_bytes_;
  std::vector<std::string> failures_;

 private:
  PagedTerminal& terminal_;
  int pages_;
};

// Line `n` of a callers log: 63 characters and CR LF, as the benchmarks' logs.
std::string CallerLine(int n) {
  char line[80];
  std::snprintf(line, sizeof line, "12-%02d-94 %02d:%02d  Caller #%08d  Burlington, ON   2400  %2d min\r\n", 1 + n % 28,
                n % 24, n % 60, n, n % 60);
  return line;
}

// A text of every kind of line: shorter and longer than the prompt, empty,
// with runs of blanks long and short, tabs, control glyphs, lines that wrap.
std::string MixedText(int lines) {
  std::string text;
  for (int n = 1; n <= lines; ++n) {
    switch (n % 8) {
      case 0: text += "\r\n"; break;
      case 1: text += "#" + std::to_string(n) + "\r\n"; break;
      case 2: text += "a" + std::string(30, ' ') + "b  c" + std::string(12, ' ') + "d\r\n"; break;
      case 3: text += std::string(100 + n % 50, static_cast<char>('A' + n % 26)) + "\n"; break;
      case 4: text += "\tcol 9\t\tcol 25\x01\x1b\r\n"; break;
      case 5: text += std::string(15, ' ') + "indented\r\n"; break;
      default: text += CallerLine(n); break;
    }
  }
  return text;
}

const TerminalKind kKinds[] = {
    {"80x25", 80, 25, 80, 25},
    {"80x24", 80, 24, 80, 24},
    {"80x25 without back colour erase", 80, 25, 80, 25, false},
    {"80x24 without back colour erase", 80, 24, 80, 24, false},
    {"80x25 on a 100x30 terminal", 80, 25, 100, 30},
    {"80x25 on a 100x30 terminal without back colour erase", 80, 25, 100, 30, false},
    {"80x25, LF without CR", 80, 25, 80, 25, true, false},
    {"40x25", 40, 25, 40, 25},
};

// To the end of the text, and ended by the user after two pages.
TEST(PagerOnATerminal, EveryPageAndTheEndShowAsTheModel) {
  for (const TerminalKind& kind : kKinds) {
    for (int pages : {100, 2}) {
      PagedTerminal terminal(kind);
      ComparingKeys keys(terminal, pages);
      Pager pager(terminal.screen(), keys);
      EXPECT_EQ(pager.Feed(MixedText(200)), pages == 100) << kind.what;
      pager.Finish();
      EXPECT_GE(pager.Prompts(), pages == 100 ? 8 : 3) << kind.what;
      for (const std::string& failure : keys.failures_) ADD_FAILURE() << kind.what << " " << failure;
      // After the last page: the prompt gone, the cursor at the start of a
      // fresh row (hidden, as MORE leaves it for what comes after).
      console::Screen& screen = terminal.screen();
      EXPECT_TRUE(terminal.Shows(screen.Row(), screen.Column(), false)) << kind.what << " at the end";
    }
  }
}

// What a page of a callers log sends beyond its 24 lines and their line
// ends: two short moves, and once the cursor's place saved (at most 7
// bytes; the prompt is not sent again). The first page erases the rest of
// the prompt's row (to the screen's edge) instead of writing its blanks.
TEST(PagerOnATerminal, APageOfACallersLogSendsLittleBeyondItsLines) {
  for (const TerminalKind& kind : {kKinds[0], kKinds[1], kKinds[4]}) {
    PagedTerminal terminal(kind);
    ComparingKeys keys(terminal, 100);
    Pager pager(terminal.screen(), keys);
    std::string log;
    for (int n = 1; n <= 200; ++n) log += CallerLine(n);
    ASSERT_TRUE(pager.Feed(log)) << kind.what;
    pager.Finish();
    ASSERT_GE(keys.page_bytes_.size(), 5u) << kind.what;
    for (const std::string& failure : keys.failures_) ADD_FAILURE() << kind.what << " " << failure;
    const std::size_t lines = static_cast<std::size_t>(kind.rows - 1);
    const std::string erase = kind.term_columns == kind.columns ? "\x1b[K" : "\x1b[70X";
    EXPECT_NE(keys.page_bytes_[0].find(std::string(kMorePrompt) + erase), std::string::npos)
        << kind.what << ": " << ::testing::PrintToString(keys.page_bytes_[0]);
    for (std::size_t page = 1; page < keys.page_bytes_.size(); ++page) {
      const std::string& bytes = keys.page_bytes_[page];
      EXPECT_LE(bytes.size(), lines * 65 + 7) << kind.what << " page " << page + 1 << ": "
                                              << ::testing::PrintToString(bytes);
    }
  }
}

}  // namespace
}  // namespace zel::shell

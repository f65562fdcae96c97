// Output through the console screen model (CR LF as one line end, control
// codes as the DOS console treats them), output to descriptors, and MORE's
// paging on an in-memory screen with keys given in advance.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "console/screen.h"
#include "shell/key_source.h"
#include "shell/output.h"
#include "shell/pager.h"

namespace zel::shell {
namespace {

// Row `row` of the screen as text, trailing blanks dropped.
std::string RowText(const console::Screen& screen, int row) {
  std::string text;
  for (int col = 1; col <= screen.Columns(); ++col) text += static_cast<char>(screen.CellAt(row, col).ch);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

TEST(ConsoleOutput, CrLfIsOneLineEnd) {
  console::Screen screen(80, 25, nullptr);
  ConsoleOutput out(screen);
  out.Write("one\r\ntwo\r");
  out.Write("\nthree\n");
  out.Write("four");
  out.Flush();
  EXPECT_EQ(RowText(screen, 1), "one");
  EXPECT_EQ(RowText(screen, 2), "two");
  EXPECT_EQ(RowText(screen, 3), "three");
  EXPECT_EQ(RowText(screen, 4), "four");
  EXPECT_EQ(screen.Row(), 4);
  EXPECT_EQ(screen.Column(), 5);
}

TEST(ConsoleOutput, LoneCrBackspaceAndGlyphs) {
  console::Screen screen(80, 25, nullptr);
  ConsoleOutput out(screen);
  out.Write("abcd\rX");     // back to the row's start
  out.Write("\r\n12\b3");   // one column back
  out.Write("\r\n\x0c\x0b\x1e|");  // shown as glyphs: no clear, no home, no cursor up
  out.Write("\r\n\tT");
  out.Flush();
  EXPECT_EQ(RowText(screen, 1), "Xbcd");
  EXPECT_EQ(RowText(screen, 2), "13");
  EXPECT_EQ(RowText(screen, 3), "\x0c\x0b\x1e|");
  EXPECT_EQ(RowText(screen, 4), "        T");
}

TEST(ConsoleOutput, ClearScreen) {
  console::Screen screen(80, 25, nullptr);
  ConsoleOutput out(screen);
  out.Write("text\r\nmore");
  out.ClearScreen();
  EXPECT_EQ(RowText(screen, 1), "");
  EXPECT_EQ(screen.Row(), 1);
  EXPECT_EQ(screen.Column(), 1);
}

TEST(FdOutput, BytesUnchangedAndFailureKept) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  {
    FdOutput out(ends[1]);
    out.Write("a\r\nb");
    EXPECT_EQ(out.Failure(), 0);
  }
  close(ends[1]);
  char buf[16] = {};
  EXPECT_EQ(read(ends[0], buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf, 4), "a\r\nb");
  close(ends[0]);

  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  FdOutput out(full);
  out.Write("lost");
  EXPECT_EQ(out.Failure(), ENOSPC);
  close(full);
}

// A text of `count` numbered lines: "line 1" ...
std::string NumberedLines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

// Keys for the pager that look at the screen at each prompt.
class WatchingKeys final : public KeySource {
 public:
  WatchingKeys(const console::Screen& screen, std::string keys) : screen_(screen), keys_(std::move(keys)) {}
  std::optional<std::uint8_t> ReadKey() override {
    bottom_rows_.push_back(RowText(screen_, screen_.Rows()));
    top_rows_.push_back(RowText(screen_, 1));
    last_rows_.push_back(RowText(screen_, screen_.Rows() - 1));
    if (next_ >= keys_.size()) return std::nullopt;
    return static_cast<std::uint8_t>(keys_[next_++]);
  }
  bool TakeBreak() override { return false; }
  std::vector<std::string> bottom_rows_, top_rows_, last_rows_;

 private:
  const console::Screen& screen_;
  std::string keys_;
  std::size_t next_ = 0;
};

TEST(Pager, PagesOfRowsLessOneWithThePromptBelow) {
  console::Screen screen(80, 25, nullptr);
  WatchingKeys keys(screen, "  ");
  Pager pager(screen, keys);
  ASSERT_TRUE(pager.Feed(NumberedLines(50)));
  pager.Finish();
  // 24 rows a page: a prompt after line 24 and after line 48, none at the end.
  ASSERT_EQ(pager.Prompts(), 2);
  EXPECT_EQ(keys.bottom_rows_[0], "-- More --");
  EXPECT_EQ(keys.top_rows_[0], "line 1");
  EXPECT_EQ(keys.last_rows_[0], "line 24");
  EXPECT_EQ(keys.top_rows_[1], "line 25");
  EXPECT_EQ(keys.last_rows_[1], "line 48");
  EXPECT_EQ(RowText(screen, 25), "");  // the prompt is gone
  EXPECT_EQ(RowText(screen, 23), "line 50");
  EXPECT_EQ(screen.Row(), 24);
  EXPECT_EQ(screen.Column(), 1);
}

TEST(Pager, ExactlyOnePageNeedsNoPrompt) {
  console::Screen screen(80, 25, nullptr);
  WatchingKeys keys(screen, "");
  Pager pager(screen, keys);
  ASSERT_TRUE(pager.Feed(NumberedLines(24)));
  pager.Finish();
  EXPECT_EQ(pager.Prompts(), 0);
}

TEST(Pager, WrapsLongLinesAndExpandsTabs) {
  console::Screen screen(40, 25, nullptr);
  WatchingKeys keys(screen, "");
  Pager pager(screen, keys);
  const std::string long_line(100, 'x');
  ASSERT_TRUE(pager.Feed(long_line + "\n" + "a\tb\tc\n" + std::string(40, 'y') + "\nz\n"));
  pager.Finish();
  EXPECT_EQ(RowText(screen, 1), std::string(40, 'x'));
  EXPECT_EQ(RowText(screen, 2), std::string(40, 'x'));
  EXPECT_EQ(RowText(screen, 3), std::string(20, 'x'));
  EXPECT_EQ(RowText(screen, 4), "a       b       c");
  EXPECT_EQ(RowText(screen, 5), std::string(40, 'y'));  // a full row takes no extra line
  EXPECT_EQ(RowText(screen, 6), "z");
}

TEST(Pager, WrappedRowsCountTowardsThePage) {
  console::Screen screen(40, 25, nullptr);
  WatchingKeys keys(screen, " ");
  Pager pager(screen, keys);
  // 12 lines of two rows each fill the 24 rows; the 13th needs a prompt.
  std::string text;
  for (int i = 0; i < 13; ++i) text += std::string(80, static_cast<char>('a' + i)) + "\n";
  ASSERT_TRUE(pager.Feed(text));
  pager.Finish();
  ASSERT_EQ(pager.Prompts(), 1);
  EXPECT_EQ(keys.top_rows_[0], std::string(40, 'a'));
  EXPECT_EQ(keys.last_rows_[0], std::string(40, 'l'));
}

TEST(Pager, CtrlCOrNoKeyEnds) {
  for (const std::string& answer : {std::string("\x03"), std::string()}) {
    console::Screen screen(80, 25, nullptr);
    WatchingKeys keys(screen, answer);
    Pager pager(screen, keys);
    EXPECT_FALSE(pager.Feed(NumberedLines(100)));
    EXPECT_EQ(pager.Prompts(), 1);
  }
}

TEST(Pager, BlankLinesAndControlGlyphs) {
  console::Screen screen(80, 25, nullptr);
  WatchingKeys keys(screen, "");
  Pager pager(screen, keys);
  ASSERT_TRUE(pager.Feed("a\n\n\x0c\x07z\r\nb"));
  pager.Finish();
  EXPECT_EQ(RowText(screen, 1), "a");
  EXPECT_EQ(RowText(screen, 2), "");
  EXPECT_EQ(RowText(screen, 3), "\x0c\x07z");
  EXPECT_EQ(RowText(screen, 4), "b");
}

// Texts whose first block does or does not begin every row of the first
// page (24 rows on a screen of 25), at a width of 80 or 40.
struct FirstPageCase {
  const char* what;
  std::string text;
  int columns;
  bool fills;
};

std::vector<FirstPageCase> FirstPageCases() {
  std::string wide_lines, one_short;
  for (int i = 0; i < 12; ++i) wide_lines += std::string(160, static_cast<char>('a' + i)) + "\n";
  for (int i = 0; i < 11; ++i) one_short += std::string(80, static_cast<char>('a' + i)) + "\n";
  std::string mixed = "tab\there\n\n\x0c\x07glyphs\r\n" + std::string(100, 'w') + "\n";
  for (int i = 0; i < 25; ++i) mixed += "\t\t\tx" + std::to_string(i) + "\n";
  return {
      {"24 lines", NumberedLines(24), 80, true},
      {"30 lines", NumberedLines(30), 80, true},
      {"23 lines", NumberedLines(23), 80, false},
      {"23 lines and an open 24th", NumberedLines(23) + "x", 80, true},
      {"24 empty lines", std::string(24, '\n'), 80, true},
      {"23 empty lines", std::string(23, '\n'), 80, false},
      {"lone CRs end no line", std::string(40, 'a') + std::string(30, '\r'), 80, false},
      {"12 lines of two rows", wide_lines, 80, true},
      {"11 lines of two rows at 40", one_short, 40, false},
      {"11 lines of two rows at 40 and two more", one_short + "y\nz\n", 40, true},
      {"tabs, glyphs, a wrapped line", mixed, 80, true},
      {"nothing", "", 80, false},
  };
}

TEST(Pager, FillsFirstPageFollowsThePagesLayout) {
  for (const FirstPageCase& c : FirstPageCases()) {
    EXPECT_EQ(Pager::FillsFirstPage(c.text, 25, c.columns), c.fills) << c.what;
    // The pager itself: a full first page stops at its prompt (no key given)
    // or ends with 24 rows begun, the last of them on row 24.
    console::Screen screen(c.columns, 25, nullptr);
    WatchingKeys keys(screen, "");
    Pager pager(screen, keys);
    const bool went_on = pager.Feed(c.text);
    const bool prompted = pager.Prompts() > 0;
    if (c.fills && !prompted) {
      EXPECT_TRUE(went_on) << c.what;
      EXPECT_EQ(screen.Row(), 24) << c.what;
    }
    if (!c.fills) {
      EXPECT_FALSE(prompted) << c.what;
    }
  }
}

// The whole screen model: every cell, the print position, the attribute.
std::string ScreenState(const console::Screen& screen) {
  std::string state;
  for (int row = 1; row <= screen.Rows(); ++row) {
    for (int col = 1; col <= screen.Columns(); ++col) {
      const console::Cell& cell = screen.CellAt(row, col);
      state += static_cast<char>(cell.ch);
      state += static_cast<char>(cell.attr);
    }
  }
  return state + "@" + std::to_string(screen.Row()) + "," + std::to_string(screen.Column());
}

// What lets MORE leave the terminal unasked: a first page that fills the
// text window leaves the same screen from every start position, the start
// of the bottom row included.
TEST(Pager, AFullFirstPageLeavesTheSameScreenWhereverTheCursorStood) {
  const std::vector<std::pair<int, int>> starts = {{1, 1},  {1, 37},  {2, 1},  {12, 1}, {12, 79},
                                                   {23, 5}, {24, 1},  {24, 80}, {25, 1}, {25, 60}};
  for (const FirstPageCase& c : FirstPageCases()) {
    if (!c.fills) continue;
    auto shown_from = [&](std::pair<int, int> start) {
      console::Screen screen(c.columns, 25, nullptr);
      screen.SetStartPositionSource([start] { return start; });
      WatchingKeys keys(screen, "");
      Pager pager(screen, keys);
      if (pager.Feed(c.text)) pager.Finish();
      return ScreenState(screen);
    };
    const std::string unasked = shown_from({25, 1});
    for (const auto& start : starts) {
      EXPECT_EQ(shown_from(start), unasked) << c.what << " from " << start.first << "," << start.second;
    }
  }
}

// MORE on the console asks where the cursor stands only when its first
// block leaves a part of the text window as it was.
TEST(RunMore, AsksForTheCursorOnlyWhenTheFirstBlockDoesNotFillThePage) {
  for (const FirstPageCase& c : FirstPageCases()) {
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(write(in[1], c.text.data(), c.text.size()), static_cast<ssize_t>(c.text.size()));
    close(in[1]);
    console::Screen screen(c.columns, 25, nullptr);
    int asked = 0;
    screen.SetStartPositionSource([&asked] {
      ++asked;
      return std::make_pair(3, 1);
    });
    ScriptedKeys keys;
    EXPECT_EQ(RunMore(in[0], /*to_console=*/true, -1, screen, keys), 0) << c.what;
    close(in[0]);
    EXPECT_EQ(asked, c.fills ? 0 : 1) << c.what;
    EXPECT_TRUE(screen.StartPositionSettled()) << c.what;
    // Asked or not, the text goes on from the cursor's place.
    console::Screen direct(c.columns, 25, nullptr);
    direct.SetStartPositionSource([] { return std::make_pair(3, 1); });
    direct.ResolveStartPosition();
    WatchingKeys no_keys(direct, "");
    Pager pager(direct, no_keys);
    pager.Feed(c.text);
    pager.Finish();
    EXPECT_EQ(ScreenState(screen), ScreenState(direct)) << c.what;
  }
}

TEST(RunMore, StreamsFromADescriptorAndCopiesWhenNotTheConsole) {
  int in[2];
  int out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  const std::string text = "first\r\nsecond\r\n";
  ASSERT_EQ(write(in[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(in[1]);
  console::Screen screen(80, 25, nullptr);
  ScriptedKeys keys;
  EXPECT_EQ(RunMore(in[0], /*to_console=*/false, out[1], screen, keys), 0);
  close(in[0]);
  close(out[1]);
  char buf[64] = {};
  EXPECT_EQ(read(out[0], buf, sizeof buf), static_cast<ssize_t>(text.size()));
  EXPECT_EQ(std::string(buf, text.size()), text);
  close(out[0]);
  EXPECT_EQ(RowText(screen, 1), "");  // nothing on the screen

  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(write(in[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(in[1]);
  EXPECT_EQ(RunMore(in[0], /*to_console=*/true, -1, screen, keys), 0);
  close(in[0]);
  EXPECT_EQ(RowText(screen, 1), "first");
  EXPECT_EQ(RowText(screen, 2), "second");
}

}  // namespace
}  // namespace zel::shell

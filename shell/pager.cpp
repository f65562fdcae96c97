// MORE: standard input shown a screenful at a time. See pager.h.
#include "shell/pager.h"

#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include "console/console_setup.h"
#include "console/run_error.h"
#include "console/screen.h"
#include "platform/dos/dos.h"
#include "platform/host/host_fd.h"
#include "platform/terminal/terminal.h"
#include "shell/command_line.h"
#include "shell/messages.h"

namespace zel::shell {
namespace {

namespace dos = platform::dos;

// The input is read a block at a time. On the console a page shows 24 rows
// of 80 columns, about 2000 bytes of text, so a block of 4 KiB fills the
// first page at once; a larger one would only hold more of the process's
// memory (a page of it for every 4 KiB read) while the page waits for its
// key. Copied to a file or a pipe, the input goes in larger blocks, in
// fewer calls. The block is not cleared first, so a short input touches no
// more of it than it fills.
constexpr std::size_t kPageBlock = 4 * 1024;
constexpr std::size_t kCopyBlock = 16 * 1024;

// Waits until `in_fd` has something to read, or its end, looking at the
// keyboard meanwhile: false when Ctrl+C or Ctrl+Break was typed, or the
// terminal hung up, first. A pipe or a FIFO whose writer holds it open and
// sends nothing would otherwise keep MORE waiting beyond both.
bool AwaitInput(int in_fd, KeySource& keys) {
  return platform::AwaitReadable(in_fd,
                                 [&keys] { return keys.TakeBreak() || platform::Terminal::Get().HangupSeen(); });
}

}  // namespace

Pager::Pager(console::Screen& screen, KeySource& keys)
    : screen_(&screen), keys_(&keys), page_rows_(screen.Rows() - 1), width_(screen.Columns()) {}

Pager::Pager(int rows, int columns) : page_rows_(rows - 1), width_(columns) {}

bool Pager::FillsFirstPage(std::string_view block, int rows, int columns) {
  Pager layout(rows, columns);
  layout.Feed(block);
  return layout.rows_on_page_ == layout.page_rows_;
}

bool Pager::Feed(std::string_view block) {
  for (char c : block) {
    const auto b = static_cast<std::uint8_t>(c);
    switch (b) {
      case '\r':
        break;
      case '\n':
        if (need_row_ && !BeginRow()) return false;
        need_row_ = true;
        break;
      case '\t': {
        if (need_row_ || col_ == width_) {
          if (!BeginRow()) return false;
        }
        const int spaces = 8 - col_ % 8;
        for (int i = 0; i < spaces; ++i) {
          if (!Put(' ')) return false;
        }
        break;
      }
      default:
        if (!Put(b)) return false;
        break;
    }
  }
  return true;
}

void Pager::Finish() {
  if (started_) screen_->LineEnd();
  screen_->Flush();
}

bool Pager::Put(std::uint8_t ch) {
  if (need_row_ || col_ == width_) {
    if (!BeginRow()) return false;
  }
  if (screen_ == nullptr) {
    ++col_;
    return true;
  }
  if (ch < 32 || ch == 127) {
    // Control codes show as glyphs; the character path would act on some.
    screen_->PutGlyphAt(screen_->Row(), screen_->Column(), ch);
    screen_->SetPrintPosition(screen_->Row(), screen_->Column() + 1);
  } else {
    screen_->WriteChar(ch);
  }
  ++col_;
  return true;
}

bool Pager::BeginRow() {
  if (rows_on_page_ == page_rows_) {
    if (screen_ == nullptr) return false;  // one page laid out: no more is asked
    if (!Prompt()) return false;
    rows_on_page_ = 0;
  }
  if (screen_ != nullptr) {
    // The first row goes on from the cursor's place at start.
    if (!started_) screen_->ResolveStartPosition();
    if (started_ || screen_->Column() != 1) screen_->LineEnd();
  }
  started_ = true;
  ++rows_on_page_;
  col_ = 0;
  need_row_ = false;
  return true;
}

bool Pager::Prompt() {
  ++prompts_;
  std::vector<console::Cell> cells;
  for (char c : kMorePrompt) cells.push_back({static_cast<std::uint8_t>(c), screen_->Attribute()});
  screen_->SetBottomRow(&cells);
  screen_->PlaceCursor(screen_->Rows(), static_cast<int>(kMorePrompt.size()) + 1);
  screen_->ShowCursor(console::CursorShape::Underline);
  screen_->Flush();
  // The first page waits for as long as it is read: the heap's free pages,
  // which the start left (the configuration read, the program search), go
  // back to the system before it does. Later pages free nothing new.
  if (prompts_ == 1) malloc_trim(0);
  std::optional<std::uint8_t> key;
  try {
    key = keys_->ReadKey();
  } catch (const console::BreakRequest&) {
    key = 3;
  }
  screen_->ShowCursor(console::CursorShape::Hidden);
  screen_->SetBottomRow(nullptr);
  return key && *key != 3;
}

int RunMore(int in_fd, bool to_console, int out_fd, console::Screen& screen, KeySource& keys) {
  const std::size_t block_size = to_console ? kPageBlock : kCopyBlock;
  const auto block = std::make_unique_for_overwrite<char[]>(block_size);
  char* const buffer = block.get();
  Pager pager(screen, keys);
  if (!to_console) screen.ResolveStartPosition();
  bool ended_line = true;  // what was copied so far ends with a line end
  while (true) {
    if (to_console && (keys.TakeBreak() || !AwaitInput(in_fd, keys))) {
      screen.ResolveStartPosition();
      pager.Finish();
      return 0;
    }
    const ssize_t n = ::read(in_fd, buffer, block_size);
    if (n < 0 && errno == EINTR) continue;
    if (to_console && !screen.StartPositionSettled()) {
      // Where the cursor stands is settled once the first block is in. When
      // that block fills the first page, every row of the text window
      // scrolls through and the page leaves the same screen wherever the
      // cursor stood: a cursor that no one knows is then not asked of the
      // terminal but taken to be at the start of the bottom row, as when
      // the terminal gives no answer.
      if (n > 0 && !dos::Layer::Get().CursorRecord() &&
          Pager::FillsFirstPage(std::string_view(buffer, static_cast<std::size_t>(n)),
                                screen.Rows(), screen.Columns())) {
        const int rows = screen.Rows();
        screen.SetStartPositionSource([rows] { return std::make_pair(rows, 1); });
      }
      screen.ResolveStartPosition();
    }
    if (n < 0) {
      // What could be read is shown; then the fault, naming the drive that
      // holds the input when it is a file of one, as TYPE and COPY do.
      const std::string message = msg::ReadFaultOf(dos::Layer::Get().DriveOfHandle(in_fd));
      if (to_console) {
        pager.Finish();
        screen.WriteLine(message);
        // Read before whatever comes next clears the screen.
        screen.WriteText(msg::kPressAnyKey);
        screen.ShowCursor(console::CursorShape::Underline);
        screen.Flush();
        try {
          (void)keys.ReadKey();
        } catch (const console::BreakRequest&) {
        }
        screen.LineEnd();
      } else {
        if (!ended_line) screen.LineEnd();
        screen.WriteLine(message);
      }
      screen.Flush();
      return 1;
    }
    if (n == 0) break;
    if (!to_console) {
      platform::Terminal::Get().FlushStandardOutput();  // what the screen held goes first
      if (platform::WriteAll(out_fd, std::string_view(buffer, static_cast<std::size_t>(n))) != 0) return 1;
      ended_line = buffer[static_cast<std::size_t>(n) - 1] == '\n';
      continue;
    }
    if (!pager.Feed(std::string_view(buffer, static_cast<std::size_t>(n)))) break;
  }
  if (to_console) pager.Finish();
  return 0;
}

int MoreProgram(std::string_view tail) {
  console::Screen& screen = console::TheScreen();
  if (!SkipDelimiters(tail).empty() || console::StdinIsConsole()) {
    // Input typed at the console would fight MORE's own keys for the keyboard.
    screen.WriteLine(msg::kMoreNeedsInput);
    return 1;
  }
  ConsoleKeys keys;
  try {
    return RunMore(STDIN_FILENO, console::StdoutIsConsole(), STDOUT_FILENO, screen, keys);
  } catch (const console::BreakRequest&) {
    return 0;
  } catch (const console::RunError&) {
    return 1;
  }
}

}  // namespace zel::shell

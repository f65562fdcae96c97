// Where a command's output goes: the console screen or a host descriptor.
#include "shell/output.h"

#include <cstdint>

#include "console/keyboard.h"
#include "console/screen.h"
#include "platform/host/host_fd.h"
#include "platform/terminal/terminal.h"

namespace zel::shell {

void Output::Line(std::string_view text) {
  Write(text);
  Write("\r\n");
}

// A CR still held when the output goes away takes effect here, so whatever uses the screen next
// starts at column 1.
ConsoleOutput::~ConsoleOutput() { SettleCarriageReturn(); }

void ConsoleOutput::Write(std::string_view bytes) {
  screen_.ResolveStartPosition();
  for (char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    // The held CR outlives the call, so "A\r" in one Write and "\nB" in the next still make one
    // line end. For CR CR LF, the second CR settles the first and is then held itself, and the LF
    // ends the line once.
    if (pending_cr_) {
      pending_cr_ = false;
      if (b == '\n') {
        screen_.LineEnd();
        continue;
      }
      screen_.SetPrintPosition(screen_.Row(), 1);
    }
    switch (b) {
      case '\r':
        pending_cr_ = true;
        break;
      case '\n':
        screen_.LineEnd();
        break;
      case 8:
        // At column 1 a BS does nothing: it never climbs to the row above.
        if (screen_.Column() > 1) {
          screen_.SetPrintPosition(screen_.Row(), screen_.Column() - 1);
        }
        break;
      case 7:
        screen_.Beep();
        break;
      case 11:  // codes that the screen model's character path acts on,
      case 12:  // while the DOS console shows them as glyphs
      case 28:
      case 29:
      case 30:
      case 31:
        PutGlyph(b);
        break;
      default:  // TAB goes to the next tab stop in the screen model itself
        screen_.WriteChar(b);
        break;
    }
  }
}

void ConsoleOutput::PutGlyph(std::uint8_t b) {
  // The wrap is put off until another glyph comes: on 80 columns, a glyph in column 80 leaves the
  // position at 81, and only the next one ends the line.
  if (screen_.Column() > screen_.Columns()) screen_.LineEnd();
  const int row = screen_.Row();
  const int col = screen_.Column();
  screen_.PutGlyphAt(row, col, b);
  screen_.SetPrintPosition(row, col + 1);
}

void ConsoleOutput::ClearScreen() {
  // Dropped rather than settled, since the row it would return to is being cleared.
  pending_cr_ = false;
  screen_.ClearScreen();
}

void ConsoleOutput::Flush() {
  SettleCarriageReturn();
  screen_.Flush();
}

void ConsoleOutput::SettleCarriageReturn() {
  if (!pending_cr_) return;
  pending_cr_ = false;
  screen_.SetPrintPosition(screen_.Row(), 1);
}

void FdOutput::FlushHeld() {
  if (!watch_keys_) {
    platform::Terminal::Get().FlushStandardOutput();
  } else if (console::FlushStandardOutputWatchingBreak() == console::kWriteBroken) {
    broken_ = true;
  }
}

void FdOutput::Flush() {
  if (failure_ == 0 && !broken_) FlushHeld();
}

void FdOutput::Write(std::string_view bytes) {
  if (failure_ != 0 || broken_) return;
  FlushHeld();
  // FlushHeld may itself have met the break; these bytes are then dropped too.
  if (broken_) return;
  if (!watch_keys_) {
    failure_ = platform::WriteAll(fd_, bytes);
    return;
  }
  const int result = console::WriteWatchingBreak(fd_, bytes);
  if (result == console::kWriteBroken) {
    broken_ = true;
  } else {
    // Zero when all went out; otherwise it stays set and, unlike a break, TakeBreak does not clear
    // it.
    failure_ = result;
  }
}

void TeletypeOutput::Write(std::string_view bytes) { out_.Write(platform::Terminal::Get().TeletypeBytes(bytes)); }

}  // namespace zel::shell

// The report of a failed run and the exit sequence that follows every end.
//
// The exit sequence: every open file closed; the key wait, only when both
// standard input and standard output are the console; the console restored
// (the screen keeps its text and colours, the cursor stands at the print
// position with its start-up shape, the terminal's mode as found); the DOS
// layer's session left; the exit code.
#include "system/error_report.h"

#include <cstdint>

#include "console/console_setup.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "files/file_fields.h"
#include "platform/dos/host_io.h"
#include "platform/terminal/terminal.h"
#include "system/error_messages.h"

namespace zel::system {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kModuleName = "ZELNEW  ";  // padded to 8 characters

// Writes through DOS's standard output.
void WriteStandardOutput(std::string_view text) {
  platform::Terminal::Get().WriteStandardOutput(text);
}

// The key wait of the exit sequence: a line end, the message, the pause,
// every key typed ahead discarded, one key read without echo and dropped, a
// line end. Ctrl+Break and the pause key do not end it.
void KeyWait() {
  WriteStandardOutput(kLineEnd);
  WriteStandardOutput(kHitAnyKey);
  KeyWaitPause();
  console::FlushKeyboard();
  console::ReadRawKey(-1);
  WriteStandardOutput(kLineEnd);
}

// Files closed, the key wait where it applies, the console restored, exit.
[[noreturn]] void ExitSequence(bool key_wait) {
  files::CloseAllFiles();
  if (key_wait && console::StdinIsConsole() && console::StdoutIsConsole()) KeyWait();
  console::StopConsole();
  platform::ExitProcess(0);
}

}  // namespace

std::string FormatErrorReport(std::string_view message, Location location) {
  std::string line;
  line += kLineEnd;
  line += message;
  line += " in ";
  line += "line ";
  line += "No line number in ";
  line += "module ";
  line += kModuleName;
  line += " at address ";
  line += FormatLocation(location);
  line += kLineEnd;
  return line;
}

void KeyWaitPause() {
  // A busy countdown that the compiler may not remove: no clock is read.
  volatile std::uint32_t steps = 0;
  for (int round = 0; round < 200; ++round) {
    steps = 1000;
    while (steps != 0) steps = steps - 1;
  }
}

void EndWithError(const console::RunError& error) {
  const Location location = CurrentLocation();
  console::PrepareForReport();
  WriteStandardOutput(FormatErrorReport(MessageOf(error), location));
  ExitSequence(true);
}

void EndWithBreak() {
  console::FlushKeyboard();
  console::PrepareForReport();
  WriteStandardOutput(kBreakMessage);
  ExitSequence(true);
}

void EndWithStartupFailure(std::string_view message) {
  if (!message.empty()) {
    std::string text;
    text += kLineEnd;
    text += message;
    text += kLineEnd;
    WriteStandardOutput(text);
  }
  console::StopConsole();
  platform::ExitProcess(0);
}

void EndNormally() { ExitSequence(false); }

}  // namespace zel::system

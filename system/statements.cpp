// Each statement function is kept out of line so that its return address is
// the place in the menu's own code just after the call: the call site that
// the error report names.
#include "system/statements.h"

#include <optional>

#include "console/console_setup.h"
#include "console/fields.h"
#include "console/keyboard.h"
#include "console/prompted_read.h"
#include "console/run_error.h"
#include "console/screen.h"
#include "console/statement_check.h"
#include "files/file_fields.h"
#include "system/command_run.h"
#include "system/error_messages.h"
#include "system/error_report.h"
#include "system/location.h"

namespace zel::system {
namespace {

// The start of every statement: the check, then the call site recorded.
inline void BeginStatement(const void* call_site) {
  // An exception thrown by the check skips the recording, so the call site of an earlier statement
  // then stays in place.
  console::StatementCheck();
  RecordCallSite(call_site);
}

}  // namespace

// This is a macro because the builtin reads the frame of the function it is written in. Inside a
// helper that was not inlined it would give an address in this file instead of one in the menu's
// code.
#define ZEL_CALL_SITE __builtin_return_address(0)

[[gnu::noinline]] void ClearScreen() {
  BeginStatement(ZEL_CALL_SITE);
  console::TheScreen().ClearScreen();
}

[[gnu::noinline]] void SetColours(long foreground, long background) {
  BeginStatement(ZEL_CALL_SITE);
  console::TheScreen().SetColours(foreground, background);
}

[[gnu::noinline]] void WriteLine(std::string_view text) {
  BeginStatement(ZEL_CALL_SITE);
  console::TheScreen().WriteLine(text);
}

[[gnu::noinline]] void PromptedRead(std::string_view prompt, Text& target) {
  BeginStatement(ZEL_CALL_SITE);
  console::PromptedRead(prompt, target);
}

// The qualified call below matters: an unqualified TextEquals would find this function again and
// recurse.
[[gnu::noinline]] bool TextEquals(std::string_view a, std::string_view b) {
  BeginStatement(ZEL_CALL_SITE);
  return console::TextEquals(a, b);
}

[[gnu::noinline]] void RunCommand(std::string_view command_line) {
  BeginStatement(ZEL_CALL_SITE);
  RunCommandLine(command_line);
}

[[gnu::noinline]] void RunBackupCopy(std::string_view command_line) {
  BeginStatement(ZEL_CALL_SITE);
  RunCommandLine(command_line, platform::dos::ResetPart::BackupCopy);
}

[[gnu::noinline]] void RunDeleteAfterBackup(std::string_view command_line) {
  BeginStatement(ZEL_CALL_SITE);
  RunCommandLine(command_line, platform::dos::ResetPart::DeleteAfterBackup);
}

[[gnu::noinline]] bool LastCommandSucceeded() {
  BeginStatement(ZEL_CALL_SITE);
  return LastRunSucceeded();
}

[[gnu::noinline]] void WaitForKey() {
  BeginStatement(ZEL_CALL_SITE);
  // The test comes after BeginStatement, so even a wait that is skipped runs the statement check
  // and records its call site.
  if (!console::StdinIsConsole() || !console::StdoutIsConsole()) return;
  console::Screen& screen = console::TheScreen();
  screen.WriteText(kPressAnyKey);
  // Keys typed before the message was shown do not end the wait.
  KeyWaitPause();
  console::FlushKeyboard();
  const std::optional<platform::PcKey> key = console::ReadKey(-1);
  // Ctrl+C arrives here as an ordinary key with code 3 and has to be turned into a break by hand.
  // An empty result ends the wait just as a key does.
  if (key && key->ascii == 3) throw console::BreakRequest{};  // Ctrl+C
  screen.LineEnd();
}

[[gnu::noinline]] void OpenForInput(std::string_view name, int file_number) {
  BeginStatement(ZEL_CALL_SITE);
  files::OpenForInput(name, file_number);
}

[[gnu::noinline]] Text ReadFileField(int file_number) {
  BeginStatement(ZEL_CALL_SITE);
  return files::ReadFileField(file_number);
}

// Unlike the other statements, this one records its call site without running the statement check.
[[gnu::noinline]] short CountUp(short counter) {
  RecordCallSite(ZEL_CALL_SITE);
  short next = 0;
  // The sum is checked in short: 32766 gives 32767, while 32767 raises the overflow error. A plain
  // counter + 1 would be computed as int and hide the overflow until it was narrowed.
  if (__builtin_add_overflow(counter, short{1}, &next)) console::RaiseError(console::err::kOverflow);
  return next;
}

[[gnu::noinline]] void EndProgram() {
  BeginStatement(ZEL_CALL_SITE);
  // Leaving by exception unwinds the menu's frames, so their locals are destroyed on the way to
  // the handler.
  throw console::ProgramEnd{};
}

[[gnu::noinline]] void ProcedureEntry() {
  BeginStatement(ZEL_CALL_SITE);
  // The call site is already recorded here, so an error from the stack check is reported at this
  // procedure's entry.
  CheckStackRoom();
}

}  // namespace zel::system

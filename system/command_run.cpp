// A command run: the tail "/C", a blank and the text, handed to the
// interpreter named by the first environment entry that begins with exactly
// "COMSPEC=" (else "\COMMAND.COM" in the root of the current drive). Around
// the run the console is suspended (the terminal's normal mode, the cursor
// shown as the underline, DOS's Ctrl-Break setting restored) and resumed
// after it (the print position from where the command left the cursor).
#include "system/command_run.h"

#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/console_setup.h"
#include "console/run_error.h"
#include "console/screen.h"
#include "platform/dos/dos.h"

namespace zel::system {
namespace {

namespace dos = platform::dos;

constexpr std::string_view kComspecEntry = "COMSPEC=";

// The interpreter's DOS path, from the environment or the default.
std::string FindInterpreter(const std::vector<std::string>& environment) {
  for (const std::string& entry : environment) {
    if (entry.starts_with(kComspecEntry)) return entry.substr(kComspecEntry.size());
  }
  return "\\COMMAND.COM";
}

// The stack's lowest usable address, from where it stood at start and its
// size limit.
struct StackBounds {
  std::uintptr_t top = 0;
  std::uintptr_t limit = 0;
};

StackBounds& Bounds() {
  static StackBounds bounds = [] {
    StackBounds b;
    int here = 0;
    b.top = reinterpret_cast<std::uintptr_t>(&here);
    rlimit rl{};
    std::uintptr_t size = 8u << 20;
    if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) size = rl.rlim_cur;
    b.limit = size;
    return b;
  }();
  return bounds;
}

bool g_last_succeeded = false;

}  // namespace

bool LastRunSucceeded() { return g_last_succeeded; }

void RunCommandLine(std::string_view text, dos::ResetPart part) {
  if (text.size() > kMaxCommandLine) console::RaiseError(console::err::kIllegalFunctionCall);
  std::string tail;
  if (!text.empty()) {
    tail = "/C ";
    tail += text;
  }
  dos::Layer& layer = dos::Layer::Get();
  const std::vector<std::string> environment = layer.Environment();
  const std::string interpreter = FindInterpreter(environment);

  g_last_succeeded = false;
  if (part != dos::ResetPart::None) layer.AskResetPart(part);
  console::HandOverConsole();
  const dos::ExecResult result = layer.Exec(interpreter, tail, environment);
  console::TakeBackConsole();
  // A reset's log left set aside by an interpreter that was killed in it.
  if (const std::string kept = layer.PutBackUnfinishedReset(); !kept.empty()) {
    console::TheScreen().WriteLine("The log is kept as " + kept);
  }
  if (part != dos::ResetPart::None) {
    // An ask that no interpreter took is withdrawn; after the delete the
    // backup's record has served.
    layer.AskResetPart(dos::ResetPart::None);
    if (part == dos::ResetPart::DeleteAfterBackup) layer.ForgetBackupCopy();
  }

  if (result.error == dos::Error::None) {
    g_last_succeeded = !result.signalled && result.exit_status == 0;
    return;
  }
  if (result.error == dos::Error::NotEnoughMemory) console::RaiseError(console::err::kOutOfMemory);
  console::RaiseError(console::err::kIllegalFunctionCall);
}

void CheckStackRoom() {
  // Room for a procedure's locals and the steps it calls.
  constexpr std::uintptr_t kReserve = 64 * 1024;
  const StackBounds& bounds = Bounds();
  int here = 0;
  const auto sp = reinterpret_cast<std::uintptr_t>(&here);
  const std::uintptr_t used = bounds.top > sp ? bounds.top - sp : 0;
  if (used + kReserve > bounds.limit) console::RaiseFatal(console::FatalCondition::OutOfStackSpace);
}

}  // namespace zel::system

// The statement check and the keyboard watch's record of events.
//
// The record is four lock-free atomic flags: the pending mark and one flag
// per event (break, pause, printer echo). The watch (the keyboard's path
// from the terminal, and the check itself for a SIGINT from outside) only
// ever sets them, flag first, then the mark; the check takes the mark by one
// exchange and then exchanges each flag clear. A fifth flag says whether the
// watch is in force: while a command runs the three combinations are the
// command's, and nothing is recorded.
//
// The check's cost with nothing pending: the hangup flag read, the SIGINT
// flag and the terminal's input-arrived flag (raised by SIGIO) exchanged, the
// pending mark exchanged; no system call. Only when input has arrived does
// the watch read the terminal (one poll and one read) before the mark is
// taken.
#include "console/statement_check.h"

#include <atomic>

#include "console/keyboard.h"
#include "console/run_error.h"
#include "console/screen.h"
#include "platform/terminal/terminal.h"

namespace zel::console {
namespace {

std::atomic<bool> g_pending{false};
std::atomic<bool> g_break{false};
std::atomic<bool> g_pause{false};
std::atomic<bool> g_printer{false};
std::atomic<bool> g_watch{true};

static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

// Records one event of the watch: its flag, then the pending mark.
void RecordKeyboardEvent(platform::KeyboardEvent event) noexcept {
  if (!g_watch.load(std::memory_order_relaxed)) return;
  switch (event) {
    case platform::KeyboardEvent::CtrlBreak:
      g_break.store(true);
      break;
    case platform::KeyboardEvent::CtrlNumLock:
      g_pause.store(true);
      break;
    case platform::KeyboardEvent::CtrlPrtSc:
      g_printer.store(true);
      break;
  }
  g_pending.store(true);
}

// Takes a recorded Ctrl+Break without acting on it.
bool TakeBreakEvent() noexcept { return g_break.exchange(false); }

// Puts the watch in force or out of it.
void SetKeyboardWatch(bool in_force) noexcept { g_watch.store(in_force); }
// Whether the watch is in force.
bool KeyboardWatchInForce() noexcept { return g_watch.load(); }

// Takes the pending events, printer echo first, then pause, then break.
void StatementCheck() {
  platform::Terminal& terminal = platform::Terminal::Get();
  // After a hangup nobody is there to answer: the run ends at once, quietly,
  // rather than go on and start further runs.
  if (terminal.HangupSeen()) throw ProgramEnd{};
  PollKeyboardWatch();
  // A SIGINT sent from outside counts as Ctrl+Break. Taken after the look
  // at the keys: that look may empty the signals' wake pipe, and a SIGINT
  // recorded before it would then wake no later wait.
  if (terminal.TakeInterrupt()) RecordKeyboardEvent(platform::KeyboardEvent::CtrlBreak);
  // A Ctrl+PrtSc that ends a pause is taken in the same check.
  while (g_pending.exchange(false)) {
    if (g_printer.exchange(false)) {
      Screen& screen = TheScreen();
      screen.SetPrinterEcho(!screen.PrinterEcho());
    }
    if (g_pause.exchange(false)) WaitWhilePaused();
    if (g_break.exchange(false)) {
      FlushKeyboard();
      throw BreakRequest{};
    }
  }
}

}  // namespace zel::console

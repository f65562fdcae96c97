// The flags are lock-free atomics: the watch (the key reading path and the
// SIGINT record) only ever sets them, the check exchanges them clear.
#include "console/statement_check.h"

#include <atomic>

#include "console/keyboard.h"
#include "console/run_error.h"
#include "console/screen.h"
#include "platform/terminal.h"

namespace zel::console {
namespace {

std::atomic<bool> g_pending{false};
std::atomic<bool> g_break{false};
std::atomic<bool> g_pause{false};
std::atomic<bool> g_printer{false};
std::atomic<bool> g_watch{true};

static_assert(std::atomic<bool>::is_always_lock_free);

// While paused: the next key that is not a shift or lock key ends the pause
// and is dropped; a Ctrl+Break only ends the pause.
void Pause() {
  TheScreen().Flush();
  for (;;) {
    const auto key = ReadRawKey(-1);
    if (!key) return;  // the terminal has gone
    if (g_break.exchange(false)) return;
    const bool modifier_only = key->ascii == 0 && key->scan == 0;
    const bool ins = key->ascii == 0 && key->scan == platform::scan::kIns;
    if (!modifier_only && !ins) return;
  }
}

}  // namespace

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

bool TakeBreakEvent() noexcept { return g_break.exchange(false); }

void SetKeyboardWatch(bool in_force) noexcept { g_watch.store(in_force); }
bool KeyboardWatchInForce() noexcept { return g_watch.load(); }

void StatementCheck() {
  // After a hangup nobody is there to answer: the run ends at once, quietly,
  // rather than go on and start further runs.
  if (platform::Terminal::Get().HangupSeen()) throw ProgramEnd{};
  // A SIGINT sent from outside counts as Ctrl+Break.
  if (platform::Terminal::Get().TakeInterrupt()) RecordKeyboardEvent(platform::KeyboardEvent::CtrlBreak);
  if (!g_pending.exchange(false)) return;

  if (g_printer.exchange(false)) {
    Screen& screen = TheScreen();
    screen.SetPrinterEcho(!screen.PrinterEcho());
  }
  if (g_pause.exchange(false)) Pause();
  if (g_break.exchange(false)) {
    FlushKeyboard();
    throw BreakRequest{};
  }
}

}  // namespace zel::console

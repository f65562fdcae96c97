// The keyboard as the runtime reads it: PC keys decoded from the terminal's
// bytes, the keyboard buffer that holds keys typed ahead, and the keyboard
// watch, which sees every key before the buffer does and turns Ctrl+Break,
// the pause and Ctrl+PrtSc into events for the statement check. When
// standard input is not the console, keys are not read here: the line editor
// takes bytes from standard input instead (the watch still looks at the
// terminal).
#pragma once

#include <optional>
#include <string_view>

#include "platform/terminal/pc_key.h"

namespace zel::console {

// Waits for a key and returns it; the statement check runs while it waits
// (a Ctrl+Break ends the run). `timeout_ms` < 0 waits as long as it takes;
// otherwise nullopt when none came in time. nullopt also when the terminal
// has gone.
std::optional<platform::PcKey> ReadKey(int timeout_ms = -1);

// Reads one key with no statement check: the keyboard watch still takes
// Ctrl+Break and the pause key, which therefore never come out of it.
// Used by the key wait after a report. nullopt when the terminal has gone
// or the time ran out.
std::optional<platform::PcKey> ReadRawKey(int timeout_ms = -1);

// A key is waiting in the keyboard buffer (or has arrived at the terminal).
bool KeyWaiting();

// Throws away every key typed ahead.
void FlushKeyboard();

// For programs that handle the break themselves (the interpreter between
// batch lines, "more" between pages): true once when Ctrl+C or Ctrl+Break
// has been typed since the last call; the key is taken. Never waits.
bool TakeBreakKey();

// Writes `bytes` to descriptor `fd` (not the console: a redirected
// standard output, a file, a pipe), looking for Ctrl+C while the
// descriptor takes no bytes, as DOS's output does: the keys that arrive
// meanwhile join the buffer, and a Ctrl+C or Ctrl+Break among them (or a
// SIGINT) is taken as TakeBreakKey takes it. Gives 0, the host error of a
// failed write, or kWriteBroken when a break came first (the bytes not
// written are dropped).
inline constexpr int kWriteBroken = -1;
int WriteWatchingBreak(int fd, std::string_view bytes);
// The same for what the console holds back for a redirected standard
// output (the line editor's echo of a line): 0 or kWriteBroken.
int FlushStandardOutputWatchingBreak();

// For the statement check: the watch looks at the keys that have arrived
// since it last looked (they join the buffer, the event combinations among
// them are recorded). When none have arrived (the terminal's SIGIO flag is
// down) this costs no system call.
void PollKeyboardWatch();

// For the statement check, which has taken a pause event: the watch's
// paused state goes on, and this waits until a key ends it (the key is
// dropped), Ctrl+Break or a SIGINT ends it, or the terminal has gone.
void WaitWhilePaused();

}  // namespace zel::console

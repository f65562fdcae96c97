// The keyboard as the runtime reads it: PC keys decoded from the terminal's
// bytes, the keyboard buffer that holds keys typed ahead, and the keyboard
// watch's events. When standard input is not the console, keys are not read
// here: the line editor takes bytes from standard input instead.
#pragma once

#include <optional>

#include "platform/pc_key.h"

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

}  // namespace zel::console

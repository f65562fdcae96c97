// The statement check and the keyboard watch's record of events.
//
// The watch turns three key combinations into one-byte events: Ctrl+Break,
// Ctrl+Num Lock (pause) and Ctrl+PrtSc (printer echo on or off). It sets the
// event's flag and then the pending mark; the statement check, run before
// every statement of the menu program, takes the pending mark by one
// indivisible exchange and then reads and clears each flag. With nothing
// pending the check costs a few atomic exchanges and no system call: the
// watch reads the terminal only when its SIGIO flag says that keys arrived.
#pragma once

#include "platform/terminal/pc_key.h"

namespace zel::console {

// Takes the recorded keyboard events and acts on them: printer echo first,
// then pause, then break. A pending break ends the run with the break report
// (BreakRequest); the statement before which the check ran does not run.
void StatementCheck();

// The keyboard watch: records one event. Safe to call from a signal handler.
void RecordKeyboardEvent(platform::KeyboardEvent event) noexcept;

// For programs that handle the break themselves: takes a recorded
// Ctrl+Break, if there is one, without acting on it.
bool TakeBreakEvent() noexcept;

// The watch's events are out of force while a command runs (the command owns
// the break keys then) and back after it.
void SetKeyboardWatch(bool in_force) noexcept;
bool KeyboardWatchInForce() noexcept;

}  // namespace zel::console

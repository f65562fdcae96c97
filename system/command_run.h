// Running a command line through the system's command interpreter, and the
// procedure entry's stack check.
#pragma once

#include <string_view>

#include "platform/dos/dos.h"

namespace zel::system {

// The longest command line that can be handed to the interpreter.
inline constexpr std::size_t kMaxCommandLine = 124;

// Runs `text` through the command interpreter and waits for it to end. Error
// 5 for a text of more than 124 characters (nothing starts) or an interpreter
// that cannot be started; error 7 when there was no memory to start it. Both
// are raised only after the console has been resumed. `part` is what the
// run is asked to do in the reset of a live log (platform::dos::ResetPart):
// the backup copy, or the delete after it.
void RunCommandLine(std::string_view text, platform::dos::ResetPart part = platform::dos::ResetPart::None);

// The interpreter of the last command run ended with exit status 0: the
// command line did what it said (a copy that did not complete says no).
bool LastRunSucceeded();

// Checks that a procedure has stack room for its locals ("Out of stack space").
void CheckStackRoom();

}  // namespace zel::system

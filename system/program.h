// The life of one run of the program: the start-up, the main sequence, and
// the end that every way out of it reaches.
#pragma once

namespace zel::system {

// Sets the console up, runs `main_sequence`, and ends the program: normally
// after the explicit end or the end of the sequence, through the error
// report after a numbered error, a fatal condition or a break. Returns only
// by ending the process; the result is the exit code for the compiler's sake.
int RunProgram(void (*main_sequence)());

}  // namespace zel::system

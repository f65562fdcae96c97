// The end of a failed run: the error report, the break report, the start-up
// failures, the key wait and the exit sequence. Reports go through standard
// output, not the screen writer: on the console they appear where the cursor
// stands in the terminal's plain colours; redirected, they go into the file.
#pragma once

#include <string>
#include <string_view>

#include "console/run_error.h"
#include "system/location.h"

namespace zel::system {

// The report's one line with its line ends: a line end, the message, " in ",
// "line ", "No line number in ", "module ", "ZELNEW  ", " at address ", the
// location, a line end.
std::string FormatErrorReport(std::string_view message, Location location);

// Ends the run after a numbered error or fatal condition: report, files
// closed, the key wait at the console, exit code 0.
[[noreturn]] void EndWithError(const console::RunError& error);

// Ends the run after Ctrl+Break or Ctrl+C: type-ahead discarded, "*Break*" at
// the print position, files closed, the key wait at the console, exit code 0.
[[noreturn]] void EndWithBreak();

// Ends the run before it started: a line end, the message, a line end; no
// key wait; exit code 0. An empty message writes nothing.
[[noreturn]] void EndWithStartupFailure(std::string_view message);

// The orderly end of the program: files closed, the screen kept, the cursor at
// the print position with its start shape, exit code 0.
[[noreturn]] void EndNormally();

// The fixed busy countdown before the key wait: 200 rounds of 1000 steps.
void KeyWaitPause();

}  // namespace zel::system

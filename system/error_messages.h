// The error report's messages: the text of a numbered error or a fatal
// condition, read from the run's error table (console/run_error.h), and the
// texts of the start-up failures and the break.
#pragma once

#include <string_view>

#include "console/run_error.h"

namespace zel::system {

// The message of numbered error `number`; "Unprintable error" for a number
// that has no text.
std::string_view ErrorMessage(int number);

// The message of a fatal condition.
std::string_view FatalMessage(console::FatalCondition condition);

// The message of whatever `error` holds.
std::string_view MessageOf(const console::RunError& error);

inline constexpr std::string_view kBreakMessage = "*Break*";
inline constexpr std::string_view kRequiresDos = "Requires DOS 2.10 or later";
inline constexpr std::string_view kInitFailed = "Error during run-time initialization";
inline constexpr std::string_view kOutOfMemory = "Out of memory";
inline constexpr std::string_view kHitAnyKey = "Hit any key to return to system";
// The key wait that keeps a warning on the screen until it has been read.
inline constexpr std::string_view kPressAnyKey = "Press any key to continue . . .";

}  // namespace zel::system

// The two options every host program is expected to answer, --help and
// --version, for the programs of ours that a user may start from a host
// shell (zelcmd, zelmore, zelkeys).
//
// Each is taken only as the program's one and only host argument: started
// by the layer, a program of ours gets its DOS path as argv[0] ("Z:\..."
// with its drive letter) and its DOS command tail as argv[1], which is
// never an option, so "--help" typed in a DOS command line reaches the
// program as what it is there (zelcmd /C echo --help echoes it).
#pragma once

#include <optional>
#include <string_view>

namespace zel::platform {

enum class StandardOption { None, Help, Version };

// Which standard option the host arguments ask for.
StandardOption FindStandardOption(int argc, const char* const* argv);

// Answers a standard option: the help text (`help`, ending in a line feed)
// or "NAME VERSION" on standard output. Gives the exit status (0, or 1 when
// standard output could not take it), or nullopt when no option is asked
// for and the program goes on.
std::optional<int> AnswerStandardOption(int argc, const char* const* argv, std::string_view name,
                                        std::string_view help);

}  // namespace zel::platform

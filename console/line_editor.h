// The line editor through which every typed line is read: the edit line of 0
// to 255 characters, its cursor index and insert mode, echoed at the print
// position and running on over as many rows as it needs.
#pragma once

#include <string>

namespace zel::console {

// Reads one line (at most 255 characters) from the keyboard, or from standard
// input when that is not the console. Enter ends it; on return the print
// position stands where the cursor stood when Enter was pressed. Ctrl+C and
// Ctrl+Break end the run with the break report; standard input exhausted
// raises error 62.
std::string EditLine();

}  // namespace zel::console

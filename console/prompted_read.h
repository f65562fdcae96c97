// The prompted read: how the program asks the user for one text.
#pragma once

#include <string_view>

#include "console/text.h"

namespace zel::console {

// Shows `prompt` followed by a question mark and a blank, reads a line with
// the line editor, ends the line, and stores its one field in `target`. A
// line that does not hold exactly one field brings an empty row, "Redo from
// start" and the whole prompt again, as often as needed; `target` keeps its
// value until a line is accepted. When the text memory cannot hold the
// field, "Out of string space" is shown before "Redo from start".
void PromptedRead(std::string_view prompt, Text& target);

class EditKeySource;
class Screen;

// The same exchange over `screen` with its keys from `keys`.
void PromptedReadFrom(Screen& screen, EditKeySource& keys, std::string_view prompt, Text& target);

}  // namespace zel::console

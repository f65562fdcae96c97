// The prompted read's exchange: prompt, question mark and blank, the edited
// line, a line end, then the field. An error while the field's text is made
// (the text memory exhausted) is the prompted read's own: it is shown and the
// exchange starts again, and the run does not end.
#include "console/prompted_read.h"

#include <string>

#include "console/fields.h"
#include "console/line_editor.h"
#include "console/run_error.h"
#include "console/screen.h"

namespace zel::console {
namespace {

// The exchange over `screen`, each line from `read_line`.
template <typename ReadLine>
void Exchange(Screen& screen, std::string_view prompt, Text& target, ReadLine read_line) {
  for (;;) {
    screen.WriteText(prompt);
    screen.WriteChar('?');
    screen.WriteChar(' ');
    const std::string line = read_line();
    screen.LineEnd();

    try {
      if (ScanSingleField(line, target)) return;
    } catch (const RunError& error) {
      if (error.number != err::kOutOfStringSpace) throw;
      screen.LineEnd();
      screen.WriteText("Out of string space");
    }
    screen.LineEnd();
    screen.WriteText("Redo from start");
    screen.LineEnd();
  }
}

}  // namespace

void PromptedRead(std::string_view prompt, Text& target) {
  Exchange(TheScreen(), prompt, target, [] { return EditLine(); });
}

void PromptedReadFrom(Screen& screen, EditKeySource& keys, std::string_view prompt, Text& target) {
  Exchange(screen, prompt, target, [&] { return EditLineFrom(screen, keys); });
}

}  // namespace zel::console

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

void PromptedRead(std::string_view prompt, Text& target) {
  Screen& screen = TheScreen();
  for (;;) {
    screen.WriteText(prompt);
    screen.WriteChar('?');
    screen.WriteChar(' ');
    const std::string line = EditLine();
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

}  // namespace zel::console

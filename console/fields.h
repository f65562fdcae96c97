// The field: the unit of all input, from the keyboard and from files alike.
//
// A field is taken from a line of bytes at a place in it. Blanks (spaces,
// tabs and line feeds) before it are passed over. A field that begins with a
// double quote runs to the next double quote or the end of the line; one that
// does not runs to the first comma or the end of the line and loses its
// trailing spaces. Blanks after the field are passed over too, and the
// character then reached is what the caller looks at next: a comma between
// fields, the end of the line after the last one. The field's bytes are those
// of the line, unchanged.
#pragma once

#include <cstddef>
#include <string_view>

#include "console/text.h"

namespace zel::console {

// One field taken from a line.
struct ScannedField {
  std::string_view text;  // the field's bytes, a stretch of the scanned line
  std::size_t next = 0;   // index of the first character after the field and
                          // its blanks; the line's length at its end
};

// Takes one field from `line` at index `place` (at or past the end: an empty
// field at the end).
ScannedField ScanField(std::string_view line, std::size_t place);

// Tells whether two texts have the same length and the same bytes.
bool TextEquals(std::string_view a, std::string_view b);

// Takes the one field of a typed line for the prompted read. When the line
// holds exactly one field followed by nothing but blanks, stores the field in
// `out` and returns true; otherwise returns false and leaves `out` as it was.
// Storing the field raises error 14 when the text memory cannot hold it, and
// `out` keeps its old value then too.
bool ScanSingleField(std::string_view line, Text& out);

}  // namespace zel::console

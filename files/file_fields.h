// Text files opened for reading under a file number, read one field at a time.
//
// The open files form one process-wide table keyed by file number (1 to 255).
// Each entry holds the full DOS name the file was opened under, the host
// descriptor that the DOS layer opened (inherited by the programs that this
// process starts) and the file's FieldReader: read position, end-of-file mark,
// the given-back character and the 512-byte block. A file stays in the table
// until CloseAllFiles, which the end of the program calls on every path.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console/text.h"

namespace zel::files {

// The lowest and highest file numbers.
inline constexpr int kFirstFileNumber = 1;
inline constexpr int kLastFileNumber = 255;

// Opens the file `name` for reading as `file_number`. Raises, in this order of
// checks: 52 for an empty name, 64 for a character that a name may not hold,
// 52 for a number outside 1 to 255, 55 for a number already open; then, when
// the DOS layer cannot open the file, 76 (path not found), 70 (sharing or lock
// violation), 75 (any other denied access, a folder too) or 53 (anything else:
// no such file, no free handle, ...).
void OpenForInput(std::string_view name, int file_number);

// Reads the next field of the file open as `file_number`. Raises 52 for a
// number outside 1 to 255 or not open, 62 when no field is left before the
// end of the file (the file stays open), 14 when the field does not fit in
// the text memory, 57 when the file cannot be read.
console::Text ReadFileField(int file_number);

// Closes every open file and empties the table.
void CloseAllFiles();

// What the table holds for one file number.
struct OpenFileInfo {
  std::string full_name;   // "C:\ZELNEW.CFG"
  int descriptor = -1;     // the host descriptor
  bool at_end = false;     // the end-of-file mark
};

// Tells whether a file is open as `file_number`.
bool IsOpen(int file_number);

// The table's entry for `file_number`, if a file is open under it.
std::optional<OpenFileInfo> FindOpenFile(int file_number);

}  // namespace zel::files

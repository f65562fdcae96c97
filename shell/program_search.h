// Finding the program that a command word names.
//
// A word with a drive or a folder in it is sought only there; a bare word in
// the current directory of the current drive, then in each folder of the DOS
// PATH (";"-separated, empty parts skipped). In each place, a name without an
// extension is tried with .COM, .EXE and .BAT in that order, then as it is,
// where it must be a host executable. A name with an extension must have one
// of the three. A name ending in "." ("board.") is the host executable of that
// name alone, so a batch file can start a host program that shares its name.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos/dos.h"

namespace zel::shell {

struct ProgramSearch {
  enum class Result { Found, NotFound, InvalidDrive } result = Result::NotFound;
  platform::dos::ResolvedPath file;  // Found: the file as the search resolved it (its full DOS path in .dos)
  bool is_batch = false;             // Found: a .BAT file, which the interpreter runs itself
};

// Seeks the program; `path` is the DOS PATH's value.
ProgramSearch FindProgram(std::string_view word, std::string_view path);

}  // namespace zel::shell

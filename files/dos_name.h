// Making a file name full the way DOS names files.
//
// A full name is a drive letter, a colon and a path from that drive's root,
// its parts joined by backslashes: "C:\ZELBBS\MWORK\CALLERS.LOG". Each part is
// in capitals and in eight-plus-three form: at most eight characters of name,
// and after a dot at most three of extension.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace zel::files {

// Makes `name` full: a leading drive letter and colon choose the drive, else
// `current_drive`; a path that does not begin with a backslash or a slash
// starts at `current_directory(drive)` ("\" or "\ZELBBS"); "." parts are
// dropped and ".." parts go up one level (never above the root); letters a to
// z become capitals and each part is shaped to eight-plus-three by the layer's
// rule (platform::dos::ShapeName). Returns false
// (and leaves `full` alone) when the name holds a character below 32, an
// asterisk or question mark, or any of " + , : ; < = > [ ] | (a colon only
// right after a drive letter), or a part that is no DOS name (a second dot).
bool MakeFullName(std::string_view name, char current_drive,
                  const std::function<std::string(char)>& current_directory,
                  std::string* full);

}  // namespace zel::files

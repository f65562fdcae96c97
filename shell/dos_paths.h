// DOS path texts as the commands take them apart, before the layer resolves
// them: the directory part and the last part of a path, wildcards, the
// rename pattern of COPY and REN, and the device names that stand for no file.
//
// Names here are eight-plus-three texts as the layer shapes them
// ("CALLERS.LOG"); the matching of names against patterns is the layer's
// (platform::dos::MatchesWildcard).
#pragma once

#include <string>
#include <string_view>

namespace zel::shell {

// A path split after its last "\" or "/" (or after a leading "X:").
struct PathParts {
  std::string directory;  // "D:\ZELBBS\", "D:", "" (the current directory)
  std::string name;       // "*.LOG", "CALLERS.LOG", "" for a path ending in "\"
};

PathParts SplitPath(std::string_view dos_path);

// Joins a directory path and a name with one "\" between them.
std::string JoinPath(std::string_view directory, std::string_view name);

// The path holds "*" or "?".
bool HasWildcards(std::string_view text);

// The pattern (a shaped name) matches every name: "*.*", "????????.???".
bool MatchesEverything(std::string_view pattern83);

// The name that a target pattern gives a source name, field by field as DOS
// does: "?" takes the source's character at that place, "*" the rest of the
// source's field, any other character stands for itself. "CALLERS.LOG" with
// "*.BAK" gives "CALLERS.BAK"; with "?X*.*" "CXLLERS.LOG".
std::string ApplyTargetPattern(std::string_view source83, std::string_view pattern83);

}  // namespace zel::shell

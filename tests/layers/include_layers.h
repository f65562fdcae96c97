// The check that keeps the libraries layered: it reads every source file's
// includes and reports each one that runs against the direction of the
// dependencies (a lower library including a higher one's header), names no
// folder from the source root, or comes from a folder with no place in the
// layers. The allowed directions are one table in include_layers.cpp:
//   menu -> system -> files -> console -> platform
//   shell -> console -> platform
//   tools -> platform
// and each test folder may include what it tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zel::layers {

// One include that breaks the layering.
struct BadInclude {
  std::string file;     // the including file, relative to the source root
  int line = 0;         // its line number (0: the file as a whole)
  std::string include;  // the include as written, e.g. "menu/menu.h"
  std::string reason;   // what rule it breaks
};

// The folders that a source file under `folder` (a key of the layer table,
// such as "console" or "tests/shell") may include; empty if the folder has
// no place in the layers.
std::vector<std::string> AllowedFolders(const std::string& folder);

// Every bad include in the C and C++ sources below `root`, the source tree's
// top folder, sorted by file and line. Folders that hold a CMakeCache.txt
// (build folders) and hidden folders are left out.
std::vector<BadInclude> FindBadIncludes(const std::filesystem::path& root);

// "file:line: #include "x": reason", the form the check prints.
std::string Describe(const BadInclude& bad);

}  // namespace zel::layers

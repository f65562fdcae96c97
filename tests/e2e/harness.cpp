// Where the harness finds the project's built programs: the one program
// folder of the build, given at compile time as ZEL_BIN_DIR.
#include "tests/e2e/harness.h"

#ifndef ZEL_BIN_DIR
#error "ZEL_BIN_DIR must name the build's program folder"
#endif

namespace zel::e2e {

// The path of a built program of the project, by its file name.
std::string BinPath(const std::string& program) { return std::string(ZEL_BIN_DIR) + "/" + program; }

int Count(const std::string& text, const std::string& part, std::size_t from) {
  int n = 0;
  for (std::size_t at = text.find(part, from); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

}  // namespace zel::e2e

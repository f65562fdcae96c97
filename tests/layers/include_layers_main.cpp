// include_layers ROOT: lists every include below the source tree ROOT that
// breaks the layering and exits 1 if there is one, 2 if ROOT is no folder.
#include <filesystem>
#include <iostream>

#include "tests/layers/include_layers.h"

int main(int argc, char** argv) {
  if (argc != 2 || !std::filesystem::is_directory(argv[1])) {
    std::cerr << "usage: include_layers SOURCE_ROOT\n";
    return 2;
  }
  const auto bad = zel::layers::FindBadIncludes(argv[1]);
  for (const auto& b : bad) std::cerr << zel::layers::Describe(b) << '\n';
  if (!bad.empty()) {
    std::cerr << bad.size() << " include(s) against the layers\n";
    return 1;
  }
  return 0;
}

// unwind_layout_probe: a program linked with the programs' layout of what
// only an exception runs or reads (cmake/unwinder-apart.ld). It throws an exception
// through frames of its own and catches it, and says what it caught: the
// unwinder found its tables where that layout puts them. With an argument
// it runs a function marked seldom run instead.
#include <cstdio>
#include <stdexcept>
#include <string>

#include "platform/host/seldom.h"

namespace {

ZEL_SELDOM_RUN [[gnu::noinline]] int SeldomRun() { return std::puts("a seldom one") >= 0 ? 0 : 1; }

[[gnu::noinline]] int Deepest(int depth) {
  if (depth == 0) throw std::runtime_error("from the deepest frame");
  return Deepest(depth - 1) + 1;
}

[[gnu::noinline]] int Middle(int depth) {
  const std::string held = "a frame with something to clean up";
  return Deepest(depth) + static_cast<int>(held.size());
}

}  // namespace

int main(int argc, char** /*argv*/) {
  if (argc > 1) return SeldomRun();
  try {
    return Middle(argc + 2);
  } catch (const std::runtime_error& e) {
    std::printf("caught: %s\n", e.what());
    return 0;
  }
}

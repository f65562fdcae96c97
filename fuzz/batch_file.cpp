// Fuzz target: the interpreter running a batch file whose bytes are the
// input, on the tree of fuzz_tree.h.
//
// The input is written as C:\ZELBBS\FUZZ.BAT and run as a typed "fuzz.bat"
// would be, its output kept nowhere. The keyboard answers every question
// with "Y" and breaks in after a fixed number of lines, so a batch file that
// loops ends as a sysop's Ctrl+C ends it. Files are held to 1 MB each (a
// write past it fails as a full disk does). Before each input the drive
// folders are made afresh and the session and environment put back. What
// must hold: the interpreter comes back, and nothing outside the drive
// folders was created, changed or removed.
#include <sys/resource.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_tree.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"
#include "shell/interpreter.h"
#include "shell/key_source.h"
#include "shell/output.h"

namespace {

namespace dos = zel::platform::dos;
namespace shell = zel::shell;
using zel::fuzz::Require;

// How many batch lines run before the break comes.
constexpr int kLineBudget = 64;

// Output that is counted and thrown away.
class DiscardOutput final : public shell::Output {
 public:
  void Write(std::string_view bytes) override { written_ += bytes.size(); }

 private:
  std::size_t written_ = 0;
};

// The keyboard of a sysop who types "Y" to everything and breaks in once
// the budget of lines is spent.
class BudgetKeys final : public shell::KeySource {
 public:
  std::optional<std::uint8_t> ReadKey() override { return 'Y'; }
  bool TakeBreak() override { return ++asked_ > kLineBudget; }

 private:
  int asked_ = 0;
};

std::vector<std::string> g_environment;

}  // namespace

// Makes the tree and the layer ready, and bounds file sizes.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zel::fuzz::FuzzTree();
  g_environment = dos::internal::State().environment;
  const rlimit size{1 << 20, 1 << 20};
  Require(setrlimit(RLIMIT_FSIZE, &size) == 0);
  return 0;
}

// Runs the input as a batch file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zel::fuzz::ResetDrives();
  dos::internal::State().environment = g_environment;
  dos::Layer& layer = dos::Layer::Get();
  Require(layer.SetCurrentDrive('C') == dos::Error::None);
  Require(layer.ChangeDirectory("C:\\ZELBBS") == dos::Error::None);
  Require(layer.ChangeDirectory("D:\\") == dos::Error::None);
  {
    std::ofstream out(zel::fuzz::DriveFolder('C') + "/zelbbs/FUZZ.BAT", std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  DiscardOutput out;
  BudgetKeys keys;
  shell::Interpreter interpreter(out, keys);
  (void)interpreter.RunLine("fuzz.bat");
  Require(zel::fuzz::OutsideUntouched());
  return 0;
}

// Fuzz target: the layer's configuration file (zeldos.conf).
//
// The input is the file's bytes, written beside the drive folders of the
// tree of fuzz_tree.h (so relative drive paths may name them) and read as
// the layer reads its configuration. What must hold: a file that is refused
// gets one message line that begins with the file's name; a file that is
// taken maps each drive to an existing folder named by its canonical path,
// never sets drive Z:, names a start drive that is a letter and a start
// directory within its bound, and gives environment names in upper case
// without "=", each once.
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "fuzz/fuzz_tree.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"
#include "platform/host/ascii.h"

namespace {

namespace dos = zel::platform::dos;
using zel::fuzz::Require;

std::string g_file;

// The checks of a configuration that was taken.
void CheckConfig(const dos::internal::Config& config) {
  for (std::size_t i = 0; i < config.drives.size(); ++i) {
    const std::string& folder = config.drives[i];
    if (folder.empty()) continue;
    Require(i != 25);
    Require(dos::internal::Canonical(folder) == folder);
    struct stat sb {};
    Require(stat(folder.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode));
  }
  Require(config.start_drive == 0 || (config.start_drive >= 'A' && config.start_drive <= 'Z'));
  if (!config.start_directory.empty()) {
    Require(config.start_drive != 0);
    Require(config.start_directory.front() == '\\' || config.start_directory.front() == '/');
    Require(config.start_directory.size() <= dos::kMaxDirectory);
  }
  for (std::size_t i = 0; i < config.environment.size(); ++i) {
    const std::string& name = config.environment[i].first;
    Require(!name.empty() && name.find('=') == std::string::npos);
    Require(zel::platform::ascii::ToUpper(name) == name);
    for (std::size_t j = 0; j < i; ++j) Require(config.environment[j].first != name);
  }
  Require(config.version >= 200);
}

}  // namespace

// Makes the tree before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_file = zel::fuzz::FuzzTree() + "/fuzzed.conf";
  return 0;
}

// Reads the input as the configuration file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(g_file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    Require(static_cast<bool>(out));
  }
  dos::internal::Config config;
  std::string error;
  if (dos::internal::LoadConfig(g_file, &config, &error)) {
    Require(error.empty());
    CheckConfig(config);
  } else {
    Require(error.compare(0, g_file.size() + 1, g_file + ":") == 0);
    Require(error.find('\n') == std::string::npos);
  }
  return 0;
}

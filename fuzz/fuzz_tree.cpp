// The tree lives under the temporary directory and is removed at exit, after
// the layer has removed its session (which sits in the tree's tmp/ folder).
#include "fuzz/fuzz_tree.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"
#include "tests/support/temp_tree.h"

namespace zel::fuzz {
namespace {

namespace fs = std::filesystem;

zel::testing::TempTree* g_tree = nullptr;
std::string g_root;

// Removes the tree at the end of the process. The layer's own exit step has
// removed the session by then (it was registered later, so it runs first),
// and the layer's state may be gone: it is not touched.
void RemoveTree() { delete g_tree; }

// Writes a file of the tree.
void Put(const std::string& relative, const std::string& bytes) { Require(!g_tree->Write(relative, bytes).empty()); }

// Makes a host link of the tree.
void Link(const std::string& target, const std::string& relative) { Require(g_tree->Link(target, relative)); }

// The canonical form of an existing path, or "".
std::string Real(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) != nullptr ? std::string(buf) : std::string();
}

// Fills the drive folders with what every input starts from.
void PopulateDrives() {
  Put("c/zelbbs/mwork/callers.log", "12-20-94 18:01  Caller 1\r\n");
  Put("c/zelbbs/board.bat", "@echo off\r\necho board\r\n");
  Put("c/zelbbs/zelnew.cfg", "ZelNEW configuration\r\nmore < c:\\zelbbs\\callers.log\r\n");
  Put("c/Long File Name.text", "long");
  Put("c/readme", "readme");
  Put("d/data/file.txt", "file");
  fs::create_directories(g_root + "/c/sub/deeper");
  Link(g_root + "/outside", "c/out");             // out of the tree, absolute
  Link("../outside/secret.txt", "c/SECRET.TXT");  // out, relative, its own shaped name
  Link("../..", "c/zelbbs/mwork/up");             // up to the drive's own folder: inside
  Link("../../..", "c/zelbbs/mwork/UPUP");        // one more: the tree, outside
  Link("../d/data", "c/inlink");                  // into the other drive
  Link("loop", "c/loop");                         // a loop
  Link(g_root + "/nothing", "c/dangling");        // a link to nothing
  Link("/", "d/root");                            // the host's root
  Link("../c/zelbbs", "d/BBS");                   // back into C:
}

}  // namespace

void Require(bool holds) {
  if (!holds) std::abort();
}

const std::string& FuzzTree() {
  if (!g_root.empty()) return g_root;
  g_tree = new zel::testing::TempTree("zelfuzz");
  g_root = g_tree->Root();
  std::atexit(RemoveTree);

  Put("outside/secret.txt", "secret");
  fs::create_directories(g_root + "/tmp");
  PopulateDrives();
  Put("zeldos.conf", "[drives]\nC = c\nD = d\n\n[start]\ndrive = C\ndirectory = \\ZELBBS\n");

  setenv("ZELDOS_CONF", (g_root + "/zeldos.conf").c_str(), 1);
  setenv("TMPDIR", (g_root + "/tmp").c_str(), 1);
  unsetenv("XDG_RUNTIME_DIR");
  unsetenv("ZELDOS_SESSION");
  unsetenv("ZELDOS_ENV");
  std::string error;
  Require(platform::dos::Layer::Get().Start(&error));
  return g_root;
}

// Empties the drive folders and fills them again. The folders themselves
// stay: the layer holds each drive's root folder open from its start, as a
// sitting does, so a folder made anew would be another folder to it.
void ResetDrives() {
  std::error_code ec;
  for (const char drive : {'C', 'D', 'Z'}) {
    for (const auto& entry : fs::directory_iterator(DriveFolder(drive), ec)) fs::remove_all(entry.path(), ec);
  }
  PopulateDrives();
}

bool OutsideUntouched() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(g_root, ec)) {
    const std::string name = entry.path().filename().string();
    if (name != "c" && name != "d" && name != "outside" && name != "tmp" && name != "zeldos.conf" &&
        name != "fuzzed.conf") {
      return false;
    }
  }
  std::size_t outside = 0;
  for (const auto& entry : fs::directory_iterator(g_root + "/outside", ec)) {
    (void)entry;
    ++outside;
  }
  std::ifstream in(g_root + "/outside/secret.txt", std::ios::binary);
  std::string secret;
  std::getline(in, secret);
  return outside == 1 && secret == "secret";
}

std::string DriveFolder(char drive) {
  if (drive == 'C') return g_root + "/c";
  if (drive == 'D') return g_root + "/d";
  if (drive == 'Z') return platform::dos::internal::State().z_folder;
  return {};
}

bool LexicallyUnder(const std::string& host, const std::string& folder) {
  if (host == folder) return true;
  if (host.compare(0, folder.size() + 1, folder + "/") != 0) return false;
  std::string_view rest = std::string_view(host).substr(folder.size() + 1);
  while (true) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    rest.remove_prefix(slash + 1);
  }
}

bool InsideSomeDrive(const std::string& host) {
  std::string real = Real(host);
  if (real.empty()) {
    // Not there: the folder that would hold it must be inside.
    const std::size_t slash = host.rfind('/');
    if (slash == std::string::npos) return false;
    real = Real(host.substr(0, slash));
    if (real.empty()) return false;
  }
  for (char drive : {'C', 'D', 'Z'}) {
    if (platform::dos::internal::IsInside(real, DriveFolder(drive))) return true;
  }
  return false;
}

}  // namespace zel::fuzz

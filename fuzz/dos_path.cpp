// Fuzz target: the DOS path resolver, and the calls that stand on it.
//
// The input is a list of lines, each one step on the tree of fuzz_tree.h:
// "cd PATH" changes directory, "drive X" changes the current drive, "ls
// PATTERN" lists a directory, "open PATH" opens a file for reading, and any
// other line is resolved. Each input starts from C:\ZELBBS with D: at its
// root. What must hold, whatever the path: a resolved host path is a
// drive's folder followed by plain names, and what it names (or the folder
// that would hold it) lies inside a drive folder of the tree; a listed entry
// and a file opened lie inside too; a current directory stays within its
// bound and always resolves.
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_tree.h"
#include "platform/dos/dos.h"

namespace {

namespace dos = zel::platform::dos;
using zel::fuzz::Require;

// The checks of one resolved path.
void CheckResolved(const dos::ResolvedPath& r) {
  Require(r.dos.size() >= 3 && r.dos[0] == r.drive && r.dos[1] == ':' && r.dos[2] == '\\');
  const std::string folder = zel::fuzz::DriveFolder(r.drive);
  Require(!folder.empty());
  if (r.host.empty()) return;  // nothing may be made there
  // A link may lead into the other drive: the host path is where it leads.
  // A name on drive Z: stays in Z:'s own folder (a name that is not there
  // resolves too, and nothing can make it, as Z: is read-only).
  Require(zel::fuzz::LexicallyUnder(r.host, zel::fuzz::DriveFolder('C')) ||
          zel::fuzz::LexicallyUnder(r.host, zel::fuzz::DriveFolder('D')) ||
          (r.drive == 'Z' && zel::fuzz::LexicallyUnder(r.host, zel::fuzz::DriveFolder('Z'))));
  Require(zel::fuzz::InsideSomeDrive(r.host));
}

// The checks of every drive's current directory.
void CheckCurrentDirectories() {
  dos::Layer& layer = dos::Layer::Get();
  for (char drive : {'C', 'D'}) {
    const std::string dir = layer.CurrentDirectory(drive);
    Require(!dir.empty() && dir.front() == '\\' && dir.size() <= dos::kMaxDirectory);
    dos::ResolvedPath r;
    Require(layer.Resolve(std::string(1, drive) + ":.", &r) == dos::Error::None);
    CheckResolved(r);
  }
}

// Runs one step.
void Step(std::string_view line) {
  dos::Layer& layer = dos::Layer::Get();
  if (line.substr(0, 3) == "cd ") {
    (void)layer.ChangeDirectory(line.substr(3));
    CheckCurrentDirectories();
  } else if (line.substr(0, 6) == "drive ") {
    if (line.size() > 6) (void)layer.SetCurrentDrive(line[6]);
    const char drive = layer.CurrentDrive();
    Require(drive == 'C' || drive == 'D' || drive == 'Z');
  } else if (line.substr(0, 3) == "ls ") {
    std::vector<dos::DirEntry> entries;
    if (layer.ListDirectory(line.substr(3), &entries) != dos::Error::None) return;
    for (const dos::DirEntry& e : entries) {
      Require(!e.name.empty() && e.name.size() <= 12);
      Require(zel::fuzz::InsideSomeDrive(e.host));
    }
  } else if (line.substr(0, 5) == "open ") {
    int fd = -1;
    if (layer.OpenForRead(line.substr(5), &fd) != dos::Error::None) return;
    // What was opened, as the kernel names it.
    char opened[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), opened, sizeof opened - 1);
    close(fd);
    Require(n > 0);
    opened[n] = '\0';
    Require(zel::fuzz::InsideSomeDrive(opened));
  } else {
    dos::ResolvedPath r;
    if (layer.Resolve(line, &r) == dos::Error::None) CheckResolved(r);
  }
}

}  // namespace

// Makes the tree and the layer ready before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zel::fuzz::FuzzTree();
  return 0;
}

// Runs the steps of one input from the same start.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dos::Layer& layer = dos::Layer::Get();
  Require(layer.SetCurrentDrive('C') == dos::Error::None);
  Require(layer.ChangeDirectory("C:\\ZELBBS") == dos::Error::None);
  Require(layer.ChangeDirectory("D:\\") == dos::Error::None);
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    Step(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return 0;
}

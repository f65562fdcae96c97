// The layer table and the include scan.
#include "tests/layers/include_layers.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <system_error>

namespace zel::layers {
namespace {

namespace fs = std::filesystem;

// The libraries, each with the libraries it uses directly; what it may
// include is itself and everything below it.
const std::map<std::string, std::vector<std::string>>& LibraryTable() {
  static const std::map<std::string, std::vector<std::string>> table = {
      {"platform/host", {}},
      {"platform/terminal", {"platform/host"}},
      {"platform/dos", {"platform/terminal", "platform/host"}},
      {"console", {"platform/dos"}},
      {"files", {"console"}},
      {"system", {"files"}},
      {"menu", {"system"}},
      {"shell", {"console"}},
      {"tools", {"platform/dos"}},
  };
  return table;
}

// Every folder of the layers with the folders it uses directly: the
// libraries, a test folder per top folder of libraries (tests/console tests
// console, tests/platform the three libraries of platform/; the platform's
// tests also use the end-to-end harness's terminal screen), the
// folders that test or measure the whole (end-to-end tests, the installation
// tests, the fuzz targets, the benchmarks), which may use every library, and
// the helpers every test may use (tests/support), which use nothing of ours.
const std::map<std::string, std::vector<std::string>>& LayerTable() {
  static const std::map<std::string, std::vector<std::string>> table = [] {
    std::map<std::string, std::vector<std::string>> t = LibraryTable();
    std::vector<std::string> libraries;
    for (const auto& [library, uses] : LibraryTable()) {
      libraries.push_back(library);
      std::vector<std::string>& tests = t["tests/" + library.substr(0, library.find('/'))];
      if (tests.empty()) tests.push_back("tests/support");
      tests.push_back(library);
    }
    t["tests/support"] = {};
    t["tests/e2e"] = libraries;
    t["tests/e2e"].push_back("tests/support");
    // The renderer's tests read its output through the harness's terminal
    // emulator (libvterm).
    t["tests/platform"].push_back("tests/e2e");
    t["tests/install"] = {"tests/e2e"};
    t["tests/layers"] = {"tests/support"};
    t["fuzz"] = libraries;
    t["fuzz"].push_back("tests/support");
    t["bench"] = libraries;
    t["bench"].push_back("tests/e2e");
    return t;
  }();
  return table;
}

// The top folders that hold the layers ("tests" for tests/e2e and the rest).
const std::set<std::string>& TopFolders() {
  static const std::set<std::string> tops = [] {
    std::set<std::string> t;
    for (const auto& [folder, uses] : LayerTable()) t.insert(folder.substr(0, folder.find('/')));
    return t;
  }();
  return tops;
}

// The layer folder that holds `path` (relative, with '/'): the longest key
// of the table that is a whole-component prefix of it, or "".
std::string FolderOf(const std::string& path) {
  std::string best;
  for (const auto& [folder, uses] : LayerTable()) {
    if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/' &&
        folder.size() > best.size()) {
      best = folder;
    }
  }
  return best;
}

std::string Joined(const std::vector<std::string>& folders) {
  std::string text;
  for (const auto& f : folders) text += (text.empty() ? "" : ", ") + f;
  return text;
}

bool IsSource(const fs::path& file) {
  static const std::set<std::string> kExtensions = {".h", ".hh", ".hpp", ".c", ".cc", ".cpp", ".cxx"};
  return kExtensions.count(file.extension().string()) != 0;
}

// Checks one source file's includes against what its folder may include.
void CheckFile(const fs::path& root, const fs::path& file, std::vector<BadInclude>& out) {
  const std::string name = file.lexically_relative(root).generic_string();
  const std::string folder = FolderOf(name);
  if (folder.empty()) {
    const std::string where = fs::path(name).parent_path().generic_string();
    out.push_back({name, 0, "",
                   "the folder \"" + (where.empty() ? std::string(".") : where) +
                       "\" has no place in the layers (add it to tests/layers/include_layers.cpp)"});
    return;
  }
  const std::vector<std::string> allowed = AllowedFolders(folder);
  static const std::regex kInclude(R"(^\s*#\s*include\s*([<"])([^>"]*)[>"])");
  std::ifstream in(file);
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    std::smatch m;
    if (!std::regex_search(text, m, kInclude)) continue;
    const bool quoted = m[1] == "\"";
    const std::string written = m[2];
    const std::string target = fs::path(written).lexically_normal().generic_string();
    const std::string top = target.substr(0, target.find('/'));
    const bool project = TopFolders().count(top) != 0 && target.find('/') != std::string::npos;
    if (!project) {
      // A header of the system or of a library outside the tree, unless it
      // is quoted: every header of ours is named from the source root.
      if (quoted) out.push_back({name, line, written, "a header of ours is named from the source root (folder/file.h)"});
      continue;
    }
    const std::string target_folder = FolderOf(target);
    if (target_folder.empty()) {
      out.push_back({name, line, written, "names no folder of the layers"});
    } else if (std::find(allowed.begin(), allowed.end(), target_folder) == allowed.end()) {
      out.push_back({name, line, written, folder + " may include only " + Joined(allowed)});
    }
  }
}

}  // namespace

std::vector<std::string> AllowedFolders(const std::string& folder) {
  const auto& table = LayerTable();
  if (table.find(folder) == table.end()) return {};
  std::set<std::string> seen;
  std::vector<std::string> order;
  std::vector<std::string> stack = {folder};
  while (!stack.empty()) {
    std::string f = stack.back();
    stack.pop_back();
    if (!seen.insert(f).second) continue;
    order.push_back(f);
    const auto& uses = table.at(f);
    for (auto it = uses.rbegin(); it != uses.rend(); ++it) stack.push_back(*it);
  }
  return order;
}

std::vector<BadInclude> FindBadIncludes(const fs::path& root) {
  std::vector<BadInclude> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path& path = it->path();
    std::error_code entry_error;
    if (it->is_directory(entry_error)) {
      if (path.filename().string().starts_with(".") || fs::exists(path / "CMakeCache.txt", entry_error)) {
        it.disable_recursion_pending();
      }
      continue;
    }
    if (it->is_regular_file(entry_error) && IsSource(path)) CheckFile(root, path, out);
  }
  if (ec) out.push_back({root.string(), 0, "", "could not read the tree: " + ec.message()});
  std::sort(out.begin(), out.end(), [](const BadInclude& a, const BadInclude& b) {
    return a.file != b.file ? a.file < b.file : a.line < b.line;
  });
  return out;
}

std::string Describe(const BadInclude& bad) {
  if (bad.line == 0) return bad.file + ": " + bad.reason;
  return bad.file + ":" + std::to_string(bad.line) + ": #include \"" + bad.include + "\": " + bad.reason;
}

}  // namespace zel::layers

// A private temporary folder for a test, a fuzz target or a benchmark: made
// fresh under the host's temporary folder, named by its canonical path, and
// removed with everything in it when the object goes. Its helpers write,
// read and link files by their path relative to the folder. Beside it, the
// saving and restoring of the environment variables that the DOS layer
// reads, so that a test that changes them leaves no trace.
//
// No test framework here: the helpers report a failure in their result, and
// the fixtures that use them assert on it.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zel::testing {

// A whole host file's bytes, or nullopt when it cannot be read.
inline std::optional<std::string> ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class TempTree {
 public:
  // Makes "<temporary folder>/<prefix>-XXXXXX" (mode 0700, as mkdtemp
  // makes it), or the same in `parent` when one is given; throws if it
  // cannot.
  explicit TempTree(std::string_view prefix = "zel-test", const std::string& parent = {}) {
    const std::filesystem::path base = parent.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(parent);
    std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
    root_ = std::filesystem::canonical(pattern).string();
  }
  ~TempTree() {
    // Folders a test made unreadable or unwritable are opened up first, so
    // that everything goes.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
    }
    std::filesystem::remove_all(root_, ec);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  // The folder's canonical host path.
  const std::string& Root() const { return root_; }

  // The host path of `relative` inside the folder.
  std::string Host(std::string_view relative) const { return root_ + "/" + std::string(relative); }

  // Writes `bytes` to the file `relative` (replacing it; its folders made as
  // needed) and gives it `mode`; the file's host path, or "" on a failure.
  std::string Write(std::string_view relative, std::string_view bytes, mode_t mode = 0644) const {
    const std::string path = Host(relative);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (!out) return {};
    }
    return ::chmod(path.c_str(), mode) == 0 ? path : std::string();
  }

  // Makes the folder `relative` (its parent must exist) with exactly `mode`.
  bool MakeDir(std::string_view relative, mode_t mode = 0755) const {
    const std::string path = Host(relative);
    return ::mkdir(path.c_str(), mode) == 0 && ::chmod(path.c_str(), mode) == 0;
  }

  // Makes `relative` a symbolic link to `target`.
  bool Link(const std::string& target, std::string_view relative) const {
    return ::symlink(target.c_str(), Host(relative).c_str()) == 0;
  }

  // The bytes of the file `relative`, or nullopt.
  std::optional<std::string> Read(std::string_view relative) const { return ReadHostFile(Host(relative)); }

  // Whether an entry (a link not followed) is at `relative`.
  bool Exists(std::string_view relative) const {
    struct stat st {};
    return ::lstat(Host(relative).c_str(), &st) == 0;
  }

 private:
  std::string root_;
};

// The environment variables that the DOS layer reads.
inline constexpr const char* kLayerVariables[] = {
    "ZELDOS_CONF", "ZELDOS_SESSION", "ZELDOS_ENV", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "TMPDIR", "HOME"};

// Saves the values of some environment variables (set or not) and puts them
// back when it goes.
class SavedEnvironment {
 public:
  // The variables the DOS layer reads.
  SavedEnvironment() : SavedEnvironment(kLayerVariables) {}
  // The variables named in `names`.
  template <class Names>
  explicit SavedEnvironment(const Names& names) {
    for (const char* name : names) {
      const char* value = std::getenv(name);
      saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
  }
  ~SavedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  SavedEnvironment(const SavedEnvironment&) = delete;
  SavedEnvironment& operator=(const SavedEnvironment&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace zel::testing

// A temporary drive tree for the DOS layer's tests: a private folder holding
// drive folders (c/, d/ ...), the configuration file that maps them, and
// anything a test plants. The fixture saves and restores the environment
// variables the layer reads, so every test starts with no session and no
// carried DOS environment, and stops the layer at its end.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "platform/dos.h"

namespace zel::platform::dos::testing {

// The canonical form of an existing path, or "".
inline std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) != nullptr ? std::string(buf) : std::string();
}

// A whole file's bytes.
inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces every "@" in `text` with `root`.
inline std::string WithRoot(std::string text, const std::string& root) {
  for (auto pos = text.find('@'); pos != std::string::npos; pos = text.find('@', pos + root.size())) {
    text.replace(pos, 1, root);
  }
  return text;
}

// The drive Z: folder that the layer should find beside this test program.
inline std::string ExpectedZFolder() {
  std::string exe = RealPath("/proc/self/exe");
  return RealPath(exe.substr(0, exe.find_last_of('/')) + "/../share/zeldos/z");
}

// Runs `body` in a forked child and gives its exit code (-1 if it did not exit).
template <class F>
int InChild(F&& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class DosTree : public ::testing::Test {
 protected:
  static constexpr const char* kVariables[] = {"ZELDOS_CONF",     "ZELDOS_SESSION", "ZELDOS_ENV",
                                              "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "TMPDIR", "HOME"};

  void SetUp() override {
    for (const char* v : kVariables) {
      const char* value = std::getenv(v);
      saved_[v] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    unsetenv("ZELDOS_SESSION");
    unsetenv("ZELDOS_ENV");
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("TMPDIR");
    char templ[] = "/tmp/zeldos-test-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    root_ = RealPath(templ);
    MakeDir("c");
    MakeDir("d");
  }

  void TearDown() override {
    Layer::Get().Stop();
    nftw(root_.c_str(), [](const char* p, const struct stat*, int, FTW*) { return remove(p); }, 16,
         FTW_DEPTH | FTW_PHYS);
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

  // The host path of `rel` inside the tree.
  std::string Host(const std::string& rel) const { return root_ + "/" + rel; }

  void MakeDir(const std::string& rel) { ASSERT_EQ(mkdir(Host(rel).c_str(), 0755), 0) << rel; }

  void MakeFile(const std::string& rel, const std::string& content, mode_t mode = 0644) {
    {
      std::ofstream out(Host(rel), std::ios::binary);
      out << content;
    }
    ASSERT_EQ(chmod(Host(rel).c_str(), mode), 0) << rel;
  }

  void MakeLink(const std::string& target, const std::string& rel) {
    ASSERT_EQ(symlink(target.c_str(), Host(rel).c_str()), 0) << rel;
  }

  // Writes the configuration file ("@" stands for the tree's folder) and
  // points ZELDOS_CONF at it.
  std::string WriteConfig(const std::string& text, const std::string& rel = "zeldos.conf") {
    std::ofstream out(Host(rel), std::ios::binary);
    out << WithRoot(text, root_);
    out.close();
    setenv("ZELDOS_CONF", Host(rel).c_str(), 1);
    return Host(rel);
  }

  // Starts the layer on `text`; the error message when it refuses.
  bool StartWith(const std::string& text, std::string* error = nullptr) {
    WriteConfig(text);
    std::string e;
    bool ok = Layer::Get().Start(&e);
    if (error) *error = e;
    return ok;
  }

  Layer& L() { return Layer::Get(); }

  // Runs `attempt` as a user without special rights and gives its result:
  // here when we are not root, else in a child that has become nobody (the
  // tree opened to it), since root may read and write every file.
  template <class F>
  int AsOrdinaryUser(F&& attempt) {
    if (geteuid() != 0) return attempt();
    EXPECT_EQ(chmod(root_.c_str(), 0755), 0);
    return InChild([&] {
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) return 100;
      return attempt();
    });
  }

  std::string root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace zel::platform::dos::testing

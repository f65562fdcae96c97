// A temporary drive tree for the DOS layer's tests: a private folder holding
// drive folders (c/, d/ ...), the configuration file that maps them, and
// anything a test plants. The fixture saves and restores the environment
// variables the layer reads, so every test starts with no session and no
// carried DOS environment, and stops the layer at its end.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "platform/dos/dos.h"
#include "tests/support/temp_tree.h"

namespace zel::platform::dos::testing {

// The canonical form of an existing path, or "".
inline std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) != nullptr ? std::string(buf) : std::string();
}

// A whole file's bytes ("" when it cannot be read).
inline std::string ReadAll(const std::string& path) { return zel::testing::ReadHostFile(path).value_or(""); }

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
  void SetUp() override {
    saved_.emplace();
    unsetenv("ZELDOS_SESSION");
    unsetenv("ZELDOS_ENV");
    unsetenv("XDG_RUNTIME_DIR");
    tree_.emplace("zeldos-test");
    root_ = tree_->Root();
    // The session goes into the tree, not among the host's.
    MakeDir("tmp");
    setenv("TMPDIR", Host("tmp").c_str(), 1);
    MakeDir("c");
    MakeDir("d");
  }

  void TearDown() override {
    Layer::Get().Stop();
    tree_.reset();
    saved_.reset();
  }

  // The host path of `rel` inside the tree.
  std::string Host(const std::string& rel) const { return tree_->Host(rel); }

  void MakeDir(const std::string& rel) { ASSERT_TRUE(tree_->MakeDir(rel)) << rel; }

  void MakeFile(const std::string& rel, const std::string& content, mode_t mode = 0644) {
    ASSERT_FALSE(tree_->Write(rel, content, mode).empty()) << rel;
  }

  void MakeLink(const std::string& target, const std::string& rel) { ASSERT_TRUE(tree_->Link(target, rel)) << rel; }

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

  std::optional<zel::testing::SavedEnvironment> saved_;
  std::optional<zel::testing::TempTree> tree_;
  std::string root_;  // the tree's folder
};

}  // namespace zel::platform::dos::testing

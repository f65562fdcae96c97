// A temporary drive tree for the interpreter's tests: a private folder with
// the drive folders c/, d/ (holding zelbbs\mwork) and e/, the layer's
// configuration mapping them, and the layer started on it. The fixture keeps
// one interpreter whose output is kept in memory and whose keys are given in
// advance, so a test runs lines and compares what they wrote.
//
// The environment variables that the layer reads are saved and restored, so
// each test starts a session of its own.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "platform/dos/dos.h"
#include "shell/interpreter.h"
#include "shell/key_source.h"
#include "shell/output.h"
#include "tests/support/temp_tree.h"

namespace zel::shell::testing {

using zel::testing::ReadHostFile;

// What a line run in a forked child gave.
struct ChildRun {
  int status = -1;     // the interpreter's status, -1 when the child did not exit
  std::string output;  // what the commands wrote
};

// How the forked child runs.
struct ChildLimits {
  bool as_nobody = false;            // uid and gid 65534
  std::optional<rlim_t> file_size;   // RLIMIT_FSIZE, bytes
};

class ShellTree : public ::testing::Test {
 protected:
  static constexpr const char* kVariables[] = {"ZELDOS_CONF", "ZELDOS_SESSION", "ZELDOS_ENV",
                                              "XDG_RUNTIME_DIR", "TMPDIR"};

  void SetUp() override {
    saved_.emplace(kVariables);
    tree_.emplace("zelshell-test");
    for (const char* v : kVariables) unsetenv(v);
    root_ = tree_->Root();
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0);  // the unprivileged child must get in
    for (const char* dir : {"c", "d", "d/zelbbs", "d/zelbbs/mwork", "e"}) MakeDir(dir);
    // The session goes into the tree, not among the host's.
    MakeDir("tmp");
    setenv("TMPDIR", Host("tmp").c_str(), 1);
    std::ofstream(Host("zeldos.conf")) << ConfigText();
    setenv("ZELDOS_CONF", Host("zeldos.conf").c_str(), 1);
    std::string error;
    ASSERT_TRUE(platform::dos::Layer::Get().Start(&error)) << error;
    shell_ = std::make_unique<Interpreter>(out_, keys_);
  }

  void TearDown() override {
    shell_.reset();
    platform::dos::Layer::Get().Stop();
    tree_.reset();
    saved_.reset();
  }

  // The layer's configuration for the tree. No PC emulator: a 16-bit DOS
  // program is refused (the end-to-end tests run them in the emulator).
  virtual std::string ConfigText() const {
    return "[drives]\nC = c\nD = d\nE = e\n[start]\ndrive = C\n[emulator]\nprogram =\n";
  }

  std::string Host(const std::string& rel) const { return tree_->Host(rel); }

  void MakeDir(const std::string& rel, mode_t mode = 0777) { ASSERT_TRUE(tree_->MakeDir(rel, mode)) << rel; }

  void MakeFile(const std::string& rel, const std::string& content, mode_t mode = 0666) {
    ASSERT_FALSE(tree_->Write(rel, content, mode).empty()) << rel;
  }

  std::optional<std::string> FileText(const std::string& rel) const { return tree_->Read(rel); }

  bool Exists(const std::string& rel) const { return tree_->Exists(rel); }

  // The names in a host folder, hidden ones too, sorted.
  std::string Listing(const std::string& rel) const;

  // Runs one line in the fixture's interpreter; its output is Out().
  int Run(const std::string& line) {
    out_.Clear();
    return shell_->RunLine(line);
  }

  const std::string& Out() const { return out_.Text(); }

  // Runs one line in a forked child with `limits`, in a fresh interpreter.
  ChildRun RunInChild(const std::string& line, const ChildLimits& limits, const std::string& keys = "");

  // Starts the built program `program` as drive Z:'s COMMAND.COM with the
  // command tail `tail` (none when empty) as one argument, no terminal and
  // `input` as its standard input; gives its status and output.
  ChildRun StartProgram(const std::string& program, const std::string& tail, const std::string& input = "");

  Interpreter& Shell() { return *shell_; }
  ScriptedKeys& Keys() { return keys_; }
  platform::dos::Layer& L() { return platform::dos::Layer::Get(); }

  std::optional<zel::testing::SavedEnvironment> saved_;
  std::optional<zel::testing::TempTree> tree_;
  std::string root_;  // the tree's folder
  StringOutput out_;
  ScriptedKeys keys_;
  std::unique_ptr<Interpreter> shell_;
};

}  // namespace zel::shell::testing

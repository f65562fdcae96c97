// Tests of the layer check: small planted trees for each rule, and a copy of
// this source tree that passes until a back edge is planted in it.
#include "tests/layers/include_layers.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_tree.h"

namespace zel::layers {
namespace {

namespace fs = std::filesystem;

using zel::testing::TempTree;

// AllowedFolders walks the layer table depth first from the folder itself, and a folder reached
// twice keeps its first place. For "platform/dos" the walk takes platform/terminal, which brings
// in platform/host; the platform/host still waiting on the stack is then skipped, which leaves
// three names.
TEST(IncludeLayers, AllowedFoldersFollowTheDirection) {
  const struct {
    const char* folder;
    // The order counts, because vectors compare element by element. "tests/files" lists
    // "tests/support" before "files" since LayerTable puts the helpers first in a test folder's
    // list. Reordering a table entry can therefore fail this test even when the same folders stay
    // allowed.
    std::vector<std::string> allowed;
  } cases[] = {
      {"platform/host", {"platform/host"}},
      {"platform/terminal", {"platform/terminal", "platform/host"}},
      {"platform/dos", {"platform/dos", "platform/terminal", "platform/host"}},
      {"console", {"console", "platform/dos", "platform/terminal", "platform/host"}},
      {"files", {"files", "console", "platform/dos", "platform/terminal", "platform/host"}},
      {"system", {"system", "files", "console", "platform/dos", "platform/terminal", "platform/host"}},
      {"menu", {"menu", "system", "files", "console", "platform/dos", "platform/terminal", "platform/host"}},
      {"shell", {"shell", "console", "platform/dos", "platform/terminal", "platform/host"}},
      {"tools", {"tools", "platform/dos", "platform/terminal", "platform/host"}},
      {"tests/files",
       {"tests/files", "tests/support", "files", "console", "platform/dos", "platform/terminal", "platform/host"}},
      {"tests/layers", {"tests/layers", "tests/support"}},
      {"tests/support", {"tests/support"}},
      {"nowhere", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(AllowedFolders(c.folder), c.allowed) << c.folder;
}

TEST(IncludeLayers, EachRuleOnAPlantedFile) {
  const struct {
    const char* file;
    // Written to the file exactly as given, so spelling is part of the case.
    // "platform/../menu/menu.h" normalises to menu/menu.h and is judged as a back edge, while
    // "../menu/menu.h" keeps ".." as its top folder and is reported as a quoted header not named
    // from the source root. An include behind "//" does not match, since the pattern allows only
    // blanks before the "#".
    const char* include_line;
    // True expects exactly one finding for the planted file, false expects none.
    bool bad;
  } cases[] = {
      // Back edges, each a lower folder reaching up or across.
      {"platform/dos/a.cpp", "#include \"menu/menu.h\"", true},
      {"platform/dos/sub/a.cpp", "#include \"console/screen.h\"", true},
      {"platform/terminal/a.cpp", "#include \"platform/dos/dos.h\"", true},
      {"platform/terminal/a.h", "#include \"platform/dos/sitting.h\"", true},
      {"platform/host/a.cpp", "#include \"platform/terminal/terminal.h\"", true},
      {"platform/host/a.cpp", "#include \"platform/dos/dos.h\"", true},
      {"console/a.h", "#include \"files/dos_name.h\"", true},
      {"console/a.cpp", "#include \"shell/output.h\"", true},
      {"files/a.cpp", "#include \"system/program.h\"", true},
      {"system/a.cpp", "#include \"menu/menu.h\"", true},
      {"shell/a.cpp", "#include \"files/dos_name.h\"", true},
      {"shell/a.cpp", "#include \"system/program.h\"", true},
      {"tools/a.cpp", "#include \"console/screen.h\"", true},
      {"platform/terminal/a.h", "#include \"tests/e2e/harness.h\"", true},
      {"tests/console/a.cpp", "#include \"shell/output.h\"", true},
      {"tests/e2e/a.cpp", "#include \"tests/platform/dos_test_tree.h\"", true},
      {"platform/host/a.cpp", "#include \"tests/support/temp_tree.h\"", true},
      {"tests/support/a.h", "#include \"platform/dos/dos.h\"", true},
      // The same reached by other spellings.
      {"platform/dos/a.cpp", "#include <menu/menu.h>", true},
      {"platform/dos/a.cpp", "  #  include \"menu/menu.h\"", true},
      {"platform/dos/a.cpp", "#include \"platform/../menu/menu.h\"", true},
      {"platform/dos/a.cpp", "#include \"../menu/menu.h\"", true},
      {"platform/dos/a.cpp", "#include \"menu.h\"", true},
      {"platform/dos/a.cpp", "#include \"tests/nowhere/a.h\"", true},
      // Folders with no place in the layers.
      {"nowhere/a.cpp", "#include \"platform/dos/dos.h\"", true},
      {"tests/nowhere/a.cpp", "", true},
      {"platform/a.cpp", "#include \"platform/host/ascii.h\"", true},
      // Downward and sideways within a folder, the system's headers, tests.
      {"menu/a.cpp", "#include \"platform/dos/dos.h\"", false},
      {"system/a.cpp", "#include \"files/dos_name.h\"", false},
      {"shell/a.cpp", "#include \"platform/dos/dos.h\"", false},
      {"platform/dos/sub/a.cpp", "#include \"platform/dos/dos.h\"", false},
      {"platform/dos/a.cpp", "#include \"platform/terminal/terminal.h\"", false},
      {"platform/dos/a.cpp", "#include \"platform/host/host_fd.h\"", false},
      {"platform/terminal/a.cpp", "#include \"platform/host/ascii.h\"", false},
      {"tests/platform/a.cpp", "#include \"platform/dos/dos.h\"", false},
      {"tests/platform/a.cpp", "#include \"platform/terminal/renderer.h\"", false},
      {"platform/dos/a.cpp", "#include <sys/stat.h>", false},
      {"platform/dos/a.cpp", "// #include \"menu/menu.h\"", false},
      {"tests/shell/a.cpp", "#include \"tests/shell/shell_tree.h\"", false},
      {"tests/shell/a.cpp", "#include \"platform/dos/dos.h\"", false},
      {"tests/install/a.cpp", "#include \"tests/e2e/harness.h\"", false},
      {"tests/console/a.cpp", "#include \"tests/support/temp_tree.h\"", false},
      {"fuzz/a.cpp", "#include \"tests/support/temp_tree.h\"", false},
      {"tests/e2e/a.cpp", "#include \"menu/menu.h\"", false},
      {"fuzz/a.cpp", "#include \"shell/command_line.h\"", false},
      {"bench/a.cpp", "#include \"tests/e2e/process_util.h\"", false},
  };
  for (const auto& c : cases) {
    // Each case gets its own tree, so a file planted by an earlier case cannot add a finding to
    // this one.
    TempTree tree("zel_layers");
    tree.Write(c.file, std::string("// A planted file.\n") + c.include_line + "\n");
    const auto bad = FindBadIncludes(tree.Root());
    if (!c.bad) {
      EXPECT_TRUE(bad.empty()) << c.file << " " << c.include_line << ": " << (bad.empty() ? "" : Describe(bad[0]));
      continue;
    }
    // The lines below read bad[0], so a wrong count has to end the test here.
    ASSERT_EQ(bad.size(), 1u) << c.file << " " << c.include_line;
    EXPECT_EQ(bad[0].file, c.file);
    const std::string file = c.file;
    const bool whole_file = file.starts_with("nowhere/") || file.starts_with("tests/nowhere/") || file == "platform/a.cpp";
    EXPECT_EQ(bad[0].line, whole_file ? 0 : 2) << c.file << " " << c.include_line;
  }
}

TEST(IncludeLayers, TheReportNamesTheFileTheLineTheIncludeAndTheRule) {
  TempTree tree("zel_layers");
  tree.Write("console/keys.cpp", "#include \"console/keys.h\"\n#include \"files/dos_name.h\"\n");
  const auto bad = FindBadIncludes(tree.Root());
  ASSERT_EQ(bad.size(), 1u);
  // The folders at the end come from AllowedFolders in its order, so a change to what console uses
  // changes this text too.
  EXPECT_EQ(Describe(bad[0]), "console/keys.cpp:2: #include \"files/dos_name.h\": console may include only console, platform/dos, "
            "platform/terminal, platform/host");
}

TEST(IncludeLayers, BuildAndHiddenFoldersAreLeftOut) {
  TempTree tree("zel_layers");
  // An empty file is enough, since only its existence marks a build folder.
  tree.Write("out/CMakeCache.txt", "");
  // One level further down, to show that the whole subtree is skipped and not just the files
  // directly in "out".
  tree.Write("out/gen/a.cpp", "#include \"menu/menu.h\"\n");
  tree.Write(".hidden/a.cpp", "#include \"menu/menu.h\"\n");
  // The extension is not one of a C or C++ source, so the include in it is not looked at.
  tree.Write("platform/dos/notes.txt", "#include \"menu/menu.h\"\n");
  tree.Write("platform/dos/a.cpp", "#include \"platform/dos/dos.h\"\n");
  EXPECT_TRUE(FindBadIncludes(tree.Root()).empty());
  // The same include in a scanned place is found, which shows that the empty result above came
  // from the skipping and not from a scan that saw nothing.
  tree.Write("platform/dos/b.cpp", "#include \"menu/menu.h\"\n");
  EXPECT_EQ(FindBadIncludes(tree.Root()).size(), 1u);
}

// Runs the check program on `root` and gives its exit code and what it said.
std::pair<int, std::string> RunCheck(const fs::path& root) {
  // The check reports on standard error while popen passes on only standard output, hence the
  // redirection. The quotes keep a root with spaces in one argument.
  const std::string command = std::string(ZEL_INCLUDE_LAYERS) + " '" + root.string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  // The check itself exits with 0, 1 or 2, so -1 cannot be mistaken for one of its answers.
  if (pipe == nullptr) return {-1, ""};
  std::string said;
  char buf[4096];
  // Reads until the program closes its end, so that pclose does not cut off output still being
  // written.
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) said.append(buf, n);
  const int status = ::pclose(pipe);
  // pclose gives a wait status, not the exit code, so the code has to be unpacked and exists only
  // after a normal exit.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, said};
}

TEST(IncludeLayers, ACopyOfThisTreePassesUntilABackEdgeIsPlanted) {
  TempTree copy("zel_layers");
  const fs::path source = ZEL_SOURCE_DIR;
  size_t copied = 0;
  for (auto it = fs::recursive_directory_iterator(source); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    // Skips the same folders as FindBadIncludes, which keeps build output out of the copy.
    if (it->is_directory() && (name.starts_with(".") || fs::exists(it->path() / "CMakeCache.txt"))) {
      it.disable_recursion_pending();
    } else if (it->is_regular_file() && (it->path().extension() == ".cpp" || it->path().extension() == ".h")) {
      // The path below the root must stay the same, because it alone decides which layer a file
      // belongs to.
      const fs::path to = fs::path(copy.Root()) / it->path().lexically_relative(source);
      // copy_file does not create missing folders.
      fs::create_directories(to.parent_path());
      fs::copy_file(it->path(), to);
      ++copied;
    }
  }
  // The file that gets the back edges must have been copied.
  ASSERT_TRUE(fs::exists(fs::path(copy.Root()) / "platform/terminal/cp437.cpp"));
  // A nearly empty copy would pass the check without proving anything.
  ASSERT_GT(copied, 50u);

  // The untouched copy must pass first, so that the failure further down can only come from the
  // planted lines.
  auto [clean_code, clean_said] = RunCheck(copy.Root());
  EXPECT_EQ(clean_code, 0) << clean_said;

  // The back edges go in after the file's first line, which is a comment:
  // the terminal reaching up into DOS, and into the menu.
  const fs::path planted = fs::path(copy.Root()) / "platform/terminal/cp437.cpp";
  std::ifstream in(planted);
  std::string first, rest;
  std::getline(in, first);
  // With a NUL as delimiter, getline takes the whole remaining text, newlines included, as long as
  // the source holds no NUL.
  std::getline(in, rest, '\0');
  in.close();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the check reads it.
  std::ofstream(planted) << first << "\n#include \"platform/dos/dos.h\"\n#include \"menu/menu.h\"\n" << rest;

  auto [code, said] = RunCheck(copy.Root());
  EXPECT_EQ(code, 1) << said;
  for (const char* line : {"platform/terminal/cp437.cpp:2: #include \"platform/dos/dos.h\": platform/terminal may "
                           "include only platform/terminal, platform/host",
                           "platform/terminal/cp437.cpp:3: #include \"menu/menu.h\": platform/terminal may include "
                           "only platform/terminal, platform/host"}) {
    EXPECT_NE(said.find(line), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace zel::layers

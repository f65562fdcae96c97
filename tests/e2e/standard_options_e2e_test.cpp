// --help and --version of the programs a user starts from a host shell, and
// the command lines where the same words are no option: more host
// arguments, a DOS command tail, the menu (which takes no arguments).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "tests/e2e/bbs_tree.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/process_util.h"
#include "tests/e2e/pty_session.h"

#ifndef ZEL_VERSION
#error "ZEL_VERSION must give the project's version"
#endif

namespace zel::e2e {
namespace {

// The program's environment: the tree's zeldos.conf, and no terminal.
std::vector<std::string> Environment(const BbsTree& tree) {
  RunOptions options;
  for (auto& kv : tree.Env()) options.env_set.push_back(kv);
  options.env_unset.push_back("TERM");
  return ChildEnvironment(options);
}

TEST(StandardOptions, AnsweredOnlyAsTheOneHostArgument) {
  const std::string version = ZEL_VERSION;
  const struct {
    std::vector<std::string> argv;  // argv[0] is the program in the build's bin folder
    int status;
    std::string out;  // what standard output starts with
    std::string out_holds;  // and holds (may be empty)
  } cases[] = {
      {{"zelcmd", "--version"}, 0, "zelcmd " + version + "\n", ""},
      {{"zelmore", "--version"}, 0, "zelmore " + version + "\n", ""},
      {{"zelkeys", "--version"}, 0, "zelkeys " + version + "\n", ""},
      {{"zelcmd", "--help"}, 0, "Usage: zelcmd [/C LINE]\n", "  --version  show the version and end\n"},
      {{"zelmore", "--help"}, 0, "Usage: zelmore < FILE\n", "  --version  show the version and end\n"},
      {{"zelkeys", "--help"}, 0, "Usage: zelkeys [--glyphs]\n", "  --glyphs   draw the glyph table and end\n"},
      // In a command line the words are the line's.
      {{"zelcmd", "/C", "echo", "--help"}, 0, "--help\r\n", ""},
      {{"zelcmd", "/C", "echo", "--version"}, 0, "--version\r\n", ""},
      // Two host arguments are a command tail, here not one COMMAND takes.
      {{"zelcmd", "--help", "--version"}, 1, "Usage: COMMAND [/C command line]\r\n", ""},
      // A DOS command tail: the nested interpreter is started by the layer.
      {{"zelcmd", "/C", "Z:\\COMMAND.COM --version"}, 1, "Usage: COMMAND [/C command line]\r\n", ""},
      {{"zelcmd", "/C", "command --help"}, 1, "Usage: COMMAND [/C command line]\r\n", ""},
      // zelkeys takes either alone.
      {{"zelkeys", "--help", "--glyphs"}, 2, "", ""},
  };
  for (const auto& c : cases) {
    BbsTree tree;
    std::vector<std::string> argv = c.argv;
    argv[0] = BinPath(argv[0]);
    const CommandResult run = RunCommand(argv, Environment(tree), 20000);
    std::string shown;
    for (const auto& a : c.argv) shown += a + " ";
    SCOPED_TRACE(shown);
    ASSERT_TRUE(run.started && !run.timed_out) << run.err;
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), c.status) << run.out << run.err;
    EXPECT_EQ(run.out.substr(0, c.out.size()), c.out) << run.out;
    if (c.out.empty()) {
      EXPECT_EQ(run.out, "");
    }
    EXPECT_NE(run.out.find(c.out_holds), std::string::npos) << run.out;
    if (c.status == 0 && c.argv.size() == 2) {
      EXPECT_EQ(run.err, "");
      if (c.argv[1] == "--version") {
        EXPECT_EQ(run.out, c.out);  // one line, nothing more
      }
    }
  }
}

TEST(StandardOptions, AnAnswerThatCannotBeWrittenFails) {
  for (const char* program : {"zelcmd", "zelmore", "zelkeys"}) {
    for (const char* option : {"--help", "--version"}) {
      BbsTree tree;
      const std::string line = "exec '" + BinPath(program) + "' " + option + " >/dev/full";
      const CommandResult run = RunCommand({"/bin/sh", "-c", line}, Environment(tree), 20000);
      ASSERT_TRUE(run.started && !run.timed_out) << run.err;
      EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 1) << program << " " << option;
    }
  }
}

// The menu reads no arguments: whatever it is given, it paints the menu and
// ends on "4" as always.
TEST(StandardOptions, TheMenuIgnoresWhatItIsGiven) {
  const std::vector<std::vector<std::string>> given = {{"--help"}, {"--version"}, {"/C", "echo", "x"}};
  for (const auto& args : given) {
    SCOPED_TRACE(args.front());
    BbsTree tree;
    PtySession session;
    RunOptions options;
    options.argv = {BinPath("zelnew")};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    for (auto& kv : tree.Env()) options.env_set.push_back(kv);
    ASSERT_TRUE(session.Start(options));
    ASSERT_TRUE(session.WaitForText("Selection? "));
    ASSERT_TRUE(session.Send("4\r"));
    ASSERT_TRUE(session.WaitForText("Thanks for using ZelViewCallersLog!!!"));
    EXPECT_TRUE(session.WaitForExit().ExitedWith(0)) << session.Status().Describe();
  }
}

}  // namespace
}  // namespace zel::e2e

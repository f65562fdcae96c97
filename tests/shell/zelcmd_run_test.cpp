// The built interpreter run as the menu runs it: one "/C" line per run, its
// standard output a file, every run of one session seeing the drive and
// directory changes of the runs before it, and its exit status telling a
// failed command from a good one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/shell/shell_tree.h"

#ifndef ZEL_ZELCMD
#error "ZEL_ZELCMD must name the built interpreter"
#endif

namespace zel::shell::testing {
namespace {

class Zelcmd : public ShellTree {
 protected:
  void SetUp() override {
    ShellTree::SetUp();
    MakeFile("d/zelbbs/mwork/callers.log", "Caller one\r\nCaller two\r\n");
  }

  // Runs the interpreter with the command tail as one argument (as the layer
  // hands it over), `input` as its standard input; gives its status and output.
  ChildRun Start(const std::string& tail, const std::string& input = "") {
    return StartProgram(ZEL_ZELCMD, tail, input);
  }
};

TEST_F(Zelcmd, TheCallersLogResetAcrossThreeRuns) {
  // The current drive is C: here, so the first copy looks in C:'s directory.
  ChildRun run = Start("/C cd d:\\zelbbs\\mwork");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");
  run = Start("/C copy callers.log callers.bak");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "File not found\r\n        0 file(s) copied\r\n");

  EXPECT_EQ(Start("/C d:").status, 0);
  EXPECT_EQ(L().CurrentDrive(), 'D');  // the change holds for this process too
  run = Start("/C copy callers.log callers.bak");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "        1 file(s) copied\r\n");
  run = Start("/C Del callers.log");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(Listing("d/zelbbs/mwork"), "CALLERS.BAK ");
  EXPECT_EQ(FileText("d/zelbbs/mwork/CALLERS.BAK"), "Caller one\r\nCaller two\r\n");

  run = Start("/C Del callers.log");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "File not found\r\n");
}

TEST_F(Zelcmd, TheBoardStart) {
  MakeFile("d/zelbbs/board.exe", "#!/bin/sh\necho started > started.txt\nexit 5\n", 0755);
  MakeFile("d/zelbbs/board.bat",
           "@echo off\r\n:loop\r\nboard.exe\r\nif errorlevel 5 goto end\r\ngoto loop\r\n:end\r\n");
  EXPECT_EQ(Start("/C d:").status, 0);
  EXPECT_EQ(Start("/C cd\\zelbbs").status, 0);
  const ChildRun run = Start("/C board.bat");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(FileText("d/zelbbs/started.txt"), "started\n");
  EXPECT_EQ(L().CurrentDirectory('D'), "\\ZELBBS");
}

TEST_F(Zelcmd, StatusFollowsTheLastCommand) {
  MakeFile("c/seven", "#!/bin/sh\nexit 7\n", 0755);
  EXPECT_EQ(Start("/C seven").status, 7);
  EXPECT_EQ(Start("/C ver").status, 0);
  EXPECT_EQ(Start("/c nosuch").status, 1);
  const ChildRun run = Start("/C " + std::string(128, 'x'));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "Line too long\r\n");
}

TEST_F(Zelcmd, MoreThroughTheInterpreter) {
  const ChildRun run = Start("/C more < d:\\zelbbs\\mwork\\callers.log");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "Caller one\r\nCaller two\r\n");
}

TEST_F(Zelcmd, InteractiveFromRedirectedInput) {
  const ChildRun run = Start("", "d:\r\necho hello\r\nexit\r\necho never\r\n");
  EXPECT_EQ(run.status, 0);
  // Each line read is echoed after its prompt, as the output takes it.
  EXPECT_EQ(run.output, "C:\\>d:\r\n\r\nD:\\>echo hello\r\nhello\r\n\r\nD:\\>exit\r\n");
}

TEST_F(Zelcmd, InteractiveEndsWithTheInput) {
  const ChildRun run = Start("", "copy nosuch.log x\r\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "C:\\>copy nosuch.log x\r\nFile not found\r\n        0 file(s) copied\r\n\r\nC:\\>");
}

TEST_F(Zelcmd, AnUnknownTailIsRefused) {
  const ChildRun run = Start("/K dir");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "Usage: COMMAND [/C command line]\r\n");
}

}  // namespace
}  // namespace zel::shell::testing

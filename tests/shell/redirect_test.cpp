// Redirections and pipes on a temporary drive tree: output to files and
// devices, input from files, their failures (the command then does not run),
// a full disk under a redirection, and pipes between internal commands and
// programs, MORE included.
#include <gtest/gtest.h>

#include <string>

#include "tests/shell/shell_tree.h"

namespace zel::shell::testing {
namespace {

// Every test starts with callers.log, two CR LF lines on D:, as known input for its copies, pipes
// and paging.
class Redirection : public ShellTree {
 protected:
  void SetUp() override {
    ShellTree::SetUp();
    MakeFile("d/zelbbs/mwork/callers.log", "Caller one\r\nCaller two\r\n");
  }
  // The host starts the script by its #! line and execute bits, hence mode 0755. The body runs
  // under sh, so its echo ends a line with a bare LF, not CR LF.
  void HostProgram(const std::string& rel, const std::string& body) {
    MakeFile(rel, "#!/bin/sh\n" + body + "\n", 0755);
  }
};

TEST_F(Redirection, OutputToFilesAndNul) {
  EXPECT_EQ(Run("echo hi>out.txt"), 0);
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(FileText("c/OUT.TXT"), "hi\r\n");
  EXPECT_EQ(Run("echo there >> out.txt"), 0);
  // The blank before >> belongs to the echoed text: "echo there >> out.txt" adds "there " and CR
  // LF, while "echo hi>out.txt" has no blank to keep.
  EXPECT_EQ(FileText("c/OUT.TXT"), "hi\r\nthere \r\n");
  EXPECT_EQ(Run("echo again > out.txt"), 0);
  EXPECT_EQ(FileText("c/OUT.TXT"), "again \r\n");

  // A command's messages go where its output goes, as on DOS.
  EXPECT_EQ(Run("type nosuch.txt > err.txt"), 1);
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(FileText("c/ERR.TXT"), "File not found\r\n");
  EXPECT_EQ(Run("copy nosuch.txt x.txt > nul"), 1);
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(Listing("c"), "ERR.TXT OUT.TXT ");
}

TEST_F(Redirection, FailedRedirectionsKeepTheCommandFromRunning) {
  struct Case {
    std::string line;
    std::string output;
  };
  // The copy's source exists, so a copy that ran in spite of its bad redirection would leave a
  // file on C: for the listing check to find. For the MORE and DIR lines only status and message
  // tell.
  for (const Case& c : {
           Case{"copy d:\\zelbbs\\mwork\\callers.log c:\\x.log > d:\\nodir\\out.txt",
                "File creation error\r\n"},
           Case{"copy d:\\zelbbs\\mwork\\callers.log c:\\x.log > q:\\out.txt",
                "Invalid drive specification\r\n"},
           Case{"copy d:\\zelbbs\\mwork\\callers.log c:\\x.log > d:\\zelbbs",
                "File creation error\r\n"},
           Case{"copy d:\\zelbbs\\mwork\\callers.log c:\\x.log < nosuch.txt", "File not found\r\n"},
           Case{"more < d:\\zelbbs\\mwork\\nosuch.log", "File not found\r\n"},
           Case{"more < q:\\callers.log", "Invalid drive specification\r\n"},
           Case{"more < d:\\zelbbs", "Access denied\r\n"},
           Case{"dir |", "Syntax error\r\n"},
       }) {
    EXPECT_EQ(Run(c.line), 1) << c.line;
    EXPECT_EQ(Out(), c.output) << c.line;
  }
  EXPECT_EQ(Listing("c"), "");  // no copy ran
}

TEST_F(Redirection, WriteRightsOnTheRedirectionTarget) {
  MakeFile("c/readonly.txt", "kept", 0444);
  // Root may write to a file of mode 0444, so the line runs in a child switched to user 65534, for
  // whom the mode counts. The switch itself needs root; without it the child ends with 120.
  const ChildRun run = RunInChild("echo x > readonly.txt", ChildLimits{true, std::nullopt});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "Access denied\r\n");
  EXPECT_EQ(FileText("c/readonly.txt"), "kept");
}

TEST_F(Redirection, AFullDiskUnderARedirectionIsReported) {
  MakeFile("d/zelbbs/mwork/big.log", std::string(5000, 'b'));
  // A file size limit of 1000 bytes stands in for the full disk, and 5000 bytes overrun it. Set in
  // this process, the limit would hold for the later tests too.
  const ChildRun run =
      RunInChild("type d:\\zelbbs\\mwork\\big.log > out.txt", ChildLimits{false, 1000});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "Insufficient disk space\r\n");
  EXPECT_EQ(FileText("d/zelbbs/mwork/big.log"), std::string(5000, 'b'));
}

TEST_F(Redirection, ProgramsGetTheRedirectedHandles) {
  HostProgram("c/say.exe", "echo from the program");
  HostProgram("c/take.exe", "cat > got.txt");
  EXPECT_EQ(Run("say > said.txt"), 0);
  EXPECT_EQ(FileText("c/SAID.TXT"), "from the program\n");
  EXPECT_EQ(Run("take < d:\\zelbbs\\mwork\\callers.log"), 0);
  // Lower case here: the script's sh makes got.txt itself, while names the interpreter creates
  // come out in upper case, as SAID.TXT.
  EXPECT_EQ(FileText("c/got.txt"), "Caller one\r\nCaller two\r\n");
}

TEST_F(Redirection, PipesBetweenCommandsAndPrograms) {
  HostProgram("c/take.exe", "cat > got.txt");
  EXPECT_EQ(Run("echo through the pipe | take"), 0);
  EXPECT_EQ(FileText("c/got.txt"), "through the pipe \r\n");
  EXPECT_EQ(Run("type d:\\zelbbs\\mwork\\callers.log|take"), 0);
  EXPECT_EQ(FileText("c/got.txt"), "Caller one\r\nCaller two\r\n");
  // The next pipe leaves the same bytes, so the old got.txt must go first, or the check would pass
  // even if take never ran.
  ASSERT_EQ(unlink(Host("c/got.txt").c_str()), 0);
  EXPECT_EQ(Run("type d:\\zelbbs\\mwork\\callers.log | take | rem"), 0);
  EXPECT_EQ(FileText("c/got.txt"), "Caller one\r\nCaller two\r\n");

  // A reader that never reads does not leave the writer hanging.
  MakeFile("c/big.txt", std::string(1 << 20, 'x'));
  // 1 << 20 is 1048576 bytes, far more than the 64 KiB a Linux pipe holds by default.
  EXPECT_EQ(Run("type big.txt | rem"), 0);
}

TEST_F(Redirection, MoreCopiesWhenItsOutputIsNotTheConsole) {
  // MORE.COM is the built filter on drive Z:, found through the DOS PATH.
  ChildRun run = RunInChild("more < d:\\zelbbs\\mwork\\callers.log > shown.txt", {});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(FileText("c/SHOWN.TXT"), "Caller one\r\nCaller two\r\n");
  run = RunInChild("type d:\\zelbbs\\mwork\\callers.log | more > piped.txt", {});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(FileText("c/PIPED.TXT"), "Caller one\r\nCaller two\r\n");
  run = RunInChild("dir d:\\zelbbs\\mwork | MORE > listing.txt", {});
  EXPECT_EQ(run.status, 0) << run.output;
  // CALLERS has seven letters, padded to eight, then a blank before LOG: hence two blanks.
  EXPECT_NE(FileText("c/LISTING.TXT").value_or("").find("CALLERS  LOG"), std::string::npos);
}

}  // namespace
}  // namespace zel::shell::testing

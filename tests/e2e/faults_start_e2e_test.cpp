// Faults of the start, end to end: a program started with some of its
// standard handles closed (each of them alone, and all three), and a sitting
// whose session folder has gone (a cleaner of the temporary folder removed
// it). Neither may make a program act anywhere but where the sitting stands:
// the menu shows on the terminal and choice "3" resets the log in MWORK, or
// the start is refused with a line saying why and nothing is deleted.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/faults_util.h"

namespace zel::e2e::faults {
namespace {

namespace fs = std::filesystem;

// Which standard handles a program is started without.
struct Closed {
  const char* what;
  const char* redirections;  // for the shell that starts the program
};

const Closed kClosedCases[] = {
    {"Input", "<&-"},
    {"Output", ">&-"},
    {"Errors", "2>&-"},
    {"AllThree", "<&- >&- 2>&-"},
};

std::string CaseName(const ::testing::TestParamInfo<Closed>& p) { return p.param.what; }

void PrintTo(const Closed& c, std::ostream* os) { *os << c.redirections; }

// `program` with `args`, started by a shell with the handles closed: the
// shell replaces itself with the program, which stays the terminal's leader.
// A spare descriptor (9) stays open on the terminal, so that its other side
// does not see the terminal closed in the moment before the program opens
// it again (it would read no more of it).
std::vector<std::string> WithClosed(const Closed& c, const std::string& program,
                                    const std::vector<std::string>& args = {}) {
  std::vector<std::string> argv = {"/bin/sh", "-c", std::string("exec 9<>/dev/tty; exec \"$@\" ") + c.redirections,
                                   "sh", BinPath(program)};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

class ClosedHandleTest : public FaultTest, public ::testing::WithParamInterface<Closed> {};

// The menu shows on the terminal and choice "3" resets the log of MWORK,
// never a decoy log in the start directory, as when every handle is open.
TEST_P(ClosedHandleTest, TheMenuShowsOnTheTerminalAndTheResetActsInMwork) {
  const std::string decoy = "12-20-94 18:01  the decoy in D:\\ZELBBS\r\n";
  tree_.Write("d/zelbbs/callers.log", decoy);
  const std::string log = tree_.Read("d/zelbbs/mwork/callers.log");
  RunOptions o = MenuOptions();
  o.argv = WithClosed(GetParam(), "zelnew");
  PtySession s;
  ASSERT_TRUE(s.Start(o));
  ASSERT_TRUE(AwaitFreshMenu(s));
  ASSERT_TRUE(ChooseReset(s));
  ASSERT_TRUE(AwaitFreshMenu(s));
  EXPECT_EQ(tree_.Read("d/zelbbs/mwork/CALLERS.BAK"), log);
  EXPECT_FALSE(tree_.Exists("d/zelbbs/mwork/callers.log"));
  EXPECT_EQ(tree_.Read("d/zelbbs/callers.log"), decoy);
  EXPECT_FALSE(tree_.Exists("d/zelbbs/CALLERS.BAK"));
  EXPECT_TRUE(LeaveEveryRun(s).ExitedWith(0)) << s.Status().Describe();
  EXPECT_TRUE(SessionFolders().empty());
  EXPECT_EQ(SanitizerReports(), "");
}

// The interpreter's output goes to the terminal, never into a file of the
// layer that took the free number.
TEST_P(ClosedHandleTest, TheInterpretersOutputGoesToTheTerminal) {
  RunOptions o = MenuOptions();
  o.argv = WithClosed(GetParam(), "zelcmd", {"/C", "echo The line of the interpreter"});
  PtySession s;
  ASSERT_TRUE(s.Start(o));
  EXPECT_TRUE(s.WaitForText("The line of the interpreter"));
  EXPECT_TRUE(s.WaitForExit().ExitedWith(0)) << s.Status().Describe();
  EXPECT_TRUE(SessionFolders().empty());
}

// MORE pages its input on the terminal; with its input closed, that input
// is the console, which MORE refuses as it always does.
TEST_P(ClosedHandleTest, MorePagesOnTheTerminal) {
  const bool input_closed = std::string(GetParam().redirections).find("<&-") != std::string::npos;
  RunOptions o = MenuOptions();
  o.argv = WithClosed(GetParam(), "zelmore");
  if (!input_closed) o.stdin_file = tree_.Path("d/zelbbs/mwork/callers.log");
  PtySession s;
  ASSERT_TRUE(s.Start(o));
  if (input_closed) {
    EXPECT_TRUE(s.WaitForText("MORE shows a file or a pipe"));
    EXPECT_TRUE(s.WaitForExit().ExitedWith(1)) << s.Status().Describe();
  } else {
    EXPECT_TRUE(s.WaitForText("Caller"));
    EXPECT_TRUE(s.WaitForExit().ExitedWith(0)) << s.Status().Describe();
  }
}

// The key check draws its table on the terminal.
TEST_P(ClosedHandleTest, TheKeyCheckDrawsOnTheTerminal) {
  RunOptions o = MenuOptions();
  o.argv = WithClosed(GetParam(), "zelkeys", {"--glyphs"});
  PtySession s;
  ASSERT_TRUE(s.Start(o));
  EXPECT_TRUE(s.WaitForText("ZelNEW key and screen check"));
  EXPECT_TRUE(s.WaitForExit().ExitedWith(0)) << s.Status().Describe();
}

INSTANTIATE_TEST_SUITE_P(Faults, ClosedHandleTest, ::testing::ValuesIn(kClosedCases), CaseName);

class LostSessionTest : public FaultTest {};

// The session folder goes while the menu waits, or zeldos.conf turns bad:
// the interpreter cannot start, says why and fails. Choice "3" copies
// nothing and deletes nothing, no process makes a fresh session at the
// start directory (where a decoy log stands), and the interpreter's reason
// stays readable on the screen: the menu writes "BACKUP FAILED!!!" below
// it, not over it.
TEST_F(LostSessionTest, TheResetDeletesNothingAndSaysTheBackupFailed) {
  struct Case {
    const char* what;
    std::string reason;  // how the interpreter's line begins
  } cases[] = {
      {"the session folder removed", "The state of this sitting was lost ("},
      {"zeldos.conf made bad", tree_.Path("zeldos.conf") + ":"},
  };
  const std::string decoy = "12-20-94 18:01  the decoy in D:\\ZELBBS\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tree_.SetConfig("");
    tree_.Write("d/zelbbs/callers.log", decoy);
    const std::string log = tree_.Read("d/zelbbs/mwork/callers.log");
    PtySession s;
    ASSERT_TRUE(s.Start(MenuOptions()));
    ASSERT_TRUE(AwaitFreshMenu(s));
    const std::vector<std::string> folders = SessionFolders();
    ASSERT_EQ(folders.size(), 1u);
    if (c.reason.starts_with("The state")) {
      fs::remove_all(folders.front());
    } else {
      tree_.SetConfig("Q = " + tree_.Path("no such folder"));
    }
    ASSERT_TRUE(ChooseReset(s));
    ASSERT_TRUE(s.WaitForText("Press any key to continue . . ."));
    // The reason on a row of its own, whole; the warning on the next free row.
    const std::vector<std::string> rows = s.Text();
    int reason_row = -1;
    int warning_row = -1;
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
      if (reason_row < 0 && rows[r].starts_with(c.reason)) reason_row = r;
      if (TrimRight(rows[r]) == "BACKUP FAILED!!! CALLERS.LOG KEPT!!!") warning_row = r;
    }
    EXPECT_GE(reason_row, 0) << s.Screen().Dump();
    EXPECT_GT(warning_row, reason_row) << s.Screen().Dump();
    ASSERT_TRUE(s.WaitForInputWait());
    ASSERT_TRUE(s.Send("k"));
    const ExitStatus status = s.WaitForExit();
    EXPECT_TRUE(status.ended) << status.Describe();
    EXPECT_EQ(tree_.Read("d/zelbbs/mwork/callers.log"), log);
    EXPECT_FALSE(tree_.Exists("d/zelbbs/mwork/CALLERS.BAK"));
    EXPECT_EQ(tree_.Read("d/zelbbs/callers.log"), decoy);
    EXPECT_FALSE(tree_.Exists("d/zelbbs/CALLERS.BAK"));
    for (const std::string& folder : SessionFolders()) fs::remove_all(folder);
  }
  EXPECT_EQ(SanitizerReports(), "");
}

// A nested run of the menu, or the interpreter, started in a session that is
// gone: the menu ends as a start-up failure does (a line end, the message, a
// line end, exit code 0), the interpreter with one line and status 1.
TEST_F(LostSessionTest, ANestedRunEndsSayingTheSittingsStateWasLost) {
  const std::string gone = tmp_ + "/zeldos-gone";
  struct Case {
    const char* program;
    std::vector<std::string> args;
    int status;
    std::string shown;
  } cases[] = {
      {"zelnew", {}, 0, "\r\nThe state of this sitting was lost (" + gone + " is gone or is not a valid session)\r\n"},
      {"zelcmd", {"/C", "del callers.log"}, 1,
       "The state of this sitting was lost (" + gone + " is gone or is not a valid session)\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    RunOptions o = MenuOptions();
    o.argv = {BinPath(c.program)};
    o.argv.insert(o.argv.end(), c.args.begin(), c.args.end());
    o.env_unset = {"XDG_RUNTIME_DIR", "ZELDOS_ENV"};
    o.env_set.push_back({"ZELDOS_SESSION", gone});
    o.cwd = tree_.Path("d/zelbbs/mwork");
    PtySession s;
    ASSERT_TRUE(s.Start(o));
    const ExitStatus status = s.WaitForExit();
    EXPECT_TRUE(status.ExitedWith(c.status)) << status.Describe();
    // The terminal turns each line feed into CR LF.
    std::string shown = s.Output();
    for (std::size_t at; (at = shown.find("\r\r\n")) != std::string::npos;) shown.erase(at, 1);
    EXPECT_NE(shown.find(c.shown), std::string::npos) << ::testing::PrintToString(s.Output());
    EXPECT_TRUE(tree_.Exists("d/zelbbs/mwork/callers.log"));
    EXPECT_TRUE(SessionFolders().empty()) << "a fresh session was made";
  }
}

}  // namespace
}  // namespace zel::e2e::faults

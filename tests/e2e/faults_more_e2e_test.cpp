// "zelcmd /C more < callers.log" started from outside (the interpreter makes
// the session): the interpreter replaces itself with MORE, so one process
// pages the log, and that process removes the session however it ends: at
// the end of the log, by Ctrl+C, by a hangup (a signal, or the terminal
// closed) and by the signals that end a program. Each case checks what must
// hold afterwards: no process left, the session's state removed, the
// terminal back in its own mode, no report from the sanitizers.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/e2e/faults_util.h"
#include "tests/e2e/process_util.h"

namespace zel::e2e::faults {
namespace {

using namespace std::chrono_literals;

// How the paging ends.
enum class End {
  kToTheEnd,        // every page shown, the input ends
  kCtrlC,           // Ctrl+C at the first page
  kSignal,          // a signal to the pager
  kTerminalClosed,  // the terminal's master side goes: the kernel hangs up
};

struct EndCase {
  const char* what;
  End how;
  int signal;
};

class OneProcessPagerTest : public FaultTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(OneProcessPagerTest, PagesAsOneProcessAndLeavesNoSessionBehind) {
  const EndCase& c = GetParam();
  std::string log;
  for (int i = 1; i <= 60; ++i) log += "12-20-94 18:01  Caller " + std::to_string(i) + "\r\n";
  tree_.Write("d/zelbbs/mwork/callers.log", log);
  PtySession s;
  RunOptions o = MenuOptions();
  o.argv = {BinPath("zelcmd"), "/C more < d:\\zelbbs\\mwork\\callers.log"};
  ASSERT_TRUE(s.Start(o));
  ASSERT_TRUE(s.WaitUntil([](const VtScreen& v) { return TrimRight(v.Row(25)) == "-- More --"; },
                          "the first page"));
  EXPECT_EQ(TrimRight(s.Row(1)), "12-20-94 18:01  Caller 1");
  EXPECT_EQ(TrimRight(s.Row(24)), "12-20-94 18:01  Caller 24");
  // The process the terminal's session started pages, and alone.
  EXPECT_EQ(SessionMembers(s.Pid(), /*include_leader=*/true), std::vector<pid_t>{s.Pid()});
  ASSERT_EQ(SessionFolders().size(), 1u);

  switch (c.how) {
    case End::kToTheEnd: {
      ASSERT_TRUE(s.Send(" "));
      ASSERT_TRUE(s.WaitForText("Caller 48"));
      ASSERT_TRUE(s.Send(" "));
      const ExitStatus status = s.WaitForExit();
      EXPECT_TRUE(status.ExitedWith(0)) << status.Describe();
      EXPECT_TRUE(s.WaitForText("Caller 60"));
      break;
    }
    case End::kCtrlC: {
      ASSERT_TRUE(s.Send("\x03"));
      const ExitStatus status = s.WaitForExit();
      EXPECT_TRUE(status.ExitedWith(0)) << status.Describe();
      break;
    }
    case End::kSignal:
      ASSERT_EQ(kill(s.Pid(), c.signal), 0);
      EXPECT_TRUE(AllEnded(s.Pid(), 10000ms));
      break;
    case End::kTerminalClosed: {
      const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
      ASSERT_GE(null_fd, 0);
      ASSERT_GE(dup2(null_fd, s.MasterFd()), 0);
      close(null_fd);
      EXPECT_TRUE(AllEnded(s.Pid(), 10000ms));
      break;
    }
  }
  EXPECT_TRUE(SessionFolders().empty()) << "the session's state is left in " << tmp_;
  if (c.how != End::kTerminalClosed) {
    s.Pump(100ms);
    EXPECT_TRUE(InFoundMode(s.MasterFd()));
    EXPECT_TRUE(s.Screen().CursorVisible());
  }
  EXPECT_EQ(SanitizerReports(), "");
}

INSTANTIATE_TEST_SUITE_P(Faults, OneProcessPagerTest,
                         ::testing::Values(EndCase{"ToTheEndOfTheLog", End::kToTheEnd, 0},
                                           EndCase{"CtrlC", End::kCtrlC, 0},
                                           EndCase{"Hangup", End::kSignal, SIGHUP},
                                           EndCase{"Term", End::kSignal, SIGTERM},
                                           EndCase{"Quit", End::kSignal, SIGQUIT},
                                           EndCase{"TerminalClosed", End::kTerminalClosed, 0}),
                         [](const ::testing::TestParamInfo<EndCase>& p) { return std::string(p.param.what); });

// MORE with its output to a pipe that closes early: a broken pipe ends it as
// it ends any program (status 141, by SIGPIPE), also when the caller had
// SIGPIPE ignored, and the session it holds is removed all the same.
class BrokenPipeTest : public FaultTest {};

TEST_F(BrokenPipeTest, MoreEndsByTheSignalAndLeavesNoSessionBehind) {
  std::string log;
  for (int i = 1; i <= 5000; ++i) log += "12-20-94 18:01  Caller " + std::to_string(i) + "\r\n";
  tree_.Write("d/zelbbs/mwork/callers.log", log);
  for (const char* before : {"", "trap '' PIPE; "}) {
    SCOPED_TRACE(before);
    PtySession s;
    RunOptions o = MenuOptions();
    o.argv = {"/bin/bash", "-c",
              std::string(before) + "'" + BinPath("zelcmd") +
                  "' '/C more < d:\\zelbbs\\mwork\\callers.log' | head -c 1 >/dev/null; "
                  "echo \"status ${PIPESTATUS[0]}\""};
    ASSERT_TRUE(s.Start(o));
    EXPECT_TRUE(s.WaitForText("status 141"));
    EXPECT_TRUE(s.WaitForExit().ExitedWith(0));
    EXPECT_TRUE(SessionFolders().empty()) << "the session's state is left in " << tmp_;
  }
  EXPECT_EQ(SanitizerReports(), "");
}

}  // namespace
}  // namespace zel::e2e::faults

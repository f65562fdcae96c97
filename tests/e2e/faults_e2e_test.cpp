// Faults end to end, of the processes and the terminal: a hangup under 20
// nested runs (the line closed, or SIGHUP to the menu, with a shell above it
// or not) whatever the innermost run is doing, a killed interpreter or
// nested menu, a terminal that stops reading (and a signal meanwhile, or
// reading again), and a storm of resizes. Each test checks what must hold
// afterwards: no process of the session left, the session's state removed,
// the terminal back in its own mode, the run above going on, and no report
// from the sanitizers in any process of the tree.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/faults_util.h"
#include "tests/e2e/process_util.h"

namespace zel::e2e::faults {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The ways a sitting can be hung up.
enum class Hangup {
  kTerminalClosed,     // the last descriptor of the terminal's master side goes
  kSignalToTheMenu,    // SIGHUP to the outermost menu, the session's leader
  kSignalUnderAShell,  // SIGHUP to the outermost menu alone, a shell being the leader
};

// What the innermost run is doing when the hangup comes.
enum class Innermost {
  kBoard,      // board.bat runs the board, a host program reading the terminal
  kSelection,  // a menu waits for its selection
  kPauseLoop,  // a batch file loops over PAUSE
  kMore,       // MORE pages the callers log
  kEchoLoop,   // a batch file loops over ECHO, the terminal not reading: the
               // interpreter waits to write
};

struct HangupCase {
  const char* what;
  Hangup how;
  Innermost innermost;
};

class HangupTest : public FaultTest, public ::testing::WithParamInterface<HangupCase> {};

// How long the processes may take to end before the test calls it a hang:
// far more than the programs need (what does not end on the hangup is
// killed a quarter of a second after it), so that a loaded machine passes.
constexpr auto kEndBound = 10s;

// 20 nested runs wait, something runs under them, and the line is hung up:
// every process of the session ends, the session's state is removed and the
// terminal (when it is still there) is back in the mode it was found in.
// The bound on the end only tells a hang from an end on a loaded machine;
// how soon the end comes is no part of the test.
TEST_P(HangupTest, TwentyNestedRunsAllEnd) {
  const HangupCase& c = GetParam();
  if (c.innermost == Innermost::kPauseLoop) {
    tree_.Write("d/zelbbs/board.bat", "@echo off\r\n:again\r\npause\r\ngoto again\r\n");
  }
  if (c.innermost == Innermost::kEchoLoop) {
    tree_.Write("d/zelbbs/board.bat",
                "@echo off\r\n:again\r\necho Waiting for the next caller\r\ngoto again\r\n");
  }
  if (c.innermost == Innermost::kMore) {
    std::string log;
    for (int i = 0; i < 200; ++i) log += "12-20-94 18:01  Caller " + std::to_string(i) + "\r\n";
    tree_.Write("d/zelbbs/mwork/callers.log", log);
  }
  PtySession s;
  RunOptions o = MenuOptions();
  if (c.how == Hangup::kSignalUnderAShell) {
    // The shell stays after the menu, as a login shell does.
    o.argv = {"/bin/sh", "-c", "\"$0\"; read answer", BinPath("zelnew")};
  }
  ASSERT_TRUE(s.Start(o));
  ASSERT_TRUE(AwaitFreshMenu(s));
  ASSERT_TRUE(Nest(s, 20));
  switch (c.innermost) {
    case Innermost::kBoard:
      ASSERT_TRUE(Answer(s, "2"));
      ASSERT_TRUE(s.WaitForText("BOARD RUNNING"));
      break;
    case Innermost::kSelection:
      break;
    case Innermost::kPauseLoop:
      ASSERT_TRUE(Answer(s, "2"));
      ASSERT_TRUE(s.WaitForText("Press any key to continue"));
      break;
    case Innermost::kMore:
      ASSERT_TRUE(Answer(s, "1"));
      ASSERT_TRUE(s.WaitForText("-- More --"));
      break;
    case Innermost::kEchoLoop:
      ASSERT_TRUE(Answer(s, "2"));
      // Nothing is read now: the terminal's buffer fills and ECHO waits.
      ASSERT_TRUE(WaitsToWrite(AwaitProcessesOf(s.Pid(), "zelcmd", "board.bat", 1).back(), 10000ms));
      break;
  }
  const std::vector<pid_t> menus = ProcessesOf(s.Pid(), "zelnew");
  ASSERT_EQ(menus.size(), 21u);
  ASSERT_EQ(SessionFolders().size(), 1u);

  switch (c.how) {
    case Hangup::kTerminalClosed: {
      // The master's only descriptor goes (/dev/null takes its number, so
      // the session object reads an end): the kernel hangs the line up.
      const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
      ASSERT_GE(null_fd, 0);
      ASSERT_GE(dup2(null_fd, s.MasterFd()), 0);
      close(null_fd);
      break;
    }
    case Hangup::kSignalToTheMenu:
    case Hangup::kSignalUnderAShell:
      ASSERT_EQ(kill(menus.front(), SIGHUP), 0);
      break;
  }
  if (c.how == Hangup::kSignalUnderAShell) {
    // Everything but the shell ends.
    const auto deadline = Clock::now() + kEndBound;
    std::vector<pid_t> left;
    do {
      left = SessionMembers(s.Pid(), /*include_leader=*/false);
      if (left.empty()) break;
      std::this_thread::sleep_for(5ms);
    } while (Clock::now() < deadline);
    EXPECT_TRUE(left.empty()) << left.size() << " processes of ours still run";
  } else {
    EXPECT_TRUE(AllEnded(s.Pid(), kEndBound));
  }
  EXPECT_TRUE(SessionFolders().empty()) << "the session's state is left in " << tmp_;
  if (c.how != Hangup::kTerminalClosed) {
    s.Pump(100ms);
    EXPECT_TRUE(InFoundMode(s.MasterFd()));
    // The cursor is shown again, unless the terminal had stopped reading:
    // after a hangup nothing waits to write to it, so that sequence is lost.
    if (c.innermost != Innermost::kEchoLoop) {
      EXPECT_TRUE(s.Screen().CursorVisible());
    }
  }
  EXPECT_EQ(SanitizerReports(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, HangupTest,
    ::testing::Values(
        HangupCase{"TerminalClosedWhileTheBoardRuns", Hangup::kTerminalClosed, Innermost::kBoard},
        HangupCase{"SignalWhileTheBoardRuns", Hangup::kSignalToTheMenu, Innermost::kBoard},
        HangupCase{"SignalUnderAShellWhileTheBoardRuns", Hangup::kSignalUnderAShell, Innermost::kBoard},
        HangupCase{"TerminalClosedAtTheSelection", Hangup::kTerminalClosed, Innermost::kSelection},
        HangupCase{"SignalAtTheSelection", Hangup::kSignalToTheMenu, Innermost::kSelection},
        HangupCase{"TerminalClosedInABatchLoop", Hangup::kTerminalClosed, Innermost::kPauseLoop},
        HangupCase{"SignalUnderAShellInABatchLoop", Hangup::kSignalUnderAShell, Innermost::kPauseLoop},
        HangupCase{"SignalWhileMorePages", Hangup::kSignalToTheMenu, Innermost::kMore},
        HangupCase{"TerminalClosedWhileMorePages", Hangup::kTerminalClosed, Innermost::kMore},
        HangupCase{"TerminalClosedWhileOutputWaits", Hangup::kTerminalClosed, Innermost::kEchoLoop},
        HangupCase{"SignalWhileOutputWaits", Hangup::kSignalToTheMenu, Innermost::kEchoLoop}),
    [](const ::testing::TestParamInfo<HangupCase>& p) { return std::string(p.param.what); });

// A terminal that has stopped reading holds up whoever writes to it, but
// not past a signal that ends the writer: the interpreter, writing line
// after line, gets a hangup, SIGTERM or SIGQUIT and ends within a second
// (the terminal's restore sequence, which would wait, is given up).
struct SignalCase {
  const char* what;
  int signal;
};

class StoppedTerminalTest : public FaultTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(StoppedTerminalTest, ASignalEndsAWriterThatWaitsForTheTerminal) {
  tree_.Write("d/zelbbs/board.bat", "@echo off\r\n:again\r\necho one more line\r\ngoto again\r\n");
  PtySession s;
  ASSERT_TRUE(s.Start(MenuOptions()));
  ASSERT_TRUE(AwaitFreshMenu(s));
  ASSERT_TRUE(Answer(s, "2"));
  // Nothing is read from now on: the echoes fill the terminal's buffer.
  const std::vector<pid_t> interpreters = AwaitProcessesOf(s.Pid(), "zelcmd", "board.bat", 1);
  ASSERT_EQ(interpreters.size(), 1u);
  ASSERT_TRUE(WaitsToWrite(interpreters.front(), 10000ms));
  ASSERT_EQ(kill(interpreters.front(), GetParam().signal), 0);
  EXPECT_TRUE(ProcessEnds(interpreters.front(), 10000ms)) << "the interpreter still waits to write";
  EXPECT_EQ(SanitizerReports(), "");
}

INSTANTIATE_TEST_SUITE_P(Faults, StoppedTerminalTest,
                         ::testing::Values(SignalCase{"Hangup", SIGHUP}, SignalCase{"Terminate", SIGTERM},
                                           SignalCase{"Quit", SIGQUIT}),
                         [](const ::testing::TestParamInfo<SignalCase>& p) {
                           return std::string(p.param.what);
                         });

// A terminal that stops reading for a while and then reads again misses
// nothing: the interpreter waits, then writes the rest, and the menu comes
// back when the board's batch file is done.
TEST_F(FaultTest, ATerminalThatReadsAgainGetsEverything) {
  // Enough lines that their output fills the terminal's buffer while nobody reads.
  std::string batch = "@echo off\r\n";
  for (int i = 0; i < 4000; ++i) batch += "echo line " + std::to_string(i) + "\r\n";
  batch += "echo the last line\r\n";
  tree_.Write("d/zelbbs/board.bat", batch);
  PtySession s;
  ASSERT_TRUE(s.Start(MenuOptions()));
  ASSERT_TRUE(AwaitFreshMenu(s));
  ASSERT_TRUE(Answer(s, "2"));
  const std::vector<pid_t> interpreters = AwaitProcessesOf(s.Pid(), "zelcmd", "board.bat", 1);
  ASSERT_EQ(interpreters.size(), 1u);
  ASSERT_TRUE(WaitsToWrite(interpreters.front(), 10000ms));
  std::this_thread::sleep_for(300ms);
  const std::size_t mark = s.Output().size();
  ASSERT_TRUE(AwaitMenuAfter(s, mark, 20000ms));
  EXPECT_NE(Plain(s.Output()).find("the last line"), std::string::npos);
  EXPECT_TRUE(LeaveEveryRun(s).ExitedWith(0)) << s.Status().Describe();
  EXPECT_EQ(SanitizerReports(), "");
}

// Resizes one after another, down to a terminal of one cell and up to one
// larger than the screen, at the menu and while MORE pages: nothing hangs
// or breaks, and the menu and MORE still work afterwards.
TEST_F(FaultTest, AStormOfResizes) {
  std::string log;
  for (int i = 0; i < 200; ++i) log += "12-20-94 18:01  Caller " + std::to_string(i) + "\r\n";
  tree_.Write("d/zelbbs/mwork/callers.log", log);
  const int sizes[][2] = {{132, 50}, {40, 25}, {100, 43}, {20, 10}, {80, 25}, {1, 1}, {81, 26}, {200, 60}};
  auto storm = [&sizes](PtySession& pty) {
    for (int i = 0; i < 200; ++i) {
      const auto& size = sizes[i % std::size(sizes)];
      if (!pty.Resize(size[0], size[1])) return ::testing::AssertionFailure() << "resize " << i;
    }
    return pty.Resize(80, 25);
  };
  PtySession s;
  ASSERT_TRUE(s.Start(MenuOptions()));
  ASSERT_TRUE(AwaitFreshMenu(s));
  ASSERT_TRUE(storm(s));
  ASSERT_TRUE(s.WaitForQuiet(200ms));
  // The menu still takes its answer (what a shrink cut off the terminal's
  // display is not painted again; the next screen is whole).
  std::size_t mark = s.Output().size();
  ASSERT_TRUE(s.Send("5\r"));
  ASSERT_TRUE(AwaitMenuAfter(s, mark));
  ASSERT_TRUE(s.Send("1\r"));
  ASSERT_TRUE(s.WaitForText("-- More --"));
  ASSERT_TRUE(storm(s));
  // MORE goes on paging to the end of the log.
  for (int page = 0; page < 20 && !s.Screen().Contains("Caller 199"); ++page) {
    ASSERT_TRUE(s.Send(" "));
    s.Pump(50ms);
  }
  EXPECT_TRUE(LeaveEveryRun(s).ExitedWith(0)) << s.Status().Describe();
  EXPECT_EQ(SanitizerReports(), "");
}

// Who is killed, by which signal, and where the run stands then.
struct KillCase {
  const char* what;
  const char* program;  // "zelcmd" or "zelnew": the innermost of its kind is killed
  int signal;
  // The terminal speaks the kitty keyboard protocol: the program killed
  // had it pushed, and the run above pops what it left (one that ended by
  // a handled signal popped its own: nothing is popped twice).
  bool keyboard_protocol = false;
};

class KillTest : public FaultTest, public ::testing::WithParamInterface<KillCase> {};

// The innermost interpreter (at board.bat's PAUSE, the terminal in its
// mode) or the innermost nested menu (started by the callers-log viewer,
// waiting for its selection) dies by a signal: the run above carries on as
// after any command, with a menu that works. On a terminal that speaks the
// keyboard protocol, the protocol's stack is as each program of ours left
// it: one push while a menu waits, none when the sitting has ended.
TEST_P(KillTest, TheRunAboveGoesOnAsAfterAnyCommand) {
  const KillCase& c = GetParam();
  PtySession s;
  RunOptions o = MenuOptions();
  o.keyboard_protocol = c.keyboard_protocol;
  ASSERT_TRUE(s.Start(o));
  ASSERT_TRUE(AwaitFreshMenu(s));
  if (c.keyboard_protocol) {
    ASSERT_TRUE(s.WaitUntil([](const VtScreen& v) { return v.KeyboardPushes() == 1; }, "the protocol pushed"));
  }
  if (std::string(c.program) == "zelcmd") {
    ASSERT_TRUE(Answer(s, "2"));
    ASSERT_TRUE(s.WaitForText("BOARD RUNNING"));
    ASSERT_TRUE(s.Send("\r"));
    ASSERT_TRUE(s.WaitForText("Press any key to continue"));
  } else {
    ASSERT_TRUE(Answer(s, "1"));
    ASSERT_TRUE(AwaitFreshMenu(s));  // the viewer's own nested run
  }
  const std::vector<pid_t> victims = ProcessesOf(s.Pid(), c.program);
  ASSERT_FALSE(victims.empty());
  const std::size_t mark = s.Output().size();
  ASSERT_EQ(kill(victims.back(), c.signal), 0);
  // The run above starts the menu again ("ZelNEW.EXE" after the action).
  ASSERT_TRUE(AwaitMenuAfter(s, mark, 10000ms));
  if (c.keyboard_protocol) {
    s.Pump(100ms);
    EXPECT_EQ(s.Screen().KeyboardPushes(), 1u) << "the pushes on the terminal's stack at the menu";
  }
  EXPECT_TRUE(LeaveEveryRun(s).ExitedWith(0)) << s.Status().Describe();
  EXPECT_TRUE(SessionFolders().empty());
  EXPECT_TRUE(InFoundMode(s.MasterFd()));
  EXPECT_EQ(s.Screen().KeyboardPushes(), 0u) << "the protocol left on for the shell";
  EXPECT_EQ(SanitizerReports(), "");
}

INSTANTIATE_TEST_SUITE_P(Faults, KillTest,
                         ::testing::Values(KillCase{"InterpreterByKill", "zelcmd", SIGKILL},
                                           KillCase{"InterpreterByTerm", "zelcmd", SIGTERM},
                                           KillCase{"InterpreterByQuit", "zelcmd", SIGQUIT},
                                           KillCase{"NestedMenuByKill", "zelnew", SIGKILL},
                                           KillCase{"NestedMenuByTerm", "zelnew", SIGTERM},
                                           KillCase{"NestedMenuByAbort", "zelnew", SIGABRT},
                                           KillCase{"InterpreterByKillWithTheKeyboardProtocol", "zelcmd", SIGKILL, true},
                                           KillCase{"NestedMenuByKillWithTheKeyboardProtocol", "zelnew", SIGKILL, true},
                                           KillCase{"NestedMenuByTermWithTheKeyboardProtocol", "zelnew", SIGTERM, true},
                                           KillCase{"NestedMenuByAbortWithTheKeyboardProtocol", "zelnew", SIGABRT, true}),
                         [](const ::testing::TestParamInfo<KillCase>& p) {
                           return std::string(p.param.what);
                         });

}  // namespace
}  // namespace zel::e2e::faults

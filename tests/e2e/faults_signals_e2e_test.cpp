// Signals at every moment of a sitting, as one table: which signal (or the
// interpreter killed), where the sitting stands when it comes, and what must
// follow. The menu runs under a shell without job control that stays after
// it, says how the menu ended and then writes a screenful of lines, so that
// the terminal's state after the sitting can be read from the emulator: the
// whole screen scrolls (the scroll region is reset), the lines are in the
// terminal's own colours, the cursor is shown in its own shape, and the
// terminal is in the mode it was found in. Without a terminal, the menu runs
// in a session of its own with its input from a pipe.
//
// Whatever the outcome, within a second no process of the sitting is left
// where it ends, the session's state is removed, and a COPY that did not
// end leaves nothing beside the log.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <deque>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/faults_util.h"
#include "tests/e2e/process_util.h"

namespace zel::e2e::faults {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Where the sitting stands when the signal comes.
enum class Moment {
  kPrompt,      // the menu waits for its selection
  kKeyWait,     // the error report waits for a key
  kMore,        // MORE pages the callers log
  kBoard,       // the board runs, its child reading the terminal
  kCopy,        // the reset's COPY is under way, the log still coming in
  kNested,      // 20 nested runs, the innermost at its selection
};

// What must follow.
enum class Outcome {
  kEnds,         // the sitting ends with the signal's status
  kBreakReport,  // the break report and its key wait, then exit code 0
  kNothing,      // nothing changes: the sitting goes on and ends normally
  kGoesOn,       // (the interpreter killed) the menu above takes over and goes on
};

struct SignalRow {
  const char* what;
  int signal;               // sent to the outermost menu, or to the interpreter
  bool to_the_interpreter;  // the innermost interpreter is the target
  Moment moment;
  Outcome outcome;
};

// A row is shown by its name.
void PrintTo(const SignalRow& row, std::ostream* out) { *out << row.what; }

// The board: a host program whose child reads the terminal.
constexpr const char* kBoardWithAChild =
    "#!/bin/sh\n"
    "echo BOARD RUNNING\n"
    "dd bs=64 count=1 2>/dev/null\n"
    "echo BOARD DONE\n";

// The shell above the menu: it says how the menu ended and, after an Enter,
// writes 30 lines, the last one without its line end.
constexpr const char* kShellScript =
    "\"$0\" \"$@\"; echo \"menu status $?\"; read go; i=0; "
    "while [ $i -lt 29 ]; do echo \"shell line $i\"; i=$((i+1)); done; printf 'shell line 29'; read answer";

// The processes of session `sid` but its leader that run `comm`.
std::vector<pid_t> Running(pid_t sid, const std::string& comm) {
  std::vector<pid_t> found;
  for (pid_t pid : SessionMembers(sid, /*include_leader=*/false)) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (std::getline(in, name) && name == comm) found.push_back(pid);
  }
  return found;
}

// Whether system call `number` is a wait for input: a read, or a poll or
// select that a read follows once something comes (a wait that also hears
// Ctrl+C and a hangup sleeps in poll, not in the read).
bool WaitsForInput(long number) {
  switch (number) {
    case SYS_read:
    case SYS_ppoll:
    case SYS_pselect6:
#ifdef SYS_poll
    case SYS_poll:
#endif
#ifdef SYS_select
    case SYS_select:
#endif
      return true;
    default:
      return false;
  }
}

// Waits at most `bound` for the process `pid` to sleep waiting for input
// and, with `drained` >= 0, for the pipe that `drained` writes into to be
// empty, all it held taken by the reader: a sleep before that is some
// other wait (the start's own reads), not the wait for the rest.
::testing::AssertionResult WaitsToRead(pid_t pid, Millis bound, int drained = -1) {
  const auto deadline = Clock::now() + bound;
  for (;;) {
    int left = 0;
    const bool empty = drained < 0 || (ioctl(drained, FIONREAD, &left) == 0 && left == 0);
    std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    call >> number;
    if (empty && WaitsForInput(number)) return ::testing::AssertionSuccess();
    if (Clock::now() >= deadline) {
      return ::testing::AssertionFailure() << "process " << pid << " does not wait for input (system call " << number
                                           << ", " << left << " bytes left in its pipe)";
    }
    std::this_thread::sleep_for(5ms);
  }
}

// Waits for a process running `comm` in session `sid`.
::testing::AssertionResult AwaitRunning(pid_t sid, const std::string& comm) {
  const auto deadline = Clock::now() + 10s;
  while (Running(sid, comm).empty()) {
    if (Clock::now() >= deadline) return ::testing::AssertionFailure() << "no " << comm << " runs";
    std::this_thread::sleep_for(5ms);
  }
  return ::testing::AssertionSuccess();
}

// Waits at most `bound` until session `sid` has no member but its leader
// and, with `menus_stay`, the menus (a nested one is named by its DOS name).
::testing::AssertionResult OnlyLeft(pid_t sid, bool menus_stay, Millis bound) {
  const auto deadline = Clock::now() + bound;
  for (;;) {
    std::vector<std::string> others;
    for (pid_t pid : SessionMembers(sid, /*include_leader=*/false)) {
      std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
      std::string name;
      if (!std::getline(in, name)) continue;
      const bool menu = name == "zelnew" || name == "ZELNEW.EXE";
      if (!(menus_stay && menu)) others.push_back(std::to_string(pid) + " " + name);
    }
    if (others.empty()) return ::testing::AssertionSuccess();
    if (Clock::now() >= deadline) {
      ::testing::AssertionResult failure = ::testing::AssertionFailure();
      failure << "still running:";
      for (const auto& o : others) failure << " " << o;
      return failure;
    }
    std::this_thread::sleep_for(5ms);
  }
}

// Chooses "4" at every menu, the nested ones first, until the shell says
// how the outermost ended.
::testing::AssertionResult LeaveToTheShell(PtySession& s) {
  for (int i = 0; i < 50; ++i) {
    const std::size_t mark = s.Output().size();
    if (auto r = s.Send("4\r"); !r) return r;
    bool at_the_shell = false;
    auto r = s.WaitUntil(
        [&](const VtScreen&) {
          const std::string after = Plain(s.Output().substr(mark));
          at_the_shell = after.find("menu status") != std::string::npos;
          return at_the_shell || after.find("Selection? ") != std::string::npos;
        },
        "the next menu or the shell");
    if (!r) return r;
    if (at_the_shell) return ::testing::AssertionSuccess();
    if (r = AwaitFreshMenu(s); !r) return r;
  }
  return ::testing::AssertionFailure() << "the menus do not end";
}

class SignalTableTest : public FaultTest, public ::testing::WithParamInterface<SignalRow> {
 protected:
  // Starts the menu under a shell that stays, and runs a board that starts
  // `daemon` in the background and ends at once; returns once the menu is
  // back after the board's pause.
  ::testing::AssertionResult RunBoardThatLeaves(PtySession& s, const std::string& daemon) {
    tree_.Write("d/zelbbs/bbs", "#!/bin/sh\n" + daemon + " </dev/null >/dev/null 2>&1 &\necho BOARD RUNNING\n", 0755);
    RunOptions o = MenuOptions();
    o.argv = {"/bin/sh", "-c", kShellScript, BinPath("zelnew")};
    if (!s.Start(o)) return ::testing::AssertionFailure() << "the menu did not start";
    if (auto r = AwaitFreshMenu(s); !r) return r;
    if (auto r = Answer(s, "2"); !r) return r;
    if (auto r = s.WaitForText("Press any key to continue"); !r) return r;
    const std::size_t mark = s.Output().size();
    if (auto r = s.Send("k"); !r) return r;
    return AwaitMenuAfter(s, mark);
  }

  void TearDown() override {
    if (log_writer_ >= 0) close(log_writer_);
    FaultTest::TearDown();
  }

  void SetUp() override {
    FaultTest::SetUp();
    // A signal that dumps core leaves no file anywhere.
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    std::string log;
    for (int i = 0; i < 200; ++i) log += "12-20-94 18:01  Caller " + std::to_string(i) + "\r\n";
    tree_.Write("d/zelbbs/mwork/callers.log", log);
    tree_.Write("d/zelbbs/bbs", kBoardWithAChild, 0755);
  }

  // Brings the sitting to the row's moment.
  ::testing::AssertionResult Reach(PtySession& s, Moment moment) {
    ::testing::AssertionResult r = AwaitFreshMenu(s);
    if (!r) return r;
    switch (moment) {
      case Moment::kPrompt:
        return r;
      case Moment::kKeyWait:
        tree_.Write("d/zelbbs/zelnew.cfg", "only one field\r\n");
        r = Answer(s, "1");
        if (r) r = s.WaitForText("Hit any key to return to system");
        return r ? s.WaitForInputWait() : r;
      case Moment::kMore:
        r = Answer(s, "1");
        return r ? s.WaitForText("-- More --") : r;
      case Moment::kBoard:
        r = Answer(s, "2");
        if (r) r = s.WaitForText("BOARD RUNNING");
        return r ? AwaitRunning(s.Pid(), "dd") : r;
      case Moment::kNested:
        return Nest(s, 20);
      case Moment::kCopy: {
        // The log is a pipe that the test holds open: COPY reads what is
        // there and waits for the rest, in the middle of its copy.
        const std::string log = tree_.Path("d/zelbbs/mwork/callers.log");
        std::remove(log.c_str());
        if (mkfifo(log.c_str(), 0644) != 0) return ::testing::AssertionFailure() << "mkfifo";
        log_writer_ = open(log.c_str(), O_RDWR | O_CLOEXEC);
        if (log_writer_ < 0) return ::testing::AssertionFailure() << "the log's pipe";
        const std::string lines(64 * 1024, 'x');
        if (write(log_writer_, lines.data(), lines.size()) != static_cast<ssize_t>(lines.size())) {
          return ::testing::AssertionFailure() << "the log's first lines";
        }
        r = Answer(s, "3");
        if (r) r = s.WaitForText("ARE YOU SURE?");
        if (r) r = s.Send("y\r");
        if (!r) return r;
        const std::vector<pid_t> copying = AwaitProcessesOf(s.Pid(), "zelcmd", "copy", 1);
        if (copying.empty()) return ::testing::AssertionFailure() << "no COPY runs";
        return WaitsToRead(copying.back(), 10000ms, log_writer_);
      }
    }
    return r;
  }

  // Waits for the next menu, past the reset's "Press any key" when it comes.
  ::testing::AssertionResult PastTheWarning(PtySession& s) {
    const std::size_t mark = s.Output().size();
    bool warned = false;
    auto r = s.WaitUntil(
        [&](const VtScreen&) {
          const std::string after = Plain(s.Output().substr(mark));
          warned = after.find("Press any key to continue") != std::string::npos;
          return warned || after.find("Selection? ") != std::string::npos;
        },
        "the reset's end");
    if (!r) return r;
    const std::size_t before_key = s.Output().size();
    if (warned && !(r = s.Send("k"))) return r;
    return AwaitMenuAfter(s, warned ? before_key : mark);
  }

  // The files in the log's folder.
  std::vector<std::string> LogFolder() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(tree_.Path("d/zelbbs/mwork"))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  int log_writer_ = -1;

  // Ends a sitting that went on as after any command: at a menu, or in the
  // moment's own program first.
  ::testing::AssertionResult FinishNormally(PtySession& s, Moment moment) {
    if (moment == Moment::kKeyWait) {
      if (auto r = s.WaitForInputWait(); !r) return r;
      return s.Send("k");
    }
    if (moment == Moment::kMore) {
      const std::size_t mark = s.Output().size();
      if (auto r = s.Send("\x03"); !r) return r;  // Ctrl+C ends MORE
      if (auto r = AwaitMenuAfter(s, mark); !r) return r;
    }
    if (moment == Moment::kCopy) {
      // The rest of the log comes: the copy ends, the reset goes on.
      close(log_writer_);
      log_writer_ = -1;
      if (auto r = PastTheWarning(s); !r) return r;
    }
    if (moment == Moment::kBoard) {
      if (auto r = s.Send("x\r"); !r) return r;  // the board's child reads the line
      if (auto r = s.WaitForText("Press any key to continue"); !r) return r;
      const std::size_t mark = s.Output().size();
      if (auto r = s.Send("k"); !r) return r;
      if (auto r = AwaitMenuAfter(s, mark); !r) return r;
    }
    return LeaveToTheShell(s);
  }

  // After the sitting: the terminal as the shell found it, read from the
  // emulator once the shell has written its lines.
  void ExpectTerminalGivenBack(PtySession& s) {
    ASSERT_TRUE(s.Send("\r"));
    ASSERT_TRUE(s.WaitForText("shell line 29"));
    s.Pump(50ms);
    EXPECT_TRUE(InFoundMode(s.MasterFd()));
    // The whole screen scrolls: the last two lines stand on the last two rows.
    EXPECT_EQ(TrimRight(s.Row(25)), "shell line 29") << s.Screen().Dump();
    EXPECT_EQ(TrimRight(s.Row(24)), "shell line 28") << s.Screen().Dump();
    const Cell cell = s.At(24, 1);
    EXPECT_TRUE(cell.fg_default && cell.bg_default) << "the shell's lines are not in the terminal's colours";
    EXPECT_TRUE(s.CursorVisible());
    EXPECT_EQ(s.CursorShapeNow(), CursorShape::kBlock);
  }

  void RunWithTerminal(const SignalRow& row);
};

void SignalTableTest::RunWithTerminal(const SignalRow& row) {
  PtySession s;
  RunOptions o = MenuOptions();
  o.argv = {"/bin/sh", "-c", kShellScript, BinPath("zelnew")};
  ASSERT_TRUE(s.Start(o));
  ASSERT_TRUE(Reach(s, row.moment));
  if (row.to_the_interpreter && row.moment == Moment::kNested) {
    // A nested menu takes its interpreter's place: the innermost one runs
    // the board, under an interpreter of its own.
    ASSERT_TRUE(Answer(s, "2"));
    ASSERT_TRUE(s.WaitForText("BOARD RUNNING"));
    ASSERT_TRUE(AwaitRunning(s.Pid(), "dd"));
  }
  const std::vector<pid_t> menus = ProcessesOf(s.Pid(), "zelnew");
  ASSERT_FALSE(menus.empty());
  ASSERT_EQ(SessionFolders().size(), 1u);
  pid_t target = menus.front();
  if (row.to_the_interpreter) {
    const std::vector<pid_t> interpreters = ProcessesOf(s.Pid(), "zelcmd");
    // MORE runs in the interpreter's process.
    const std::vector<pid_t> pagers = ProcessesOf(s.Pid(), "zelmore");
    ASSERT_FALSE(interpreters.empty() && pagers.empty());
    target = interpreters.empty() ? pagers.back() : interpreters.back();
  }
  const std::size_t mark = s.Output().size();
  ASSERT_EQ(kill(target, row.signal), 0);

  switch (row.outcome) {
    case Outcome::kEnds:
      EXPECT_TRUE(OnlyLeft(s.Pid(), false, 10000ms));
      EXPECT_TRUE(s.WaitForText("menu status " + std::to_string(128 + row.signal)));
      break;
    case Outcome::kBreakReport:
      ASSERT_TRUE(s.WaitForText("Hit any key to return to system"));
      EXPECT_TRUE(s.Screen().Contains("*Break*"));
      ASSERT_TRUE(s.WaitForInputWait());
      ASSERT_TRUE(s.Send("k"));
      EXPECT_TRUE(s.WaitForText("menu status 0"));
      break;
    case Outcome::kNothing:
      s.Pump(300ms);
      EXPECT_EQ(ProcessesOf(s.Pid(), "zelnew"), menus) << "a menu ended";
      EXPECT_FALSE(s.Screen().Contains("*Break*"));
      ASSERT_TRUE(FinishNormally(s, row.moment));
      EXPECT_TRUE(s.WaitForText("menu status 0"));
      break;
    case Outcome::kGoesOn: {
      // What the interpreter ran is ended before the menu above takes the
      // terminal back, so nothing of it reads the menu's answers.
      EXPECT_TRUE(OnlyLeft(s.Pid(), true, 10000ms));
      if (row.moment == Moment::kCopy) {
        ASSERT_TRUE(PastTheWarning(s));
      } else {
        ASSERT_TRUE(AwaitMenuAfter(s, mark, 10000ms));
      }
      const ScreenPos at = s.CursorPos();
      EXPECT_EQ(TrimRight(s.Row(at.row)), "Selection?") << "the prompt took something as typed";
      ASSERT_TRUE(LeaveToTheShell(s));
      EXPECT_TRUE(s.WaitForText("menu status 0"));
      break;
    }
  }
  EXPECT_TRUE(OnlyLeft(s.Pid(), false, 10000ms));
  EXPECT_TRUE(SessionFolders().empty()) << "the session's state is left in " << tmp_;
  if (row.moment == Moment::kCopy && row.outcome != Outcome::kNothing) {
    // A copy that did not end leaves nothing beside the log.
    EXPECT_EQ(LogFolder(), std::vector<std::string>{"callers.log"});
  }
  ExpectTerminalGivenBack(s);
  EXPECT_EQ(SanitizerReports(), "");
}

// Starts `program` of ours with `args` in a session of its own, with no
// controlling terminal: its input and output the descriptors given, its
// errors thrown away, the environment of a menu run over the tree. The
// interrupt and quit signals are at their defaults, as a program started
// from a terminal finds them, even when the test runs in a background job.
// `traced`: it stops at its start under this process's trace.
pid_t StartWithoutTerminal(const RunOptions& o, const std::string& program, const std::vector<std::string>& args,
                           int in_fd, int out_fd, bool traced = false) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool drop = name == "TERM";
    for (const auto& unset : o.env_unset) drop = drop || name == unset;
    for (const auto& [set, value] : o.env_set) drop = drop || name == set;
    if (!drop) env.push_back(entry);
  }
  for (const auto& [name, value] : o.env_set) env.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = {BinPath(program)};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 2);
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    if (traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
    execve(words.front().c_str(), argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

TEST_P(SignalTableTest, EndsOrGoesOnAsTheRowSays) { RunWithTerminal(GetParam()); }

// The rows: every signal that ends a sitting at every moment; SIGINT, which
// is Ctrl+Break at the menu's own statements and the command's while one
// runs; the interpreter killed under the menu.
std::vector<SignalRow> Rows() {
  struct Named {
    const char* name;
    int signal;
  };
  const Named ending[] = {{"Hangup", SIGHUP}, {"Term", SIGTERM},      {"Quit", SIGQUIT},
                          {"User1", SIGUSR1}, {"Alarm", SIGALRM},     {"Pipe", SIGPIPE}};
  struct Where {
    const char* name;
    Moment moment;
  };
  const Where moments[] = {{"AtThePrompt", Moment::kPrompt}, {"InTheKeyWait", Moment::kKeyWait},
                           {"InMore", Moment::kMore},        {"AtTheBoard", Moment::kBoard},
                           {"InCopy", Moment::kCopy},        {"TwentyDeep", Moment::kNested}};
  static std::deque<std::string> names;  // the rows' names stay where they are
  std::vector<SignalRow> rows;
  auto add = [&rows](const std::string& name, int sig, bool interpreter, Moment m, Outcome out) {
    names.push_back(name);
    rows.push_back(SignalRow{names.back().c_str(), sig, interpreter, m, out});
  };
  for (const Named& n : ending) {
    for (const Where& w : moments) add(std::string(n.name) + w.name, n.signal, false, w.moment, Outcome::kEnds);
  }
  add("InterruptAtThePrompt", SIGINT, false, Moment::kPrompt, Outcome::kBreakReport);
  add("InterruptInTheKeyWait", SIGINT, false, Moment::kKeyWait, Outcome::kNothing);
  add("InterruptInMore", SIGINT, false, Moment::kMore, Outcome::kNothing);
  add("InterruptAtTheBoard", SIGINT, false, Moment::kBoard, Outcome::kNothing);
  add("InterruptInCopy", SIGINT, false, Moment::kCopy, Outcome::kNothing);
  add("InterruptTwentyDeep", SIGINT, false, Moment::kNested, Outcome::kNothing);
  add("InterpreterKilledInMore", SIGKILL, true, Moment::kMore, Outcome::kGoesOn);
  add("InterpreterKilledAtTheBoard", SIGKILL, true, Moment::kBoard, Outcome::kGoesOn);
  add("InterpreterKilledInCopy", SIGKILL, true, Moment::kCopy, Outcome::kGoesOn);
  add("InterpreterKilledTwentyDeepAtTheBoard", SIGKILL, true, Moment::kNested, Outcome::kGoesOn);
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Faults, SignalTableTest, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<SignalRow>& p) { return std::string(p.param.what); });

// The outermost run that an exec replaced (the interpreter started from the
// shell, the menu in its place) still gives the shell's group the terminal
// back, at a normal end and at an end by a signal: the shell then reads
// from the terminal and writes its lines.
TEST_F(SignalTableTest, TheMenuInTheInterpretersPlaceGivesTheForegroundBack) {
  for (const int sig : {0, SIGTERM}) {
    SCOPED_TRACE(sig);
    PtySession s;
    RunOptions o = MenuOptions();
    o.argv = {"/bin/sh", "-c", kShellScript, BinPath("zelcmd"), "/C z:\\zelnew.exe"};
    ASSERT_TRUE(s.Start(o));
    ASSERT_TRUE(AwaitFreshMenu(s));
    const std::vector<pid_t> menus = ProcessesOf(s.Pid(), "zelnew");
    ASSERT_EQ(menus.size(), 1u) << "the menu runs in the interpreter's place";
    if (sig == 0) {
      ASSERT_TRUE(LeaveToTheShell(s));
    } else {
      ASSERT_EQ(kill(menus.front(), sig), 0);
    }
    EXPECT_TRUE(s.WaitForText("menu status " + std::to_string(sig == 0 ? 0 : 128 + sig)));
    EXPECT_TRUE(SessionFolders().empty());
    ExpectTerminalGivenBack(s);
  }
}

// The outermost menu killed outright (no handler of its own runs) while a
// command runs under it: the run below hears that as a hangup, ends what it
// ran, restores the terminal to the mode the sitting found and gives the
// terminal back to the shell's group, which the dead menu can no longer do.
// The shell stays (it only sleeps), so that nothing but the sitting's own
// end can put the terminal right.
TEST_F(SignalTableTest, AKilledOutermostMenuLeavesNothingRunningBelow) {
  const std::pair<const char*, Moment> moments[] = {
      {"InMore", Moment::kMore}, {"AtTheBoard", Moment::kBoard}, {"TwentyDeep", Moment::kNested}};
  for (const auto& [name, moment] : moments) {
    SCOPED_TRACE(name);
    PtySession s;
    RunOptions o = MenuOptions();
    o.argv = {"/bin/sh", "-c", "\"$0\"; echo \"menu status $?\"; exec sleep 60", BinPath("zelnew")};
    ASSERT_TRUE(s.Start(o));
    ASSERT_TRUE(Reach(s, moment));
    const std::vector<pid_t> menus = ProcessesOf(s.Pid(), "zelnew");
    ASSERT_FALSE(menus.empty());
    ASSERT_EQ(kill(menus.front(), SIGKILL), 0);
    EXPECT_TRUE(s.WaitForText("menu status " + std::to_string(128 + SIGKILL)));
    EXPECT_TRUE(OnlyLeft(s.Pid(), false, 10000ms));
    s.Pump(50ms);
    EXPECT_TRUE(InFoundMode(s.MasterFd()));
    EXPECT_EQ(tcgetpgrp(s.MasterFd()), s.Pid()) << "the shell's group does not have the terminal";
    EXPECT_EQ(SanitizerReports(), "");
  }
}

// What a command leaves running after a normal end is not the sitting's to
// end: a board that starts a daemon and ends, then MORE, and a SIGTERM to
// the menu ends MORE and the menus but not the daemon.
TEST_F(SignalTableTest, ADaemonLeftByANormalEndIsLeftAlone) {
  PtySession s;
  ASSERT_TRUE(RunBoardThatLeaves(s, "sleep 61"));
  const std::vector<pid_t> daemons = Running(s.Pid(), "sleep");
  ASSERT_EQ(daemons.size(), 1u);
  ASSERT_TRUE(Answer(s, "1"));
  ASSERT_TRUE(s.WaitForText("-- More --"));
  ASSERT_EQ(kill(ProcessesOf(s.Pid(), "zelnew").front(), SIGTERM), 0);
  EXPECT_TRUE(s.WaitForText("menu status " + std::to_string(128 + SIGTERM)));
  // What runs below the menu ends with it (killed a quarter of a second
  // after the signal at the latest); a loaded machine may take longer.
  const auto deadline = Clock::now() + 10s;
  while ((!ProcessesOf(s.Pid(), "zelnew").empty() || !ProcessesOf(s.Pid(), "zelcmd").empty()) &&
         Clock::now() < deadline) {
    s.Pump(20ms);
  }
  s.Pump(300ms);
  EXPECT_EQ(Running(s.Pid(), "sleep"), daemons) << "the daemon was ended";
  EXPECT_TRUE(ProcessesOf(s.Pid(), "zelnew").empty());
  EXPECT_TRUE(ProcessesOf(s.Pid(), "zelcmd").empty());
  EXPECT_TRUE(SessionFolders().empty());
  kill(daemons.front(), SIGKILL);
}

// A process that the board leaves behind and that ends later, while the
// menu runs its next command, comes to a run of ours (each is a subreaper)
// and is collected there instead of staying a zombie for the whole sitting.
TEST_F(SignalTableTest, ADaemonThatEndsLaterIsCollected) {
  PtySession s;
  ASSERT_TRUE(RunBoardThatLeaves(s, "sleep 0.3"));
  // The daemon ends while the nested menu waits at its prompt.
  const auto alive = [&s] { return !Running(s.Pid(), "sleep").empty(); };
  const auto deadline = Clock::now() + 10s;
  while (alive() && Clock::now() < deadline) s.Pump(50ms);
  ASSERT_FALSE(alive()) << "the daemon did not end";
  s.Pump(300ms);
  EXPECT_EQ(SessionZombies(s.Pid()), std::vector<pid_t>{}) << "an ended daemon is left uncollected";
}

// The programs without a terminal: the menu with the board running (its
// child reading the input that never comes), the interpreter's batch loop
// running a host program, MORE waiting for its input, and output into a
// pipe nobody reads any more. Each ends by its signal (SIGINT too: with no
// terminal it is no Ctrl+Break), with what it ran, and leaves no session
// behind.
struct DetachedRow {
  const char* what;
  const char* program;
  std::vector<std::string> args;
  const char* input;      // written to its input at the start
  const char* waits_in;   // the program below that runs once it waits; nullptr: its own read
  int signal;             // sent once it waits; 0: none is sent
  bool output_closed;     // its output is a pipe whose reader has gone
  int ends_by;            // the signal that must end it
};

void PrintTo(const DetachedRow& row, std::ostream* out) { *out << row.what; }

class NoTerminalTest : public FaultTest, public ::testing::WithParamInterface<DetachedRow> {};

TEST_P(NoTerminalTest, EndsByTheSignalAndLeavesNoSession) {
  const DetachedRow& row = GetParam();
  rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
  tree_.Write("d/zelbbs/loop.bat", "@echo off\r\n:again\r\nwaiter\r\ngoto again\r\n");
  tree_.Write("d/zelbbs/waiter", "#!/bin/sh\nexec sleep 60\n", 0755);
  tree_.Write("d/zelbbs/bbs", kBoardWithAChild, 0755);
  int input[2];
  int output[2];
  ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
  if (row.output_closed) close(output[0]);
  const pid_t pid = StartWithoutTerminal(MenuOptions(), row.program, row.args, input[0], output[1]);
  ASSERT_GE(pid, 0);
  close(input[0]);
  close(output[1]);
  const std::string input_text = row.input;
  ASSERT_EQ(write(input[1], input_text.data(), input_text.size()), static_cast<ssize_t>(input_text.size()));
  if (row.signal != 0) {
    if (row.waits_in == nullptr) {
      // Its session made, it waits for its input.
      const auto deadline = Clock::now() + 10s;
      while (SessionFolders().empty() && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
      ASSERT_TRUE(WaitsToRead(pid, 10000ms));
    } else {
      ASSERT_TRUE(AwaitRunning(pid, row.waits_in));
    }
    ASSERT_EQ(SessionFolders().size(), 1u);
    ASSERT_EQ(kill(pid, row.signal), 0);
  }
  EXPECT_TRUE(AllEnded(pid, 10000ms));
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  close(input[1]);
  if (!row.output_closed) close(output[0]);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.ends_by) << "status " << status;
  EXPECT_TRUE(SessionFolders().empty()) << "the session's state is left in " << tmp_;
  EXPECT_EQ(SanitizerReports(), "");
}

// A signal at any moment of the start leaves no session: here it is sent
// the moment the session's folder has been made (the program held by the
// test's trace right after that system call), before the handlers are in.
TEST_F(FaultTest, ASignalAsTheSessionIsMadeLeavesNoSession) {
  for (const int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1}) {
    SCOPED_TRACE(strsignal(sig));
    int input[2];
    int output[2];
    ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    const pid_t pid = StartWithoutTerminal(MenuOptions(), "zelmore", {}, input[0], output[1], true);
    ASSERT_GE(pid, 0);
    close(input[0]);
    close(output[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSTOPPED(status)) << "status " << status;
    ASSERT_EQ(ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL), 0);
    // One system call at a time until the folder is there.
    bool made = false;
    long pass_on = 0;  // a signal that stopped it, for it to take
    while (!made) {
      ASSERT_EQ(ptrace(PTRACE_SYSCALL, pid, nullptr, pass_on), 0);
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFSTOPPED(status)) << "it ended before making its session, status " << status;
      pass_on = WSTOPSIG(status) == (SIGTRAP | 0x80) ? 0 : WSTOPSIG(status);
      made = !SessionFolders().empty();
    }
    ASSERT_EQ(kill(pid, sig), 0);
    ASSERT_EQ(ptrace(PTRACE_DETACH, pid, nullptr, nullptr), 0);
    EXPECT_TRUE(AllEnded(pid, 10000ms));
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(input[1]);
    close(output[0]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
    EXPECT_TRUE(SessionFolders().empty()) << "the session's state is left in " << tmp_;
    for (const auto& folder : SessionFolders()) std::filesystem::remove_all(folder);
  }
  EXPECT_EQ(SanitizerReports(), "");
}

std::vector<DetachedRow> DetachedRows() {
  std::vector<DetachedRow> rows;
  const std::pair<const char*, int> signals[] = {{"Hangup", SIGHUP}, {"Term", SIGTERM}, {"Interrupt", SIGINT},
                                                 {"Quit", SIGQUIT},  {"User1", SIGUSR1}, {"Alarm", SIGALRM},
                                                 {"Pipe", SIGPIPE}};
  static std::deque<std::string> names;  // the rows' names stay where they are
  for (const auto& [name, sig] : signals) {
    names.push_back(std::string("MenuAtTheBoard") + name);
    rows.push_back(DetachedRow{names.back().c_str(), "zelnew", {}, "2\r", "dd", sig, false, sig});
    if (sig == SIGUSR1 || sig == SIGALRM || sig == SIGPIPE) continue;
    names.push_back(std::string("InterpreterLoop") + name);
    rows.push_back(DetachedRow{names.back().c_str(), "zelcmd", {"/C loop.bat"}, "", "sleep", sig, false, sig});
    names.push_back(std::string("MoreWaitingForInput") + name);
    rows.push_back(DetachedRow{names.back().c_str(), "zelmore", {}, "", nullptr, sig, false, sig});
  }
  rows.push_back(DetachedRow{"InterpreterIntoAClosedPipe", "zelcmd", {"/C type mwork\\callers.log"}, "", nullptr,
                             0, true, SIGPIPE});
  rows.push_back(DetachedRow{"MoreIntoAClosedPipe", "zelcmd", {"/C more < mwork\\callers.log"}, "", nullptr, 0,
                             true, SIGPIPE});
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Faults, NoTerminalTest, ::testing::ValuesIn(DetachedRows()),
                         [](const ::testing::TestParamInfo<DetachedRow>& p) { return std::string(p.param.what); });

}  // namespace
}  // namespace zel::e2e::faults

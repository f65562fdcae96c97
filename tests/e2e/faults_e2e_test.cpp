// Faults end to end: the built programs on a pseudo-terminal (or several
// nested runs of them) meet a hangup, a killed process, a failing disk, a
// terminal that stops reading or goes away, a storm of resizes, the
// open-file limit and a deep nesting, and each test checks what must hold
// afterwards: no process of the session left, the session's state removed,
// the terminal back in its own mode, the callers log never lost, and no
// report from the sanitizers in any process of the tree.
//
// Each test runs over a BbsTree with a private temporary folder of its own
// (TMPDIR), where the session folder is made and where the sanitizers write
// their reports, so both can be looked at afterwards.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/bbs_tree.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/process_util.h"

namespace zel::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Waits for a freshly painted menu waiting for its selection.
::testing::AssertionResult AwaitFreshMenu(PtySession& s, Millis timeout = kDefaultWait) {
  return s.WaitUntil(
      [](const VtScreen& v) {
        return Trim(v.Row(14)) == "Selection?" && Trim(v.Row(1)) == "ZelBBS Print Out Callers Log Utility!!!" &&
               v.CursorVisible() && v.CursorPos() == ScreenPos{14, 12};
      },
      "a freshly painted menu waiting for its selection", timeout);
}

// What a program wrote, without the escape sequences: the characters in the
// order they were written (the renderer places runs of cells one by one).
std::string Plain(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\x1b') {
      out += bytes[i];
      continue;
    }
    if (i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;
      while (i < bytes.size() && !(bytes[i] >= '@' && bytes[i] <= '~')) ++i;
    } else {
      ++i;  // ESC 7, ESC 8 and the like
    }
  }
  return out;
}

// Waits for a menu painted after the first `mark` bytes of output.
::testing::AssertionResult AwaitMenuAfter(PtySession& s, std::size_t mark, Millis timeout = kDefaultWait) {
  auto r = s.WaitUntil([&s, mark](const VtScreen&) { return Plain(s.Output().substr(mark)).find("Selection? ") != std::string::npos; },
                       "a new menu", timeout);
  if (!r) return r;
  return AwaitFreshMenu(s, timeout);
}

// Types an answer and Enter and waits until the program has taken it (the
// cursor has left the prompt's row).
::testing::AssertionResult Answer(PtySession& s, const std::string& text) {
  const int row = s.CursorPos().row;
  auto sent = s.Send(text + "\r");
  if (!sent) return sent;
  return s.WaitUntil([row](const VtScreen& v) { return v.CursorPos().row != row; }, "the answer taken");
}

// The mode a new pseudo-terminal starts in: the mode the programs found.
termios FreshTerminalMode() {
  termios mode{};
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
    tcgetattr(slave, &mode);
    close(master);
    close(slave);
  }
  return mode;
}

// Whether the terminal on `master` is back in the mode it was found in: line
// editing, echo, the signal keys, CR turned into LF, flow control.
::testing::AssertionResult InFoundMode(int master) {
  const termios found = FreshTerminalMode();
  termios now{};
  if (tcgetattr(master, &now) != 0) return ::testing::AssertionFailure() << "tcgetattr: " << errno;
  const tcflag_t lflags = ICANON | ECHO | ISIG | IEXTEN;
  const tcflag_t iflags = ICRNL | IXON;
  if ((now.c_lflag & lflags) != (found.c_lflag & lflags) || (now.c_iflag & iflags) != (found.c_iflag & iflags)) {
    return ::testing::AssertionFailure() << "the terminal is left in another mode: c_lflag " << std::oct
                                         << now.c_lflag << " (found " << found.c_lflag << "), c_iflag "
                                         << now.c_iflag << " (found " << found.c_iflag << ")";
  }
  return ::testing::AssertionSuccess();
}

// Waits until the process `pid` and every process of the session `sid`
// have ended (zombies count as ended), at most `bound`.
::testing::AssertionResult AllEnded(pid_t sid, Millis bound) {
  const auto deadline = Clock::now() + bound;
  for (;;) {
    const std::vector<pid_t> left = SessionMembers(sid, /*include_leader=*/true);
    if (left.empty()) return ::testing::AssertionSuccess();
    if (Clock::now() >= deadline) {
      auto failure = ::testing::AssertionFailure();
      failure << left.size() << " processes of the session still run after " << bound.count() << " ms:";
      for (pid_t pid : left) {
        std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
        std::string args;
        std::getline(cmdline, args, '\0');
        failure << " " << pid << " (" << args << ")";
      }
      return failure;
    }
    std::this_thread::sleep_for(5ms);
  }
}

// Chooses "4" at the menu on the screen and at every menu that comes after
// it as the nested runs end, until the first run ends; gives how it ended.
ExitStatus LeaveEveryRun(PtySession& s, int most = 50) {
  for (int i = 0; i < most && !s.Ended(); ++i) {
    const std::size_t mark = s.Output().size();
    if (!s.Send("4\r")) break;
    s.WaitUntil([&s, mark](const VtScreen&) {
      return Plain(s.Output().substr(mark)).find("Selection? ") != std::string::npos;
    }, "the next menu or the end");
    if (!s.Ended() && !AwaitFreshMenu(s)) break;
  }
  return s.WaitForExit();
}

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = tree_.Path("tmp");
    fs::create_directories(tmp_);
    fs::create_directories(tree_.Path("reports"));
  }

  // The options of a menu run over the tree: its session folder under the
  // private TMPDIR, the sanitizers' reports into the reports folder.
  RunOptions MenuOptions() const {
    RunOptions o;
    o.argv = {BinPath("zelnew")};
    o.env_set = tree_.Env();
    o.env_set.push_back({"TMPDIR", tmp_});
    o.env_set.push_back({"ASAN_OPTIONS", "log_path=" + tree_.Path("reports/asan")});
    o.env_set.push_back({"UBSAN_OPTIONS", "print_stacktrace=1:log_path=" + tree_.Path("reports/ubsan")});
    o.env_unset = {"XDG_RUNTIME_DIR", "ZELDOS_SESSION", "ZELDOS_ENV"};
    return o;
  }

  // The session folders that exist now.
  std::vector<std::string> SessionFolders() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(tmp_)) {
      if (entry.path().filename().string().rfind("zeldos-", 0) == 0) found.push_back(entry.path());
    }
    return found;
  }

  // What the sanitizers reported in any process of the tree, empty when nothing.
  std::string SanitizerReports() const {
    std::string all;
    for (const auto& entry : fs::directory_iterator(tree_.Path("reports"))) {
      std::ifstream in(entry.path());
      std::ostringstream text;
      text << in.rdbuf();
      all += entry.path().filename().string() + ":\n" + text.str();
    }
    return all;
  }

  // Brings `levels` nested menus up on top of the first one: at each an
  // answer that matches nothing, so the run starts "ZelNEW.EXE" and waits.
  ::testing::AssertionResult Nest(PtySession& s, int levels) {
    for (int i = 0; i < levels; ++i) {
      auto r = Answer(s, "5");
      if (r) r = AwaitFreshMenu(s);
      if (!r) return r << " (at nested run " << i + 1 << ")";
    }
    return ::testing::AssertionSuccess();
  }

  BbsTree tree_;
  std::string tmp_;
};

// Waits at most `bound` for the process `pid` to end (a zombie has ended).
bool ProcessEnds(pid_t pid, Millis bound) {
  const auto deadline = Clock::now() + bound;
  for (;;) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const std::size_t paren = line.rfind(')');
    if (paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z') return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
}

// Waits at most `bound` for the process `pid` to sleep in a write (the
// system call it is in, as /proc tells).
::testing::AssertionResult WaitsToWrite(pid_t pid, Millis bound) {
  const auto deadline = Clock::now() + bound;
  std::string last;
  for (;;) {
    std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    std::getline(call, last);
    std::istringstream(last) >> number;
    if (number == SYS_write) return ::testing::AssertionSuccess();
    if (Clock::now() >= deadline) {
      return ::testing::AssertionFailure() << "process " << pid << " is not waiting in a write (/proc says \""
                                           << last << "\")";
    }
    std::this_thread::sleep_for(5ms);
  }
}

// The whole command line of process `pid`, its arguments joined by blanks.
std::string CommandLineOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::replace(all.begin(), all.end(), '\0', ' ');
  return all;
}

// The process ids of the session that run `program` (a file name in our
// program folder) with `words` in their command line, in the order of their
// start.
std::vector<pid_t> ProcessesOf(pid_t sid, const std::string& program, const std::string& words = "") {
  std::vector<pid_t> found;
  for (pid_t pid : SessionMembers(sid, /*include_leader=*/true)) {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec || exe != fs::path(BinPath(program))) continue;
    if (!words.empty() && CommandLineOf(pid).find(words) == std::string::npos) continue;
    found.push_back(pid);
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The processes of the session that run `program` with `words`, once there
// are at least `count` of them (or after five seconds, however many there are).
std::vector<pid_t> AwaitProcessesOf(pid_t sid, const std::string& program, const std::string& words,
                                    std::size_t count) {
  const auto deadline = Clock::now() + 5000ms;
  std::vector<pid_t> found = ProcessesOf(sid, program, words);
  while (found.size() < count && Clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
    found = ProcessesOf(sid, program, words);
  }
  return found;
}

// The ways a sitting can be hung up.
enum class Hangup {
  kTerminalClosed,        // the last descriptor of the terminal's master side goes
  kSignalToTheMenu,       // SIGHUP to the outermost menu, the session's leader
  kSignalUnderAShell,     // SIGHUP to the outermost menu alone, a shell being the leader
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

// 20 nested runs wait, something runs under them, and the line is hung up:
// within a second every process of the session has ended, the session's
// state is removed and the terminal (when it is still there) is back in
// the mode it was found in.
TEST_P(HangupTest, TwentyNestedRunsAllEndWithinASecond) {
  const HangupCase& c = GetParam();
  if (c.innermost == Innermost::kPauseLoop) {
    tree_.Write("d/zelbbs/board.bat", "@echo off\r\n:again\r\npause\r\ngoto again\r\n");
  }
  if (c.innermost == Innermost::kEchoLoop) {
    tree_.Write("d/zelbbs/board.bat", "@echo off\r\n:again\r\necho Waiting for the next caller\r\ngoto again\r\n");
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
      // Nothing is read now: the terminal's buffer fills and TYPE waits.
      ASSERT_TRUE(WaitsToWrite(AwaitProcessesOf(s.Pid(), "zelcmd", "board.bat", 1).back(), 10000ms));
      break;
  }
  ASSERT_EQ(ProcessesOf(s.Pid(), "zelnew").size(), 21u);
  ASSERT_EQ(SessionFolders().size(), 1u);

  const std::vector<pid_t> menus = ProcessesOf(s.Pid(), "zelnew");
  ASSERT_FALSE(menus.empty());
  switch (c.how) {
    case Hangup::kTerminalClosed: {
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
    const auto deadline = Clock::now() + 1000ms;
    std::vector<pid_t> left;
    do {
      left = SessionMembers(s.Pid(), /*include_leader=*/false);
      if (left.empty()) break;
      std::this_thread::sleep_for(5ms);
    } while (Clock::now() < deadline);
    EXPECT_TRUE(left.empty()) << left.size() << " processes of ours still run";
  } else {
    EXPECT_TRUE(AllEnded(s.Pid(), 1000ms));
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
  EXPECT_TRUE(ProcessEnds(interpreters.front(), 1000ms)) << "the interpreter still waits to write";
  EXPECT_EQ(SanitizerReports(), "");
}

INSTANTIATE_TEST_SUITE_P(Faults, StoppedTerminalTest,
                         ::testing::Values(SignalCase{"Hangup", SIGHUP}, SignalCase{"Terminate", SIGTERM},
                                           SignalCase{"Quit", SIGQUIT}),
                         [](const ::testing::TestParamInfo<SignalCase>& p) { return std::string(p.param.what); });

// A terminal that stops reading for a while and then reads again misses
// nothing: the interpreter waits, then writes the rest, and the menu comes
// back when the board's batch file is done.
TEST_F(FaultTest, ATerminalThatReadsAgainGetsEverything) {
  std::string batch = "@echo off\r\n";
  for (int i = 0; i < 1500; ++i) batch += "echo line " + std::to_string(i) + "\r\n";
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

// The handles of process `pid` that are open on `name`, and the lowest
// descriptor number it has free.
struct Handles {
  int on_name = 0;
  int lowest_free = 0;
};
Handles HandlesOf(pid_t pid, const std::string& name) {
  Handles h;
  std::vector<int> numbers;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    numbers.push_back(std::stoi(entry.path().filename().string()));
    std::error_code ec;
    if (fs::read_symlink(entry.path(), ec).filename() == name) ++h.on_name;
  }
  std::sort(numbers.begin(), numbers.end());
  for (int n : numbers) {
    if (n != h.lowest_free) break;
    ++h.lowest_free;
  }
  return h;
}

// The open-file limit: each run that took choice "1" keeps zelnew.cfg open
// and hands the handle to the runs under it, as DOS does, so nested runs of
// choice "1" pile up handles. When the limit is reached, the viewer cannot
// open the file and says so with error 53, "File not found", as for any
// file it cannot open; every run ends well afterwards.
//
// The limit is put on the innermost menu once it has painted, at the
// descriptors it holds then, so that the viewer is the one to meet it (with
// the limit on every process, the interpreter, which holds one more, meets
// it first: see the next test).
TEST_F(FaultTest, TheOpenFileLimitEndsInFileNotFound) {
  constexpr int kLevels = 12;
  PtySession s;
  ASSERT_TRUE(s.Start(MenuOptions()));
  ASSERT_TRUE(AwaitFreshMenu(s));
  for (int level = 0; level < kLevels; ++level) {
    const std::size_t mark = s.Output().size();
    ASSERT_TRUE(s.Send("1\r"));
    ASSERT_TRUE(AwaitMenuAfter(s, mark));
    EXPECT_NE(Plain(s.Output().substr(mark)).find("Caller 6 on drive D"), std::string::npos) << level;
  }
  const std::vector<pid_t> menus = AwaitProcessesOf(s.Pid(), "zelnew", "", kLevels + 1);
  ASSERT_EQ(menus.size(), static_cast<std::size_t>(kLevels + 1));
  const Handles held = HandlesOf(menus.back(), "zelnew.cfg");
  EXPECT_EQ(held.on_name, kLevels) << "each run above holds its handle";
  const rlimit limit{static_cast<rlim_t>(held.lowest_free), static_cast<rlim_t>(held.lowest_free)};
  ASSERT_EQ(prlimit(menus.back(), RLIMIT_NOFILE, &limit, nullptr), 0) << std::strerror(errno);

  ASSERT_TRUE(s.Send("1\r"));
  ASSERT_TRUE(s.WaitForText("Hit any key to return to system"));
  const std::vector<std::string> rows = s.Text();
  const auto report = std::find_if(rows.begin(), rows.end(), [](const std::string& r) {
    return r.find(" in line No line number in module ZELNEW") != std::string::npos;
  });
  ASSERT_NE(report, rows.end());
  EXPECT_EQ(report->rfind("File not found in line No line number in module ZELNEW   at address ", 0), 0u) << *report;
  ASSERT_TRUE(s.Send("k"));
  EXPECT_TRUE(LeaveEveryRun(s, 4 * kLevels + 10).ExitedWith(0)) << s.Status().Describe();
  EXPECT_TRUE(SessionFolders().empty());
  EXPECT_EQ(SanitizerReports(), "");
  // At the limit a report cannot go to its file and would come to the terminal.
  EXPECT_EQ(Plain(s.Output()).find("runtime error:"), std::string::npos);
  EXPECT_EQ(Plain(s.Output()).find("Sanitizer"), std::string::npos);
}

// The same limit on every process of the tree from the start: the
// interpreter holds one descriptor more than the menu and meets the limit
// first, and a command run then cannot start. Whatever comes first, a
// numbered error ends the run that met it, and every run ends well after it.
TEST_F(FaultTest, AnOpenFileLimitOnTheWholeTreeEndsEveryRunWell) {
  RunOptions o = MenuOptions();
  o.argv = {ZEL_FAULTS_EXEC, "--nofile=40", "--", BinPath("zelnew")};
  PtySession s;
  ASSERT_TRUE(s.Start(o));
  ASSERT_TRUE(AwaitFreshMenu(s));
  int levels = 0;
  for (; levels < 60 && !s.Screen().Contains("Hit any key to return to system"); ++levels) {
    const std::size_t mark = s.Output().size();
    ASSERT_TRUE(s.Send("1\r"));
    ASSERT_TRUE(s.WaitUntil(
        [&s, mark](const VtScreen& v) {
          return v.Contains("Hit any key to return to system") ||
                 Plain(s.Output().substr(mark)).find("Selection? ") != std::string::npos;
        },
        "the next menu or an error report"));
    if (!s.Screen().Contains("Hit any key")) {
      ASSERT_TRUE(AwaitFreshMenu(s));
    }
  }
  ASSERT_TRUE(s.Screen().Contains("Hit any key to return to system")) << "no error after " << levels << " runs";
  EXPECT_GT(levels, 10);
  ASSERT_TRUE(s.Send("k"));
  EXPECT_TRUE(LeaveEveryRun(s, 4 * levels + 10).ExitedWith(0)) << s.Status().Describe();
  EXPECT_TRUE(SessionFolders().empty());
  EXPECT_EQ(SanitizerReports(), "");
  EXPECT_EQ(Plain(s.Output()).find("runtime error:"), std::string::npos);
  EXPECT_EQ(Plain(s.Output()).find("Sanitizer"), std::string::npos);
}

// The proportional set size of process `pid` in KiB (its share of the
// pages it maps), from /proc/PID/smaps_rollup; -1 when it cannot be read.
long PssKib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long value = 0;
  std::string unit;
  while (in >> key) {
    if (key == "Pss:" && in >> value >> unit) return value;
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return -1;
}

// The menu's text as it is painted, rows 1 to 14.
const std::vector<std::string> kMenuText = {
    "ZelBBS Print Out Callers Log Utility!!!",
    "            HX_LABS `94",
    "An Easy Program For New ZelBBS SysOps!!",
    "            Version 1.1a",
    "",
    "╔════════════════════╗",
    "║ ZelViewCallersLog! ║",
    "║                    ║",
    "║1. View Callers Log ║",
    "║2. Run ZelBBS       ║",
    "║3. Delete Old Log   ║",
    "╚════════════════════╝",
    " AND 4 TO END!!!",
    "Selection?",
};

// 200 nested runs: every level (a menu and the interpreter that started it)
// costs about the same memory however deep it stands, and the innermost
// menu still paints whole. The sanitizers' own memory is kept small (no
// quarantine, no allocation stacks, no leak check at the end), since 400
// processes of this build hold it at once.
TEST_F(FaultTest, TwoHundredNestedRunsStayBoundedPerLevel) {
  constexpr int kLevels = 200;
  RunOptions o = MenuOptions();
  for (auto& [name, value] : o.env_set) {
    if (name == "ASAN_OPTIONS") value += ":detect_leaks=0:quarantine_size_mb=0:malloc_context_size=0";
  }
  PtySession s;
  ASSERT_TRUE(s.Start(o));
  ASSERT_TRUE(AwaitFreshMenu(s));
  ASSERT_TRUE(Nest(s, kLevels));
  std::vector<std::string> painted = s.Text();
  painted.resize(kMenuText.size());
  for (std::string& row : painted) row = Trim(row);
  EXPECT_EQ(painted, kMenuText);

  // A level is a menu, and the interpreter that started it while that waits
  // (unless the menu took the interpreter's place).
  const std::vector<pid_t> menus = ProcessesOf(s.Pid(), "zelnew");
  ASSERT_EQ(menus.size(), static_cast<std::size_t>(kLevels + 1));
  std::vector<long> per_menu;
  for (std::size_t i = 1; i < menus.size(); ++i) {
    per_menu.push_back(PssKib(menus[i]));
    ASSERT_GT(per_menu.back(), 0);
  }
  long total = 0;
  for (pid_t pid : SessionMembers(s.Pid(), /*include_leader=*/false)) total += std::max(PssKib(pid), 0L);
  std::vector<long> sorted = per_menu;
  std::sort(sorted.begin(), sorted.end());
  const long median = sorted[sorted.size() / 2];
  const long per_level = total / kLevels;
  // However deep, a menu costs what the others cost (a tenth more at most);
  // a whole level, with its interpreter, never more than 64 MiB.
  EXPECT_LE(sorted.back(), median + median / 10) << "the costliest menu";
  EXPECT_LE(per_menu.back(), per_menu.front() + per_menu.front() / 10) << "the innermost menu";
  EXPECT_LE(per_level, 64 * 1024);
  RecordProperty("pss_kib_per_level", std::to_string(per_level));

  ASSERT_TRUE(Answer(s, "4"));
  EXPECT_TRUE(s.WaitForExit(60000ms).ExitedWith(0)) << s.Status().Describe();
  EXPECT_TRUE(SessionFolders().empty());
  EXPECT_EQ(SanitizerReports(), "");
}

// Who is killed, by which signal, and where the run stands then.
struct KillCase {
  const char* what;
  const char* program;  // "zelcmd" or "zelnew": the innermost of its kind is killed
  int signal;
};

class KillTest : public FaultTest, public ::testing::WithParamInterface<KillCase> {};

// The innermost interpreter (at board.bat's PAUSE, the terminal in its
// mode) or the innermost nested menu (started by the callers-log viewer,
// waiting for its selection) dies by a signal: the run above carries on as
// after any command, with a menu that works.
TEST_P(KillTest, TheRunAboveGoesOnAsAfterAnyCommand) {
  const KillCase& c = GetParam();
  PtySession s;
  ASSERT_TRUE(s.Start(MenuOptions()));
  ASSERT_TRUE(AwaitFreshMenu(s));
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
  EXPECT_TRUE(LeaveEveryRun(s).ExitedWith(0)) << s.Status().Describe();
  EXPECT_TRUE(SessionFolders().empty());
  EXPECT_TRUE(InFoundMode(s.MasterFd()));
  EXPECT_EQ(SanitizerReports(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, KillTest,
    ::testing::Values(KillCase{"InterpreterByKill", "zelcmd", SIGKILL},
                      KillCase{"InterpreterByTerm", "zelcmd", SIGTERM},
                      KillCase{"InterpreterByQuit", "zelcmd", SIGQUIT},
                      KillCase{"NestedMenuByKill", "zelnew", SIGKILL},
                      KillCase{"NestedMenuByTerm", "zelnew", SIGTERM},
                      KillCase{"NestedMenuByAbort", "zelnew", SIGABRT}),
    [](const ::testing::TestParamInfo<KillCase>& p) { return std::string(p.param.what); });

// A fault under choice "3" (copy callers.log to callers.bak, then delete
// it), and what the sysop must read afterwards.
struct ResetCase {
  const char* what;
  std::vector<std::string> faults;  // faults_exec options; empty: none
  bool as_nobody;                   // the log has no read rights, for a user without privileges
  bool log_removed_before_delete;   // the log goes away between the copy and the delete
  std::vector<std::string> messages;
  bool backup_made;
};

class ResetFaultTest : public FaultTest, public ::testing::WithParamInterface<ResetCase> {};

// The callers log is never lost: either the copy failed, the log is kept and
// the screen says so, or the backup holds the log.
TEST_P(ResetFaultTest, TheCallersLogIsNeverLost) {
  const ResetCase& c = GetParam();
  // A log longer than one block of the copy, so that a size limit meets it.
  std::string log;
  for (int i = 0; i < 1000; ++i) log += "12-20-94 18:01  Caller " + std::to_string(i) + " on drive D\r\n";
  tree_.Write("d/zelbbs/mwork/callers.log", log);
  RunOptions o = MenuOptions();
  if (c.log_removed_before_delete) {
    // The interpreter is reached through a host program that removes the
    // log just before the delete runs.
    tree_.Write("d/zelbbs/viacmd",
                "#!/bin/sh\n"
                "case \"$2\" in [Dd]el) rm -f callers.log ;; esac\n"
                "exec \"$ZELCMD\" \"$@\"\n",
                0755);
    tree_.SetConfig("\n[environment]\nCOMSPEC = D:\\ZELBBS\\VIACMD\n");
    o.env_set.push_back({"ZELCMD", BinPath("zelcmd")});
  }
  if (!c.faults.empty()) {
    o.argv = {ZEL_FAULTS_EXEC};
    for (const std::string& f : c.faults) o.argv.push_back(f);
    o.argv.push_back("--");
    o.argv.push_back(BinPath("zelnew"));
  }
  if (c.as_nobody) {
    ::chmod(tree_.Path("d/zelbbs/mwork/callers.log").c_str(), 0);
    if (::geteuid() == 0) {
      // Root reads every file: the run is made as an ordinary user.
      for (const char* dir : {"", "d", "d/zelbbs"}) ::chmod(tree_.Path(dir).c_str(), 0755);
      for (const char* dir : {"d/zelbbs/mwork", "tmp", "reports"}) ::chmod(tree_.Path(dir).c_str(), 01777);
      ::chmod(tree_.Path("zeldos.conf").c_str(), 0644);
      o.argv.insert(o.argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
      o.env_set.push_back({"HOME", tmp_});
    }
  }
  PtySession s;
  ASSERT_TRUE(s.Start(o));
  ASSERT_TRUE(AwaitFreshMenu(s));
  ASSERT_TRUE(Answer(s, "3"));
  ASSERT_TRUE(s.WaitForText("ARE YOU SURE?"));
  ASSERT_TRUE(Answer(s, "y"));
  ASSERT_TRUE(AwaitFreshMenu(s, 10000ms));
  // What the commands said stands in the output before the new menu.
  const std::string said = Plain(s.Output());
  for (const std::string& m : c.messages) {
    EXPECT_NE(said.find(m), std::string::npos) << "no \"" << m << "\" in what was shown:\n" << said;
  }

  if (c.as_nobody) ::chmod(tree_.Path("d/zelbbs/mwork/callers.log").c_str(), 0644);
  // COPY names a new file as DOS does, in upper case.
  if (c.backup_made) {
    EXPECT_EQ(tree_.Read("d/zelbbs/mwork/CALLERS.BAK"), log);
  } else {
    EXPECT_EQ(tree_.Read("d/zelbbs/mwork/callers.log"), log);
    EXPECT_FALSE(tree_.Exists("d/zelbbs/mwork/CALLERS.BAK"));
  }
  EXPECT_FALSE(tree_.Exists("d/zelbbs/mwork/callers.bak"));
  for (const auto& entry : fs::directory_iterator(tree_.Path("d/zelbbs/mwork"))) {
    EXPECT_NE(entry.path().filename().string().rfind(".zelcopy-", 0), 0u) << "a temporary file is left";
  }
  EXPECT_TRUE(LeaveEveryRun(s).ExitedWith(0)) << s.Status().Describe();
  EXPECT_TRUE(SessionFolders().empty());
  EXPECT_EQ(SanitizerReports(), "");
}

const char kBackupFailed[] = "BACKUP FAILED!!! CALLERS.LOG KEPT!!!";

INSTANTIATE_TEST_SUITE_P(
    Faults, ResetFaultTest,
    ::testing::Values(
        ResetCase{"FileSizeLimit", {"--fsize=20000"}, false, false, {"Insufficient disk space", kBackupFailed}, false},
        ResetCase{"DiskFullAtFlush", {"--fsync=28"}, false, false, {"Insufficient disk space", kBackupFailed}, false},
        ResetCase{"WriteErrorAtFlush", {"--fsync=5"}, false, false, {"Write fault error writing drive D", kBackupFailed}, false},
        ResetCase{"LogWithoutReadRights", {}, true, false, {"Access denied", kBackupFailed}, false},
        ResetCase{"LogGoneBeforeTheDelete", {}, false, true, {"File not found"}, true}),
    [](const ::testing::TestParamInfo<ResetCase>& p) { return std::string(p.param.what); });

}  // namespace
}  // namespace zel::e2e

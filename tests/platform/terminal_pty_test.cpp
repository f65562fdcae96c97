// The Terminal in a real pseudo-terminal: the held-terminal program runs in
// a pty made here, as a job of its own; the test plays the terminal (reads
// what the program writes, types, answers queries, resizes) and sends the
// signals. After each way out the pty's termios must be as found and the
// output must end with the give-back sequences.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// Every wait of these tests ends after this long at most.
constexpr int kWaitMs = 3000;

const std::string kRestore = "\x1b" "7\x1b[r\x1b" "8\x1b[0m\x1b[0 q\x1b[?25h";
const std::string kProgramMode = "\x1b[?25l\x1b" "7\x1b[1;24r\x1b" "8";

struct Launch {
  int columns = 80;
  int rows = 25;
  std::string term = "xterm";
  std::string lang = "C.UTF-8";
  std::optional<std::string> lc_all;    // set (maybe empty) when given
  std::optional<std::string> lc_ctype;
  std::string colorterm;
  bool job = true;             // run as a job in its own process group
  bool controlling = true;     // the pty is the controlling terminal
  bool stdout_null = false;    // standard output redirected to /dev/null
  int stdout_fd = -1;          // standard output redirected to this descriptor
};

// The termios fields that the program may change.
bool SameTermios(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The held-terminal program in a pty made here.
class HeldTerminal {
 public:
  ~HeldTerminal() {
    if (leader_ > 0) {
      if (job_ > 0) kill(job_, SIGKILL);
      kill(leader_, SIGKILL);
      waitpid(leader_, nullptr, 0);
    }
    if (job_ > 0) kill(job_, SIGKILL);
    for (int fd : {master_, slave_, report_}) {
      if (fd >= 0) close(fd);
    }
  }

  // Starts the program; false (with a test failure) when it could not.
  // `typed_ahead` is typed into the pty before the program runs.
  bool Start(const Launch& launch, const std::string& typed_ahead = "") {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(launch.columns);
    ws.ws_row = static_cast<unsigned short>(launch.rows);
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) {
      ADD_FAILURE() << "openpty: " << std::strerror(errno);
      return false;
    }
    // The program must hold no end of the pty but its standard handles:
    // a master kept open there would stop the line from ever dropping.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    tcgetattr(slave_, &found_);
    if (!typed_ahead.empty() && write(master_, typed_ahead.data(), typed_ahead.size()) < 0) return false;
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return false;
    report_ = report[0];

    // Everything the child needs is made before the fork.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.rfind("TERM=", 0) == 0 || entry.rfind("LANG=", 0) == 0 || entry.rfind("LC_", 0) == 0 ||
          entry.rfind("COLORTERM=", 0) == 0 || entry.rfind("ASAN_OPTIONS=", 0) == 0) {
        continue;
      }
      env.push_back(entry);
    }
    if (!launch.term.empty()) env.push_back("TERM=" + launch.term);
    env.push_back("LANG=" + launch.lang);
    if (launch.lc_all) env.push_back("LC_ALL=" + *launch.lc_all);
    if (launch.lc_ctype) env.push_back("LC_CTYPE=" + *launch.lc_ctype);
    if (!launch.colorterm.empty()) env.push_back("COLORTERM=" + launch.colorterm);
    // A crash must reach the program's own handlers, not the sanitizer's.
    env.push_back("ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = HOLD_TERMINAL_PATH;
    std::string job_flag = "--job";
    std::vector<char*> argv = {path.data()};
    if (launch.job) argv.push_back(job_flag.data());
    argv.push_back(nullptr);
    const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);

    leader_ = fork();
    if (leader_ == 0) {
      setsid();
      if (launch.controlling) {
        ioctl(slave_, TIOCSCTTY, 0);
        dup2(slave_, 0);
        dup2(launch.stdout_fd >= 0 ? launch.stdout_fd : launch.stdout_null ? devnull : slave_, 1);
        dup2(slave_, 2);
      } else {
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
      }
      dup2(report[1], 3);
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    close(report[1]);
    close(devnull);
    if (leader_ < 0) return false;
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    if (launch.job) {
      const std::string pid = Expect("pid ");
      if (pid.empty()) return false;
      job_ = std::stoi(pid.substr(4));
    } else {
      job_ = leader_;
    }
    return true;
  }

  // Waits for a report line that starts with `prefix` and takes it (the
  // first such line not taken yet); empty (with a test failure) when none
  // came in time. The leader and the job report independently, so lines
  // are matched by their prefix, not by their order.
  std::string Expect(const std::string& prefix) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    for (;;) {
      for (std::size_t end; (end = reports_.find('\n')) != std::string::npos;) {
        seen_.push_back(reports_.substr(0, end));
        untaken_.push_back(seen_.back());
        reports_.erase(0, end + 1);
      }
      for (auto it = untaken_.begin(); it != untaken_.end(); ++it) {
        if (it->rfind(prefix, 0) == 0) {
          std::string line = *it;
          untaken_.erase(it);
          return line;
        }
      }
      if (std::chrono::steady_clock::now() > deadline) break;
      Pump(20);
    }
    ADD_FAILURE() << "no report \"" << prefix << "\"; seen: " << ::testing::PrintToString(seen_);
    return "";
  }

  // Reads the program's output until it contains `text` (after `from`).
  bool WaitOutput(const std::string& text, std::size_t from = 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (output_.find(text, from) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "output never showed " << ::testing::PrintToString(text) << "; got "
                      << ::testing::PrintToString(output_.substr(from));
        return false;
      }
      Pump(20);
    }
    return true;
  }

  // Waits for the leader's end; its status, or -1 when it did not end.
  int WaitExit() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    for (;;) {
      int status = 0;
      if (waitpid(leader_, &status, WNOHANG) == leader_) {
        leader_ = -1;
        job_ = -1;
        Pump(0);
        while (Pump(10)) {
        }
        return status;
      }
      if (std::chrono::steady_clock::now() > deadline) return -1;
      Pump(10);
    }
  }

  // Waits until the job is stopped (or, with `stopped` false, running).
  bool WaitStopped(bool stopped) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream stat("/proc/" + std::to_string(job_) + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      const auto paren = text.rfind(')');
      if (paren != std::string::npos && paren + 2 < text.size()) {
        const char state = text[paren + 2];
        if ((state == 'T') == stopped) return true;
      }
      Pump(10);
    }
    ADD_FAILURE() << "the job never " << (stopped ? "stopped" : "went on");
    return false;
  }

  void Type(const std::string& bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  void Signal(int sig) { kill(job_, sig); }
  void Resize(int columns, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &ws);
  }
  void HangUp() {
    close(master_);
    master_ = -1;
  }

  termios Now() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }
  const termios& Found() const { return found_; }
  int SlaveFd() const { return slave_; }
  const std::string& Output() const { return output_; }
  // Every report line taken so far.
  const std::vector<std::string>& Seen() const { return seen_; }

  // Whether the terminal is in the program's mode (no echo, no lines).
  bool InProgramMode() const {
    const termios t = Now();
    return !(t.c_lflag & (ECHO | ICANON | ISIG)) && !(t.c_iflag & ICRNL);
  }

 private:
  // Reads what is there from the pty and the report pipe, waiting up to
  // `ms`; false when nothing came.
  bool Pump(int ms) {
    pollfd p[2] = {{master_, POLLIN, 0}, {report_open_ ? report_ : -1, POLLIN, 0}};
    if (poll(p, 2, ms) <= 0) return false;
    bool got = false;
    char buf[4096];
    if (master_ >= 0 && (p[0].revents & POLLIN)) {
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n > 0) {
        output_.append(buf, static_cast<std::size_t>(n));
        got = true;
      }
    }
    if (p[1].revents & (POLLIN | POLLHUP)) {
      const ssize_t n = read(report_, buf, sizeof buf);
      if (n > 0) {
        reports_.append(buf, static_cast<std::size_t>(n));
        got = true;
      } else if (n == 0) {
        report_open_ = false;  // every writer has ended
      }
    }
    return got;
  }

  int master_ = -1;
  int slave_ = -1;
  int report_ = -1;
  bool report_open_ = true;
  pid_t leader_ = -1;
  pid_t job_ = -1;
  termios found_{};
  std::string output_;
  std::string reports_;
  std::vector<std::string> seen_;
  std::vector<std::string> untaken_;
};

// The exit status the leader passes on: 128 + the signal, or the code.
int Exited(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status); }

// Holds the terminal until the program drew its first line.
class TerminalPtyTest : public ::testing::Test {
 protected:
  void Begin(const Launch& launch = {}) {
    ASSERT_TRUE(held_.Start(launch));
    ASSERT_FALSE(held_.Expect("start present=1").empty());
    ASSERT_FALSE(held_.Expect("ready").empty());
    ASSERT_TRUE(held_.InProgramMode()) << "the program's mode was never set";
    ASSERT_TRUE(held_.WaitOutput("READY"));
  }

  // The terminal is as found and the output ends with the give-back.
  void ExpectGivenBack(const std::string& restore = kRestore) {
    EXPECT_TRUE(SameTermios(held_.Now(), held_.Found())) << "termios not restored";
    const std::string& out = held_.Output();
    ASSERT_GE(out.size(), restore.size());
    EXPECT_EQ(out.substr(out.size() - restore.size()), restore) << ::testing::PrintToString(out);
  }

  HeldTerminal held_;
};

struct EndCase {
  const char* name;
  std::string before;  // typed first, to set the program up (busy: "b")
  int sig;             // sent to it, or 0
  std::string typed;   // typed instead of a signal
  int exit_code;       // the job's code, or 128 + the signal
};

// The case's name in failure messages.
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class TerminalEnds : public TerminalPtyTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(TerminalEnds, TerminalIsGivenBack) {
  const EndCase& c = GetParam();
  Begin();
  if (!c.before.empty()) {
    held_.Type(c.before);
    ASSERT_FALSE(held_.Expect("busy").empty());
  }
  if (c.sig != 0) held_.Signal(c.sig);
  if (!c.typed.empty()) held_.Type(c.typed);
  const int status = held_.WaitExit();
  ASSERT_NE(status, -1) << "the program did not end";
  EXPECT_EQ(Exited(status), c.exit_code);
  ExpectGivenBack();
}

INSTANTIATE_TEST_SUITE_P(
    EveryWayOut, TerminalEnds,
    ::testing::Values(EndCase{"Quit", "", 0, "q", 0},                          //
                      EndCase{"ExitWithoutRestore", "", 0, "x", 0},            //
                      EndCase{"TermWhileBusy", "b", SIGTERM, "", 128 + SIGTERM},
                      EndCase{"QuitSignalWhileBusy", "b", SIGQUIT, "", 128 + SIGQUIT},
                      EndCase{"TermWhileWaiting", "", SIGTERM, "", 128 + SIGTERM},
                      EndCase{"Hangup", "", SIGHUP, "", 2},                    //
                      EndCase{"SegvFromOutside", "", SIGSEGV, "", 128 + SIGSEGV},
                      EndCase{"SegvRaised", "", 0, "s", 128 + SIGSEGV},        //
                      EndCase{"InvalidWrite", "", 0, "S", 128 + SIGSEGV},      //
                      EndCase{"Abort", "", 0, "a", 128 + SIGABRT},             //
                      EndCase{"BusError", "", SIGBUS, "", 128 + SIGBUS}),
    [](const ::testing::TestParamInfo<EndCase>& param) { return std::string(param.param.name); });

// Redirected standard output is held back and written a buffer at a time;
// what is held when the program ends goes out on every way out, once: a
// signal while it is busy (not reading), or exit() at once.
TEST_F(TerminalPtyTest, HeldStandardOutputGoesOutOnEveryWayOut) {
  const struct {
    const char* name;
    char command;
    int sig;
    int exit_code;
  } cases[] = {
      {"exit", 'O', 0, 0},
      {"SIGTERM", 'o', SIGTERM, 128 + SIGTERM},
      {"SIGQUIT", 'o', SIGQUIT, 128 + SIGQUIT},
      {"SIGUSR1", 'o', SIGUSR1, 128 + SIGUSR1},
      {"SIGSEGV", 'o', SIGSEGV, 128 + SIGSEGV},
      {"SIGBUS", 'o', SIGBUS, 128 + SIGBUS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    HeldTerminal held;
    Launch launch;
    launch.stdout_fd = out[1];
    ASSERT_TRUE(held.Start(launch));
    close(out[1]);
    ASSERT_FALSE(held.Expect("ready").empty());
    held.Type(std::string(1, c.command));
    ASSERT_FALSE(held.Expect("held").empty());
    if (c.sig != 0) held.Signal(c.sig);
    const int status = held.WaitExit();
    ASSERT_NE(status, -1) << "the program did not end";
    EXPECT_EQ(Exited(status), c.exit_code);
    std::string written;
    char buf[256];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) written.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    EXPECT_EQ(written, "held output\r\n");
  }
}

TEST_F(TerminalPtyTest, HangupIsSeenAndEndsTheInput) {
  Begin();
  held_.Signal(SIGHUP);
  EXPECT_EQ(held_.Expect("gone"), "gone hangup=1");
}

TEST_F(TerminalPtyTest, ALineThatDropsEndsTheInputQuietly) {
  Begin();
  held_.HangUp();
  EXPECT_FALSE(held_.Expect("gone").empty());
  const int status = held_.WaitExit();
  ASSERT_NE(status, -1);
  EXPECT_EQ(Exited(status), 2);
}

TEST_F(TerminalPtyTest, KeysTypedAheadKeepTheirEnter) {
  // Typed before the program ran, in the terminal's own mode: the line
  // discipline made Enter's CR a LF.
  ASSERT_TRUE(held_.Start({}, "y\r"));
  EXPECT_EQ(held_.Expect("key"), "key 79");
  EXPECT_EQ(held_.Expect("key"), "key 0D");
  held_.Type("q");
  EXPECT_EQ(Exited(held_.WaitExit()), 0);
}

TEST_F(TerminalPtyTest, KeysTypedDuringACommandKeepTheirEnter) {
  Begin();
  held_.Type("h");
  ASSERT_FALSE(held_.Expect("handed").empty());
  held_.Type("t\ry\r");  // the command's line, then keys typed ahead for the program
  EXPECT_EQ(held_.Expect("taken"), "taken t");
  EXPECT_EQ(held_.Expect("key"), "key 79");
  EXPECT_EQ(held_.Expect("key"), "key 0D");
  held_.Type("q");
  EXPECT_EQ(Exited(held_.WaitExit()), 0);
}

TEST_F(TerminalPtyTest, InterruptFromOutsideIsRecordedOnce) {
  Begin();
  held_.Signal(SIGINT);
  EXPECT_FALSE(held_.Expect("interrupt").empty());
  held_.Type("w");
  EXPECT_FALSE(held_.Expect("wrote").empty());
  held_.Type("q");
  EXPECT_EQ(Exited(held_.WaitExit()), 0);
  int interrupts = 0;
  for (const std::string& line : held_.Seen()) interrupts += line == "interrupt";
  EXPECT_EQ(interrupts, 1);
}

TEST_F(TerminalPtyTest, CtrlCTypedIsAByteNotASignal) {
  Begin();
  held_.Type("\x03w");
  EXPECT_FALSE(held_.Expect("wrote").empty()) << "Ctrl+C must not end the program";
  held_.Type("q");
  EXPECT_EQ(Exited(held_.WaitExit()), 0);
}

TEST_F(TerminalPtyTest, ResizeIsRecordedAndTheScrollRegionSentAgain) {
  Begin();
  const std::size_t before = held_.Output().size();
  held_.Resize(100, 40);
  EXPECT_FALSE(held_.Expect("resize").empty());
  EXPECT_TRUE(held_.WaitOutput(kProgramMode, before));
  held_.Type("q");
  EXPECT_EQ(Exited(held_.WaitExit()), 0);
}

TEST_F(TerminalPtyTest, StopGivesTheTerminalBackAndContinueTakesItAgain) {
  Begin();
  held_.Signal(SIGTSTP);
  ASSERT_TRUE(held_.WaitStopped(true));
  ASSERT_TRUE(held_.WaitOutput(kRestore));
  EXPECT_TRUE(SameTermios(held_.Now(), held_.Found())) << "stopped with the program's mode on";
  const std::size_t before = held_.Output().size();
  held_.Signal(SIGCONT);
  ASSERT_TRUE(held_.WaitStopped(false));
  EXPECT_FALSE(held_.Expect("resize").empty()) << "a continue asks for the screen again";
  EXPECT_TRUE(held_.InProgramMode());
  EXPECT_TRUE(held_.WaitOutput(kProgramMode, before));
  held_.Type("q");
  EXPECT_EQ(Exited(held_.WaitExit()), 0);
  ExpectGivenBack();
}

TEST_F(TerminalPtyTest, HandOverGivesTheNormalModeAndTakeBackTheProgramsMode) {
  Begin();
  held_.Type("h");
  ASSERT_FALSE(held_.Expect("handed").empty());
  EXPECT_TRUE(SameTermios(held_.Now(), held_.Found()));
  EXPECT_TRUE(held_.WaitOutput("\x1b[r\x1b[5;1H\x1b[0m\x1b[3 q\x1b[?25h"));
  // While a command runs, an interrupt belongs to the command alone.
  held_.Signal(SIGINT);
  held_.Type("t\n");
  EXPECT_EQ(held_.Expect("taken"), "taken t");
  EXPECT_TRUE(held_.InProgramMode());
  held_.Type("q");
  EXPECT_EQ(Exited(held_.WaitExit()), 0);
  ExpectGivenBack();
}

TEST_F(TerminalPtyTest, CursorQueryKeepsTypedBytes) {
  Begin();
  held_.Type("c");
  ASSERT_TRUE(held_.WaitOutput("\x1b[6n\x1b[c"));
  held_.Type("ab\x1b[5;7R\x1b[?62;22c" "cd");
  EXPECT_EQ(held_.Expect("cursor"), "cursor 5 7");
  EXPECT_EQ(held_.Expect("typed"), "typed 61 62 63 64");
  held_.Type("q");
  EXPECT_EQ(Exited(held_.WaitExit()), 0);
}

TEST_F(TerminalPtyTest, CursorQueryTakesTheReportJustBeforeTheAttributes) {
  Begin();
  held_.Type("c");
  ASSERT_TRUE(held_.WaitOutput("\x1b[6n\x1b[c"));
  // Up, then Shift+F3 (which looks like a report), then the real answer.
  held_.Type("\x1b[A\x1b[1;2R\x1b[9;3R\x1b[?1;2c");
  EXPECT_EQ(held_.Expect("cursor"), "cursor 9 3");
  EXPECT_EQ(held_.Expect("typed"), "typed 1B 5B 41 1B 5B 31 3B 32 52");
  held_.Type("q");
  EXPECT_EQ(Exited(held_.WaitExit()), 0);
}

TEST_F(TerminalPtyTest, CursorQueryWithoutAnswerGivesNothingSoon) {
  Begin();
  held_.Type("c");
  EXPECT_EQ(held_.Expect("cursor"), "cursor none");
  EXPECT_EQ(held_.Expect("typed"), "typed ");
  held_.Type("q");
  EXPECT_EQ(Exited(held_.WaitExit()), 0);
}

// A terminal that answers the cursor query later than its wait (a slow
// link: 400 ms here) gets no answer left to land in what comes after the
// program: when the terminal is handed to a command or given back with the
// answer still owed, the program waits for it once more and takes it. So
// the terminal in its own mode echoes none of it, and nothing of it waits
// to be read by the command or the shell.
struct LateCase {
  const char* name;
  char leave;         // 'q': the terminal given back; 'h': handed to a command
  const char* after;  // the report that shows the program is done with it
};

void PrintTo(const LateCase& c, std::ostream* os) { *os << c.name; }

class TerminalLateAnswer : public TerminalPtyTest, public ::testing::WithParamInterface<LateCase> {};

TEST_P(TerminalLateAnswer, NoLateAnswerReachesWhatComesAfter) {
  const LateCase& c = GetParam();
  Begin();
  held_.Type("c");
  ASSERT_TRUE(held_.WaitOutput("\x1b[6n\x1b[c"));
  const auto asked = std::chrono::steady_clock::now();
  // The keyboard protocol's question, asked with the first paint, is
  // answered now: the query's own answer is the one owed.
  held_.Type("\x1b[?62;22c");
  EXPECT_EQ(held_.Expect("cursor"), "cursor none");
  EXPECT_EQ(held_.Expect("typed"), "typed ");
  held_.Type(std::string(1, c.leave));
  std::this_thread::sleep_until(asked + std::chrono::milliseconds(400));
  held_.Type("\x1b[5;7R\x1b[?62;22c");
  EXPECT_FALSE(held_.Expect(c.after).empty());
  if (c.leave == 'h') {
    held_.Type("t\n");
    EXPECT_EQ(held_.Expect("taken"), "taken t") << "the command reads what was typed, no answer";
    held_.Type("q");
    EXPECT_FALSE(held_.Expect("bye").empty());
  }
  EXPECT_EQ(Exited(held_.WaitExit()), 0);
  EXPECT_EQ(held_.Output().find("5;7R"), std::string::npos) << "the terminal echoed the answer";
  int waiting = -1;
  ASSERT_EQ(ioctl(held_.SlaveFd(), FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, 0) << "bytes left for the shell to read";
  ExpectGivenBack();
}

INSTANTIATE_TEST_SUITE_P(Terminal, TerminalLateAnswer,
                         ::testing::Values(LateCase{"GivenBack", 'q', "bye"}, LateCase{"HandedOver", 'h', "handed"}),
                         [](const ::testing::TestParamInfo<LateCase>& p) { return std::string(p.param.name); });

TEST_F(TerminalPtyTest, CursorQueryAnsweredOnlyByTheAttributesEndsAtOnce) {
  Begin();
  held_.Type("c");
  ASSERT_TRUE(held_.WaitOutput("\x1b[6n\x1b[c"));
  held_.Type("\x1b[?6c");
  EXPECT_EQ(held_.Expect("cursor"), "cursor none");
  EXPECT_EQ(held_.Expect("typed"), "typed ");
  held_.Type("q");
  EXPECT_EQ(Exited(held_.WaitExit()), 0);
}

TEST_F(TerminalPtyTest, CharactersFollowTheLocale) {
  Begin();
  EXPECT_NE(held_.Output().find("READY\xE2\x95\x94"), std::string::npos);
  held_.Type("q");
  held_.WaitExit();
}

TEST_F(TerminalPtyTest, RawBytesWhenTheLocaleIsNotUtf8) {
  Launch launch;
  launch.lang = "C";
  ASSERT_TRUE(held_.Start(launch));
  EXPECT_NE(held_.Expect("start"), "");
  ASSERT_TRUE(held_.WaitOutput("READY\xC9"));
  held_.Type("q");
  held_.WaitExit();
}

// The locale's codeset by its name, as LC_CTYPE takes it from the
// environment: LC_ALL, else LC_CTYPE, else LANG, the first set and not
// empty. Only C and C.UTF-8 are sure to be installed here; the others are
// judged by their names whether installed or not.
struct LocaleCase {
  const char* name;
  std::optional<std::string> lc_all;
  std::optional<std::string> lc_ctype;
  std::string lang;
  bool utf8;
};

void PrintTo(const LocaleCase& c, std::ostream* os) { *os << c.name; }

class TerminalLocale : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(TerminalLocale, Utf8ByTheLocalesCodeset) {
  const LocaleCase& c = GetParam();
  HeldTerminal held;
  Launch launch;
  launch.lang = c.lang;
  launch.lc_all = c.lc_all;
  launch.lc_ctype = c.lc_ctype;
  ASSERT_TRUE(held.Start(launch));
  const std::string line = held.Expect("start");
  EXPECT_NE(line.find(c.utf8 ? " utf8=1 " : " utf8=0 "), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Names, TerminalLocale,
    ::testing::Values(LocaleCase{"CUtf8", {}, {}, "C.UTF-8", true},
                      LocaleCase{"C", {}, {}, "C", false},
                      LocaleCase{"Posix", {}, {}, "POSIX", false},
                      LocaleCase{"NoneSet", {}, {}, "", false},
                      LocaleCase{"Utf8NotInstalled", {}, {}, "en_US.UTF-8", true},
                      LocaleCase{"Utf8LowerCase", {}, {}, "en_US.utf8", true},
                      LocaleCase{"Utf8WithModifier", {}, {}, "sr_RS.UTF-8@latin", true},
                      LocaleCase{"OtherCodeset", {}, {}, "de_DE.ISO-8859-1", false},
                      LocaleCase{"NoCodesetNotInstalled", {}, {}, "xx_YY", false},
                      LocaleCase{"LcAllBeforeLang", "C", {}, "C.UTF-8", false},
                      LocaleCase{"LcAllBeforeLcCtype", "C.UTF-8", "C", "C", true},
                      LocaleCase{"LcCtypeBeforeLang", {}, "C.UTF-8", "C", true},
                      LocaleCase{"EmptyLcAllIsSkipped", "", "C.UTF-8", "C", true}),
    [](const ::testing::TestParamInfo<LocaleCase>& param) { return std::string(param.param.name); });

// The keyboard protocol's question goes out after the first paint, so the
// paint never waits for its answer; this terminal never answers, and the
// program goes on at once all the same.
TEST_F(TerminalPtyTest, TheFirstPaintDoesNotWaitForTheProtocolsAnswer) {
  const std::string question = "\x1b[?u\x1b[c";
  Begin();
  ASSERT_TRUE(held_.WaitOutput(question));
  const std::string& out = held_.Output();
  EXPECT_LT(out.find("READY"), out.find(question)) << ::testing::PrintToString(out);
  held_.Type("w");
  EXPECT_FALSE(held_.Expect("wrote").empty());
  held_.Type("q");
  EXPECT_EQ(Exited(held_.WaitExit()), 0);
  EXPECT_EQ(out.find(question), out.rfind(question)) << "asked once";
  EXPECT_EQ(out.find("\x1b[>1u"), std::string::npos) << "no answer, no protocol";
  ExpectGivenBack();
}

// The program mode's bytes lead the first paint, and the paint does not
// hide the cursor again: the whole start is one piece of output.
TEST_F(TerminalPtyTest, TheModesBytesLeadTheFirstPaint) {
  Begin();
  const std::string& out = held_.Output();
  EXPECT_EQ(out.rfind(kProgramMode, 0), 0u) << ::testing::PrintToString(out);
  const std::string start = out.substr(0, out.find("READY"));
  std::size_t hides = 0;
  for (std::size_t at = start.find("\x1b[?25l"); at != std::string::npos; at = start.find("\x1b[?25l", at + 1)) ++hides;
  EXPECT_EQ(hides, 1u) << ::testing::PrintToString(start);
  held_.Type("q");
  EXPECT_EQ(Exited(held_.WaitExit()), 0);
  ExpectGivenBack();
}

TEST_F(TerminalPtyTest, TruecolourWhenAnnounced) {
  Launch launch;
  launch.colorterm = "truecolor";
  Begin(launch);
  EXPECT_NE(held_.Output().find("\x1b[0;38;2;255;255;255;48;2;0;0;170mREADY"), std::string::npos);
  held_.Type("q");
  held_.WaitExit();
}

TEST_F(TerminalPtyTest, LinuxConsoleGetsItsOwnCursorReset) {
  Launch launch;
  launch.term = "linux";
  Begin(launch);
  held_.Type("q");
  EXPECT_EQ(Exited(held_.WaitExit()), 0);
  ExpectGivenBack("\x1b" "7\x1b[r\x1b" "8\x1b[0m\x1b[?0c\x1b[?25h");
}

TEST_F(TerminalPtyTest, ConsoleHandlesAreRecognised) {
  ASSERT_TRUE(held_.Start({}));
  EXPECT_EQ(held_.Expect("start"), "start present=1 cols=80 rows=25 stdin=1 stdout=1 utf8=1 erase=127");
  Launch redirected;
  HeldTerminal other;
  redirected.stdout_null = true;
  ASSERT_TRUE(other.Start(redirected));
  EXPECT_EQ(other.Expect("start"), "start present=1 cols=80 rows=25 stdin=1 stdout=0 utf8=1 erase=127");
}

struct GeometryCase {
  int columns, rows;
  const char* report;
};

void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.columns << " x " << c.rows; }

class TerminalGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(TerminalGeometry, ScreenSizeFromTheTerminalsSize) {
  const GeometryCase& c = GetParam();
  HeldTerminal held;
  Launch launch;
  launch.columns = c.columns;
  launch.rows = c.rows;
  ASSERT_TRUE(held.Start(launch));
  const std::string report = c.report;
  const std::string line = held.Expect(report.substr(0, report.find(' ')));
  EXPECT_EQ(line, report);
  if (report.rfind("refused", 0) == 0) {
    EXPECT_EQ(Exited(held.WaitExit()), 4);
    EXPECT_TRUE(SameTermios(held.Now(), held.Found()));
    EXPECT_EQ(held.Output(), "") << "a refused terminal is left alone";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, TerminalGeometry,
    ::testing::Values(
        GeometryCase{80, 25, "start present=1 cols=80 rows=25 stdin=1 stdout=1 utf8=1 erase=127"},
        GeometryCase{200, 60, "start present=1 cols=80 rows=50 stdin=1 stdout=1 utf8=1 erase=127"},
        GeometryCase{132, 49, "start present=1 cols=80 rows=43 stdin=1 stdout=1 utf8=1 erase=127"},
        GeometryCase{79, 43, "start present=1 cols=40 rows=43 stdin=1 stdout=1 utf8=1 erase=127"},
        GeometryCase{40, 25, "start present=1 cols=40 rows=25 stdin=1 stdout=1 utf8=1 erase=127"},
        GeometryCase{80, 24, "start present=1 cols=80 rows=24 stdin=1 stdout=1 utf8=1 erase=127"},
        GeometryCase{40, 24, "start present=1 cols=40 rows=24 stdin=1 stdout=1 utf8=1 erase=127"},
        GeometryCase{132, 30, "start present=1 cols=80 rows=25 stdin=1 stdout=1 utf8=1 erase=127"},
        // Refused, the message wrapped at word ends to the terminal's width.
        GeometryCase{80, 23, "refused The terminal is 80 x 23; the PC screen needs at least 40 columns and 24 rows: / "
                             "make the window larger."},
        GeometryCase{39, 30, "refused The terminal is 39 x 30; the PC screen / needs at least 40 columns and 24 rows: / "
                             "make the window larger."},
        GeometryCase{20, 10, "refused The terminal is 20 x / 10; the PC screen / needs at least 40 / columns and 24 rows: / "
                             "make the window / larger."}));

TEST(TerminalAbsent, DumbTerminalIsLeftAlone) {
  HeldTerminal held;
  Launch launch;
  launch.term = "dumb";
  ASSERT_TRUE(held.Start(launch));
  EXPECT_EQ(held.Expect("start"), "start present=0 cols=80 rows=25 stdin=0 stdout=0 utf8=0 erase=127");
  EXPECT_EQ(held.Expect("read"), "read -1");
  EXPECT_EQ(held.Expect("cursor"), "cursor none");
  EXPECT_FALSE(held.Expect("bye").empty());
  EXPECT_EQ(Exited(held.WaitExit()), 0);
  EXPECT_TRUE(SameTermios(held.Now(), held.Found()));
  // Only standard output, as written (the pty's own ONLCR adds a CR).
  EXPECT_EQ(held.Output(), "plain\r\r\n");
}

TEST(TerminalAbsent, NoTerminalAtAll) {
  HeldTerminal held;
  Launch launch;
  launch.job = false;
  launch.controlling = false;
  ASSERT_TRUE(held.Start(launch));
  EXPECT_EQ(held.Expect("start"), "start present=0 cols=80 rows=25 stdin=0 stdout=0 utf8=0 erase=127");
  EXPECT_EQ(held.Expect("read"), "read -1");
  EXPECT_FALSE(held.Expect("bye").empty());
  EXPECT_EQ(Exited(held.WaitExit()), 0);
  EXPECT_EQ(held.Output(), "") << "nothing reaches the pty, which is no one's terminal";
}

}  // namespace

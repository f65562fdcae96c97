// A program on its own pseudo-terminal. The master is non-blocking and every
// read goes through ReadAvailable(); reads happen only inside the calls of
// the session, so the screen changes only when the test asks it to.
#include "tests/e2e/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "tests/e2e/process_util.h"

namespace zel::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// How long the program's last output may take to arrive after it ended.
constexpr Millis kDrainBound{500};
// The longest single sleep inside a wait, so an end is noticed soon.
constexpr Millis kSlice{20};
// How long the program may take to reach exec.
constexpr Millis kExecBound{5000};

// Where a child that could not become the program stopped.
enum class ChildStage : int { kChdir = 1, kStdin, kStdout, kExec };

// What the child reports through the exec pipe when it cannot go on.
struct ChildFailure {
  ChildStage stage;
  int error;
};

// The milliseconds left until `deadline`, never negative. A part of a
// millisecond counts as a whole one: none is left only once the deadline
// has passed, so a wait never gives up before its time.
Millis Left(Clock::time_point deadline) {
  return std::max(Millis{0}, std::chrono::ceil<Millis>(deadline - Clock::now()));
}

// Tells the parent where the child stopped, and ends the child.
[[noreturn]] void ReportAndExit(int report_fd, ChildStage stage) {
  const ChildFailure failure{stage, errno};
  [[maybe_unused]] const ssize_t n = write(report_fd, &failure, sizeof failure);
  _exit(127);
}

// Makes the child the program: working directory, redirections, signals, exec.
// Only async-signal-safe calls; on failure it reports through `report_fd`.
[[noreturn]] void BecomeProgram(const RunOptions& options, const std::string& path, char** argv,
                                char** envp, int report_fd) {
  auto fail = [report_fd](ChildStage stage) { ReportAndExit(report_fd, stage); };
  if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) fail(ChildStage::kChdir);
  if (!options.stdin_file.empty()) {
    const int fd = open(options.stdin_file.c_str(), O_RDONLY);
    if (fd < 0 || dup2(fd, 0) < 0) fail(ChildStage::kStdin);
    close(fd);
  }
  if (!options.stdout_file.empty()) {
    const int fd = open(options.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, 1) < 0) fail(ChildStage::kStdout);
    close(fd);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
  }
  execve(path.c_str(), argv, envp);
  ReportAndExit(report_fd, ChildStage::kExec);
}

// Words for a child's failure before exec.
std::string DescribeFailure(const ChildFailure& f, const RunOptions& options, const std::string& path) {
  std::string what;
  switch (f.stage) {
    case ChildStage::kChdir: what = "cannot change to " + options.cwd; break;
    case ChildStage::kStdin: what = "cannot open " + options.stdin_file + " for input"; break;
    case ChildStage::kStdout: what = "cannot open " + options.stdout_file + " for output"; break;
    case ChildStage::kExec: what = "cannot execute " + path; break;
  }
  return what + ": " + std::strerror(f.error);
}

}  // namespace

// Words for a failure message.
std::string ExitStatus::Describe() const {
  if (!ended) return "still running";
  if (signal != 0) return "signal " + std::to_string(signal);
  return "exit code " + std::to_string(code);
}

// Kills and reaps whatever still runs, and closes the master.
PtySession::~PtySession() {
  if (pid_ > 0 && !reaped_) {
    KillSessionMembers(SIGKILL);
    kill(pid_, SIGKILL);
    for (int i = 0; i < 200; ++i) {
      const pid_t r = waitpid(pid_, nullptr, WNOHANG);
      if (r == pid_ || (r < 0 && errno != EINTR)) break;
      usleep(10000);
    }
  }
  if (master_ >= 0) close(master_);
}

// Starts the program on a new pty of the asked size.
::testing::AssertionResult PtySession::Start(const RunOptions& options) {
  if (pid_ > 0) return ::testing::AssertionFailure() << "this session has already started a program";
  if (options.argv.empty()) return ::testing::AssertionFailure() << "no program given";
  if (options.cols < 1 || options.rows < 1) {
    return ::testing::AssertionFailure() << "bad terminal size " << options.cols << "x" << options.rows;
  }
  screen_ = std::make_unique<VtScreen>(options.cols, options.rows, options.utf8);
  screen_->SetBoldIsBright(options.bold_is_bright);
  if (options.keyboard_protocol) screen_->SpeakKeyboardProtocol();
  if (options.alternate_screen) screen_->KeepAlternateScreen();
  answers_queries_ = options.answers_queries;
  reply_delay_ = options.reply_delay;
  first_reply_in_time_ = options.first_reply_in_time;

  const std::vector<std::string> env = ChildEnvironment(options);
  const std::string path = FindProgram(options.argv[0], EnvValue(env, "PATH"));
  if (path.empty()) return ::testing::AssertionFailure() << "cannot find program " << options.argv[0];
  std::vector<char*> argv;
  for (const std::string& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    return ::testing::AssertionFailure() << "pipe: " << std::strerror(errno);
  }
  winsize size{};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.cols);
  int master = -1;
  // forkpty gives the child a new session with the slave as its controlling terminal.
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    close(report[0]);
    BecomeProgram(options, path, argv.data(), envp.data(), report[1]);
  }
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    return ::testing::AssertionFailure() << "forkpty: " << std::strerror(errno);
  }
  pid_ = pid;
  master_ = master;
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  fcntl(master_, F_SETFD, FD_CLOEXEC);

  // The report pipe closes on exec; a failure report comes before that.
  pollfd p{report[0], POLLIN, 0};
  const int ready = poll(&p, 1, static_cast<int>(kExecBound.count()));
  ChildFailure failure{};
  const ssize_t n = ready > 0 ? read(report[0], &failure, sizeof failure) : -1;
  close(report[0]);
  if (ready == 0) return ::testing::AssertionFailure() << "the program did not reach exec in time";
  if (n == static_cast<ssize_t>(sizeof failure)) {
    WaitForExit(kDrainBound);
    return ::testing::AssertionFailure() << DescribeFailure(failure, options, path);
  }
  return ::testing::AssertionSuccess();
}

// Reads everything available now; notes the end of the slave side.
void PtySession::ReadAvailable() {
  if (master_ < 0 || master_eof_) return;
  char buf[16384];
  for (;;) {
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      const std::string_view bytes(buf, static_cast<std::size_t>(n));
      output_.append(bytes);
      screen_->Feed(bytes);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EIO (or 0) once no process holds the slave any more.
    if (n == 0 || errno != EAGAIN) master_eof_ = true;
    return;
  }
}

// Reads once, waiting at most `wait` for something; false when nothing came.
bool PtySession::ReadOnce(Millis wait) {
  if (master_ < 0) return false;
  const std::size_t before = output_.size();
  if (master_eof_) {
    if (wait.count() > 0) usleep(static_cast<useconds_t>(std::min(wait, kSlice).count() * 1000));
  } else {
    // An answer held back is written when its time comes, wait or not.
    if (!delayed_.empty()) wait = std::min(wait, Left(delayed_.front().first));
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait.count())) > 0) ReadAvailable();
  }
  FlushReplies();
  CheckExit();
  return output_.size() != before;
}

// Writes all of `bytes` to the master, reading meanwhile so neither side stalls.
bool PtySession::WriteAll(std::string_view bytes, Millis timeout) {
  // The bound is on a stall: every byte taken gives the write its time again.
  auto deadline = Clock::now() + timeout;
  std::size_t off = 0;
  while (off < bytes.size()) {
    if (master_ < 0 || master_eof_) return false;
    pollfd p{master_, POLLIN | POLLOUT, 0};
    const int ready = poll(&p, 1, static_cast<int>(Left(deadline).count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    if ((p.revents & (POLLIN | POLLHUP)) != 0) ReadAvailable();
    if ((p.revents & POLLOUT) != 0) {
      const ssize_t n = write(master_, bytes.data() + off, bytes.size() - off);
      if (n > 0) {
        off += static_cast<std::size_t>(n);
        deadline = Clock::now() + timeout;
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        return false;
      }
    }
  }
  return true;
}

// Writes back what the terminal answered (reports, typed keys); a terminal
// that answers no query drops its reports here (typed keys do not pass here).
bool PtySession::FlushReplies() {
  std::string replies = screen_->TakeReplies();
  if (!answers_queries_) return true;
  if (first_reply_in_time_ && !replies.empty()) {
    first_reply_in_time_ = false;
    return WriteAll(replies, kDefaultWait);
  }
  if (reply_delay_.count() == 0) return replies.empty() || WriteAll(replies, kDefaultWait);
  if (!replies.empty()) delayed_.emplace_back(Clock::now() + reply_delay_, std::move(replies));
  while (!delayed_.empty() && delayed_.front().first <= Clock::now()) {
    const std::string due = std::move(delayed_.front().second);
    delayed_.pop_front();
    if (!WriteAll(due, kDefaultWait)) return false;
  }
  return true;
}

// Notices the program's end: kills what is left of its session, reaps it, reads the rest.
void PtySession::CheckExit() {
  if (pid_ <= 0 || reaped_) return;
  siginfo_t info{};
  // WNOWAIT keeps the zombie, so its id still names its session while we clear that.
  if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno == ECHILD) {
      // Reaped behind our back (SIGCHLD ignored): it has ended, how is unknown.
      reaped_ = true;
      status_.ended = true;
    }
    return;
  }
  if (info.si_pid == 0) return;
  KillSessionMembers(SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  status_.ended = true;
  if (WIFEXITED(status)) {
    status_.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    status_.signal = WTERMSIG(status);
  }
  const auto deadline = Clock::now() + kDrainBound;
  while (!master_eof_ && Left(deadline).count() > 0) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(std::min(Left(deadline), kSlice).count())) > 0) ReadAvailable();
    screen_->TakeReplies();  // nobody is left to read them
  }
}

// Kills every process of the program's session but the leader.
void PtySession::KillSessionMembers(int sig) const {
  // A member may fork while we look: look again until none is left.
  for (int round = 0; round < 5; ++round) {
    const std::vector<pid_t> members = SessionMembers(pid_);
    if (members.empty()) return;
    for (pid_t member : members) kill(member, sig);
    usleep(2000);
  }
}

// Types bytes as they stand.
::testing::AssertionResult PtySession::Send(std::string_view bytes) {
  if (pid_ <= 0) return ::testing::AssertionFailure() << "no program started";
  if (!WriteAll(bytes, kDefaultWait)) {
    return ::testing::AssertionFailure() << "could not type " << bytes.size() << " bytes ("
                                         << status_.Describe() << ")";
  }
  FlushReplies();
  return ::testing::AssertionSuccess();
}

// Types a key as the terminal encodes it.
::testing::AssertionResult PtySession::SendKey(VTermKey key, VTermModifier mod) {
  screen_->Key(key, mod);
  return Send(screen_->TakeReplies());
}

// Types a character with modifiers as the terminal encodes it.
::testing::AssertionResult PtySession::SendChar(char32_t ch, VTermModifier mod) {
  screen_->Char(ch, mod);
  return Send(screen_->TakeReplies());
}

// Reads until `text` stands within one row.
::testing::AssertionResult PtySession::WaitForText(std::string_view text, Millis timeout) {
  return WaitUntil([text](const VtScreen& s) { return s.Contains(text); },
                   "the text \"" + std::string(text) + "\"", timeout);
}

// Reads until `done` holds for the screen.
::testing::AssertionResult PtySession::WaitUntil(const std::function<bool(const VtScreen&)>& done,
                                                 std::string_view what, Millis timeout) {
  if (pid_ <= 0) return ::testing::AssertionFailure() << "no program started";
  const auto deadline = Clock::now() + timeout;
  ReadOnce(Millis{0});
  for (;;) {
    if (done(*screen_)) return ::testing::AssertionSuccess();
    if (status_.ended) {
      return ::testing::AssertionFailure() << "the program ended (" << status_.Describe()
                                           << ") before showing " << what << "\n"
                                           << screen_->Dump();
    }
    if (Left(deadline).count() == 0) {
      return ::testing::AssertionFailure() << "waited " << timeout.count() << " ms for " << what
                                           << " in vain\n"
                                           << screen_->Dump();
    }
    ReadOnce(std::min(Left(deadline), kSlice * 5));
  }
}

// Reads until a process of the session waits for input.
::testing::AssertionResult PtySession::WaitForInputWait(Millis timeout) {
  if (pid_ <= 0) return ::testing::AssertionFailure() << "no program started";
  const auto deadline = Clock::now() + timeout;
  ReadOnce(Millis{0});
  for (;;) {
    if (!status_.ended) {
      for (const pid_t member : SessionMembers(pid_, /*include_leader=*/true)) {
        if (!IsInputWait(SystemCallOf(member))) continue;
        // What it wrote before it began to wait is on the screen.
        ReadOnce(Millis{0});
        return ::testing::AssertionSuccess();
      }
    }
    if (status_.ended) {
      return ::testing::AssertionFailure() << "the program ended (" << status_.Describe()
                                           << ") before it waited for input\n"
                                           << screen_->Dump();
    }
    if (Left(deadline).count() == 0) {
      return ::testing::AssertionFailure() << "no process waited for input within " << timeout.count() << " ms\n"
                                           << screen_->Dump();
    }
    ReadOnce(std::min(Left(deadline), kSlice / 4));
  }
}

// Reads until the program has written nothing for `quiet`.
::testing::AssertionResult PtySession::WaitForQuiet(Millis quiet, Millis timeout) {
  if (pid_ <= 0) return ::testing::AssertionFailure() << "no program started";
  const auto deadline = Clock::now() + timeout;
  auto last = Clock::now();
  for (;;) {
    if (ReadOnce(std::min({Left(deadline), quiet, kSlice * 5}))) last = Clock::now();
    if (status_.ended || Clock::now() - last >= quiet) return ::testing::AssertionSuccess();
    if (Left(deadline).count() == 0) {
      return ::testing::AssertionFailure() << "the program was still writing after "
                                           << timeout.count() << " ms\n"
                                           << screen_->Dump();
    }
  }
}

// Reads until the program ends, and reaps it.
ExitStatus PtySession::WaitForExit(Millis timeout) {
  const auto deadline = Clock::now() + timeout;
  ReadOnce(Millis{0});
  while (pid_ > 0 && !status_.ended && Left(deadline).count() > 0) {
    ReadOnce(std::min(Left(deadline), kSlice));
  }
  return status_;
}

// Reads whatever arrives during `duration`.
void PtySession::Pump(Millis duration) {
  const auto deadline = Clock::now() + duration;
  do {
    ReadOnce(std::min(Left(deadline), kSlice * 5));
  } while (Left(deadline).count() > 0);
}

// Sends a signal to the program.
void PtySession::Kill(int sig) {
  if (pid_ > 0 && !reaped_) kill(pid_, sig);
}

// Gives the terminal a new size.
::testing::AssertionResult PtySession::Resize(int cols, int rows) {
  if (master_ < 0) return ::testing::AssertionFailure() << "no program started";
  if (cols < 1 || rows < 1) return ::testing::AssertionFailure() << "bad size " << cols << "x" << rows;
  // What was written for the old size is shown at the old size.
  ReadAvailable();
  FlushReplies();
  screen_->Resize(cols, rows);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  // The kernel sends SIGWINCH to the terminal's foreground process group.
  if (ioctl(master_, TIOCSWINSZ, &size) != 0) {
    return ::testing::AssertionFailure() << "TIOCSWINSZ: " << std::strerror(errno);
  }
  return ::testing::AssertionSuccess();
}

}  // namespace zel::e2e

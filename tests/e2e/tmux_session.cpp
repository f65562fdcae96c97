// The tmux runner. Each call is one short tmux client run against the
// private server; the server and the pane are found again by their ids only
// to make sure nothing is left behind.
#include "tests/e2e/tmux_session.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace zel::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// The bound of one tmux client run.
constexpr int kTmuxBoundMs = 5000;
// The pause between two looks at the pane while waiting.
constexpr useconds_t kPollMicros = 20000;
// The tmux session's name inside the private server.
constexpr const char* kTarget = "e2e";

// Runs the program with its redirections, for a pane that has no other way to set them.
constexpr const char* kRedirectScript =
    "in=$1; out=$2; shift 2; "
    "if [ -n \"$in\" ]; then exec <\"$in\" || exit 127; fi; "
    "if [ -n \"$out\" ]; then exec >\"$out\" || exit 127; fi; "
    "exec \"$@\"";

// A word that tmux reads literally: a trailing ';' would end the command.
std::string Literal(const std::string& word) {
  if (!word.empty() && word.back() == ';') return word.substr(0, word.size() - 1) + "\\;";
  return word;
}

// The lines of a tmux output, without their line ends.
std::vector<std::string> Lines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The number of glyphs in a UTF-8 text (continuation bytes do not count).
int GlyphCount(const std::string& s) {
  return static_cast<int>(std::count_if(s.begin(), s.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Whether `pid` is a live process whose name starts with `prefix`.
bool IsProcessNamed(pid_t pid, const std::string& prefix) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  return std::getline(comm, name) && name.rfind(prefix, 0) == 0;
}

// The wait status of `pid` when it is a zombie (field 52 of its stat, as
// waitpid would give it), -1 when it is not one.
int ZombieStatus(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (pid <= 0 || !std::getline(stat, line)) return -1;
  const std::size_t paren = line.rfind(')');
  if (paren == std::string::npos) return -1;
  std::istringstream fields(line.substr(paren + 1));
  std::vector<std::string> f;
  for (std::string word; fields >> word;) f.push_back(word);
  // f[0] is field 3 (the state), so field 52 is f[49].
  if (f.size() < 50 || f[0] != "Z") return -1;
  return std::atoi(f[49].c_str());
}

}  // namespace

// A session with a socket folder of its own.
TmuxSession::TmuxSession() {
  std::string dir_template = (std::filesystem::temp_directory_path() / "zel-e2e-tmux-XXXXXX").string();
  if (mkdtemp(dir_template.data()) != nullptr) {
    socket_dir_ = dir_template;
    socket_ = socket_dir_ + "/socket";
  }
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string entry(*e);
    if (entry.rfind("TMUX=", 0) != 0 && entry.rfind("TMUX_PANE=", 0) != 0) client_env_.push_back(entry);
  }
}

// Kills the server and whatever is left of the program's session, and
// removes the socket folder (tmux leaves its socket behind).
TmuxSession::~TmuxSession() {
  if (started_) {
    const bool server_ended = Tmux({"kill-server"}).Ok();
    if (pane_pid_ > 0) {
      for (pid_t pid : SessionMembers(pane_pid_, true)) kill(pid, SIGKILL);
    }
    if (!server_ended && server_pid_ > 0 && IsProcessNamed(server_pid_, "tmux")) kill(server_pid_, SIGKILL);
  }
  if (!socket_dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(socket_, ignored);
    std::filesystem::remove(socket_dir_, ignored);
  }
}

// Runs one tmux command list against this server.
CommandResult TmuxSession::Tmux(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"tmux", "-S", socket_, "-f", "/dev/null"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(argv, client_env_, kTmuxBoundMs);
}

// Asks the server for a format's value in the pane.
std::string TmuxSession::Query(const std::string& format) const {
  std::string out = Tmux({"display-message", "-p", "-t", kTarget, format}).out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Whether the pane shows its alternate screen.
bool TmuxSession::InAlternateScreen() const { return Query("#{alternate_on}") == "1"; }

// Starts the server with the program in its pane.
::testing::AssertionResult TmuxSession::Start(const RunOptions& options) {
  if (started_) return ::testing::AssertionFailure() << "this session has already started a program";
  if (options.argv.empty()) return ::testing::AssertionFailure() << "no program given";
  if (socket_dir_.empty()) return ::testing::AssertionFailure() << "no folder for the tmux socket";
  cols_ = options.cols;
  rows_ = options.rows;

  std::vector<std::string> env = ChildEnvironment(options);
  const bool term_chosen =
      std::any_of(options.env_set.begin(), options.env_set.end(), [](const auto& kv) { return kv.first == "TERM"; }) ||
      std::find(options.env_unset.begin(), options.env_unset.end(), "TERM") != options.env_unset.end();
  if (!term_chosen) {
    std::replace(env.begin(), env.end(), std::string("TERM=xterm-256color"), std::string("TERM=tmux-256color"));
  }
  std::vector<std::string> command = {"env", "-i"};
  command.insert(command.end(), env.begin(), env.end());
  if (!options.stdin_file.empty() || !options.stdout_file.empty()) {
    command.insert(command.end(), {"/bin/sh", "-c", kRedirectScript, "sh", options.stdin_file, options.stdout_file});
  }
  command.insert(command.end(), options.argv.begin(), options.argv.end());

  std::vector<std::string> args = {
      "set-option", "-g", "status", "off", ";",
      "set-option", "-g", "remain-on-exit", "on", ";",
      "set-option", "-g", "remain-on-exit-format", "", ";",
      "new-session", "-d", "-x", std::to_string(cols_), "-y", std::to_string(rows_), "-s", kTarget};
  if (!options.cwd.empty()) args.insert(args.end(), {"-c", options.cwd});
  args.push_back("--");
  for (const std::string& word : command) args.push_back(Literal(word));

  const CommandResult result = Tmux(args);
  if (!result.Ok()) {
    return ::testing::AssertionFailure() << "tmux new-session failed: " << result.err
                                         << (result.timed_out ? " (timed out)" : "");
  }
  started_ = true;
  server_pid_ = static_cast<pid_t>(std::atol(Query("#{pid}").c_str()));
  pane_pid_ = static_cast<pid_t>(std::atol(Query("#{pane_pid}").c_str()));
  return ::testing::AssertionSuccess();
}

// Presses keys by tmux's names.
::testing::AssertionResult TmuxSession::SendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys", "-t", kTarget};
  for (const std::string& k : keys) args.push_back(Literal(k));
  const CommandResult result = Tmux(args);
  if (!result.Ok()) return ::testing::AssertionFailure() << "tmux send-keys failed: " << result.err;
  return ::testing::AssertionSuccess();
}

// Types text as it stands.
::testing::AssertionResult TmuxSession::SendText(std::string_view text) {
  const CommandResult result = Tmux({"send-keys", "-t", kTarget, "-l", "--", Literal(std::string(text))});
  if (!result.Ok()) return ::testing::AssertionFailure() << "tmux send-keys -l failed: " << result.err;
  return ::testing::AssertionSuccess();
}

// The pane's rows as UTF-8, padded to the pane's width.
std::vector<std::string> TmuxSession::Capture() const {
  std::vector<std::string> rows = Lines(Tmux({"capture-pane", "-p", "-t", kTarget}).out);
  rows.resize(static_cast<std::size_t>(rows_));
  for (std::string& row : rows) row.append(static_cast<std::size_t>(std::max(0, cols_ - GlyphCount(row))), ' ');
  return rows;
}

// The pane's screen with colours, blink and the cursor.
VtScreen TmuxSession::CaptureScreen() const {
  VtScreen screen(cols_, rows_);
  const std::vector<std::string> rows = Lines(Tmux({"capture-pane", "-p", "-e", "-N", "-t", kTarget}).out);
  for (std::size_t i = 0; i < rows.size() && i < static_cast<std::size_t>(rows_); ++i) {
    // The capture sends a colour only where it changes, across rows too;
    // \r\n never scrolls before the last row.
    screen.Feed((i == 0 ? "\x1b[0m" : "\r\n") + rows[i]);
  }
  std::istringstream cursor(Query("#{cursor_x} #{cursor_y} #{cursor_flag}"));
  int x = 0, y = 0, shown = 1;
  cursor >> x >> y >> shown;
  screen.Feed("\x1b[0m\x1b[" + std::to_string(y + 1) + ";" + std::to_string(x + 1) + "H");
  if (shown == 0) screen.Feed("\x1b[?25l");
  return screen;
}

// Reads until `text` stands within one row of the pane.
::testing::AssertionResult TmuxSession::WaitForText(std::string_view text, Millis timeout) {
  if (!started_) return ::testing::AssertionFailure() << "no program started";
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Whether it has ended is asked first, so that a look follows the end.
    // The looks go on after the end until the time is up: tmux may call the
    // pane dead before it has drawn the last bytes it read from it.
    const bool ended = WaitForExit(Millis{0}).ended;
    for (const std::string& row : Capture()) {
      if (row.find(text) != std::string::npos) return ::testing::AssertionSuccess();
    }
    if (Clock::now() >= deadline) {
      return ::testing::AssertionFailure()
             << (ended ? "the program ended without showing \"" : "no \"") << text << "\""
             << (ended ? "" : " within " + std::to_string(timeout.count()) + " ms") << "\n"
             << CaptureScreen().Dump();
    }
    usleep(kPollMicros);
  }
}

// Looks at the pane until `done` holds for its screen.
::testing::AssertionResult TmuxSession::WaitUntil(const std::function<bool(const VtScreen&)>& done,
                                                  std::string_view what, Millis timeout) {
  if (!started_) return ::testing::AssertionFailure() << "no program started";
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const VtScreen screen = CaptureScreen();
    if (done(screen)) return ::testing::AssertionSuccess();
    if (Clock::now() >= deadline) {
      return ::testing::AssertionFailure() << "waited " << timeout.count() << " ms for " << what << " in vain\n"
                                           << screen.Dump();
    }
    usleep(kPollMicros);
  }
}

// Waits until the program has ended.
ExitStatus TmuxSession::WaitForExit(Millis timeout) {
  ExitStatus status;
  if (!started_) return status;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    std::istringstream fields(Query("#{pane_dead}|#{pane_dead_status}|#{pane_dead_signal}"));
    std::string dead, code, sig;
    std::getline(fields, dead, '|');
    std::getline(fields, code, '|');
    std::getline(fields, sig, '|');
    // The pane may be dead (its pty closed) before tmux has reaped the
    // program and knows how it ended; tmux 3.3 sometimes never does. The
    // kernel still tells a zombie's status.
    if (dead == "1" && code.empty() && sig.empty()) {
      const int wait_status = ZombieStatus(pane_pid_);
      if (wait_status >= 0) {
        status.ended = true;
        if (WIFSIGNALED(wait_status)) {
          status.signal = WTERMSIG(wait_status);
        } else {
          status.code = WEXITSTATUS(wait_status);
        }
        return status;
      }
    }
    if (dead == "1" && (!code.empty() || !sig.empty())) {
      status.ended = true;
      if (!sig.empty()) {
        status.signal = std::atoi(sig.c_str());
      } else {
        status.code = std::atoi(code.c_str());
      }
      return status;
    }
    if (Clock::now() >= deadline) return status;
    usleep(kPollMicros);
  }
}

// Gives the window a new size.
::testing::AssertionResult TmuxSession::Resize(int cols, int rows) {
  const CommandResult result = Tmux({"resize-window", "-t", kTarget, "-x", std::to_string(cols), "-y",
                                     std::to_string(rows)});
  if (!result.Ok()) return ::testing::AssertionFailure() << "tmux resize-window failed: " << result.err;
  cols_ = cols;
  rows_ = rows;
  return ::testing::AssertionSuccess();
}

}  // namespace zel::e2e

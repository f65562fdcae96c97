// Environments, program lookup, bounded command runs and session listing for
// the runners. Everything a forked child does before exec is prepared first.
#include "tests/e2e/process_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace zel::e2e {
namespace {

// Variables that describe the outer terminal; a program under test must not see them.
constexpr std::string_view kOuterTerminalVars[] = {
    "TERM",        "COLORTERM",  "TERM_PROGRAM",    "TERM_PROGRAM_VERSION", "TMUX",
    "TMUX_PANE",   "STY",        "VTE_VERSION",     "KITTY_WINDOW_ID",      "KITTY_PID",
    "WT_SESSION",  "WEZTERM_PANE", "KONSOLE_VERSION", "COLUMNS",            "LINES",
    "LANG",        "LANGUAGE"};

// The name part of a "NAME=value" string.
std::string_view NameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// Whether a variable of the test's environment is held back from the child.
bool IsOuterTerminalVar(std::string_view name) {
  if (name.substr(0, 3) == "LC_") return true;
  for (std::string_view v : kOuterTerminalVars) {
    if (v == name) return true;
  }
  return false;
}

// Removes `name` from an environment list.
void Unset(std::vector<std::string>& env, std::string_view name) {
  std::erase_if(env, [&](const std::string& e) { return NameOf(e) == name; });
}

// Sets `name` in an environment list, replacing an earlier value.
void Set(std::vector<std::string>& env, const std::string& name, const std::string& value) {
  Unset(env, name);
  env.push_back(name + "=" + value);
}

// Reads what is available on fd into out; false once the other end is closed.
bool ReadSome(int fd, std::string& out) {
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN;
  }
}

}  // namespace

// The environment a program under test gets.
std::vector<std::string> ChildEnvironment(const RunOptions& options) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (!IsOuterTerminalVar(NameOf(*e))) env.emplace_back(*e);
  }
  Set(env, "TERM", "xterm-256color");
  Set(env, "LANG", options.utf8 ? "C.UTF-8" : "C");
  Set(env, "LC_ALL", options.utf8 ? "C.UTF-8" : "C");
  for (const std::string& name : options.env_unset) Unset(env, name);
  for (const auto& [name, value] : options.env_set) Set(env, name, value);
  return env;
}

// The value of `name` in an environment list.
std::string EnvValue(const std::vector<std::string>& env, std::string_view name) {
  for (const std::string& e : env) {
    if (NameOf(e) == name) return e.substr(name.size() + 1);
  }
  return {};
}

// Where `program` is found on `path`.
std::string FindProgram(const std::string& program, const std::string& path) {
  if (program.empty()) return {};
  if (program.find('/') != std::string::npos) return program;
  std::istringstream dirs(path.empty() ? std::string("/usr/local/bin:/usr/bin:/bin") : path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

// Whether the command ran and ended with exit code 0.
bool CommandResult::Ok() const {
  return started && !timed_out && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs argv with `env` and collects both outputs, within `timeout_ms`.
CommandResult RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         int timeout_ms) {
  CommandResult result;
  const std::string path = argv.empty() ? std::string() : FindProgram(argv[0], EnvValue(env, "PATH"));
  if (path.empty()) {
    result.err = "cannot find program " + (argv.empty() ? std::string("(none)") : argv[0]);
    return result;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return result;
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return result;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    const int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    execve(path.c_str(), args.data(), envp.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (pid < 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    result.err = std::string("fork: ") + std::strerror(errno);
    return result;
  }
  result.started = true;
  fcntl(out_pipe[0], F_SETFL, O_NONBLOCK);
  fcntl(err_pipe[0], F_SETFL, O_NONBLOCK);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      break;
    }
    pollfd fds[2] = {{out_open ? out_pipe[0] : -1, POLLIN, 0}, {err_open ? err_pipe[0] : -1, POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    if (out_open && fds[0].revents != 0) out_open = ReadSome(out_pipe[0], result.out);
    if (err_open && fds[1].revents != 0) err_open = ReadSome(err_pipe[0], result.err);
  }
  close(out_pipe[0]);
  close(err_pipe[0]);
  if (result.timed_out) kill(pid, SIGKILL);
  // The pipes are closed, so the child is ending; a killed one goes at once.
  for (int i = 0; i < 500; ++i) {
    const pid_t r = waitpid(pid, &result.status, result.timed_out ? 0 : WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) break;
    usleep(10000);
  }
  return result;
}

namespace {

// The processes of session `sid` (its leader too when `include_leader`)
// whose state, as /proc gives it, `wanted` accepts.
template <typename Wanted>
std::vector<pid_t> SessionProcesses(pid_t sid, bool include_leader, Wanted wanted) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || (pid == sid && !include_leader)) continue;
    std::ifstream stat_file("/proc/" + std::string(entry->d_name) + "/stat");
    std::string line;
    if (!std::getline(stat_file, line)) continue;
    // "pid (comm) state ppid pgrp session ...": comm may hold blanks and parentheses.
    const std::size_t close_paren = line.rfind(')');
    if (close_paren == std::string::npos) continue;
    std::istringstream fields(line.substr(close_paren + 1));
    char state = 0;
    long ppid = 0, pgrp = 0, session = 0;
    if (!(fields >> state >> ppid >> pgrp >> session)) continue;
    if (session == sid && wanted(state)) found.push_back(static_cast<pid_t>(pid));
  }
  closedir(proc);
  return found;
}

}  // namespace

long SystemCallOf(pid_t pid, std::string* line) {
  std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
  std::string text;
  std::getline(call, text);
  long number = -1;
  std::istringstream(text) >> number;
  if (line != nullptr) *line = text;
  return number;
}

bool IsInputWait(long number) { return number == SYS_poll || number == SYS_ppoll; }

// The live processes of session `sid`.
std::vector<pid_t> SessionMembers(pid_t sid, bool include_leader) {
  return SessionProcesses(sid, include_leader, [](char state) { return state != 'Z' && state != 'X'; });
}

// The processes of session `sid` that have ended and that nobody collected.
std::vector<pid_t> SessionZombies(pid_t sid) {
  return SessionProcesses(sid, /*include_leader=*/true, [](char state) { return state == 'Z'; });
}

}  // namespace zel::e2e

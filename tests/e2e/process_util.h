// What the pty and tmux runners share about starting processes.
//
// Data model: an environment is a list of "NAME=value" strings, built from the
// test's own environment; a command is an argv list run to its end with its
// output collected, never for longer than its bound.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/pty_session.h"

namespace zel::e2e {

// The environment a program under test gets (see pty_session.h for the rules).
std::vector<std::string> ChildEnvironment(const RunOptions& options);

// The value of `name` in an environment list, empty when it is not there.
std::string EnvValue(const std::vector<std::string>& env, std::string_view name);

// Where `program` is found: itself when it holds a slash, else the first
// executable of that name on `path`; empty when there is none.
std::string FindProgram(const std::string& program, const std::string& path);

// A command's outcome: its exit status as waitpid gives it, or timed_out.
struct CommandResult {
  bool started = false;
  bool timed_out = false;
  int status = 0;
  std::string out;  // standard output
  std::string err;  // standard error, or why it could not start

  // Whether it ran and ended with exit code 0.
  bool Ok() const;
};

// Runs argv (looked up on the test's PATH) with `env`, standard input empty,
// and collects both outputs; killed when it outlasts `timeout_ms`.
CommandResult RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         int timeout_ms);

// The ids of the live processes (not zombies) in session `sid`; the leader
// (whose id is `sid`) only when include_leader.
std::vector<pid_t> SessionMembers(pid_t sid, bool include_leader = false);
// The processes of session `sid` that have ended and that nobody collected
// (SessionMembers leaves them out).
std::vector<pid_t> SessionZombies(pid_t sid);

// The number of the system call that process `pid` sleeps in, as
// /proc/PID/syscall tells (-1 when it runs or cannot be read); `line` gets
// what /proc said, for a failure message.
long SystemCallOf(pid_t pid, std::string* line = nullptr);

// Whether that system call is a wait for input (poll or ppoll), where a
// program of ours waits for a key.
bool IsInputWait(long number);

}  // namespace zel::e2e

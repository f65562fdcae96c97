// A test program's whole run inside a temporary folder of its own.
//
// The programs under test make their session folder under XDG_RUNTIME_DIR,
// TMPDIR, /dev/shm or /tmp (the first that serves), and sweep the dead
// sessions they find there; the tests make their trees under TMPDIR or
// /tmp. A run that used the host's folders would leave a killed sitting's
// folder, or a tree whose test crashed, among the user's, and sweep
// sessions that are not its own. So the run goes into a child process with
// TMPDIR naming a fresh private folder and XDG_RUNTIME_DIR unset; the
// parent removes the folder with everything in it once the child has
// ended, however it ended (a failed assertion, a crash, a signal), and
// ends as the child did. A parent killed outright ends the child too.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "tests/support/temp_tree.h"

namespace zel::testing {

namespace private_temp_detail {

// The child that runs the tests, for the parent's signal handler.
inline volatile sig_atomic_t g_child = 0;

// Passes a signal that would end the parent on to the child, which ends
// (or not) by it; the parent then ends as the child did.
inline void PassOn(int sig) {
  if (g_child > 0) kill(static_cast<pid_t>(g_child), sig);
}

}  // namespace private_temp_detail

// Runs `body` in a child whose temporary folder is private, made in
// `parent` (by default the host's temporary folder); the child's exit
// code, or its end by the same signal.
template <class Body>
int RunWithPrivateTemp(Body&& body, const std::string& parent = {}) {
  std::unique_ptr<TempTree> folder;
  try {
    folder = std::make_unique<TempTree>("zel-run", parent);
    // Tests that run a program as an ordinary user open their own tree up to
    // that user; the way to it must be open too.
    if (::chmod(folder->Root().c_str(), 0711) != 0) throw std::runtime_error("chmod failed for " + folder->Root());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cannot make the run's temporary folder: %s\n", e.what());
    return 1;
  }
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    return 1;
  }
  if (child == 0) {
    // A parent killed outright (a runner's timeout) takes the run with it,
    // rather than leaving it to go on alone.
    const pid_t parent_pid = getppid();
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent_pid) std::_Exit(1);
    ::setenv("TMPDIR", folder->Root().c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
    // The child leaves the folder to the parent: exit() ends it with its
    // copy of `folder` never destroyed.
    const int code = std::forward<Body>(body)();
    std::fflush(nullptr);
    std::exit(code);
  }
  private_temp_detail::g_child = child;
  struct sigaction pass {};
  pass.sa_handler = &private_temp_detail::PassOn;
  sigemptyset(&pass.sa_mask);
  for (const int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) sigaction(sig, &pass, nullptr);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  folder.reset();
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    // The child has dumped its core if it was to; the parent dumps none.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    std::signal(sig, SIG_DFL);
    raise(sig);
    return 128 + sig;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace zel::testing

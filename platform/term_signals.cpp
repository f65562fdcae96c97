// The signal handlers and the mode switches they share with the main flow.
//
// All state is static and fixed in size, written by the main flow before the
// handlers go in and only read by them, apart from the atomic flags. Only
// async-signal-safe calls are made from a handler: write, read, tcsetattr,
// sigaction, sigprocmask, raise, fcntl, kill.
#include "platform/term_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

// The sanitizers' runtime, when linked in, ends the process on a report
// without a signal; it offers a hook that runs first.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace zel::platform::term_signals {
namespace {

static_assert(std::atomic<bool>::is_always_lock_free, "flags must be usable from a handler");

// The prepared state.
int g_fd = -1;
termios g_found{};
termios g_program{};
char g_restore[128];
std::size_t g_restore_length = 0;
char g_program_sequence[128];
std::size_t g_program_length = 0;

std::atomic<bool> g_wanted{false};   // the program's mode should be on
std::atomic<bool> g_applied{false};  // the program's mode is on now

// The recorded events.
std::atomic<bool> g_resize{false};
// The program mode's sequence is still to go out, ahead of the caller's next
// bytes (EnterProgramMode without it); a handler that sends it clears this.
std::atomic<bool> g_sequence_due{false};
std::atomic<bool> g_interrupt{false};
std::atomic<bool> g_hangup{false};

int g_wake[2] = {-1, -1};

// The signals handled, and the dispositions found for them.
constexpr int kRecorded[] = {SIGINT, SIGWINCH, SIGHUP};
// A broken pipe ends the program as SIGTERM does (unless it was found
// ignored): the terminal given back and the session removed first.
constexpr int kEnding[] = {SIGTERM, SIGQUIT, SIGPIPE};
constexpr int kCrash[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kJob[] = {SIGTSTP, SIGCONT};
constexpr int kMaxSignal = 65;
struct sigaction g_found_action[kMaxSignal];
bool g_recorded_found = false;
bool g_installed = false;

alignas(16) char g_alt_stack[64 * 1024];

// Writes all of `data`, retrying after a signal; gives up on any error.
void WriteFully(const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = write(g_fd, data, length);
    if (n > 0) {
      data += n;
      length -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

// The terminal as found, once (whoever takes the flag does it). The wish
// for the program's mode stays: a continue after a stop brings it back.
void RestoreNow(bool write_sequence) {
  if (!g_applied.exchange(false)) return;
  tcsetattr(g_fd, TCSANOW, &g_found);
  if (write_sequence) WriteFully(g_restore, g_restore_length);
}

// The program's mode again if it is wanted and not on.
void ReapplyNow() {
  if (!g_wanted.load() || g_applied.exchange(true)) return;
  tcsetattr(g_fd, TCSANOW, &g_program);
  g_sequence_due.store(false);
  WriteFully(g_program_sequence, g_program_length);
}

// Wakes the input wait.
void Wake() {
  if (g_wake[1] < 0) return;
  const char byte = 1;
  [[maybe_unused]] ssize_t n = write(g_wake[1], &byte, 1);
}

// The handler of SIGINT, SIGWINCH and SIGHUP: records and wakes the input wait.
void OnRecorded(int sig) {
  const int saved = errno;
  if (sig == SIGINT) g_interrupt.store(true);
  if (sig == SIGWINCH) g_resize.store(true);
  if (sig == SIGHUP) g_hangup.store(true);
  Wake();
  errno = saved;
}

// The step of the process's own on the way out by a fatal signal.
std::atomic<void (*)() noexcept> g_emergency_hook{nullptr};

// The command this process waits for, to which a hangup is passed on.
std::atomic<pid_t> g_running_command{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

// Ends the process by `sig` with the disposition found at start (the default
// when that was to ignore it), after the terminal is given back. The restore
// sequence is written without waiting: a terminal that has stopped reading
// must not keep a process from its end.
void EndBySignal(int sig) {
  const int flags = g_fd >= 0 ? fcntl(g_fd, F_GETFL) : -1;
  if (flags >= 0) fcntl(g_fd, F_SETFL, flags | O_NONBLOCK);
  RestoreNow(true);
  if (auto hook = g_emergency_hook.load()) hook();
  struct sigaction action = g_found_action[sig];
  if (action.sa_handler == SIG_IGN) {
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    action.sa_handler = SIG_DFL;
  }
  sigaction(sig, &action, nullptr);
  raise(sig);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  // A fault that comes back after the return faults again, now with the
  // found disposition.
}

// The handler of SIGHUP while a command runs: the command hears of the
// hangup too, and this process ends as by SIGTERM (the session it made is
// removed), since nobody is left to carry on for.
void OnHangupWhileRunning(int sig) {
  const pid_t command = g_running_command.load();
  if (command > 0) kill(command, SIGHUP);
  EndBySignal(sig);
}

// The handler of SIGTSTP: the terminal back, a stop, then the program's mode again.
void OnStop(int) {
  const int saved = errno;
  RestoreNow(true);
  struct sigaction mine;
  struct sigaction deflt;
  std::memset(&deflt, 0, sizeof deflt);
  deflt.sa_handler = SIG_DFL;
  sigemptyset(&deflt.sa_mask);
  sigaction(SIGTSTP, &deflt, &mine);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);  // the process stops here (unless its group is orphaned)
  sigaction(SIGTSTP, &mine, nullptr);
  ReapplyNow();
  g_resize.store(true);
  Wake();
  errno = saved;
}

// The handler of SIGCONT: the program's mode again, and the screen asked for.
void OnContinue(int) {
  const int saved = errno;
  ReapplyNow();
  g_resize.store(true);
  Wake();
  errno = saved;
}

// The emergency restore for the sanitizers' end.
void OnSanitizerDeath() { RestoreNow(true); }

// Installs `handler` for `sig` unless the signal was found ignored and
// `keep_ignored` is set. With `record`, the disposition found is recorded
// by the same call (and put back when it is to be kept).
void Install(int sig, void (*handler)(int), int flags, bool keep_ignored, bool record) {
  if (!record && keep_ignored && g_found_action[sig].sa_handler == SIG_IGN) return;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(sig, &action, record ? &g_found_action[sig] : nullptr);
  if (record && keep_ignored && g_found_action[sig].sa_handler == SIG_IGN) {
    sigaction(sig, &g_found_action[sig], nullptr);
  }
}

// Calls `f` for each signal this module handles.
template <typename F>
void ForEachSignal(F f) {
  for (int sig : kRecorded) f(sig);
  for (int sig : kEnding) f(sig);
  for (int sig : kCrash) f(sig);
  for (int sig : kJob) f(sig);
}

}  // namespace

// Copies what the handlers need into fixed storage and makes the self-pipe.
void Prepare(const Setup& setup) {
  g_fd = setup.fd;
  g_found = setup.found;
  g_program = setup.program;
  g_restore_length = std::min(setup.restore_sequence.size(), sizeof g_restore - 1);
  std::memcpy(g_restore, setup.restore_sequence.data(), g_restore_length);
  g_program_length = std::min(setup.program_sequence.size(), sizeof g_program_sequence - 1);
  std::memcpy(g_program_sequence, setup.program_sequence.data(), g_program_length);
  if (g_wake[0] < 0 && pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    g_wake[0] = g_wake[1] = -1;
  }
}

// Puts the terminal in the program's mode.
bool EnterProgramMode(bool write_sequence) {
  g_wanted.store(true);
  if (g_applied.exchange(true)) return true;
  if (tcsetattr(g_fd, TCSANOW, &g_program) != 0) {
    const int saved = errno;
    g_applied.store(false);
    g_wanted.store(false);
    errno = saved;
    return false;
  }
  g_sequence_due.store(!write_sequence);
  if (write_sequence) WriteFully(g_program_sequence, g_program_length);
  return true;
}

// See the header.
bool SequenceDue() { return g_sequence_due.load(); }
bool TakeSequenceDue() { return g_sequence_due.exchange(false); }

// Puts the terminal back in the mode it was found in.
void LeaveProgramMode(bool write, bool nonblocking) {
  int flags = -1;
  if (nonblocking) {
    flags = fcntl(g_fd, F_GETFL);
    if (flags >= 0) fcntl(g_fd, F_SETFL, flags | O_NONBLOCK);
  }
  g_wanted.store(false);
  g_sequence_due.store(false);
  const bool was_applied = g_applied.exchange(false);
  if (was_applied) tcsetattr(g_fd, TCSANOW, &g_found);
  if (write) WriteFully(g_restore, g_restore_length);
  if (flags >= 0) fcntl(g_fd, F_SETFL, flags);
}

// Installs the handlers, recording the dispositions found the first time.
void SetEmergencyHook(void (*hook)() noexcept) { g_emergency_hook.store(hook); }

void InstallHandlers() {
  // The first time, each disposition is recorded by the call that replaces
  // it, with every signal held back meanwhile: one found ignored (and to be
  // kept so) is ignored again before anything can reach our handler, and
  // setting it ignored drops one that arrived in between.
  const bool record = !g_recorded_found;
  sigset_t all, old;
  if (record) {
    stack_t stack;
    std::memset(&stack, 0, sizeof stack);
    stack.ss_sp = g_alt_stack;
    stack.ss_size = sizeof g_alt_stack;
    sigaltstack(&stack, nullptr);
    if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(OnSanitizerDeath);
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
  }
  auto install = [record](int sig, void (*handler)(int), int flags, bool keep_ignored) {
    Install(sig, handler, flags, keep_ignored, record);
  };
  // A resize or a continue is only news: it must not make another part's
  // blocking call fail. An interrupt or a hangup does end a wait.
  for (int sig : kRecorded) install(sig, OnRecorded, sig == SIGWINCH ? SA_RESTART : 0, sig != SIGWINCH);
  for (int sig : kEnding) install(sig, EndBySignal, 0, true);
  for (int sig : kCrash) install(sig, EndBySignal, SA_ONSTACK, false);
  install(SIGTSTP, OnStop, SA_RESTART, true);
  install(SIGCONT, OnContinue, SA_RESTART, false);
  if (record) {
    g_recorded_found = true;
    sigprocmask(SIG_SETMASK, &old, nullptr);
  }
  g_installed = true;
}

// Puts every disposition back as found.
void PutBackHandlers() {
  if (!g_installed) return;
  ForEachSignal([](int sig) { sigaction(sig, &g_found_action[sig], nullptr); });
  g_installed = false;
}

// Ignores SIGINT and SIGQUIT while a command runs.
void IgnoreInterruptAndQuit() {
  struct sigaction ignore;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, nullptr);
  sigaction(SIGQUIT, &ignore, nullptr);
}

// Passes a hangup on to the running command and ends, while a command runs.
void EndOnHangup() { Install(SIGHUP, OnHangupWhileRunning, 0, true, false); }

// Records the command's process that a hangup is passed on to.
void SetRunningCommand(pid_t pid) { g_running_command.store(pid); }

// The read end of the self-pipe.
int WakeFd() { return g_wake[0]; }

// Empties the self-pipe.
void DrainWake() {
  if (g_wake[0] < 0) return;
  char buf[64];
  while (read(g_wake[0], buf, sizeof buf) > 0) {
  }
}

// Takes a recorded resize once.
bool TakeResize() { return g_resize.exchange(false); }
// Takes a recorded interrupt once.
bool TakeInterrupt() { return g_interrupt.exchange(false); }
// Whether a hangup was recorded.
bool HangupSeen() { return g_hangup.load(); }

}  // namespace zel::platform::term_signals

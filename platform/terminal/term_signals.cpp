// The signal handlers and the mode switches they share with the main flow.
//
// All state is static and fixed in size, written by the main flow before the
// handlers go in and only read by them, apart from the atomic flags. Only
// async-signal-safe calls are made from a handler: write, read, tcsetattr,
// sigaction, sigprocmask, raise, fcntl, kill.
#include "platform/terminal/term_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/host/host_fd.h"
#include "platform/host/seldom.h"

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
std::size_t g_pop_length = 0;  // the keyboard protocol's pop at its start
char g_program_sequence[128];
std::size_t g_program_length = 0;

std::atomic<bool> g_wanted{false};   // the program's mode should be on
std::atomic<bool> g_applied{false};  // the program's mode is on now

// The recorded events. A resize also records that the size changed (a
// continue records only the loss of the picture), ahead of the loss.
std::atomic<bool> g_resize{false};
std::atomic<bool> g_size_changed{false};
// The program mode's sequence is still to go out, ahead of the caller's next
// bytes (EnterProgramMode without it); a handler that sends it clears this.
std::atomic<bool> g_sequence_due{false};
std::atomic<bool> g_interrupt{false};
// A SIGINT came while a command ran: the command's, but a command that
// cannot hear it as a signal (the PC emulator) asks after it.
std::atomic<bool> g_command_interrupt{false};
std::atomic<bool> g_hangup{false};
// The terminal is suspended for a command (set by the main flow).
std::atomic<bool> g_handed_over{false};
// A signal that ends the process is being dealt with.
std::atomic<bool> g_ending{false};
// The process has a controlling terminal, whose keys can raise signals.
bool g_controlling = false;

int g_wake[2] = {-1, -1};

// The signals handled, and the dispositions found for them. Every signal
// whose default action ends the process is handled (the real-time ones
// too): what runs below is ended, the terminal restored and the session
// removed first. A broken pipe is one of them.
constexpr int kEnding[] = {SIGTERM, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                           SIGXCPU, SIGXFSZ, SIGSTKFLT, SIGPWR};
constexpr int kCrash[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr int kMaxSignal = 65;
// A disposition found, in what putting it back takes: the handler (either
// form), the flags and the signals that it blocks, 1 to 64 as bits 0 to 63.
// The C library's own form is 152 bytes a signal, most of it room for
// signals that do not exist; this table is a sixth of that, so it stays
// in one page that every start writes.
struct FoundAction {
  void (*handler)(int) = SIG_DFL;
  std::uint64_t blocked = 0;
  int flags = 0;
};
FoundAction g_found_action[kMaxSignal];

FoundAction Compact(const struct sigaction& action) {
  FoundAction found;
  found.handler = action.sa_handler;
  found.flags = action.sa_flags;
  // After an exec every disposition found blocks nothing (the kernel
  // empties the masks), so the 64 questions a signal are seldom needed.
  if (sigisemptyset(&action.sa_mask) == 1) return found;
  for (int sig = 1; sig < kMaxSignal; ++sig) {
    if (sigismember(&action.sa_mask, sig) == 1) found.blocked |= std::uint64_t{1} << (sig - 1);
  }
  return found;
}

// The disposition `found` as sigaction takes it (safe in a handler).
struct sigaction Expand(const FoundAction& found) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = found.handler;  // shares its storage with sa_sigaction
  action.sa_flags = found.flags;
  sigemptyset(&action.sa_mask);
  for (int sig = 1; sig < kMaxSignal; ++sig) {
    if ((found.blocked >> (sig - 1)) & 1) sigaddset(&action.sa_mask, sig);
  }
  return action;
}
bool g_recorded_found = false;
// The signals whose disposition is one of the handlers here now (bit N-1
// for signal N).
std::uint64_t g_held = 0;

constexpr std::uint64_t Bit(int sig) { return std::uint64_t{1} << (sig - 1); }

ZEL_SELDOM_TOUCHED alignas(16) char g_alt_stack[64 * 1024];

// Writes all of `data` to the terminal; gives up at the first failure.
void WriteFully(const char* data, std::size_t length) { (void)WriteAll(g_fd, std::string_view(data, length)); }

// Where the sitting keeps whether the keyboard protocol is pushed now.
std::atomic<void (*)(bool) noexcept> g_protocol_mark{nullptr};

// Tells the sitting that the keyboard protocol's push is out (after it) or
// about to be popped (before it), when the program's mode has the protocol.
void MarkPushed(bool pushed) {
  if (g_pop_length == 0) return;
  if (auto* mark = g_protocol_mark.load()) mark(pushed);
}

// The terminal as found, once (whoever takes the flag does it). The wish
// for the program's mode stays: a continue after a stop brings it back.
void RestoreNow(bool write_sequence) {
  if (g_fd < 0 || !g_applied.exchange(false)) return;
  tcsetattr(g_fd, TCSANOW, &g_found);
  if (!write_sequence) return;
  MarkPushed(false);
  WriteFully(g_restore, g_restore_length);
}

// On the way out while the terminal is suspended: whatever the command
// left (a program killed in its own mode gives nothing back), the mode as
// found and the restore sequence, but for the keyboard protocol's pop,
// which went out at the suspend.
void RestoreHandedOver() {
  if (g_fd < 0 || !g_handed_over.load()) return;
  tcsetattr(g_fd, TCSANOW, &g_found);
  WriteFully(g_restore + g_pop_length, g_restore_length - g_pop_length);
}

// The program's mode again if it is wanted and not on.
void ReapplyNow() {
  if (!g_wanted.load() || g_applied.exchange(true)) return;
  tcsetattr(g_fd, TCSANOW, &g_program);
  g_sequence_due.store(false);
  WriteFully(g_program_sequence, g_program_length);
  MarkPushed(true);
}

// Wakes the input wait.
void Wake() {
  if (g_wake[1] < 0) return;
  const char byte = 1;
  [[maybe_unused]] ssize_t n = write(g_wake[1], &byte, 1);
}

// The handler of SIGWINCH: records and wakes the input wait.
void OnResize(int) {
  const int saved = errno;
  g_size_changed.store(true);
  g_resize.store(true);
  Wake();
  errno = saved;
}

// The step of the process's own on the way out by a fatal signal.
std::atomic<void (*)() noexcept> g_emergency_hook{nullptr};
// What writes out the held standard output on that way out.
std::atomic<void (*)() noexcept> g_held_output_hook{nullptr};
// What ends the processes below this one on that way out.
std::atomic<void (*)(int) noexcept> g_end_below_hook{nullptr};

// The command this process waits for.
std::atomic<pid_t> g_running_command{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

// Whether a command runs under this process (the terminal suspended for
// it, or its process started).
bool CommandRuns() { return g_handed_over.load() || g_running_command.load() != 0; }

bool IsCrash(int sig) {
  for (int crash : kCrash) {
    if (sig == crash) return true;
  }
  return false;
}

// Raises `sig` with `action` as its disposition, and lets it through.
void RaiseWith(int sig, const struct sigaction& action) {
  sigaction(sig, &action, nullptr);
  raise(sig);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// Ends the process by `sig` with the disposition found at start (the default
// when that was to ignore it): what runs below it ended first, then the
// terminal restored and the step of the process's own (the session's
// removal). The restore sequence is written without waiting: a terminal
// that has stopped reading must not keep a process from its end.
void EndBySignal(int sig) {
  if (g_ending.exchange(true)) {
    // A fault while ending faults again with the found disposition; any
    // other signal waits, blocked, for the end already under way.
    if (IsCrash(sig)) {
      const struct sigaction found = Expand(g_found_action[sig]);
      sigaction(sig, &found, nullptr);
    }
    return;
  }
  // What the program wrote goes out before anything below can write more.
  if (auto held = g_held_output_hook.load()) held();
  if (auto end_below = g_end_below_hook.load()) end_below(sig == SIGHUP ? SIGHUP : SIGTERM);
  const int flags = g_fd >= 0 ? fcntl(g_fd, F_GETFL) : -1;
  if (flags >= 0) fcntl(g_fd, F_SETFL, flags | O_NONBLOCK);
  RestoreNow(true);
  RestoreHandedOver();
  if (auto hook = g_emergency_hook.load()) hook();
  struct sigaction action = Expand(g_found_action[sig]);
  if (action.sa_handler == SIG_IGN) {
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    action.sa_handler = SIG_DFL;
  }
  RaiseWith(sig, action);
  // A fault that comes back after the return faults again, now with the
  // found disposition.
}

// The handler of SIGINT. With a terminal it is Ctrl+Break, recorded, but
// while a command runs it belongs to the command (the terminal sends it to
// the whole group). With no terminal it ends the process.
void OnInterrupt(int sig) {
  if (!g_controlling) {
    EndBySignal(sig);
    return;
  }
  if (CommandRuns()) {
    g_command_interrupt.store(true);
    return;
  }
  const int saved = errno;
  g_interrupt.store(true);
  Wake();
  errno = saved;
}

// The handler of SIGHUP. While the terminal is this program's the hangup is
// recorded: input ends, and the program ends its own way. While a command
// runs, or with no terminal set up, the process ends at once, the hangup
// passed on to what runs below, since nobody is left to carry on for.
void OnHangup(int sig) {
  g_hangup.store(true);
  if (g_fd >= 0 && !CommandRuns()) {
    const int saved = errno;
    Wake();
    errno = saved;
    return;
  }
  EndBySignal(sig);
}

// The handler of SIGQUIT: it ends the process, but for the quit key typed
// (the terminal sent it, not a process) while a command runs: that is the
// command's.
void OnQuit(int sig, siginfo_t* info, void*) {
  if (g_controlling && CommandRuns() && info != nullptr && info->si_code == SI_KERNEL) return;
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
// `block_all`: every other signal waits while the handler runs (the
// handlers that end the process). `info_handler`, when given, is called
// with the signal's details instead.
void Install(int sig, void (*handler)(int), int flags, bool keep_ignored, bool record, bool block_all = false,
             void (*info_handler)(int, siginfo_t*, void*) = nullptr) {
  if (!record && keep_ignored && g_found_action[sig].handler == SIG_IGN) {
    g_held &= ~Bit(sig);
    return;
  }
  if (!record) {
    // A handler of ours that is in place stays, unasked.
    if ((HeldByHandlers() & Bit(sig)) != 0) return;
    // A signal that the program has chosen to ignore since (SIGXFSZ, so
    // that a file-size limit shows as a failed write) stays ignored.
    struct sigaction now;
    if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) {
      g_held &= ~Bit(sig);
      return;
    }
  }
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  if (info_handler != nullptr) {
    action.sa_sigaction = info_handler;
    flags |= SA_SIGINFO;
  } else {
    action.sa_handler = handler;
  }
  if (block_all) {
    sigfillset(&action.sa_mask);
  } else {
    sigemptyset(&action.sa_mask);
  }
  action.sa_flags = flags;
  struct sigaction found;
  if (sigaction(sig, &action, record ? &found : nullptr) != 0) return;
  g_held |= Bit(sig);
  if (!record) return;
  g_found_action[sig] = Compact(found);
  if (keep_ignored && found.sa_handler == SIG_IGN) {
    sigaction(sig, &found, nullptr);
    g_held &= ~Bit(sig);
  }
}

}  // namespace

// Copies what the handlers need into fixed storage and makes the self-pipe.
void Prepare(const Setup& setup) {
  g_fd = setup.fd;
  g_found = setup.found;
  g_program = setup.program;
  g_restore_length = std::min(setup.restore_sequence.size(), sizeof g_restore - 1);
  std::memcpy(g_restore, setup.restore_sequence.data(), g_restore_length);
  g_pop_length = std::min(setup.pop_length, g_restore_length);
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
  if (write_sequence) {
    WriteFully(g_program_sequence, g_program_length);
    MarkPushed(true);
  }
  return true;
}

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
  if (write) {
    MarkPushed(false);
    WriteFully(g_restore, g_restore_length);
  }
  if (flags >= 0) fcntl(g_fd, F_SETFL, flags);
}

// Sets the step of the process's own on the way out.
void SetEmergencyHook(void (*hook)() noexcept) { g_emergency_hook.store(hook); }
void SetHeldOutputHook(void (*hook)() noexcept) { g_held_output_hook.store(hook); }

// Sets where the keyboard protocol's push is recorded.
void SetProtocolMarkHook(void (*hook)(bool pushed) noexcept) { g_protocol_mark.store(hook); }

// Records a push or pop that the caller writes itself.
void MarkProtocol(bool pushed) {
  if (auto* mark = g_protocol_mark.load()) mark(pushed);
}

void SetEndBelowHook(void (*hook)(int first) noexcept) { g_end_below_hook.store(hook); }

namespace {

// Whether this process has a controlling terminal. Where a standard handle
// is on it (the terminal's session is this process's own), one question
// of the handle says so; otherwise /dev/tty opens only for a process that
// has one.
bool HasControllingTerminal() {
  const pid_t session = getsid(0);
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    pid_t of_terminal = 0;
    if (ioctl(fd, TIOCGSID, &of_terminal) == 0 && of_terminal == session) return true;
  }
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return false;
  close(tty);
  return true;
}

// Installs every handler: the first time recording the dispositions found,
// after that (for HandleAsIfFoundAtDefaults) over what is there.
void InstallAll() {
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
  auto install = [record](int sig, void (*handler)(int), int flags, bool keep_ignored, bool block_all) {
    Install(sig, handler, flags, keep_ignored, record, block_all);
  };
  if (record) g_controlling = HasControllingTerminal();
  // A resize, a continue or an interrupt is only news: it must not make
  // another part's blocking call fail (the input wait sees it through the
  // self-pipe). A hangup does end a wait, a write to a terminal that has
  // stopped reading among them.
  install(SIGWINCH, OnResize, SA_RESTART, false, false);
  install(SIGINT, OnInterrupt, SA_RESTART, true, true);
  install(SIGHUP, OnHangup, 0, true, true);
  Install(SIGQUIT, nullptr, 0, true, record, true, OnQuit);
  for (int sig : kEnding) install(sig, EndBySignal, 0, true, true);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX && sig < kMaxSignal; ++sig) install(sig, EndBySignal, 0, true, true);
  for (int sig : kCrash) install(sig, EndBySignal, SA_ONSTACK, false, true);
  install(SIGTSTP, OnStop, SA_RESTART, true, false);
  install(SIGCONT, OnContinue, SA_RESTART, false, false);
  if (record) {
    g_recorded_found = true;
    sigprocmask(SIG_SETMASK, &old, nullptr);
  }
}

}  // namespace

void BlockAllButFaults(sigset_t* found) {
  sigset_t held;
  sigfillset(&held);
  for (int crash : kCrash) sigdelset(&held, crash);
  sigprocmask(SIG_BLOCK, &held, found);
}

// Installs the handlers once; they stay in from then on.
void InstallHandlers() {
  if (!g_recorded_found) InstallAll();
}

// At the end of a program that saw a hangup: the step of its own, then the
// end by SIGHUP (unless it was found ignored).
void EndIfHungUp() {
  if (!g_hangup.load() || !g_recorded_found || g_found_action[SIGHUP].handler == SIG_IGN) return;
  g_ending.store(true);
  if (auto held = g_held_output_hook.load()) held();
  if (auto hook = g_emergency_hook.load()) hook();
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  RaiseWith(SIGHUP, action);
}

// Takes the dispositions found as the defaults, and handles the signals
// that were found ignored too.
void HandleAsIfFoundAtDefaults() {
  if (!g_recorded_found) return;
  for (int sig = 1; sig < kMaxSignal; ++sig) {
    if (g_found_action[sig].handler != SIG_IGN) continue;
    g_found_action[sig] = FoundAction{};
  }
  InstallAll();
}

// The terminal is no longer this module's to restore.
void ForgetTerminal() {
  sigset_t all;
  sigset_t old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  g_applied.store(false);
  g_wanted.store(false);
  g_handed_over.store(false);
  g_fd = -1;
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

// Whether the terminal is suspended for a command.
void SetHandedOver(bool handed_over) { g_handed_over.store(handed_over); }

// See the header.
std::uint64_t HeldByHandlers() {
  std::uint64_t held = g_held;
  for (int sig : kIgnoredElsewhere) held &= ~Bit(sig);
  return held;
}

// See the header.
void Unhandle(int sig) {
  struct sigaction deflt;
  std::memset(&deflt, 0, sizeof deflt);
  deflt.sa_handler = SIG_DFL;
  sigemptyset(&deflt.sa_mask);
  if (sigaction(sig, &deflt, nullptr) == 0 && sig > 0 && sig <= 64) g_held &= ~Bit(sig);
}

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
// Takes a recorded size change once.
bool TakeSizeChange() { return g_size_changed.exchange(false); }
// Takes a recorded interrupt once.
bool TakeInterrupt() { return g_interrupt.exchange(false); }
bool TakeCommandInterrupt() { return g_command_interrupt.exchange(false); }
// Whether a hangup was recorded.
bool HangupSeen() { return g_hangup.load(); }

}  // namespace zel::platform::term_signals

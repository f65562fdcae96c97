// The processes of a sitting: the subreaper, the sitting's process group and
// the terminal's foreground, and the end of what runs below a run.
//
// What runs below is found in /proc: one pass over the process list keeps
// the processes that started no earlier than the command (clock ticks after
// boot, as /proc gives them), and of those the ones that descend from this
// process. Only system calls are used on that path, on fixed storage, since
// the handlers of the signals that end a run call it.
#include "platform/dos/sitting.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"
#include "platform/host/seldom.h"
#include "platform/terminal/term_signals.h"
#include "platform/terminal/terminal.h"

namespace zel::platform::sitting {
namespace {

// When the command that runs now started, in clock ticks after boot; 0: no
// command runs.
std::atomic<std::uint64_t> g_command_start{0};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

// The outermost run's hold on the terminal: its descriptor, kept only when
// the run took the foreground, and the group that had it.
int g_tty = -1;
std::atomic<pid_t> g_found_foreground{0};

// How long the processes below get for each step of their end.
constexpr long kHangupGraceMs = 100;  // after SIGHUP, SIGTERM
constexpr long kTermGraceMs = 250;    // after the first signal, SIGKILL
constexpr long kGiveUpMs = 1000;      // after that, whatever is left stays

// A process found in /proc.
struct Found {
  pid_t pid;
  pid_t parent;
  bool below;   // descends from this process
  bool zombie;  // has ended, not yet collected
};
constexpr int kMaxFound = 4096;
ZEL_SELDOM_TOUCHED Found g_found[kMaxFound];
int g_found_count = 0;

// The processes that were sent the signal of the current step.
constexpr int kMaxSignalled = 1024;
ZEL_SELDOM_TOUCHED pid_t g_signalled[kMaxSignalled];
int g_signalled_count = 0;

// Milliseconds on the monotonic clock.
long NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The unsigned number at `p` (up to `end`); `p` is left after it.
std::uint64_t Number(const char*& p, const char* end) {
  std::uint64_t n = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) n = n * 10 + static_cast<std::uint64_t>(*p - '0');
  return n;
}

// "/proc/PID/stat" of process `pid`, in `path`.
void StatPath(pid_t pid, char (&path)[32]) {
  char reversed[12];
  int n = 0;
  for (auto v = static_cast<unsigned>(pid); v > 0 && n < 12; v /= 10) reversed[n++] = static_cast<char>('0' + v % 10);
  std::size_t at = 0;
  for (const char* c = "/proc/"; *c != '\0'; ++c) path[at++] = *c;
  while (n > 0) path[at++] = reversed[--n];
  for (const char* c = "/stat"; *c != '\0'; ++c) path[at++] = *c;
  path[at] = '\0';
}

// One pass over /proc: the processes that started at `since` or later, and
// which of them descend from `self`. Gives how many of those still run.
int Scan(pid_t self, std::uint64_t since) {
  g_found_count = 0;
  const int dir = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return 0;
  ZEL_SELDOM_TOUCHED alignas(8) static char entries[16384];
  for (;;) {
    const long n = syscall(SYS_getdents64, dir, entries, sizeof entries);
    if (n <= 0) break;
    for (long off = 0; off < n;) {
      // struct linux_dirent64: inode, offset, record length, type, name.
      const char* entry = entries + off;
      unsigned short length = 0;
      __builtin_memcpy(&length, entry + 16, sizeof length);
      const char* name = entry + 19;
      off += length;
      if (*name < '1' || *name > '9') continue;
      const char* p = name;
      const auto pid = static_cast<pid_t>(Number(p, p + 12));
      char path[32];
      StatPath(pid, path);
      dos::internal::ProcessStat stat;
      if (!dos::internal::ReadProcessStat(path, &stat) || stat.start < since) continue;
      if (g_found_count == kMaxFound) break;
      g_found[g_found_count++] = Found{pid, stat.parent, false, stat.state == 'Z' || stat.state == 'X'};
    }
  }
  close(dir);
  // Descent: a child of this process, or of one found below, is below. The
  // list is in process-id order, which is not the order of descent once the
  // ids have wrapped, so the passes go on until nothing changes.
  for (bool changed = true; changed;) {
    changed = false;
    for (int i = 0; i < g_found_count; ++i) {
      Found& f = g_found[i];
      if (f.below) continue;
      bool below = f.parent == self;
      for (int j = 0; !below && j < g_found_count; ++j) below = g_found[j].below && g_found[j].pid == f.parent;
      if (below) {
        f.below = true;
        changed = true;
      }
    }
  }
  int running = 0;
  for (int i = 0; i < g_found_count; ++i) running += g_found[i].below && !g_found[i].zombie;
  return running;
}

// Sends `sig` to each process below that has not had it in this step.
void SignalBelow(int sig) {
  for (int i = 0; i < g_found_count; ++i) {
    const Found& f = g_found[i];
    if (!f.below || f.zombie) continue;
    bool sent = false;
    for (int j = 0; !sent && j < g_signalled_count; ++j) sent = g_signalled[j] == f.pid;
    if (sent) continue;
    kill(f.pid, sig);
    if (sig == SIGHUP || sig == SIGTERM) kill(f.pid, SIGCONT);  // a stopped process must hear it
    if (g_signalled_count < kMaxSignalled) g_signalled[g_signalled_count++] = f.pid;
  }
}

// Collects the ended children of this process among those below.
void CollectBelow(pid_t self) {
  for (int i = 0; i < g_found_count; ++i) {
    const Found& f = g_found[i];
    if (f.below && f.parent == self) waitpid(f.pid, nullptr, WNOHANG);
  }
}

// Runs `f` with SIGTTOU held back: a process outside the foreground group
// may then change the terminal's foreground group.
template <typename F>
void WithoutTtou(F f) {
  sigset_t ttou;
  sigset_t before;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &before);
  f();
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

// At the end through exit(), after the terminal is restored: the
// foreground back, and the end by a hangup that was seen.
void AtExit() {
  GiveBackForeground();
  std::fflush(nullptr);
  term_signals::EndIfHungUp();
}

// The outermost run's group and foreground; `found_foreground` as the
// session has it, set when this run takes the foreground.
void TakeGroup(pid_t* found_foreground) {
  const pid_t self = getpid();
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (getpgrp() != self) {
    // A shell without job control started us in its own group: the sitting
    // takes one of its own, and the foreground when the shell's group had it.
    const pid_t foreground = tty >= 0 ? tcgetpgrp(tty) : -1;
    const bool had_foreground = foreground > 0 && foreground == getpgrp();
    if (setpgid(0, 0) == 0 && had_foreground) {
      bool taken = false;
      WithoutTtou([&] { taken = tcsetpgrp(tty, self) == 0; });
      if (taken) *found_foreground = foreground;
    }
  }
  if (*found_foreground > 0 && tty >= 0) {
    g_tty = tty;
    g_found_foreground.store(*found_foreground);
  } else if (tty >= 0) {
    close(tty);
  }
}

}  // namespace

StartSignalsHeld::StartSignalsHeld() { term_signals::BlockAllButFaults(&found_); }

StartSignalsHeld::~StartSignalsHeld() { sigprocmask(SIG_SETMASK, &found_, nullptr); }

namespace {

// The terminal's hold on the sitting: its carried state in the session's
// slot, the foreground for the sitting's group, and the session's mark of
// the keyboard protocol's push.
class TerminalLink final : public SittingLink {
 public:
  CarriedState LoadCarried() override { return CarriedState::Parse(dos::Layer::Get().SavedTerminalState()); }
  void StoreCarried(const CarriedState& state) override {
    dos::Layer::Get().SetSavedTerminalState(state.Serialise(dos::kMaxTerminalState));
  }
  void TakeForeground() override { sitting::TakeForeground(); }
  bool KeyboardProtocolLeftOn() override { return dos::Layer::Get().KeyboardProtocolMarked(); }
};

}  // namespace

// Becomes a subreaper; the outermost run takes a group of its own and the
// foreground with it; the handlers go in, and the terminal keeps its state
// in the session.
void Begin() {
  prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
  dos::Layer& layer = dos::Layer::Get();
  if (layer.OwnsSession()) {
    pid_t found_foreground = layer.FoundForeground();
    const pid_t before = found_foreground;
    TakeGroup(&found_foreground);
    if (found_foreground != before) layer.SetFoundForeground(found_foreground);
  } else {
    // A run under another of the sitting hears an end of the run above that
    // no handler told it of (SIGKILL, a crash) as a hangup: it ends what
    // runs below it and restores the terminal, rather than keeping the
    // terminal in its mode with no one above to restore it. A run above
    // that is gone already (this process went to another reaper) is heard
    // the same way.
    const pid_t above = getppid();
    if (prctl(PR_SET_PDEATHSIG, SIGHUP, 0, 0, 0) == 0 && getppid() != above) raise(SIGHUP);
  }
  term_signals::SetEndBelowHook(&EndBelow);
  term_signals::SetEmergencyHook(&dos::Layer::EmergencyCleanup);
  term_signals::SetProtocolMarkHook(&dos::Layer::MarkKeyboardProtocol);
  term_signals::InstallHandlers();
  static TerminalLink terminal_link;
  Terminal::Get().SetSitting(&terminal_link);
  static const bool at_exit_registered = std::atexit(AtExit) == 0;
  (void)at_exit_registered;
}

// Takes the foreground again for the sitting's group.
void TakeForeground() {
  if (g_tty < 0 || g_found_foreground.load() == 0) return;
  const pid_t group = getpgrp();
  if (tcgetpgrp(g_tty) == group) return;
  WithoutTtou([&] { tcsetpgrp(g_tty, group); });
}

// In a run whose outermost run has gone: the foreground that the outermost
// run would have given back, kept to be given back by this run in its place.
// The outermost run leads the sitting's process group; a run under it that
// finds the group's leader ended (gone, or a zombie not yet collected by the
// shell) is left without it.
void StandInForTheOutermost() noexcept {
  const pid_t group = getpgrp();
  if (g_tty >= 0 || group == getpid()) return;
  char path[32];
  StatPath(group, path);
  dos::internal::ProcessStat leader;
  if (dos::internal::ReadProcessStat(path, &leader) && leader.state != 'Z' && leader.state != 'X') return;
  pid_t found = 0;
  try {
    found = dos::Layer::Get().FoundForeground();
  } catch (...) {
    return;
  }
  if (found <= 0) return;
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return;
  g_tty = tty;
  g_found_foreground.store(found);
}

// Gives the foreground back to the group that had it.
void GiveBackForeground() noexcept {
  const pid_t found = g_found_foreground.exchange(0);
  if (found == 0 || g_tty < 0) return;
  if (tcgetpgrp(g_tty) != getpgrp()) return;
  WithoutTtou([&] { tcsetpgrp(g_tty, found); });
}

// Records when the command starts. /proc gives a process's start only to
// the clock tick, so a process that an earlier command left running and
// that started in this very tick would look as if it started with the
// command, and be ended with it. Such a process descends from a child of
// this run (it came here when the command that started it ended), so when
// this run has a child at all the command waits for the next tick to
// begin (10 ms at most); with none, no wait.
void CommandStarts() noexcept {
  std::uint64_t now = dos::internal::TicksSinceBoot();
  siginfo_t child{};
  const bool has_child = waitid(P_ALL, 0, &child, WEXITED | WNOHANG | WNOWAIT) == 0;
  const long hz = sysconf(_SC_CLK_TCK);
  if (has_child && now > 0 && hz > 0) {
    const std::uint64_t found = now;
    const auto tick_ns = static_cast<std::uint64_t>(1000000000L / hz);
    const std::uint64_t next_ns = (found + 1) * tick_ns;
    const timespec next{static_cast<time_t>(next_ns / 1000000000ULL), static_cast<long>(next_ns % 1000000000ULL)};
    while (now == found) {
      clock_nanosleep(CLOCK_BOOTTIME, TIMER_ABSTIME, &next, nullptr);
      now = dos::internal::TicksSinceBoot();
    }
  }
  g_command_start.store(now > 0 ? now : 1);
}

// No command runs any more.
void CommandEnded() noexcept { g_command_start.store(0); }

// Ends what runs below, step by step, and collects it.
void EndBelow(int first) noexcept {
  const std::uint64_t since = g_command_start.load();
  if (since == 0) return;
  const int saved = errno;
  const pid_t self = getpid();
  const long began = NowMs();
  int step = first;
  g_signalled_count = 0;
  while (Scan(self, since) > 0) {
    const long waited = NowMs() - began;
    if (waited >= kGiveUpMs) break;
    int wanted = first;
    if (first == SIGHUP && waited >= kHangupGraceMs) wanted = SIGTERM;
    if (waited >= kTermGraceMs) wanted = SIGKILL;
    if (wanted != step) {
      step = wanted;
      g_signalled_count = 0;
    }
    SignalBelow(step);
    CollectBelow(self);
    poll(nullptr, 0, 5);
  }
  CollectBelow(self);
  errno = saved;
}

}  // namespace zel::platform::sitting

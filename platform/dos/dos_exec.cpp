// DOS load-and-execute over host processes.
//
// The program is a DOS path to an existing file. Two kinds are started:
// - programs of ours (the file's real path is zelnew, zelcmd or zelmore in
//   our own bin folder): argv = {DOS name, tail}, the tail unchanged as one
//   argument (none for an empty tail), and the real environment with
//   ZELDOS_ENV = the DOS environment given and ZELDOS_SESSION, so the child
//   joins the session and takes the environment as its own;
// - any other host executable: argv split from the tail (blanks separate,
//   double quotes group and are removed), the real environment with the
//   host's own PATH, each DOS entry but PATH set over it (ZELDOS_* stay ours,
//   so programs of ours that it starts still join the session).
// Both start in the host folder of the current directory of the current
// drive, with every signal at its default and none blocked, and are waited
// for; what a program that a signal ended leaves running is ended before
// Exec returns (sitting), and while one runs, a signal that ends this
// process ends it first (term_signals). A 16-bit DOS program runs in the PC
// emulator instead (dos_emulator), and never in place of the calling
// process; a program of a newer system than DOS cannot run at all
// (Error::BadFormat, its kind told). The terminal is not touched: the
// caller hands it over around the run. StartInPlace starts the same program
// the same way in place of the calling process, which is then gone. The
// process that made the session is replaced only by a program of ours,
// which takes the session's removal over when it joins (a host program
// would leave the session behind).
#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <forward_list>
#include <optional>
#include <string>

#include "platform/dos/dos_internal.h"
#include "platform/dos/printer.h"
#include "platform/dos/sitting.h"
#include "platform/host/host_fd.h"
#include "platform/terminal/term_signals.h"
#include "platform/terminal/terminal.h"

extern char** environ;

namespace zel::platform::dos {
namespace {

// Maps the errno of a failed start to the DOS error.
Error StartError(int err) { return internal::ErrorOf(err); }

// Sets NAME=value in a plan's environment, replacing an entry of that name.
void SetHostEntry(internal::LaunchPlan* plan, std::string_view name, std::string_view value) {
  std::string& entry = plan->set_entries.emplace_front();
  entry.reserve(name.size() + 1 + value.size());
  entry.append(name).append(1, '=').append(value);
  const std::string_view prefix = std::string_view(entry).substr(0, name.size() + 1);
  for (auto& e : plan->envp) {
    if (e.starts_with(prefix)) {
      e = entry;
      return;
    }
  }
  plan->envp.push_back(entry);
}

// The first bytes of the open file `fd` (up to 4), read where they stand
// without moving the file's offset.
std::string Head(int fd) {
  char head[4] = {};
  const ssize_t n = RetryInterrupted([&] { return pread(fd, head, sizeof head, 0); });
  return n > 0 ? std::string(head, static_cast<std::size_t>(n)) : std::string();
}

// Whether this process may run the file `st` describes (a regular file with
// the execute bit that applies to us; root needs any of them).
bool MayRun(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return false;
  const mode_t x = geteuid() == 0          ? (S_IXUSR | S_IXGRP | S_IXOTH)
                   : st.st_uid == geteuid() ? S_IXUSR
                   : st.st_gid == getegid() ? S_IXGRP
                                            : S_IXOTH;
  return (st.st_mode & x) != 0;
}

// Whether /proc can name an open descriptor (for a start by descriptor
// through posix_spawn).
bool ProcFdWorks() {
  static const bool works = access("/proc/self/fd", X_OK) == 0;
  return works;
}

constexpr std::uint64_t Bit(int sig) { return std::uint64_t{1} << (sig - 1); }

// The signals that may be ignored now (bit N-1 for signal N), which a start
// puts at their defaults: all but those that hold a handler of term_signals
// (the exec puts those at their defaults) and SIGKILL and SIGSTOP.
std::uint64_t SignalsThatMayBeIgnored() {
  return ~term_signals::HeldByHandlers() & ~Bit(SIGKILL) & ~Bit(SIGSTOP);
}

// Puts every ignored signal at its default and blocks none, as a program
// started by Exec finds them; gives what the ignored ones were and (in
// `before`) the mask that was set, to put back. Only the signals that may
// be ignored are asked.
std::vector<std::pair<int, struct sigaction>> SignalsAtTheirDefaults(sigset_t* before) {
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  std::vector<std::pair<int, struct sigaction>> ignored;
  const std::uint64_t may_be_ignored = SignalsThatMayBeIgnored();
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig <= 64 && (may_be_ignored & Bit(sig)) == 0) continue;
    struct sigaction now {};
    if (sigaction(sig, nullptr, &now) != 0) continue;
    if (now.sa_handler == SIG_IGN && sigaction(sig, &defaults, nullptr) == 0) {
      ignored.emplace_back(sig, now);
    }
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, before);
  return ignored;
}

// A NULL-ended array of C strings pointing into `v`.
std::vector<char*> CStrings(std::vector<std::string>& v) {
  std::vector<char*> out;
  out.reserve(v.size() + 1);
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// The same for views that each end where a NUL follows (exec takes the
// strings as char*, and writes none of them).
std::vector<char*> CStrings(const std::vector<std::string_view>& v) {
  std::vector<char*> out;
  out.reserve(v.size() + 1);
  for (std::string_view s : v) out.push_back(const_cast<char*>(s.data()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

namespace internal {

std::vector<std::string> SplitTail(std::string_view tail) {
  std::vector<std::string> args;
  std::string cur;
  bool in_arg = false, quoted = false;
  for (char c : tail) {
    if (c == '"') {
      quoted = !quoted;
      in_arg = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (in_arg) args.push_back(std::move(cur));
      cur.clear();
      in_arg = false;
    } else {
      cur += c;
      in_arg = true;
    }
  }
  if (in_arg) args.push_back(std::move(cur));
  return args;
}

}  // namespace internal

namespace {

// Waits for the started program `pid` and gives its wait status in
// `status` (-1: not known); what a killed program started is ended first.
void WaitForCommand(pid_t pid, int* status) {
  // The program is waited for while it stays a zombie, so that its process
  // id cannot name another process until the record of it is cleared. Any
  // other child that ends meanwhile is collected on the way: this run is a
  // subreaper, so a process that a board left behind comes to it when its
  // parent ends, and would stay a zombie for as long as the command runs
  // (the whole sitting, for an outer menu). Nothing of ours waits for the
  // status of such a child.
  for (;;) {
    siginfo_t ended{};
    if (RetryInterrupted([&] { return waitid(P_ALL, 0, &ended, WEXITED | WNOWAIT); }) != 0) break;
    if (ended.si_pid == pid) break;
    waitpid(ended.si_pid, nullptr, WNOHANG);
  }
  term_signals::SetRunningCommand(0);
  const pid_t got = RetryInterrupted([&] { return waitpid(pid, status, 0); });
  if (got < 0) *status = -1;
  // What a killed program started is ended before the caller goes on (it
  // would read the terminal with the caller); what a program left running
  // when it ended normally is not ours to end.
  if (got >= 0 && WIFSIGNALED(*status)) sitting::EndBelow(SIGTERM);
  sitting::CommandEnded();
}

// Starts a program with posix_spawn: `actions` as given, every signal at
// its default and none blocked. The posix_spawn error (0: it started).
int PosixSpawn(const std::string& path, const posix_spawn_file_actions_t* actions, char* const* argv,
               char* const* envp, pid_t* pid) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  const int err = posix_spawn(pid, path.c_str(), actions, &attr, argv, envp);
  posix_spawnattr_destroy(&attr);
  return err;
}

// The start of our own: a child that shares this process's memory until
// its exec (as posix_spawn's does), made with every handler cleared by the
// kernel (CLONE_CLEAR_SIGHAND), so that it puts at their defaults only the
// signals that may be ignored, not all 64 one by one. Linux on x86-64
// only; elsewhere, or on a kernel without it, posix_spawn starts.
#if defined(__linux__) && defined(__x86_64__) && defined(SYS_clone3)
#define ZEL_OWN_START 1

// What the child does, set up by the parent before the clone.
struct ChildPlan {
  const char* path = nullptr;  // the program by name (exec_fd < 0)
  int exec_fd = -1;            // the program by descriptor
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  int cwd_fd = -1;             // the folder to start in, by descriptor
  const char* cwd = nullptr;   // or by name (nullptr: this one)
  std::uint64_t reset = 0;     // the signals to put at their defaults (bit N-1 for N)
  volatile int error = 0;      // the errno of the step that failed, written by the child
};

// The kernel's clone3 arguments.
struct CloneArgs {
  std::uint64_t flags, pidfd, child_tid, parent_tid, exit_signal, stack, stack_size, tls, set_tid,
      set_tid_size, cgroup;
};
constexpr std::uint64_t kCloneClearSighand = 0x100000000ULL;

// The kernel's sigaction, for the default alone.
struct KernelAction {
  unsigned long handler, flags, restorer, mask;
};

// A system call made directly, with no call into the C library: the
// kernel's result, -errno on a failure. The child makes its calls so: its
// first call of the C library's syscall() may run the dynamic linker's
// symbol binding first (the programs bind lazily), whose frames, with every
// vector register saved, take kilobytes, more than the child's stack; and
// errno is this process's own. Always inlined, so that the child calls
// nothing, in the instrumented build as well.
__attribute__((always_inline, no_sanitize("address", "undefined"))) inline long RawSyscall(
    long number, long a1 = 0, long a2 = 0, long a3 = 0, long a4 = 0, long a5 = 0) {
  long result;
  register long r10 asm("r10") = a4;
  register long r8 asm("r8") = a5;
  asm volatile("syscall"
               : "=a"(result)
               : "0"(number), "D"(a1), "S"(a2), "d"(a3), "r"(r10), "r"(r8)
               : "rcx", "r11", "memory");
  return result;
}

// The child, on its own stack in this process's memory until its exec:
// system calls only, made directly, nothing that touches the parent's
// state but the error it leaves. Every handler is already at its default
// here (the clone cleared them), and every signal is blocked (the parent
// blocked them).
__attribute__((no_sanitize("address", "undefined"), noinline)) int StartChild(void* arg) {
  ChildPlan* plan = static_cast<ChildPlan*>(arg);
  KernelAction deflt{};  // SIG_DFL, no flags, nothing blocked
  for (long sig = 1; sig <= 64; ++sig) {
    if ((plan->reset & (std::uint64_t{1} << (sig - 1))) != 0) {
      RawSyscall(SYS_rt_sigaction, sig, reinterpret_cast<long>(&deflt), 0, sizeof deflt.mask);
    }
  }
  long result = 0;
  if (plan->cwd_fd >= 0) {
    result = RawSyscall(SYS_fchdir, plan->cwd_fd);
  } else if (plan->cwd != nullptr) {
    result = RawSyscall(SYS_chdir, reinterpret_cast<long>(plan->cwd));
  }
  if (result == 0) {
    const std::uint64_t none = 0;
    RawSyscall(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&none), 0, sizeof none);
    if (plan->exec_fd >= 0) {
      result =
          RawSyscall(SYS_execveat, plan->exec_fd, reinterpret_cast<long>(""),
                     reinterpret_cast<long>(plan->argv), reinterpret_cast<long>(plan->envp), AT_EMPTY_PATH);
    } else {
      result = RawSyscall(SYS_execve, reinterpret_cast<long>(plan->path), reinterpret_cast<long>(plan->argv),
                          reinterpret_cast<long>(plan->envp));
    }
  }
  // The kernel fails a call with -errno, from -4095 to -1.
  plan->error = result < 0 && result >= -4095 ? static_cast<int>(-result) : ENOEXEC;
  RawSyscall(SYS_exit_group, 127);
  return 127;
}

// clone3 with the child running StartChild(plan) on `stack`: the child's
// process id, or -errno.
long CloneStart(CloneArgs* args, ChildPlan* plan) {
  long result;
  register int (*child)(void*) asm("r12") = StartChild;
  register ChildPlan* child_arg asm("r13") = plan;
  asm volatile(
      "syscall\n\t"
      "test %%rax, %%rax\n\t"
      "jnz 1f\n\t"
      // The child, on the new stack (16-byte aligned by the caller).
      "xor %%ebp, %%ebp\n\t"
      "mov %%r13, %%rdi\n\t"
      "call *%%r12\n\t"
      "mov %%eax, %%edi\n\t"
      "mov %[exit], %%eax\n\t"
      "syscall\n\t"
      "hlt\n\t"
      "1:\n\t"
      : "=a"(result)
      : "0"(static_cast<long>(SYS_clone3)), "D"(args), "S"(sizeof *args), "r"(child), "r"(child_arg),
        [exit] "i"(SYS_exit_group)
      : "rcx", "r11", "memory");
  return result;
}

// Whether the kernel has refused the start of our own: posix_spawn from
// then on.
bool g_own_start_refused = false;

// The stack a test gives the child in place of its own buffer.
unsigned char* g_test_stack = nullptr;
std::size_t g_test_stack_size = 0;

// Starts the program as the plan says, with every signal at its default and
// none blocked; false when the start of our own cannot be made here (the
// caller uses posix_spawn), otherwise the errno of the start in `err`.
bool OwnStart(ChildPlan* plan, pid_t* pid, int* err) {
  if (g_own_start_refused || !internal::OwnStartWanted()) return false;
  // The child's stack is a part of this frame: this process is suspended
  // until the child has made its exec or ended. The child makes its system
  // calls directly and calls nothing, so it needs its own frame alone:
  // under 100 bytes in the optimised build (it keeps a few below its stack
  // pointer, which is safe as no handler can run on this stack), under 500
  // in the instrumented test build (a test measures it, with every call of
  // the C library's functions made to bind first). Below this buffer lie
  // this process's own frames, which the child must never reach. A larger
  // buffer would only take this frame's other members, written, pages
  // deeper into a stack that a waiting process keeps.
  alignas(64) unsigned char stack[4 * 1024];
  CloneArgs args{};
  args.flags = CLONE_VM | CLONE_VFORK | kCloneClearSighand;
  args.exit_signal = SIGCHLD;
  args.stack = reinterpret_cast<std::uintptr_t>(g_test_stack != nullptr ? g_test_stack : stack);
  args.stack_size = g_test_stack != nullptr ? g_test_stack_size : sizeof stack;
  plan->error = 0;
  const long made = CloneStart(&args, plan);
  if (made < 0) {
    // No clone3, or none that clears the handlers (before Linux 5.5), or a
    // filter that forbids it.
    if (made == -ENOSYS || made == -EINVAL || made == -EPERM) {
      g_own_start_refused = true;
      return false;
    }
    *err = static_cast<int>(-made);
    return true;
  }
  *pid = static_cast<pid_t>(made);
  *err = plan->error;
  if (*err != 0) {
    // The child ended without its exec: it is collected, as posix_spawn does.
    RetryInterrupted([&] { return waitpid(*pid, nullptr, 0); });
    *pid = -1;
  }
  return true;
}
#endif

// Frees the memory of `v` (clear keeps it).
template <typename T>
void GiveBack(std::vector<T>& v) {
  std::vector<T>().swap(v);
}

// Starts a command (`start` makes the process: 0 or an errno) and waits
// for it, as SpawnCommand does. Once the program has started, `started`
// frees what only its start needed.
template <typename Start, typename Started>
int StartAndWait(Start&& start, Started&& started, int* status) {
  // Nothing comes between the start and the record of the program's
  // process: a hangup is passed on to the program, which starts with none
  // blocked.
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  sitting::CommandStarts();
  pid_t pid = -1;
  const int err = start(&pid);
  if (err == 0) term_signals::SetRunningCommand(pid);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (err != 0) {
    sitting::CommandEnded();
    return err;
  }
  // From here this process only waits, perhaps for the rest of the sitting
  // (a menu under which the board runs, and every menu nested above it):
  // what the start needed and the heap's free pages go back first.
  started();
  malloc_trim(0);
  WaitForCommand(pid, status);
  return 0;
}

}  // namespace

namespace internal {

namespace {
bool g_own_start_wanted = true;
}  // namespace

bool OwnStartWanted() { return g_own_start_wanted; }
void SetOwnStartWanted(bool wanted) { g_own_start_wanted = wanted; }

bool OwnStartRefused() {
#ifdef ZEL_OWN_START
  return g_own_start_refused;
#else
  return true;
#endif
}

void SetOwnStartStack(unsigned char* stack, std::size_t size) {
#ifdef ZEL_OWN_START
  g_test_stack = stack;
  g_test_stack_size = size;
#else
  static_cast<void>(stack);
  static_cast<void>(size);
#endif
}

int SpawnCommand(const std::string& path, const posix_spawn_file_actions_t* actions,
                 std::vector<std::string>& argv, std::vector<std::string>& envp, int* status) {
  auto args = CStrings(argv);
  auto env = CStrings(envp);
  return StartAndWait([&](pid_t* pid) { return PosixSpawn(path, actions, args.data(), env.data(), pid); },
                      [&] {
                        // The program has made its exec (posix_spawn returns after it).
                        GiveBack(args);
                        GiveBack(env);
                        GiveBack(argv);
                        GiveBack(envp);
                      },
                      status);
}

int StartCommand(LaunchPlan& plan, int* status) {
  auto args = CStrings(plan.argv);
  auto env = CStrings(plan.envp);
  const bool by_descriptor = plan.by_descriptor && plan.program_fd && *plan.program_fd;
  const int cwd_fd = plan.cwd_fd && *plan.cwd_fd ? plan.cwd_fd->Get() : -1;
  return StartAndWait(
      [&](pid_t* pid) {
#ifdef ZEL_OWN_START
        ChildPlan child;
        child.path = plan.program.c_str();
        child.exec_fd = by_descriptor ? plan.program_fd->Get() : -1;
        child.argv = args.data();
        child.envp = env.data();
        child.cwd_fd = cwd_fd;
        child.cwd = cwd_fd < 0 && !plan.cwd.empty() ? plan.cwd.c_str() : nullptr;
        // The handlers go by the clone.
        child.reset = SignalsThatMayBeIgnored();
        int err = 0;
        if (OwnStart(&child, pid, &err)) return err;
#endif
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (cwd_fd >= 0) {
          posix_spawn_file_actions_addfchdir_np(&actions, cwd_fd);
        } else if (!plan.cwd.empty()) {
          posix_spawn_file_actions_addchdir_np(&actions, plan.cwd.c_str());
        }
        // An ELF program is started from the file that was opened and
        // checked, named by its descriptor; a script by its path (the kernel
        // must open it again by name to hand it to its interpreter).
        std::string path = plan.program;
        if (by_descriptor && ProcFdWorks()) path = "/proc/self/fd/" + std::to_string(plan.program_fd->Get());
        const int err_spawn = PosixSpawn(path, &actions, args.data(), env.data(), pid);
        posix_spawn_file_actions_destroy(&actions);
        return err_spawn;
      },
      [&] {
        // Both starts return once the program has made its exec, which
        // copied its arguments and environment.
        GiveBack(args);
        GiveBack(env);
        GiveBack(plan.argv);
        GiveBack(plan.envp);
        std::forward_list<std::string>().swap(plan.set_entries);
        std::string().swap(plan.program);
        std::string().swap(plan.cwd);
      },
      status);
}

LaunchPlan PlanLaunch(const std::string& host_program, bool ours, std::string_view dos_name,
                      std::string_view tail, const std::vector<std::string>& dos_environment,
                      std::vector<std::string_view> host_environment, const std::string& session_folder,
                      const std::string& cwd) {
  LaunchPlan plan;
  plan.program = host_program;
  plan.cwd = cwd;
  plan.envp = std::move(host_environment);
  if (ours) {
    plan.argv.emplace_back(dos_name);
    if (!tail.empty()) plan.argv.emplace_back(tail);
  } else {
    plan.argv.push_back(host_program);
    for (auto& a : SplitTail(tail)) plan.argv.push_back(std::move(a));
    for (const auto& entry : dos_environment) {
      auto eq = entry.find('=');
      std::string_view name(entry.data(), eq);
      if (name == "PATH" || name.substr(0, 7) == "ZELDOS_") continue;
      SetHostEntry(&plan, name, std::string_view(entry).substr(eq + 1));
    }
  }
  SetHostEntry(&plan, "ZELDOS_ENV", JoinEnvironment(dos_environment));
  if (!session_folder.empty()) SetHostEntry(&plan, "ZELDOS_SESSION", session_folder);
  return plan;
}

}  // namespace internal

namespace {

// Which of our programs in our bin folder the file of identity
// (`device`, `inode`) is; "" for any other file.
std::string_view OurProgramAt(std::uint64_t device, std::uint64_t inode) {
  const auto& state = internal::State();
  if (state.bin_folder.empty()) return {};
  for (std::string_view name : {"zelnew", "zelcmd", "zelmore"}) {
    struct stat st {};
    if (stat((state.bin_folder + "/" + std::string(name)).c_str(), &st) == 0 &&
        static_cast<std::uint64_t>(st.st_dev) == device && static_cast<std::uint64_t>(st.st_ino) == inode) {
      return name;
    }
  }
  return {};
}

// What a look at a program file found: which program of ours it is, and
// what it is when it is none of ours.
struct ProgramCheck {
  std::string_view ours;  // empty: none
  ProgramKind kind = ProgramKind::Host;
};

// What the resolved program file is; nullopt for no file.
std::optional<ProgramCheck> CheckProgram(const ResolvedPath& program) {
  if (!program.exists || program.is_directory) return std::nullopt;
  ProgramCheck check;
  check.ours = OurProgramAt(program.device, program.inode);
  if (check.ours.empty()) check.kind = internal::KindOfProgramFile(program.host);
  return check;
}

// Whether this process may be replaced at all: it has joined a session that
// another process made, or it made the session and can hand its removal on.
bool MayBeReplaced() {
  const auto& state = internal::State();
  return state.started && state.session.Active() &&
         (!state.session.IsCreator() || state.session.CanHandOver());
}

// The checks and the plan of a start, shared by Exec and StartInPlace: the
// tail and environment within their bounds, the program an existing regular
// file that can run here, whether it is ours, and the folder it starts in.
// A file that is no host program gives Error::BadFormat, its kind and (in
// `found`) where it was found.
Error PrepareLaunch(const Layer& layer, std::string_view dos_program, std::string_view tail,
                    const std::vector<std::string>& environment, internal::LaunchPlan* plan,
                    bool* ours, ProgramKind* kind, ResolvedPath* found,
                    const InPlacePlan* planned = nullptr) {
  if (tail.size() > kMaxTail) return Error::TooLong;
  if (tail.find('\0') != std::string_view::npos) return Error::InvalidParameter;
  std::size_t env_size = 0;
  for (const auto& e : environment) {
    auto eq = e.find('=');
    if (eq == 0 || eq == std::string::npos || e.find('\n') != std::string::npos ||
        e.find('\0') != std::string::npos) {
      return Error::BadEnvironment;
    }
    env_size += e.size() + 1;
  }
  if (env_size > kMaxEnvironment) return Error::BadEnvironment;

  // The program is walked to and opened: what is started is that open
  // file (an ELF program by its descriptor), whatever the name holds later.
  internal::Walked walked;
  int opened = -1;
  for (int attempt = 0; attempt < 8 && opened < 0; ++attempt) {
    if (Error e = internal::Walk(dos_program, internal::LastPart::Follow, &walked); e != Error::None) return e;
    if (!walked.spot.exists) return Error::FileNotFound;
    if (S_ISDIR(walked.spot.st.st_mode)) return Error::AccessDenied;
    opened = internal::OpenSpot(walked.spot, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (opened < 0 && errno != ELOOP) return StartError(errno);
  }
  if (opened < 0) return Error::AccessDenied;
  auto program_fd = std::make_shared<internal::Fd>(opened);
  struct stat sb {};
  if (fstat(opened, &sb) != 0) return StartError(errno);
  if (!S_ISREG(sb.st_mode)) return Error::AccessDenied;

  auto& state = internal::State();
  const std::string_view which =
      OurProgramAt(static_cast<std::uint64_t>(sb.st_dev), static_cast<std::uint64_t>(sb.st_ino));
  // A start planned for a file that was none of ours stays so.
  *ours = planned != nullptr ? !planned->ours.empty() && !which.empty() : !which.empty();
  // What the open file is: a 16-bit DOS program goes to the emulator.
  *kind = *ours ? ProgramKind::Host : internal::KindOfProgramAt(opened, walked.dos);
  if (*kind != ProgramKind::Host) {
    found->drive = walked.drive;
    found->dos = walked.dos;
    found->host = walked.spot.Host();
    found->exists = true;
    return Error::BadFormat;
  }
  const bool elf = Head(opened) == "\x7f" "ELF";

  // The program starts in the host folder of the current DOS directory; if
  // that has gone, or this user may not enter it (CD took it: DOS knows no
  // rights, and the start would fail), in its drive's folder.
  std::string cwd;
  std::shared_ptr<internal::Fd> cwd_fd;
  internal::Walked here;
  char drive = layer.CurrentDrive();
  if (internal::Walk(std::string(1, drive) + ":.", internal::LastPart::Follow, &here) == Error::None &&
      here.spot.exists && S_ISDIR(here.spot.st.st_mode) &&
      faccessat(here.spot.folder.Get(), here.spot.name.empty() ? "." : here.spot.name.c_str(), X_OK, AT_EACCESS) ==
          0) {
    const int dir = internal::OpenSpot(here.spot, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      cwd_fd = std::make_shared<internal::Fd>(dir);
      cwd = here.spot.Host();
    }
  }
  if (!cwd_fd && layer.DriveExists(drive)) {
    const int root = internal::DriveRoot(drive);
    if (root >= 0) {
      cwd_fd = std::make_shared<internal::Fd>(fcntl(root, F_DUPFD_CLOEXEC, 0));
      cwd = state.folders[static_cast<std::size_t>(drive - 'A')];
    }
  }

  std::size_t host_entries = 0;
  while (environ != nullptr && environ[host_entries] != nullptr) ++host_entries;
  std::vector<std::string_view> host_env;
  host_env.reserve(host_entries + 2);  // room for ZELDOS_ENV and ZELDOS_SESSION
  for (std::size_t i = 0; i < host_entries; ++i) host_env.emplace_back(environ[i]);
  // This process's environment becomes the program's, its strings not copied.
  *plan = internal::PlanLaunch(walked.spot.Host(), *ours, walked.dos, tail, environment, std::move(host_env),
                               state.session.Folder(), cwd);
  plan->cwd_fd = std::move(cwd_fd);
  plan->by_descriptor = elf && MayRun(sb);
  if (!MayRun(sb)) return Error::AccessDenied;
  plan->program_fd = std::move(program_fd);
  return Error::None;
}

}  // namespace

// Exec and StartInPlace are kept out of line: inlined into the
// interpreter's program run, their launch plans, argument and signal tables
// made that frame 4.8 KiB, on the stack under every program the interpreter
// runs in its own process (MORE) as well.
[[gnu::noinline]] ExecResult Layer::Exec(std::string_view dos_program, std::string_view tail,
                       const std::vector<std::string>& environment) {
  // What this process wrote goes out before the program can write.
  Terminal::Get().FlushStandardOutput();
  ExecResult result;
  auto fail = [&result](Error e) {
    result.error = e;
    return result;
  };
  internal::LaunchPlan plan;
  bool ours = false;
  ProgramKind kind = ProgramKind::Host;
  ResolvedPath found;
  if (Error e = PrepareLaunch(*this, dos_program, tail, environment, &plan, &ours, &kind, &found);
      e != Error::None) {
    if (kind == ProgramKind::Dos) return internal::RunInEmulator(*this, found, tail, environment);
    result.kind = kind;
    return fail(e);
  }

  // A program of ours takes over what this one found and has listed.
  if (ours) internal::CarryForNextProgram();
  int status = -1;
  const int err = internal::StartCommand(plan, &status);
  if (err != 0) return fail(StartError(err));
  if (status < 0) {
    result.exit_status = 255;  // someone else took the status: it is not known
  } else if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signalled = true;
    result.signal = WTERMSIG(status);
    result.exit_status = 128 + result.signal;
  }
  // A program of ours records where it left the cursor as it ends; a host
  // program, or one of ours that a signal ended, leaves the record stale.
  if (!ours || result.signalled) SetCursorRecord(std::nullopt);
  return result;
}

void Layer::SignalsAsForAStart() {
  sigset_t before;
  (void)SignalsAtTheirDefaults(&before);
  term_signals::HandleAsIfFoundAtDefaults();
}

InPlacePlan Layer::PlanInPlace(std::string_view dos_program) const {
  ResolvedPath program;
  if (Resolve(dos_program, &program) != Error::None) program.exists = false;
  program.dos = std::string(dos_program);
  return PlanInPlace(program);
}

InPlacePlan Layer::PlanInPlace(const ResolvedPath& program) const {
  InPlacePlan plan;
  plan.program = program.dos;
  const std::optional<ProgramCheck> check = CheckProgram(program);
  if (check) plan.ours = check->ours;
  if (!MayBeReplaced()) return plan;
  if (!internal::State().session.IsCreator()) {
    // A file that is not there is left to the start to report.
    plan.allowed = !check || check->kind != ProgramKind::Dos;
  } else {
    plan.allowed = check && !check->ours.empty();
  }
  return plan;
}

[[gnu::noinline]] Error Layer::StartInPlace(const InPlacePlan& planned, std::string_view tail,
                          const std::vector<std::string>& environment) {
  if (!planned.allowed || !MayBeReplaced()) return Error::GeneralFailure;
  Terminal::Get().FlushStandardOutput();
  internal::LaunchPlan plan;
  bool ours = false;
  ProgramKind kind = ProgramKind::Host;
  ResolvedPath found;
  if (Error e = PrepareLaunch(*this, planned.program, tail, environment, &plan, &ours, &kind, &found, &planned);
      e != Error::None) {
    return e;
  }
  // Only a program of ours joins the session and so takes its removal over.
  if (!ours && internal::State().session.IsCreator()) return Error::GeneralFailure;
  if (ours) internal::CarryForNextProgram();
  auto argv = CStrings(plan.argv);
  auto envp = CStrings(plan.envp);

  // As posix_spawn does for Exec: every signal at its default (handlers go
  // by themselves at exec, ignored signals would stay ignored) and none
  // blocked. What was set is kept to be put back if the exec fails.
  sigset_t before;
  const std::vector<std::pair<int, struct sigaction>> ignored = SignalsAtTheirDefaults(&before);

  std::string here;
  if (char* cwd = getcwd(nullptr, 0)) {
    here = cwd;
    std::free(cwd);
  }
  const bool moved = plan.cwd_fd && *plan.cwd_fd ? fchdir(plan.cwd_fd->Get()) == 0
                                                 : !plan.cwd.empty() && chdir(plan.cwd.c_str()) == 0;
  // A host program moves the cursor where the session cannot see it; a
  // program of ours records where it leaves it, as under Exec.
  const std::optional<std::pair<int, int>> cursor = CursorRecord();
  if (!ours) SetCursorRecord(std::nullopt);
  PrinterClose();
  // The program gets no part of ours in the sitting: what its own children
  // leave behind goes to the run above, as it would from a program started
  // under this process.
  int subreaper = 0;
  prctl(PR_GET_CHILD_SUBREAPER, &subreaper, 0, 0, 0);
  prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
  if (plan.by_descriptor) {
    fexecve(plan.program_fd->Get(), argv.data(), envp.data());
  } else {
    execve(plan.program.c_str(), argv.data(), envp.data());
  }
  const int err = errno;
  prctl(PR_SET_CHILD_SUBREAPER, subreaper, 0, 0, 0);

  if (!ours) SetCursorRecord(cursor);
  if (moved && !here.empty()) (void)chdir(here.c_str());
  sigprocmask(SIG_SETMASK, &before, nullptr);
  for (const auto& [sig, action] : ignored) sigaction(sig, &action, nullptr);
  return StartError(err);
}

}  // namespace zel::platform::dos

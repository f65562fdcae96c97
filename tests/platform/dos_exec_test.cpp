// Starting programs: how a host program is started (its arguments split from
// the tail, the host PATH, the DOS variables, the folder of the current DOS
// directory, inherited handles, the exit status), what programs of ours get,
// and the error for each program that cannot be started; and the start in
// place of the calling process.
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "platform/dos/dos_internal.h"
#include "platform/terminal/term_signals.h"
#include "tests/platform/dos_test_tree.h"

namespace zel::platform::dos::testing {
namespace {

constexpr const char* kShowScript =
    "#!/bin/sh\n"
    "{\n"
    "  for a in \"$@\"; do printf 'arg:%s\\n' \"$a\"; done\n"
    "  printf 'cwd:%s\\n' \"$(pwd -P)\"\n"
    "  printf 'path:%s\\n' \"$PATH\"\n"
    "  printf 'zeltest:%s\\n' \"$ZELTEST\"\n"
    "  printf 'session:%s\\n' \"$ZELDOS_SESSION\"\n"
    "  printf 'env:%s\\n' \"$ZELDOS_ENV\" | tr '\\n' '|'; echo\n"
    "  if [ -e /proc/$$/fd/$FDNUM ]; then echo fd:open; else echo fd:closed; fi\n"
    "} > \"$OUTFILE\"\n"
    "exit 7\n";

class ExecTest : public DosTree {
 protected:
  void SetUp() override {
    DosTree::SetUp();
    MakeDir("c/sub");
    MakeDir("c/bin");
    MakeFile("c/bin/show.sh", kShowScript, 0755);
    MakeFile("c/bin/killself.sh", "#!/bin/sh\nkill -TERM $$\n", 0755);
    MakeFile("c/bin/dosprog.exe", std::string("MZ\x90\x00\x03\x00", 6), 0755);
    MakeFile("c/bin/dosplain.exe", std::string("MZ\x90\x00\x03\x00", 6), 0644);
    MakeFile("c/bin/noexec.sh", "#!/bin/sh\nexit 0\n", 0644);
    MakeFile("c/bin/text.bin", "hello world\n", 0755);
    MakeFile("c/bin/badinterp.sh", "#!/nonexistent/shell\n", 0755);
    MakeFile("c/data.txt", "data");
    MakeFile("c/bin/oldcode.com", std::string("\xb8\x07\x4c\xcd\x21", 5), 0755);
    MakeFile("c/bin/elf.com", std::string("\x7f" "ELF\x02\x01\x01", 7), 0755);
    std::string windows = "MZ" + std::string(0x3a, '\0') + std::string("\x40\0\0\0", 4) + "PE\0\0";
    MakeFile("c/bin/winprog.exe", windows, 0755);
    std::string error;
    // No emulator: a 16-bit DOS program is refused, and what it is told.
    ASSERT_TRUE(StartWith("[drives]\nC = c\n[emulator]\nprogram =\n", &error)) << error;
  }

  // The DOS environment for a run that writes its report to out.txt.
  std::vector<std::string> Env(int fdnum = 9999) {
    return {"PATH=Z:\\;C:\\BIN", "ZELTEST=Hello World", "OUTFILE=" + Host("out.txt"),
            "FDNUM=" + std::to_string(fdnum), "ZELDOS_SESSION=/evil"};
  }

  // The report lines of the script that start with `key`.
  std::vector<std::string> Report(const std::string& key) {
    std::vector<std::string> lines;
    std::istringstream in(ReadAll(Host("out.txt")));
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(key + ":", 0) == 0) lines.push_back(line.substr(key.size() + 1));
    }
    return lines;
  }
};

TEST_F(ExecTest, HostProgramGetsSplitArgumentsHostPathDosVariablesAndTheCurrentFolder) {
  ASSERT_EQ(L().ChangeDirectory("\\SUB"), Error::None);
  int fd = -1;
  ASSERT_EQ(L().OpenForRead("\\DATA.TXT", &fd), Error::None);
  ExecResult r = L().Exec("\\bin\\show.sh", "  one \"two  three\" fo\"u\"r \"\"  ", Env(fd));
  close(fd);
  ASSERT_EQ(r.error, Error::None);
  EXPECT_EQ(r.exit_status, 7);
  EXPECT_FALSE(r.signalled);

  EXPECT_EQ(Report("arg"), (std::vector<std::string>{"one", "two  three", "four", ""}));
  EXPECT_EQ(Report("cwd"), std::vector<std::string>{Host("c/sub")});
  EXPECT_EQ(Report("path"), std::vector<std::string>{std::getenv("PATH")});
  EXPECT_EQ(Report("zeltest"), std::vector<std::string>{"Hello World"});
  EXPECT_EQ(Report("session"), std::vector<std::string>{std::getenv("ZELDOS_SESSION")});
  std::string carried = Report("env").at(0);
  EXPECT_NE(carried.find("PATH=Z:\\;C:\\BIN|ZELTEST=Hello World|"), std::string::npos) << carried;
  EXPECT_EQ(Report("fd"), std::vector<std::string>{"open"});
}

TEST_F(ExecTest, TheTailIsBoundedAt127Characters) {
  std::string tail(kMaxTail, 'x');
  ExecResult r = L().Exec("C:\\BIN\\SHOW.SH", tail, Env());
  ASSERT_EQ(r.error, Error::None);
  EXPECT_EQ(Report("arg"), std::vector<std::string>{tail});

  ASSERT_EQ(unlink(Host("out.txt").c_str()), 0);
  r = L().Exec("C:\\BIN\\SHOW.SH", tail + "x", Env());
  EXPECT_EQ(r.error, Error::TooLong);
  struct stat sb {};
  EXPECT_NE(stat(Host("out.txt").c_str(), &sb), 0) << "nothing was started";
}

TEST_F(ExecTest, ASignalEndsTheProgram) {
  ExecResult r = L().Exec("\\BIN\\KILLSELF.SH", "", Env());
  ASSERT_EQ(r.error, Error::None);
  EXPECT_TRUE(r.signalled);
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_EQ(r.exit_status, 128 + SIGTERM);
}

TEST_F(ExecTest, ProgramsThatCannotStart) {
  struct Case {
    const char* program;
    Error error;
    ProgramKind kind;  // what the failed start says the file is
  };
  const Case cases[] = {
      {"\\BIN\\NOPE.EXE", Error::FileNotFound, ProgramKind::Host},
      {"\\NODIR\\X.EXE", Error::PathNotFound, ProgramKind::Host},
      {"\\BIN\\DOSPROG.EXE", Error::BadFormat, ProgramKind::Dos},      // a 16-bit DOS program
      {"\\BIN\\DOSPLAIN.EXE", Error::BadFormat, ProgramKind::Dos},     // the same without the x bit
      {"\\BIN\\OLDCODE.COM", Error::BadFormat, ProgramKind::Dos},      // bare 8086 code
      {"\\BIN\\WINPROG.EXE", Error::BadFormat, ProgramKind::NewerSystem},
      {"\\BIN\\NOEXEC.SH", Error::AccessDenied, ProgramKind::Host},    // no x bit
      {"\\BIN\\TEXT.BIN", Error::BadFormat, ProgramKind::Host},        // the host cannot run it
      {"\\BIN\\ELF.COM", Error::BadFormat, ProgramKind::Host},         // a broken host program
      {"\\BIN\\BADINTERP.SH", Error::FileNotFound, ProgramKind::Host},
      {"\\BIN", Error::AccessDenied, ProgramKind::Host},
      {"\\BIN\\A+B", Error::InvalidData, ProgramKind::Host},
      {"E:\\X.EXE", Error::InvalidDrive, ProgramKind::Host},
  };
  // The start of our own and posix_spawn report the same failures.
  for (const bool own : {true, false}) {
    internal::SetOwnStartWanted(own);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.program) + (own ? ", own start" : ", posix_spawn"));
      ExecResult r = L().Exec(c.program, "", Env());
      EXPECT_EQ(r.error, c.error);
      EXPECT_EQ(r.kind, c.kind);
      EXPECT_EQ(r.emulator, c.kind == ProgramKind::Dos ? EmulatorFailure::Off : EmulatorFailure::None);
    }
  }
  internal::SetOwnStartWanted(true);
  EXPECT_EQ(L().Exec("\\BIN\\SHOW.SH", "", {"NOEQUALS"}).error, Error::BadEnvironment);
  EXPECT_EQ(L().Exec("\\BIN\\SHOW.SH", "", {"=x"}).error, Error::BadEnvironment);
  EXPECT_EQ(L().Exec("\\BIN\\SHOW.SH", "", {"A=x\ny"}).error, Error::BadEnvironment);
  EXPECT_EQ(L().Exec("\\BIN\\SHOW.SH", std::string("a\0b", 3), Env()).error, Error::InvalidParameter);
}

// The child that the start of our own makes runs on a small buffer in the
// starting function's frame, below which lie the parent's own frames, in
// memory it shares: it must need only a few hundred bytes, however the C
// library's functions are bound. Run in a fresh copy of this program with
// LD_BIND_NOT, under which every call through the linkage table runs the
// dynamic linker's symbol binding (kilobytes of stack, the vector registers
// saved), the child runs on a painted buffer of the test's own, large
// enough that nothing is overrun, and what it wrote is measured: a start
// and a start whose exec fails.
TEST_F(ExecTest, TheStartedChildNeedsOnlyAFewHundredBytesOfStackHoweverLibcIsBound) {
  constexpr unsigned char kPaint = 0xA5;
  constexpr std::size_t kChildStackBound = 1024;
  if (const char* report = std::getenv("ZEL_CHILD_STACK_REPORT"); report != nullptr) {
    // The fresh copy.
    ASSERT_NE(std::getenv("LD_BIND_NOT"), nullptr);
    alignas(64) static unsigned char stack[64 * 1024];
    std::memset(stack, kPaint, sizeof stack);
    internal::SetOwnStartStack(stack, sizeof stack);
    const ExecResult ran = L().Exec("\\BIN\\SHOW.SH", "", Env());
    const ExecResult failed = L().Exec("\\BIN\\BADINTERP.SH", "", Env());
    internal::SetOwnStartStack(nullptr, 0);
    EXPECT_EQ(ran.error, Error::None);
    EXPECT_EQ(ran.exit_status, 7);
    EXPECT_EQ(failed.error, Error::FileNotFound);
    std::size_t untouched = 0;
    while (untouched < sizeof stack && stack[untouched] == kPaint) ++untouched;
    std::ofstream(report) << (internal::OwnStartRefused() ? std::string("refused")
                                                          : std::to_string(sizeof stack - untouched));
    return;
  }
  const std::string report = Host("child_stack.txt");
  const ::testing::TestInfo* self = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + self->test_suite_name() + "." + self->name();
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("LD_BIND_NOT", "1", 1);
    setenv("ZEL_CHILD_STACK_REPORT", report.c_str(), 1);
    char* const argv[] = {const_cast<char*>("platform_dos_test"), const_cast<char*>(filter.c_str()), nullptr};
    execv("/proc/self/exe", argv);
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the fresh copy's run, status " << status;
  const std::string used = ReadAll(report);
  ASSERT_FALSE(used.empty());
  if (used == "refused") GTEST_SKIP() << "the kernel refuses the start of our own here";
  EXPECT_LE(std::stoul(used), kChildStackBound) << "bytes of stack the child wrote";
}

// Sets up the signals as a caller of ours may hold them: SIGINT, SIGQUIT
// and SIGTERM found ignored (under nohup or in a background job, and so
// kept ignored), the handlers in, SIGXFSZ ignored since, SIGTTOU ignored
// (one the handlers leave alone) and SIGHUP blocked.
void HoldSignalsAsACallerMay() {
  signal(SIGINT, SIG_IGN);
  signal(SIGQUIT, SIG_IGN);
  signal(SIGTERM, SIG_IGN);
  term_signals::InstallHandlers();
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGTTOU, SIG_IGN);
  sigset_t hangup;
  sigemptyset(&hangup);
  sigaddset(&hangup, SIGHUP);
  sigprocmask(SIG_BLOCK, &hangup, nullptr);
}

// The script that reports its signal state, read with builtins before it
// starts anything (a shell holds every signal back around a start of its
// own), then its pid.
constexpr const char* kSignalsScript =
    "#!/bin/sh\n"
    "{\n"
    "  while read -r key value; do\n"
    "    case $key in\n"
    "      SigIgn:) echo \"ignored:$value\" ;;\n"
    "      SigBlk:) echo \"blocked:$value\" ;;\n"
    "      SigPnd:|ShdPnd:) echo \"pending:$value\" ;;\n"
    "    esac\n"
    "  done < /proc/$$/status\n"
    "  printf 'pid:%s\\n' \"$$\"\n"
    "} > \"$OUTFILE\"\n"
    "exit 7\n";

// A program that Exec starts finds every signal at its default, none
// blocked and none pending, whatever the caller holds: its own handlers
// (term_signals'), signals it found ignored and kept so (SIGINT, SIGQUIT
// under nohup or in a background job), one it ignores since (SIGXFSZ), one
// ignored that it never handles (SIGTTOU), a handler of another part
// (SIGIO, as the console's), a blocked hangup, and a signal blocked and
// pending. The caller keeps all of that. Both starts: the one of our own
// and posix_spawn.
TEST_F(ExecTest, TheProgramStartsWithEverySignalAtItsDefaultAndTheCallerKeepsItsOwn) {
  MakeFile("c/bin/signals.sh", kSignalsScript, 0755);
  for (const bool own : {true, false}) {
    SCOPED_TRACE(own ? "own start" : "posix_spawn");
    ASSERT_EQ(unlink(Host("out.txt").c_str()) == 0 || errno == ENOENT, true);
    const pid_t pid = fork();
    if (pid == 0) {
      internal::SetOwnStartWanted(own);
      HoldSignalsAsACallerMay();
      signal(SIGIO, +[](int) {});
      sigset_t held;
      sigemptyset(&held);
      sigaddset(&held, SIGUSR1);
      sigprocmask(SIG_BLOCK, &held, nullptr);
      raise(SIGUSR1);
      const ExecResult r = L().Exec("\\BIN\\SIGNALS.SH", "", Env());
      if (r.error != Error::None) _exit(10);
      if (r.exit_status != 7) _exit(11);
      sigset_t pending, mask;
      sigpending(&pending);
      if (sigismember(&pending, SIGUSR1) != 1) _exit(12);
      sigprocmask(SIG_BLOCK, nullptr, &mask);
      if (sigismember(&mask, SIGHUP) != 1 || sigismember(&mask, SIGUSR1) != 1) _exit(13);
      for (const int sig : {SIGINT, SIGQUIT, SIGTERM, SIGXFSZ, SIGTTOU}) {
        struct sigaction now {};
        sigaction(sig, nullptr, &now);
        if (now.sa_handler != SIG_IGN) _exit(20 + sig);
      }
      struct sigaction now {};
      sigaction(SIGUSR2, nullptr, &now);
      if (now.sa_handler == SIG_DFL || now.sa_handler == SIG_IGN) _exit(14);
      // Where the kernel refuses the start of our own, posix_spawn made it.
      _exit(internal::OwnStartRefused() ? 1 : 0);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_LE(WEXITSTATUS(status), 1) << "the caller's own state after the run";
    const bool spawned = !own || WEXITSTATUS(status) == 1;
    // posix_spawn leaves the C library's own two signals (32 and 33, which
    // no program may set) ignored; the start of our own puts them at their
    // defaults too.
    EXPECT_EQ(Report("ignored"), std::vector<std::string>{spawned ? "0000000180000000" : "0000000000000000"});
    EXPECT_EQ(Report("blocked"), std::vector<std::string>{"0000000000000000"});
    EXPECT_EQ(Report("pending"), (std::vector<std::string>{"0000000000000000", "0000000000000000"}));
    ASSERT_EQ(Report("pid").size(), 1u);
    EXPECT_NE(Report("pid")[0], std::to_string(pid)) << "a process of its own";
  }
}

// Runs `child` in a forked copy of this process (which, unlike this one, did
// not make the session) and gives its exit code, or -1 when a signal ended it.
int ExitCodeOfFork(const std::function<int()>& child) {
  const pid_t pid = fork();
  if (pid == 0) _exit(child());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The process that made the session may be replaced only by a program of ours (which
// takes the session's removal over): for a host program it stays, and the
// program is not started. A process that joined may be replaced by any
// program; one without the layer by none.
TEST_F(ExecTest, InPlaceTheSessionsMakerStaysForAHostProgram) {
  ASSERT_TRUE(internal::State().session.IsCreator());
  const InPlacePlan plan = L().PlanInPlace("\\BIN\\SHOW.SH");
  EXPECT_FALSE(plan.allowed);
  EXPECT_EQ(plan.ours, "");
  EXPECT_EQ(L().StartInPlace(plan, "", Env()), Error::GeneralFailure);
  struct stat sb {};
  EXPECT_NE(stat(Host("out.txt").c_str(), &sb), 0) << "nothing was started";
  EXPECT_TRUE(internal::State().session.IsCreator());
  EXPECT_EQ(ExitCodeOfFork([this] { return L().PlanInPlace("\\BIN\\SHOW.SH").allowed ? 0 : 1; }), 0);

  L().Stop();
  EXPECT_FALSE(L().PlanInPlace("\\BIN\\SHOW.SH").allowed);
  InPlacePlan forced = plan;
  forced.allowed = true;
  EXPECT_EQ(L().StartInPlace(forced, "", Env()), Error::GeneralFailure) << "no layer, no start in place";
}

// That process's plan for a program of ours names that program and says which
// it is; a host program gets a plan that allows nothing, and a program that
// went after its plan, or became a folder, is not started.
TEST_F(ExecTest, InPlaceTheMakersPlanHoldsOnlyForThatProgram) {
  ASSERT_TRUE(internal::State().session.IsCreator());
  const std::string bin_folder = internal::State().bin_folder;
  internal::State().bin_folder = Host("c/bin");  // c/bin/zelmore is a program of ours
  // Started by mistake, it would end this test's process with a failure.
  MakeFile("c/bin/zelmore", "#!/bin/sh\nexit 3\n", 0755);
  struct stat sb {};

  const InPlacePlan ours = L().PlanInPlace("C:\\BIN\\ZELMORE");
  ASSERT_TRUE(ours.allowed);
  EXPECT_EQ(ours.ours, "zelmore");
  EXPECT_EQ(L().StartInPlace(L().PlanInPlace("C:\\BIN\\SHOW.SH"), "", Env()), Error::GeneralFailure);
  EXPECT_NE(stat(Host("out.txt").c_str(), &sb), 0) << "nothing was started";

  ASSERT_EQ(unlink(Host("c/bin/zelmore").c_str()), 0);
  EXPECT_EQ(L().StartInPlace(ours, "", Env()), Error::FileNotFound);

  MakeFile("c/bin/zelmore", "#!/bin/sh\nexit 3\n", 0755);
  const InPlacePlan again = L().PlanInPlace("C:\\BIN\\ZELMORE");
  ASSERT_TRUE(again.allowed);
  ASSERT_EQ(unlink(Host("c/bin/zelmore").c_str()), 0);
  MakeDir("c/bin/zelmore");
  EXPECT_EQ(L().StartInPlace(again, "", Env()), Error::AccessDenied);
  EXPECT_TRUE(internal::State().session.IsCreator());

  // A plan made from a file the caller resolved (the program search's) is
  // the same; the file is not looked for again then, but the start looks
  // for it and opens it itself.
  ASSERT_EQ(rmdir(Host("c/bin/zelmore").c_str()), 0);
  MakeFile("c/bin/zelmore", "#!/bin/sh\nexit 3\n", 0755);
  ResolvedPath resolved;
  ASSERT_EQ(L().Resolve("C:\\BIN\\ZELMORE", &resolved), Error::None);
  const InPlacePlan from_file = L().PlanInPlace(resolved);
  ASSERT_TRUE(from_file.allowed);
  EXPECT_EQ(from_file.ours, "zelmore");
  EXPECT_EQ(from_file.program, "C:\\BIN\\ZELMORE");
  ASSERT_EQ(unlink(Host("c/bin/zelmore").c_str()), 0);
  EXPECT_EQ(L().StartInPlace(from_file, "", Env()), Error::FileNotFound);
  ResolvedPath host;
  ASSERT_EQ(L().Resolve("C:\\BIN\\SHOW.SH", &host), Error::None);
  EXPECT_FALSE(L().PlanInPlace(host).allowed) << "the maker is replaced by a program of ours alone";
  EXPECT_TRUE(internal::State().session.IsCreator());
  internal::State().bin_folder = bin_folder;
}

TEST_F(ExecTest, InPlaceTheProgramTakesOverTheProcessWithEverySignalAtItsDefault) {
  // The script reads its signal masks with builtins before it starts
  // anything: a shell holds every signal back around a start of its own, and
  // a child reading the shell's masks meanwhile would see them all blocked.
  MakeFile("c/bin/inplace.sh",
           "#!/bin/sh\n"
           "{\n"
           "  printf 'pid:%s\\n' \"$$\"\n"
           "  while read -r key value; do\n"
           "    case $key in SigIgn:) echo \"ignored:$value\" ;; SigBlk:) echo \"blocked:$value\" ;; esac\n"
           "  done < /proc/$$/status\n"
           "  for a in \"$@\"; do printf 'arg:%s\\n' \"$a\"; done\n"
           "  printf 'cwd:%s\\n' \"$(pwd -P)\"\n"
           "} > \"$OUTFILE\"\n"
           "exit 7\n",
           0755);
  ASSERT_EQ(L().ChangeDirectory("\\SUB"), Error::None);
  const pid_t pid = fork();
  if (pid == 0) {
    HoldSignalsAsACallerMay();
    const Error e = L().StartInPlace(L().PlanInPlace("\\BIN\\INPLACE.SH"), "one \"two  three\"", Env());
    _exit(100 + static_cast<int>(e));
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7) << "the program's own exit status";
  EXPECT_EQ(Report("pid"), std::vector<std::string>{std::to_string(pid)}) << "the same process";
  EXPECT_EQ(Report("arg"), (std::vector<std::string>{"one", "two  three"}));
  EXPECT_EQ(Report("cwd"), std::vector<std::string>{Host("c/sub")});
  EXPECT_EQ(Report("ignored"), std::vector<std::string>{"0000000000000000"});
  EXPECT_EQ(Report("blocked"), std::vector<std::string>{"0000000000000000"});
}

// A program of ours run in this process instead of started finds the
// signals as a start would: those found ignored are handled from then on
// (the rest keep their handlers), none is blocked, and one found ignored
// now ends the process by itself.
TEST_F(ExecTest, SignalsAsForAStartHandleTheSignalsFoundIgnored) {
  const pid_t pid = fork();
  if (pid == 0) {
    HoldSignalsAsACallerMay();
    L().SignalsAsForAStart();
    for (const int sig : {SIGINT, SIGQUIT, SIGTERM, SIGXFSZ, SIGUSR1, SIGHUP}) {
      struct sigaction now {};
      sigaction(sig, nullptr, &now);
      if (now.sa_handler == SIG_IGN || now.sa_handler == SIG_DFL) _exit(20 + sig);
    }
    sigset_t mask;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    if (sigismember(&mask, SIGHUP) == 1) _exit(11);
    raise(SIGTERM);
    _exit(12);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST_F(ExecTest, InPlaceAProgramThatCannotStartLeavesTheProcessAsItWas) {
  const int code = ExitCodeOfFork([this] {
    signal(SIGQUIT, SIG_IGN);
    char before[PATH_MAX];
    if (getcwd(before, sizeof before) == nullptr) return 1;
    auto start = [this](const char* program) { return L().StartInPlace(L().PlanInPlace(program), "", Env()); };
    if (start("\\BIN\\NOEXEC.SH") != Error::AccessDenied) return 2;
    if (start("\\BIN\\TEXT.BIN") != Error::BadFormat) return 3;
    if (start("\\BIN\\NOPE.EXE") != Error::FileNotFound) return 4;
    struct sigaction now {};
    sigaction(SIGQUIT, nullptr, &now);
    if (now.sa_handler != SIG_IGN) return 5;
    char after[PATH_MAX];
    if (getcwd(after, sizeof after) == nullptr || std::string(before) != after) return 6;
    return 0;
  });
  EXPECT_EQ(code, 0);
}

TEST(ExecPlanTest, SplitTail) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"", {}},
      {"   ", {}},
      {"a b", {"a", "b"}},
      {" a\t b ", {"a", "b"}},
      {"\"a b\" c", {"a b", "c"}},
      {"x\"y z\"w", {"xy zw"}},
      {"\"\"", {""}},
      {"a \"\" b", {"a", "", "b"}},
      {"\"open ended", {"open ended"}},
      {"/C cd d:\\zelbbs", {"/C", "cd", "d:\\zelbbs"}},
  };
  for (const auto& [tail, args] : cases) EXPECT_EQ(internal::SplitTail(tail), args) << tail;
}

// The host environment entry NAME, or nullopt.
std::optional<std::string> Entry(const std::vector<std::string_view>& env, const std::string& name) {
  for (std::string_view e : env) {
    if (e.starts_with(name + "=")) return std::string(e.substr(name.size() + 1));
  }
  return std::nullopt;
}

TEST(ExecPlanTest, ProgramsOfOursGetTheTailWholeAndTheDosEnvironmentCarried) {
  std::vector<std::string> dos = {"COMSPEC=Z:\\COMMAND.COM", "PATH=Z:\\", "A=1"};
  std::vector<std::string_view> host = {"PATH=/usr/bin", "HOME=/home/s", "ZELDOS_ENV=old", "A=host"};
  auto plan = internal::PlanLaunch("/x/bin/zelcmd", true, "Z:\\COMMAND.COM", "/C  cd d:\\zelbbs ", dos, host,
                                   "/run/s", "/cwd");
  EXPECT_EQ(plan.program, "/x/bin/zelcmd");
  EXPECT_EQ(plan.argv, (std::vector<std::string>{"Z:\\COMMAND.COM", "/C  cd d:\\zelbbs "}));
  EXPECT_EQ(Entry(plan.envp, "PATH"), "/usr/bin");
  EXPECT_EQ(Entry(plan.envp, "A"), "host");  // DOS entries travel in ZELDOS_ENV only
  EXPECT_EQ(Entry(plan.envp, "ZELDOS_ENV"), "COMSPEC=Z:\\COMMAND.COM\nPATH=Z:\\\nA=1");
  EXPECT_EQ(Entry(plan.envp, "ZELDOS_SESSION"), "/run/s");
  EXPECT_EQ(Entry(plan.envp, "HOME"), "/home/s");
  EXPECT_EQ(plan.cwd, "/cwd");

  plan = internal::PlanLaunch("/x/bin/zelnew", true, "ZELNEW.EXE", "", dos, host, "/run/s", "/cwd");
  EXPECT_EQ(plan.argv, std::vector<std::string>{"ZELNEW.EXE"});
}

TEST(ExecPlanTest, HostProgramsGetDosVariablesBesideTheHostPath) {
  std::vector<std::string> dos = {"PATH=Z:\\", "A=1", "ZELDOS_SESSION=/evil", "PROMPT=$P$G"};
  std::vector<std::string_view> host = {"PATH=/usr/bin", "A=host", "ZELDOS_SESSION=/old"};
  auto plan = internal::PlanLaunch("/c/board", false, "C:\\BOARD", "-x \"a b\"", dos, host, "/run/s", "/c");
  EXPECT_EQ(plan.argv, (std::vector<std::string>{"/c/board", "-x", "a b"}));
  EXPECT_EQ(Entry(plan.envp, "PATH"), "/usr/bin");
  EXPECT_EQ(Entry(plan.envp, "A"), "1");
  EXPECT_EQ(Entry(plan.envp, "PROMPT"), "$P$G");
  EXPECT_EQ(Entry(plan.envp, "ZELDOS_SESSION"), "/run/s");
  EXPECT_EQ(Entry(plan.envp, "ZELDOS_ENV"), "PATH=Z:\\\nA=1\nZELDOS_SESSION=/evil\nPROMPT=$P$G");
  EXPECT_EQ(std::count_if(plan.envp.begin(), plan.envp.end(),
                          [](std::string_view e) { return e.starts_with("A="); }),
            1);
}

}  // namespace
}  // namespace zel::platform::dos::testing

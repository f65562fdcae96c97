// Tests of the shared host helpers: ASCII case and blanks, the owning
// descriptor, reads and writes that a signal interrupts, links read whole,
// and the end of a program on an exception that nothing catches.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/host/ascii.h"
#include "platform/host/host_fd.h"
#include "tests/support/temp_tree.h"

namespace zel::platform {
namespace {

TEST(Ascii, LettersCaseAndDriveLetters) {
  const struct {
    char c;
    bool letter;
    bool digit;
    char upper;
    char lower;
    char drive;
  } cases[] = {
      {'a', true, false, 'A', 'a', 'A'},     {'z', true, false, 'Z', 'z', 'Z'},
      {'A', true, false, 'A', 'a', 'A'},     {'Z', true, false, 'Z', 'z', 'Z'},
      {'m', true, false, 'M', 'm', 'M'},     {'0', false, true, '0', '0', 0},
      {'9', false, true, '9', '9', 0},       {'@', false, false, '@', '@', 0},
      {'[', false, false, '[', '[', 0},      {'`', false, false, '`', '`', 0},
      {'{', false, false, '{', '{', 0},      {'/', false, false, '/', '/', 0},
      {':', false, false, ':', ':', 0},      {' ', false, false, ' ', ' ', 0},
      {'\0', false, false, '\0', '\0', 0},   {'\x81', false, false, '\x81', '\x81', 0},
      {'\xE1', false, false, '\xE1', '\xE1', 0}, {'\xC1', false, false, '\xC1', '\xC1', 0},
  };
  for (const auto& c : cases) {
    const int code = static_cast<unsigned char>(c.c);
    EXPECT_EQ(ascii::IsLetter(c.c), c.letter) << code;
    EXPECT_EQ(ascii::IsDigit(c.c), c.digit) << code;
    EXPECT_EQ(ascii::ToUpper(c.c), c.upper) << code;
    EXPECT_EQ(ascii::ToLower(c.c), c.lower) << code;
    EXPECT_EQ(ascii::DriveLetter(c.c), c.drive) << code;
  }
  EXPECT_EQ(ascii::ToUpper(std::string_view("autoexec.bat \x84x")), "AUTOEXEC.BAT \x84X");
  EXPECT_EQ(ascii::ToLower(std::string_view("[Drives] C=\x8E")), "[drives] c=\x8E");
}

TEST(Ascii, TrimTakesBlanksAndTabsOnly) {
  const struct {
    const char* text;
    const char* trimmed;
    const char* trimmed_end;
  } cases[] = {
      {"", "", ""},
      {" \t ", "", ""},
      {"word", "word", "word"},
      {"  two words\t ", "two words", "  two words"},
      {"\tx", "x", "\tx"},
      {"x\r", "x\r", "x\r"},  // a CR is text, not a blank
      {"\nx\n", "\nx\n", "\nx\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ascii::Trim(c.text), c.trimmed) << '"' << c.text << '"';
    EXPECT_EQ(ascii::TrimEnd(c.text), c.trimmed_end) << '"' << c.text << '"';
  }
}

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(OwnedFd, ClosesWhatItHoldsAndNothingItGaveAway) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    OwnedFd a(fds[0]);
    EXPECT_TRUE(a);
    OwnedFd b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(b.Get(), fds[0]);
    EXPECT_TRUE(IsOpen(fds[0]));
  }
  EXPECT_FALSE(IsOpen(fds[0]));  // closed once, by the owner it moved to

  OwnedFd c(fds[1]);
  const int other = ::dup(fds[1]);
  c.Reset(other);
  EXPECT_FALSE(IsOpen(fds[1]));
  EXPECT_TRUE(IsOpen(other));
  OwnedFd d;
  d = std::move(c);
  EXPECT_EQ(d.Get(), other);
  const int released = d.Release();
  EXPECT_FALSE(d);
  d.Reset();
  EXPECT_TRUE(IsOpen(released));
  ::close(released);
}

// SIGUSR1 caught, without SA_RESTART, for one test: a blocked read or write
// that it reaches fails with EINTR or stops short.
class Interrupting : public ::testing::Test {
 protected:
  void SetUp() override {
    struct sigaction on {};
    on.sa_handler = [](int) { ++caught_; };
    sigemptyset(&on.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR1, &on, &saved_), 0);
    caught_ = 0;
  }
  void TearDown() override { ::sigaction(SIGUSR1, &saved_, nullptr); }

  // Waits until thread `tid` of this process sleeps in system call `number`
  // (the kernel shows it in /proc); false if it has not after half a minute.
  static bool WaitUntilBlockedIn(pid_t tid, long number) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < give_up) {
      std::ifstream in(path);
      long shown = -1;
      if (in >> shown && shown == number) return true;
      std::this_thread::yield();
    }
    return false;
  }

  // Interrupts thread `thread` (kernel id `tid`) `times` times, each time
  // once it sleeps in system call `number`, and waits for each signal to be
  // caught.
  static bool InterruptWhileBlocked(pthread_t thread, pid_t tid, long number, int times) {
    for (int i = 0; i < times; ++i) {
      if (!WaitUntilBlockedIn(tid, number)) return false;
      const int before = caught_.load();
      ::pthread_kill(thread, SIGUSR1);
      while (caught_.load() == before) std::this_thread::yield();
    }
    return true;
  }

  static inline std::atomic<int> caught_{0};
  struct sigaction saved_ {};
};

TEST_F(Interrupting, WriteAllSendsEveryByteThroughSignalsAndShortWrites) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  OwnedFd in(fds[0]);
  OwnedFd out(fds[1]);
  std::string sent(1 << 20, '\0');  // many times what the pipe holds
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7 + i / 4096);

  // The first signal stops a write short (the pipe took part of it), the
  // second one fails the next write with EINTR (the pipe was full).
  const pthread_t writer = ::pthread_self();
  const auto writer_tid = static_cast<pid_t>(::syscall(SYS_gettid));
  bool interrupted = false;
  std::string got;
  std::thread reader([&] {
    interrupted = InterruptWhileBlocked(writer, writer_tid, SYS_write, 2);
    char block[4096];
    while (got.size() < sent.size()) {
      const ssize_t n = ::read(in.Get(), block, sizeof block);
      if (n <= 0) break;
      got.append(block, static_cast<std::size_t>(n));
    }
  });
  const int result = WriteAll(out.Get(), sent);
  out.Reset();  // the reader meets the end of the data, whatever came through
  reader.join();
  EXPECT_TRUE(interrupted);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(got == sent) << got.size() << " of " << sent.size() << " bytes arrived";
}

TEST_F(Interrupting, ReadSomeWaitsOnThroughSignalsForTheData) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  OwnedFd in(fds[0]);
  OwnedFd out(fds[1]);
  const pthread_t reader = ::pthread_self();
  const auto reader_tid = static_cast<pid_t>(::syscall(SYS_gettid));
  bool interrupted = false;
  std::thread writer([&] {
    interrupted = InterruptWhileBlocked(reader, reader_tid, SYS_read, 3);
    // Only once the read is waiting again after the last signal.
    if (interrupted) interrupted = WaitUntilBlockedIn(reader_tid, SYS_read);
    (void)::write(out.Get(), "data", 4);
  });
  char buf[16] = {};
  const ssize_t n = ReadSome(in.Get(), buf, sizeof buf);
  writer.join();
  EXPECT_TRUE(interrupted);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(std::string(buf, 4), "data");
}

TEST(HostFd, WriteAllGivesTheErrorOfTheWriteThatFailed) {
  OwnedFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(full);
  EXPECT_EQ(WriteAll(full.Get(), "x"), ENOSPC);
  OwnedFd read_only(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(WriteAll(read_only.Get(), "x"), EBADF);
  EXPECT_EQ(WriteAll(read_only.Get(), ""), 0);  // nothing to write, nothing fails

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  OwnedFd no_reader(fds[1]);
  struct sigaction ignore {}, saved {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &saved);
  EXPECT_EQ(WriteAll(no_reader.Get(), "x"), EPIPE);
  ::sigaction(SIGPIPE, &saved, nullptr);
}

TEST(HostFd, ReadAllReadsToTheEndAfterWhatTheTextHeld) {
  std::string name = (std::filesystem::temp_directory_path() / "zel_host_fd_XXXXXX").string();
  OwnedFd file(::mkstemp(name.data()));
  ASSERT_TRUE(file);
  ::unlink(name.c_str());
  std::string content;
  for (int i = 0; i < 3000; ++i) content += "line " + std::to_string(i) + "\r\n";
  ASSERT_EQ(WriteAll(file.Get(), content), 0);
  ASSERT_EQ(::lseek(file.Get(), 0, SEEK_SET), 0);
  std::string text = "before:";
  EXPECT_EQ(ReadAll(file.Get(), &text), 0);
  EXPECT_TRUE(text == "before:" + content) << text.size();

  OwnedFd write_only(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  std::string none;
  EXPECT_EQ(ReadAll(write_only.Get(), &none), EBADF);
  EXPECT_TRUE(none.empty());
}

TEST(HostFd, ReadAllStopsPastItsLimitAndReadsFilesOfNoStatedSize) {
  std::string name = (std::filesystem::temp_directory_path() / "zel_host_fd_XXXXXX").string();
  OwnedFd file(::mkstemp(name.data()));
  ASSERT_TRUE(file);
  ::unlink(name.c_str());
  const std::string content(30000, 'x');
  ASSERT_EQ(WriteAll(file.Get(), content), 0);
  ASSERT_EQ(::lseek(file.Get(), 0, SEEK_SET), 0);
  std::string text;
  EXPECT_EQ(ReadAll(file.Get(), &text, 1000), 0);
  EXPECT_GT(text.size(), 1000u);
  EXPECT_LT(text.size(), content.size());
  EXPECT_EQ(text, content.substr(0, text.size()));

  // A /proc file says its size is 0 and is read whole all the same.
  OwnedFd status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(status);
  std::string lines;
  EXPECT_EQ(ReadAll(status.Get(), &lines), 0);
  EXPECT_NE(lines.find("\nSigIgn:"), std::string::npos);
  EXPECT_EQ(lines.back(), '\n');
}

TEST(HostFd, ReadLinkTextReadsLinksOfAnyLengthUpToItsBound) {
  const zel::testing::TempTree tree("zel_host_link");
  const std::string& base = tree.Root();
  OwnedFd dir(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(dir);
  const std::string long_target = "/" + std::string(1500, 'a');
  const struct {
    const char* name;
    std::string target;  // empty: no link made
    std::size_t max;
    bool read;
    int error;
  } cases[] = {
      {"short", "ZELNEW.EXE", 4095, true, 0},
      {"long", long_target, 4095, true, 0},                 // beyond the first try's room
      {"exact", long_target, long_target.size(), true, 0},  // exactly its bound
      {"over", long_target, long_target.size() - 1, false, ENAMETOOLONG},
      {"missing", "", 4095, false, ENOENT},
  };
  for (const auto& c : cases) {
    if (!c.target.empty()) {
      ASSERT_EQ(::symlinkat(c.target.c_str(), dir.Get(), c.name), 0) << c.name;
    }
    std::string got = "left over";
    errno = 0;
    EXPECT_EQ(ReadLinkText(dir.Get(), c.name, c.max, &got), c.read) << c.name;
    if (c.read) {
      EXPECT_EQ(got, c.target) << c.name;
    } else {
      EXPECT_EQ(errno, c.error) << c.name;
    }
  }
  // A file that is no link, and a whole path from the current folder.
  OwnedFd plain(::openat(dir.Get(), "plain", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  std::string got;
  EXPECT_FALSE(ReadLinkText(dir.Get(), "plain", 4095, &got));
  EXPECT_EQ(errno, EINVAL);
  EXPECT_TRUE(ReadLinkText(AT_FDCWD, (base + "/short").c_str(), 4095, &got));
  EXPECT_EQ(got, "ZELNEW.EXE");
}

// An exception that nothing catches ends a program of ours with its name and
// what the exception says on standard error, then the abort (a crash
// signal), and not with the C++ runtime's own report of its type.
TEST(Uncaught, EndsWithTheProgramsNameAndTheMessageThenAborts) {
  const struct {
    const char* argument;
    std::string expected;
  } cases[] = {
      {"message", "uncaught_probe: stopped by an error it could not handle: the log's disk went away\n"},
      {"int", "uncaught_probe: stopped by an error it could not handle\n"},
  };
  for (const auto& c : cases) {
    int err[2];
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::dup2(err[1], STDERR_FILENO);
      ::execl(UNCAUGHT_PROBE_PATH, "uncaught_probe", c.argument, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(err[1]);
    std::string said;
    EXPECT_EQ(ReadAll(err[0], &said), 0);
    ::close(err[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << c.argument << ": status " << status;
    EXPECT_EQ(said, c.expected) << c.argument;
  }
}

}  // namespace
}  // namespace zel::platform

// Opening files for reading: the DOS error for each host failure, and a
// handle that the programs this process starts inherit.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/platform/dos_test_tree.h"

namespace zel::platform::dos::testing {
namespace {

class OpenTest : public DosTree {
 protected:
  void SetUp() override {
    DosTree::SetUp();
    MakeDir("c/zelbbs");
    MakeFile("c/zelbbs/zelnew.cfg", "first\r\nmore < d:\\zelbbs\\callers.log\r\n");
    MakeFile("c/secret.txt", "no", 0000);
    MakeDir("outside");
    MakeFile("outside/x.txt", "x");
    MakeLink(Host("outside/x.txt"), "c/x.txt");
    std::string error;
    ASSERT_TRUE(StartWith("[drives]\nC = c\n", &error)) << error;
    ASSERT_EQ(L().ChangeDirectory("\\ZELBBS"), Error::None);
  }
};

TEST_F(OpenTest, ErrorTable) {
  const std::pair<const char*, Error> cases[] = {
      {"zelnew.cfg", Error::None},
      {"ZELNEW.CFG", Error::None},
      {"C:\\ZELBBS\\ZELNEW.CFG", Error::None},
      {"nope.cfg", Error::FileNotFound},
      {"\\nodir\\zelnew.cfg", Error::PathNotFound},
      {"zelnew.cfg\\x", Error::PathNotFound},
      {"\\zelbbs", Error::AccessDenied},
      {"\\", Error::AccessDenied},
      {"\\x.txt", Error::FileNotFound},  // a link that leads outside is not there
      {"zel+new.cfg", Error::InvalidData},
      {"*.cfg", Error::InvalidData},
      {"E:\\zelnew.cfg", Error::InvalidDrive},
  };
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(path);
    int fd = 12345;
    EXPECT_EQ(L().OpenForRead(path, &fd), expected);
    if (expected == Error::None) {
      EXPECT_GE(fd, 0);
      close(fd);
    } else {
      EXPECT_EQ(fd, -1);
    }
  }
}

TEST_F(OpenTest, HandleIsInheritedAndReadsTheFile) {
  int fd = -1;
  ASSERT_EQ(L().OpenForRead("zelnew.cfg", &fd), Error::None);
  EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  char buf[64] = {};
  EXPECT_EQ(read(fd, buf, 5), 5);
  EXPECT_EQ(std::string(buf), "first");
  close(fd);
}

TEST_F(OpenTest, NoReadRightIsAccessDenied) {
  int code = AsOrdinaryUser([this] {
    int fd = -1;
    return static_cast<int>(L().OpenForRead("\\secret.txt", &fd));
  });
  EXPECT_EQ(code, static_cast<int>(Error::AccessDenied));
}

// A file in a folder that may not be entered is not "not found": it is
// out of reach, to read as to make.
TEST_F(OpenTest, AFolderThatMayNotBeEnteredIsAccessDenied) {
  MakeDir("c/closed");
  MakeFile("c/closed/x.txt", "x");
  ASSERT_EQ(chmod(Host("c/closed").c_str(), 0), 0);
  const int read = AsOrdinaryUser([this] {
    int fd = -1;
    return static_cast<int>(L().OpenForRead("\\closed\\x.txt", &fd));
  });
  const int made = AsOrdinaryUser([this] {
    int fd = -1;
    return static_cast<int>(L().OpenForWrite("\\closed\\new.txt", false, &fd));
  });
  chmod(Host("c/closed").c_str(), 0755);
  EXPECT_EQ(read, static_cast<int>(Error::AccessDenied));
  EXPECT_EQ(made, static_cast<int>(Error::AccessDenied));
}

TEST_F(OpenTest, NoFreeHandleIsTooManyOpenFiles) {
  int code = InChild([this] {
    int probe = dup(0);
    if (probe < 0) return 100;
    close(probe);
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = static_cast<rlim_t>(probe);  // the next descriptor is past the limit
    if (setrlimit(RLIMIT_NOFILE, &lim) != 0) return 101;
    int fd = -1;
    return static_cast<int>(L().OpenForRead("zelnew.cfg", &fd));
  });
  EXPECT_EQ(code, static_cast<int>(Error::TooManyOpenFiles));
}

// A host FIFO in a drive folder is opened at once, whoever is or is not at
// its other end: an open that waited for a writer (or, to write, a reader)
// would hang the command that opened it beyond any Ctrl+C or hangup. What
// the pipe holds is read, and the handle then waits for more as any pipe
// does. Each open runs in a child that an alarm ends when it waits.
TEST_F(OpenTest, AFifoOpensWithoutWaitingForItsOtherEnd) {
  ASSERT_EQ(mkfifo(Host("c/zelbbs/feed.log").c_str(), 0644), 0);
  struct Case {
    const char* what;
    bool held;   // the test holds the pipe open at both ends, with a line in it
    bool write;  // open for writing (else reading)
    int expected;
  };
  constexpr int kBlocking = 200;  // the handle still has O_NONBLOCK set
  const Case cases[] = {
      {"read, no writer: empty at once", false, false, 0},
      {"read, a writer: its line", true, false, 6},
      {"write, no reader: refused at once", false, true, static_cast<int>(Error::UnknownUnit)},
      {"write, a reader: written", true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int held = -1;
    if (c.held) {
      held = open(Host("c/zelbbs/feed.log").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(held, 0);
      ASSERT_EQ(write(held, "line\r\n", 6), 6);
    }
    const int code = InChild([&] {
      alarm(5);
      int fd = -1;
      const Error e = c.write ? L().OpenForWrite("feed.log", false, &fd) : L().OpenForRead("feed.log", &fd);
      if (e != Error::None) return static_cast<int>(e);
      if ((fcntl(fd, F_GETFL) & O_NONBLOCK) != 0) return kBlocking;
      if (c.write) return write(fd, "x", 1) == 1 ? 0 : 201;
      char buf[16];
      return static_cast<int>(read(fd, buf, sizeof buf));
    });
    if (held >= 0) close(held);
    EXPECT_EQ(code, c.expected);
  }
}

}  // namespace
}  // namespace zel::platform::dos::testing

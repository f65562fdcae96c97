// Opening files for reading: the DOS error for each host failure, and a
// handle that the programs this process starts inherit.
#include <gtest/gtest.h>
#include <sys/resource.h>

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

}  // namespace
}  // namespace zel::platform::dos::testing

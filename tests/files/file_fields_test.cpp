// Tests of opening text files under a file number through the DOS layer and
// reading their fields: the order of the checks and the errors they raise,
// the table of open files, and closing every file.
#include "files/file_fields.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "console/fields.h"
#include "console/run_error.h"
#include "platform/dos/dos.h"
#include "tests/files/drive_c.h"

namespace zel::files {
namespace {

namespace err = console::err;
using testing::DriveC;

// Runs `action` and gives the number of the RunError it raised, or 0.
int ErrorNumberOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const console::RunError& error) {
    return error.number;
  }
  return 0;
}

// Runs `child` in a forked copy of this process and gives its exit code, or
// -1 when it did not exit normally. The child ends with _exit so that nothing
// of the test program runs in it after `child`.
int ExitCodeInChild(const std::function<int()>& child) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(child());
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class FileFieldsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    CloseAllFiles();
    for (const auto& name : written_) std::filesystem::remove(DriveC() / name);
  }

  // Writes a file into the root of drive C:.
  void Write(const std::string& host_name, std::string_view bytes) {
    std::ofstream out(DriveC() / host_name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good());
    written_.push_back(host_name);
  }

  std::vector<std::string> written_;
};

struct OpenCase {
  std::string name;
  int number;
  bool number_in_use;  // HERE.TXT is open as that number first
  int error;
};

// Prints a case readably.
void PrintTo(const OpenCase& c, std::ostream* os) {
  *os << "[" << c.name << "] as " << c.number << (c.number_in_use ? " (in use)" : "");
}

class OpenForInputErrorTest : public FileFieldsTest,
                              public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenForInputErrorTest, RaisesTheFirstFailingCheck) {
  const OpenCase& c = GetParam();
  if (c.number_in_use) OpenForInput("here.txt", c.number);
  EXPECT_EQ(ErrorNumberOf([&] { OpenForInput(c.name, c.number); }), c.error);
  if (c.number_in_use) {
    const auto entry = FindOpenFile(c.number);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->full_name, "C:\\HERE.TXT");
  } else {
    EXPECT_FALSE(IsOpen(c.number));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Checks, OpenForInputErrorTest,
    ::testing::Values(
        // An empty name comes first, before a bad or used number.
        OpenCase{"", 1, false, err::kBadFileNameOrNumber},
        OpenCase{"", 0, false, err::kBadFileNameOrNumber},
        OpenCase{"", 1, true, err::kBadFileNameOrNumber},
        // Then the characters of the name.
        OpenCase{"here*.txt", 1, false, err::kBadFileName},
        OpenCase{"here.tx?", 1, false, err::kBadFileName},
        OpenCase{"a:here.txt:", 1, false, err::kBadFileName},
        OpenCase{"here|.txt", 1, false, err::kBadFileName},
        OpenCase{"here\x07.txt", 1, false, err::kBadFileName},
        OpenCase{"bad<name", 0, false, err::kBadFileName},
        OpenCase{"bad<name", 1, true, err::kBadFileName},
        // Then the number.
        OpenCase{"here.txt", 0, false, err::kBadFileNameOrNumber},
        OpenCase{"here.txt", 256, false, err::kBadFileNameOrNumber},
        OpenCase{"here.txt", -1, false, err::kBadFileNameOrNumber},
        OpenCase{"missing.txt", 0, false, err::kBadFileNameOrNumber},
        // Then whether it is in use, before the system is asked.
        OpenCase{"here.txt", 1, true, err::kFileAlreadyOpen},
        OpenCase{"missing.txt", 255, true, err::kFileAlreadyOpen},
        OpenCase{"nodir\\x.txt", 1, true, err::kFileAlreadyOpen},
        // Then the system's own failures.
        OpenCase{"missing.txt", 1, false, err::kFileNotFound},
        OpenCase{"nodir\\x.txt", 1, false, err::kPathNotFound},
        OpenCase{"sub\\nodir\\x.txt", 1, false, err::kPathNotFound},
        OpenCase{"sub", 1, false, err::kPathFileAccessError},
        OpenCase{"c:\\sub\\", 1, false, err::kPathFileAccessError},
        OpenCase{"q:x.txt", 1, false, err::kFileNotFound}));

TEST_F(FileFieldsTest, OpensUnderTheFullNameWithAnInheritedDescriptor) {
  OpenForInput("sub\\in.txt", 3);
  const auto entry = FindOpenFile(3);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->full_name, "C:\\SUB\\IN.TXT");
  EXPECT_FALSE(entry->at_end);
  const int flags = ::fcntl(entry->descriptor, F_GETFD);
  ASSERT_GE(flags, 0);
  EXPECT_EQ(flags & FD_CLOEXEC, 0);
  EXPECT_EQ(ReadFileField(3).View(), "inside");
}

TEST_F(FileFieldsTest, NameIsTakenRelativeToTheCurrentDirectory) {
  platform::dos::Layer& layer = platform::dos::Layer::Get();
  ASSERT_EQ(layer.ChangeDirectory("\\SUB"), platform::dos::Error::None);
  const int error = ErrorNumberOf([] { OpenForInput("in.txt", 1); });
  ASSERT_EQ(layer.ChangeDirectory("\\"), platform::dos::Error::None);
  ASSERT_EQ(error, 0);
  EXPECT_EQ(FindOpenFile(1)->full_name, "C:\\SUB\\IN.TXT");
}

TEST_F(FileFieldsTest, SameFileUnderTwoNumbersIsReadTwice) {
  OpenForInput("here.txt", 1);
  OpenForInput("HERE.TXT", 2);
  EXPECT_EQ(ReadFileField(1).View(), "a");
  EXPECT_EQ(ReadFileField(2).View(), "a");
  EXPECT_EQ(ReadFileField(1).View(), "b");
  EXPECT_EQ(ReadFileField(2).View(), "b");
}

TEST_F(FileFieldsTest, ConfigurationFileGivesItsSecondField) {
  Write("zelnew.cfg", "ZelNEW settings\r\n  more < c:\\zelbbs\\callers.log \r\n");
  OpenForInput("zelnew.cfg", 1);
  console::Text field = ReadFileField(1);
  field = ReadFileField(1);
  EXPECT_TRUE(console::TextEquals(field, "more < c:\\zelbbs\\callers.log"));
}

TEST_F(FileFieldsTest, PastEndKeepsTheFileOpenWithItsEndMark) {
  Write("ONE.TXT", "only line");
  OpenForInput("one.txt", 7);
  EXPECT_EQ(ReadFileField(7).View(), "only line");
  EXPECT_EQ(ErrorNumberOf([] { ReadFileField(7); }), err::kInputPastEnd);
  ASSERT_TRUE(IsOpen(7));
  EXPECT_TRUE(FindOpenFile(7)->at_end);
  EXPECT_EQ(ErrorNumberOf([] { ReadFileField(7); }), err::kInputPastEnd);
}

TEST_F(FileFieldsTest, ReadingABadOrUnopenedNumberIsBadFileNumber) {
  OpenForInput("here.txt", 1);
  for (int number : {0, -1, 256, 2, 255}) {
    EXPECT_EQ(ErrorNumberOf([number] { ReadFileField(number); }), err::kBadFileNameOrNumber)
        << number;
  }
  EXPECT_EQ(ReadFileField(1).View(), "a");
}

TEST_F(FileFieldsTest, CloseAllFilesClosesEveryDescriptorAndFreesTheNumbers) {
  OpenForInput("here.txt", 1);
  OpenForInput("sub\\in.txt", 255);
  const int first = FindOpenFile(1)->descriptor;
  const int last = FindOpenFile(255)->descriptor;
  CloseAllFiles();
  EXPECT_FALSE(IsOpen(1));
  EXPECT_FALSE(IsOpen(255));
  errno = 0;
  EXPECT_EQ(::fcntl(first, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
  errno = 0;
  EXPECT_EQ(::fcntl(last, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
  OpenForInput("here.txt", 1);
  EXPECT_EQ(ReadFileField(1).View(), "a");
}

TEST_F(FileFieldsTest, FileWithoutReadRightIsPathFileAccessError) {
  Write("SECRET.TXT", "hidden\r\n");
  ASSERT_EQ(::chmod((DriveC() / "SECRET.TXT").c_str(), 0), 0);
  const int code = ExitCodeInChild([] {
    // Root reads every file, so the child gives up root for an ordinary user.
    if (::geteuid() == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
        return 200;
      }
    }
    if (::access((DriveC() / "SECRET.TXT").c_str(), R_OK) == 0) return 201;
    return ErrorNumberOf([] { OpenForInput("secret.txt", 1); });
  });
  EXPECT_EQ(code, err::kPathFileAccessError);
}

TEST_F(FileFieldsTest, NoFreeHandleIsFileNotFound) {
  const int code = ExitCodeInChild([] {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 200;
    limit.rlim_cur = 64;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 201;
    while (::open("/dev/null", O_RDONLY) >= 0) {
    }
    if (errno != EMFILE) return 202;
    const int error = ErrorNumberOf([] { OpenForInput("here.txt", 1); });
    return IsOpen(1) ? 203 : error;
  });
  EXPECT_EQ(code, err::kFileNotFound);
}

}  // namespace
}  // namespace zel::files

// A test program's run in a temporary folder of its own: the run sees the
// folder as TMPDIR (and no XDG_RUNTIME_DIR), and the folder is gone once
// the run has ended, whether it returned, failed or was killed, with the
// run's end passed on as it was.
#include "tests/support/private_temp.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace zel::testing {
namespace {

struct EndCase {
  const char* what;
  int code;    // the run's exit code, when no signal ends it
  int signal;  // the signal that ends the run; 0: none
};

class PrivateTempTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(PrivateTempTest, TheFolderGoesHoweverTheRunEnds) {
  const EndCase& c = GetParam();
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  // The run goes in a child of the test, which ends as the run did.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(report[0]);
    _exit(RunWithPrivateTemp([&] {
      const char* folder = std::getenv("TMPDIR");
      const std::string seen = std::string(folder ? folder : "") + "\n" +
                               (std::getenv("XDG_RUNTIME_DIR") ? "runtime set" : "runtime unset") + "\n";
      if (folder) std::ofstream(std::string(folder) + "/left.txt") << "left";
      [[maybe_unused]] const ssize_t n = write(report[1], seen.data(), seen.size());
      close(report[1]);
      if (c.signal != 0) raise(c.signal);
      return c.code;
    }));
  }
  close(report[1]);
  std::string seen;
  char buf[512];
  for (ssize_t n; (n = read(report[0], buf, sizeof buf)) > 0;) seen.append(buf, static_cast<std::size_t>(n));
  close(report[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  if (c.signal != 0) {
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);
  } else {
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), c.code);
  }
  const std::string folder = seen.substr(0, seen.find('\n'));
  ASSERT_FALSE(folder.empty()) << "the run had no TMPDIR";
  EXPECT_NE(folder, std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : std::string());
  EXPECT_NE(seen.find("runtime unset"), std::string::npos) << seen;
  struct stat sb {};
  EXPECT_NE(lstat(folder.c_str(), &sb), 0) << folder << " is left behind";
}

INSTANTIATE_TEST_SUITE_P(Ends, PrivateTempTest,
                         ::testing::Values(EndCase{"Passed", 0, 0}, EndCase{"Failed", 1, 0},
                                           EndCase{"Killed", 0, SIGKILL}, EndCase{"Terminated", 0, SIGTERM}),
                         [](const ::testing::TestParamInfo<EndCase>& p) { return std::string(p.param.what); });

// The parent killed outright (no clean-up can run in it) takes the run
// with it: the run does not go on alone.
TEST(PrivateTemp, ARunWhoseParentIsKilledEnds) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t parent = fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    close(report[0]);
    _exit(RunWithPrivateTemp([&] {
      const std::string seen = std::to_string(getpid()) + " " + std::getenv("TMPDIR") + "\n";
      [[maybe_unused]] const ssize_t n = write(report[1], seen.data(), seen.size());
      close(report[1]);
      for (;;) pause();
      return 0;
    }));
  }
  close(report[1]);
  std::string seen;
  char buf[512];
  for (ssize_t n; seen.find('\n') == std::string::npos && (n = read(report[0], buf, sizeof buf)) > 0;) {
    seen.append(buf, static_cast<std::size_t>(n));
  }
  close(report[0]);
  ASSERT_NE(seen.find(' '), std::string::npos) << "the run did not start";
  const pid_t run = static_cast<pid_t>(std::stol(seen));
  const std::string folder = seen.substr(seen.find(' ') + 1, seen.find('\n') - seen.find(' ') - 1);
  ASSERT_EQ(kill(parent, SIGKILL), 0);
  ASSERT_EQ(waitpid(parent, nullptr, 0), parent);
  // Gone, or ended and waiting for its new parent to collect it.
  auto runs = [run] {
    std::ifstream stat("/proc/" + std::to_string(run) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const char state = line[line.rfind(')') + 2];
    return state != 'Z' && state != 'X';
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (runs() && std::chrono::steady_clock::now() < deadline) usleep(10000);
  const bool ended = !runs();
  if (!ended) kill(run, SIGKILL);
  EXPECT_TRUE(ended) << "the run went on without its parent";
  // The killed parent could not remove the folder: the test does.
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace
}  // namespace zel::testing

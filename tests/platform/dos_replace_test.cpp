// The file that takes a target's place (COPY's): unnamed while written where
// the file system allows it, else under a hidden locked name; nothing is left
// by an abandoned one, a killed copy's file is swept by the next write in its
// folder, and a running copy's file never is. Both forms are checked on the
// test's own folder (a tmpfs or a disk file system that has O_TMPFILE): the
// named one by turning the unnamed one off.
#include <gtest/gtest.h>
#include <signal.h>
#include <dirent.h>
#include <sys/file.h>

#include "platform/dos/dos_internal.h"
#include "tests/platform/dos_test_tree.h"

namespace zel::platform::dos::testing {
namespace {

// The hidden temporary files in a folder.
std::vector<std::string> Leftovers(const std::string& folder) {
  std::vector<std::string> found;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      if (std::string_view(e->d_name).substr(0, 9) == ".zelcopy-") found.emplace_back(e->d_name);
    }
    closedir(d);
  }
  return found;
}

class ReplaceTest : public DosTree, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    DosTree::SetUp();
    MakeDir("c/work");
    MakeFile("c/work/old.txt", "old bytes", 0640);
    std::string error;
    ASSERT_TRUE(StartWith("[drives]\nC = c\n", &error)) << error;
    internal::AllowUnnamedTemp(GetParam());
  }
  void TearDown() override {
    internal::AllowUnnamedTemp(true);
    DosTree::TearDown();
  }
  void Write(Layer::Replacement& r, const std::string& bytes) {
    ASSERT_EQ(write(r.Fd(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
};

TEST_P(ReplaceTest, CommittedTakesThePlaceAndKeepsTheMode) {
  Layer::Replacement r;
  ASSERT_EQ(L().BeginReplace("C:\\WORK\\OLD.TXT", &r), Error::None);
  EXPECT_EQ(r.Unnamed(), GetParam());
  EXPECT_EQ(Leftovers(Host("c/work")).size(), GetParam() ? 0u : 1u);
  Write(r, "new bytes");
  EXPECT_EQ(ReadAll(Host("c/work/old.txt")), "old bytes") << "the target stays until the commit";
  ASSERT_TRUE(r.Commit(nullptr));
  EXPECT_EQ(ReadAll(Host("c/work/old.txt")), "new bytes");
  struct stat st {};
  ASSERT_EQ(stat(Host("c/work/old.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_TRUE(Leftovers(Host("c/work")).empty());

  Layer::Replacement fresh;
  ASSERT_EQ(L().BeginReplace("C:\\WORK\\NEW.TXT", &fresh), Error::None);
  Write(fresh, "made");
  ASSERT_TRUE(fresh.Commit(nullptr));
  EXPECT_EQ(ReadAll(Host("c/work/NEW.TXT")), "made");
  EXPECT_TRUE(Leftovers(Host("c/work")).empty());
}

TEST_P(ReplaceTest, AbandonedOrDestroyedLeavesNothing) {
  {
    Layer::Replacement r;
    ASSERT_EQ(L().BeginReplace("C:\\WORK\\OLD.TXT", &r), Error::None);
    Write(r, "half");
    r.Abandon();
    EXPECT_TRUE(Leftovers(Host("c/work")).empty());
  }
  {
    Layer::Replacement r;
    ASSERT_EQ(L().BeginReplace("C:\\WORK\\GONE.TXT", &r), Error::None);
    Write(r, "half");
  }
  EXPECT_TRUE(Leftovers(Host("c/work")).empty());
  EXPECT_EQ(ReadAll(Host("c/work/old.txt")), "old bytes");
  struct stat st {};
  EXPECT_NE(lstat(Host("c/work/GONE.TXT").c_str(), &st), 0);
}

TEST_P(ReplaceTest, AReadOnlyTargetIsNeverReplaced) {
  ASSERT_EQ(chmod(Host("c/work/old.txt").c_str(), 0444), 0);
  Layer::Replacement r;
  EXPECT_EQ(L().BeginReplace("C:\\WORK\\OLD.TXT", &r), Error::AccessDenied);
  ASSERT_EQ(chmod(Host("c/work/old.txt").c_str(), 0644), 0);
  ASSERT_EQ(L().BeginReplace("C:\\WORK\\OLD.TXT", &r), Error::None);
  Write(r, "new");
  ASSERT_EQ(chmod(Host("c/work/old.txt").c_str(), 0444), 0);  // made read-only meanwhile
  EXPECT_FALSE(r.Commit(nullptr));
  EXPECT_EQ(ReadAll(Host("c/work/old.txt")), "old bytes");
  EXPECT_TRUE(Leftovers(Host("c/work")).empty());
}

INSTANTIATE_TEST_SUITE_P(Forms, ReplaceTest, ::testing::Values(true, false),
                         [](const auto& form) { return form.param ? "Unnamed" : "Named"; });

// A copy killed while it writes (SIGKILL: nothing of ours runs) leaves a
// named file; the next write in that folder removes it, while the file of a
// copy that still runs (another process, its lock held) stays.
TEST_F(DosTree, AKilledCopysFileIsSweptAndARunningOnesIsNot) {
  MakeDir("c/work");
  std::string error;
  ASSERT_TRUE(StartWith("[drives]\nC = c\n", &error)) << error;
  internal::AllowUnnamedTemp(false);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  auto start_copy = [&](const char* target) {
    const pid_t pid = fork();
    if (pid == 0) {
      Layer::Replacement r;
      if (L().BeginReplace(target, &r) != Error::None) _exit(1);
      (void)write(r.Fd(), "partial", 7);
      (void)write(ready[1], "r", 1);
      pause();
      _exit(0);
    }
    char c;
    EXPECT_EQ(read(ready[0], &c, 1), 1);
    return pid;
  };
  const pid_t killed = start_copy("C:\\WORK\\A.TXT");
  ASSERT_EQ(kill(killed, SIGKILL), 0);
  ASSERT_EQ(waitpid(killed, nullptr, 0), killed);
  ASSERT_EQ(Leftovers(Host("c/work")).size(), 1u) << "SIGKILL leaves the named file";
  // A second copy in the folder is a write there: the killed one's file goes.
  const pid_t running = start_copy("C:\\WORK\\B.TXT");
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } reaper{running};
  const std::vector<std::string> running_file = Leftovers(Host("c/work"));
  ASSERT_EQ(running_file.size(), 1u);

  int fd = -1;
  ASSERT_EQ(L().OpenForWrite("C:\\WORK\\OTHER.TXT", false, &fd), Error::None);  // another write
  close(fd);
  EXPECT_EQ(Leftovers(Host("c/work")), running_file) << "the running copy's file stays";

  ASSERT_EQ(kill(running, SIGKILL), 0);
  ASSERT_EQ(waitpid(running, nullptr, 0), running);
  EXPECT_EQ(L().MakeDirectory("C:\\WORK\\SUB"), Error::None);
  EXPECT_TRUE(Leftovers(Host("c/work")).empty());
  internal::AllowUnnamedTemp(true);
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
}  // namespace zel::platform::dos::testing

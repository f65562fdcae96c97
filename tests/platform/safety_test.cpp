// What another user, or the DOS tree itself, must not be able to do: plant
// or redirect the session's state, or reach a host file outside the
// configured drive folders through "..", a drive-relative path or a host
// link inside the tree.
//
// The session's folder is made by mkdtemp (its name cannot be guessed) with
// mode 0700, and only a real folder of ours is ever joined; the tests plant
// links at the names a guess would try and at the session's own places, as
// another user could in a shared temporary folder, and check that nothing
// of theirs is used, written or removed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/dos_internal.h"
#include "tests/platform/dos_test_tree.h"

namespace zel::platform::dos::testing {
namespace {

namespace fs = std::filesystem;

// A tree with a folder beside the drives that holds what must stay
// untouched ("victim/state", "victim/secret.txt").
class SafetyTest : public DosTree {
 protected:
  void SetUp() override {
    DosTree::SetUp();
    MakeDir("victim");
    MakeFile("victim/state", "not a session");
    MakeFile("victim/secret.txt", "secret");
  }

  // Whether the victim's files are as they were made.
  ::testing::AssertionResult VictimUntouched() {
    if (ReadAll(Host("victim/state")) != "not a session" || ReadAll(Host("victim/secret.txt")) != "secret") {
      return ::testing::AssertionFailure() << "a file outside the session was written or removed";
    }
    return ::testing::AssertionSuccess();
  }
};

TEST_F(SafetyTest, LinksPlantedAtGuessableNamesAreNeverUsed) {
  // The names a session folder could be given by a guess: fixed, the user's
  // id, the next process ids.
  std::vector<std::string> planted = {"zeldos", "zeldos-" + std::to_string(geteuid()), "zeldos.session",
                                      "zeldos-" + std::to_string(getuid()) + "-session"};
  for (int i = 0; i < 50; ++i) planted.push_back("zeldos-" + std::to_string(getpid() + i));
  for (const std::string& name : planted) MakeLink(Host("victim"), "tmp/" + name);

  std::string error;
  ASSERT_TRUE(StartWith("[drives]\nC = c\n", &error)) << error;
  const std::string folder = std::getenv("ZELDOS_SESSION");
  struct stat sb {};
  ASSERT_EQ(lstat(folder.c_str(), &sb), 0);
  EXPECT_TRUE(S_ISDIR(sb.st_mode)) << "the session is a real folder, not a link";
  EXPECT_EQ(sb.st_uid, geteuid());
  EXPECT_EQ(sb.st_mode & 07777, 0700u);
  EXPECT_EQ(RealPath(folder).rfind(Host("tmp/zeldos-"), 0), 0u) << folder;
  for (const std::string& name : planted) EXPECT_NE(folder, Host("tmp/" + name));
  ASSERT_EQ(L().SetCurrentDrive('C'), Error::None);
  ASSERT_EQ(L().ChangeDirectory("C:\\"), Error::None);
  L().Stop();
  EXPECT_TRUE(VictimUntouched());
  for (const std::string& name : planted) {
    EXPECT_EQ(lstat(Host("tmp/" + name).c_str(), &sb), 0) << "a planted link was removed: " << name;
  }
}

TEST_F(SafetyTest, AnnouncingAPlantedFolderJoinsNothingOfIt) {
  // A folder that looks like a session but is not one of ours: a link to
  // one, a folder others may write, and (as root) a folder of another user.
  std::string error;
  ASSERT_TRUE(StartWith("[drives]\nC = c\n", &error)) << error;
  const std::string real = std::getenv("ZELDOS_SESSION");
  const std::string record = ReadAll(real + "/state");
  L().Stop();

  MakeDir("planted");
  MakeFile("planted/state", record, 0600);
  ASSERT_EQ(chmod(Host("planted").c_str(), 0777), 0);
  MakeLink(Host("planted"), "tmp/zeldos-link");
  std::vector<std::string> announced = {Host("planted"), Host("tmp/zeldos-link")};
  if (geteuid() == 0) {
    MakeDir("theirs");
    MakeFile("theirs/state", record, 0600);
    ASSERT_EQ(chmod(Host("theirs").c_str(), 0700), 0);
    ASSERT_EQ(chown(Host("theirs/state").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(Host("theirs").c_str(), 65534, 65534), 0);
    announced.push_back(Host("theirs"));
  }
  for (const std::string& path : announced) {
    SCOPED_TRACE(path);
    setenv("ZELDOS_SESSION", path.c_str(), 1);
    // The start is refused: nothing of the planted folder is joined, and no
    // session is made in its place.
    EXPECT_FALSE(StartWith("[drives]\nC = c\nD = d\n", &error));
    EXPECT_EQ(error.rfind(std::string(kSessionLost), 0), 0u) << error;
    EXPECT_EQ(std::string(std::getenv("ZELDOS_SESSION")), path);
    EXPECT_EQ(L().SetCurrentDrive('D'), Error::InvalidDrive);
    L().Stop();
    EXPECT_EQ(ReadAll(path + "/state"), record) << "the planted record was written";
  }
}

TEST_F(SafetyTest, ASessionFolderSwappedForALinkIsNotFollowedAtTheEnd) {
  // Another user who may write the temporary folder moves the session away
  // and puts a link of the same name in its place, towards a folder that
  // holds a file named like the session's record: the end removes nothing
  // there.
  std::string error;
  ASSERT_TRUE(StartWith("[drives]\nC = c\n", &error)) << error;
  const std::string folder = std::getenv("ZELDOS_SESSION");
  ASSERT_EQ(rename(folder.c_str(), Host("tmp/moved-away").c_str()), 0);
  ASSERT_EQ(symlink(Host("victim").c_str(), folder.c_str()), 0);
  L().Stop();
  EXPECT_TRUE(VictimUntouched());

  // The same on the fatal-signal path.
  unsetenv("ZELDOS_SESSION");
  ASSERT_TRUE(StartWith("[drives]\nC = c\n", &error)) << error;
  const std::string second = std::getenv("ZELDOS_SESSION");
  ASSERT_EQ(rename(second.c_str(), Host("tmp/moved-again").c_str()), 0);
  ASSERT_EQ(symlink(Host("victim").c_str(), second.c_str()), 0);
  Layer::EmergencyCleanup();
  EXPECT_TRUE(VictimUntouched());
}

// The drive tree of the path tests: C: and D: with folders, and links that
// the tree itself holds, some inside the drives and some leading out.
class PathSafetyTest : public SafetyTest {
 protected:
  void SetUp() override {
    SafetyTest::SetUp();
    MakeDir("c/zelbbs");
    MakeDir("c/zelbbs/mwork");
    MakeFile("c/zelbbs/mwork/callers.log", "log");
    MakeDir("d/data");
    MakeFile("d/data/file.txt", "file");
    MakeLink("../..", "c/zelbbs/mwork/top");           // C:'s own folder: inside
    MakeLink("../../..", "c/zelbbs/mwork/above");      // the tree: outside
    MakeLink(Host("victim"), "c/victim");              // outside, absolute
    MakeLink("../victim/secret.txt", "c/secret.txt");  // outside, relative
    MakeLink("zelbbs/mwork/above", "c/chain");         // a link to a link that leads out
    MakeLink("../d/data", "c/data");                   // into the other drive: inside
    MakeLink("/", "d/root");                           // the host's root
    std::string error;
    ASSERT_TRUE(
        StartWith("[drives]\nC = c\nD = d\n[start]\ndrive = C\ndirectory = \\ZELBBS\\MWORK\n", &error))
        << error;
  }

  // Whether `dos` names something, and if so whether it lies inside C: or D:.
  ::testing::AssertionResult StaysInside(const std::string& dos) {
    ResolvedPath r;
    const Error e = L().Resolve(dos, &r);
    if (e != Error::None) return ::testing::AssertionSuccess() << "not resolved";
    if (!r.exists) return ::testing::AssertionSuccess() << "not there";
    const std::string real = RealPath(r.host);
    if (internal::IsInside(real, RealPath(Host("c"))) || internal::IsInside(real, RealPath(Host("d")))) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << dos << " reaches " << real;
  }
};

TEST_F(PathSafetyTest, NoPathLeavesTheDriveFolders) {
  const char* escapes[] = {
      "..\\..\\..\\..\\..",
      "..\\..\\..\\..\\victim\\secret.txt",
      "\\..\\..\\victim",
      "C:..\\..\\..\\..",
      "C:..\\..\\..\\..\\victim",
      "D:..\\..\\victim",
      "/../../victim/secret.txt",
      "C:/..//..//victim",
      "ABOVE",
      "ABOVE\\VICTIM\\SECRET.TXT",
      "above\\victim",
      "TOP\\..\\..",
      "\\VICTIM\\SECRET.TXT",
      "\\SECRET.TXT",
      "\\CHAIN\\VICTIM\\SECRET.TXT",
      "D:\\ROOT\\ETC\\PASSWD",
      "D:\\ROOT",
      "\\DATA\\..\\..\\VICTIM",
  };
  for (const char* dos : escapes) EXPECT_TRUE(StaysInside(dos));
  // What is inside stays reachable, through a link of its own drive or of the other.
  ResolvedPath r;
  ASSERT_EQ(L().Resolve("TOP\\ZELBBS\\MWORK\\CALLERS.LOG", &r), Error::None);
  EXPECT_TRUE(r.exists);
  ASSERT_EQ(L().Resolve("\\DATA\\FILE.TXT", &r), Error::None);
  EXPECT_TRUE(r.exists);
}

TEST_F(PathSafetyTest, NoCurrentDirectoryLeavesTheDriveFolders) {
  for (const char* dir : {"ABOVE", "\\VICTIM", "\\CHAIN", "D:\\ROOT", "..\\..\\..\\.."}) {
    SCOPED_TRACE(dir);
    (void)L().ChangeDirectory(dir);
    for (char drive : {'C', 'D'}) {
      ResolvedPath here;
      ASSERT_EQ(L().Resolve(std::string(1, drive) + ":.", &here), Error::None);
      const std::string real = RealPath(here.host);
      EXPECT_TRUE(internal::IsInside(real, RealPath(Host("c"))) ||
                  internal::IsInside(real, RealPath(Host("d"))))
          << real;
    }
  }
}

TEST_F(PathSafetyTest, NothingIsOpenedOrListedOutsideTheDriveFolders) {
  for (const char* dos : {"\\SECRET.TXT", "\\VICTIM\\SECRET.TXT", "ABOVE\\VICTIM\\SECRET.TXT",
                          "\\CHAIN\\VICTIM\\SECRET.TXT", "D:\\ROOT\\ETC\\PASSWD"}) {
    int fd = -1;
    EXPECT_NE(L().OpenForRead(dos, &fd), Error::None) << dos;
    EXPECT_EQ(fd, -1);
  }
  std::vector<DirEntry> entries;
  for (const char* pattern : {"\\*.*", "ABOVE\\*.*", "\\VICTIM\\*.*", "D:\\ROOT\\*.*", "D:\\*.*"}) {
    (void)L().ListDirectory(pattern, &entries);
    for (const DirEntry& e : entries) {
      const std::string real = RealPath(e.host);
      EXPECT_TRUE(internal::IsInside(real, RealPath(Host("c"))) ||
                  internal::IsInside(real, RealPath(Host("d"))))
          << pattern << ": " << e.name << " is " << real;
    }
  }
}

}  // namespace
}  // namespace zel::platform::dos::testing

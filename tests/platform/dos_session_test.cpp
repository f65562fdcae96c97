// The session: one state for every process of one run (a change made by a
// child holds for the parent), private to the user (what ZELDOS_SESSION names
// is used only when it is a real session of ours), removed by its creator
// alone, on Stop or from the emergency path, or by the program that the
// creator replaced itself with (an exec), which takes the removal over.
#include <dirent.h>
#include <filesystem>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <gtest/gtest.h>

#include "platform/dos/dos_internal.h"
#include "tests/platform/dos_test_tree.h"

namespace zel::platform::dos::testing {
namespace {

// This test program, run again by the process that made a session, in its own process
// (exec): with ZEL_SESSION_HEIR="<end>:<report file>" it starts the layer
// before any test runs, writes what it found to the report, and ends the way
// <end> says: "stop" (Layer::Stop), "exit" (exit without Stop), "emergency"
// (the fatal-signal path), "fork" (a fork of it joins and stops first).
[[maybe_unused]] const bool kRunAsHeir = [] {
  const char* request = std::getenv("ZEL_SESSION_HEIR");
  if (request == nullptr) return false;
  const std::string how(request, std::strcspn(request, ":"));
  const char* report_path = std::strchr(request, ':');
  if (report_path == nullptr) _exit(90);
  std::ofstream report(report_path + 1);
  std::string error;
  if (!Layer::Get().Start(&error)) {
    report << "start failed: " << error << "\n";
    _exit(91);
  }
  const char* folder = std::getenv("ZELDOS_SESSION");
  report << "creator:" << internal::State().session.IsCreator() << "\n";
  report << "can-hand-over:" << internal::State().session.CanHandOver() << "\n";
  if (how == "fork") {
    const int code = InChild([] {
      std::string e;
      if (!Layer::Get().Start(&e)) return 10;
      const bool creator = internal::State().session.IsCreator();
      Layer::Get().Stop();
      Layer::EmergencyCleanup();
      return creator ? 11 : 0;
    });
    struct stat sb {};
    report << "fork:" << code << " left:" << (stat(folder, &sb) == 0) << "\n";
  }
  report.close();
  if (how == "stop" || how == "fork") {
    Layer::Get().Stop();
    _exit(0);
  }
  if (how == "exit") std::exit(0);
  if (how == "emergency") {
    Layer::EmergencyCleanup();
    _exit(0);
  }
  _exit(92);
}();

class SessionTest : public DosTree {
 protected:
  void SetUp() override {
    DosTree::SetUp();
    MakeDir("d/zelbbs");
    std::string error;
    ASSERT_TRUE(StartWith("[drives]\nC = c\nD = d\n", &error)) << error;
    ASSERT_NE(std::getenv("ZELDOS_SESSION"), nullptr);
    folder_ = std::getenv("ZELDOS_SESSION");
  }

  // Makes a folder holding a copy of this session's record, with `mode`.
  std::string CopyOfSession(const std::string& rel, mode_t mode) {
    std::string copy = Host(rel);
    EXPECT_EQ(mkdir(copy.c_str(), 0700), 0);
    std::string state = ReadAll(folder_ + "/state");
    EXPECT_EQ(state.size(), sizeof(internal::SessionRecord));
    std::ofstream(copy + "/state", std::ios::binary) << state;
    EXPECT_EQ(chmod((copy + "/state").c_str(), 0600), 0);
    EXPECT_EQ(chmod(copy.c_str(), mode), 0);
    return copy;
  }

  std::string folder_;
};

TEST_F(SessionTest, FolderIsPrivateAndUnderTmpdir) {
  struct stat sb {};
  ASSERT_EQ(lstat(folder_.c_str(), &sb), 0);
  EXPECT_TRUE(S_ISDIR(sb.st_mode));
  EXPECT_EQ(sb.st_mode & 07777, 0700u);
  EXPECT_EQ(sb.st_uid, geteuid());
  EXPECT_EQ(folder_.rfind(Host("tmp/zeldos-"), 0), 0u) << folder_;
  ASSERT_EQ(stat((folder_ + "/state").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0600u);
}

// The folders a session is made in, in the order tried: the ones the
// environment names (absolute paths only), then memory where the system
// has a shared-memory folder (a sticky tmpfs), then /tmp. The session is
// made in the first that serves (the fixture's, under TMPDIR, shows that);
// none is made here, so that nothing goes among the host's folders.
TEST_F(SessionTest, WithNoFolderNamedTheSessionGoesToMemory) {
  struct stat sb {};
  struct statfs fs {};
  const bool shm = lstat("/dev/shm", &sb) == 0 && S_ISDIR(sb.st_mode) && (sb.st_mode & 01777) == 01777 &&
                   statfs("/dev/shm", &fs) == 0 && fs.f_type == TMPFS_MAGIC;
  std::vector<std::string> host;
  if (shm) host.push_back("/dev/shm");
  host.push_back("/tmp");
  auto then_host = [&host](std::vector<std::string> named) {
    named.insert(named.end(), host.begin(), host.end());
    return named;
  };
  struct Case {
    const char* what;
    const char* runtime;  // XDG_RUNTIME_DIR; nullptr: unset
    const char* tmpdir;   // TMPDIR; nullptr: unset
    std::vector<std::string> bases;
  };
  const Case cases[] = {
      {"none named", nullptr, nullptr, host},
      {"TMPDIR", nullptr, "/srv/t", then_host({"/srv/t"})},
      {"both, the runtime folder first", "/run/user/7", "/srv/t", then_host({"/run/user/7", "/srv/t"})},
      {"relative paths left out", "run", "tmp", host},
      {"empty values left out", "", "", host},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.runtime ? setenv("XDG_RUNTIME_DIR", c.runtime, 1) : unsetenv("XDG_RUNTIME_DIR");
    c.tmpdir ? setenv("TMPDIR", c.tmpdir, 1) : unsetenv("TMPDIR");
    EXPECT_EQ(internal::SessionBases(), c.bases);
  }
}

TEST_F(SessionTest, SessionDescriptorsAreClosedOnExec) {
  DIR* d = opendir("/proc/self/fd");
  ASSERT_NE(d, nullptr);
  int found = 0;
  while (dirent* e = readdir(d)) {
    char target[PATH_MAX] = {};
    std::string link = std::string("/proc/self/fd/") + e->d_name;
    if (readlink(link.c_str(), target, sizeof target - 1) <= 0) continue;
    if (std::string(target).rfind(folder_, 0) != 0) continue;
    ++found;
    int fd = std::atoi(e->d_name);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << target;
  }
  closedir(d);
  EXPECT_GE(found, 1);
}

TEST_F(SessionTest, ChangesOfAChildHoldForTheParent) {
  ASSERT_EQ(L().CurrentDrive(), 'C');
  int code = InChild([] {
    // The child joins through ZELDOS_SESSION with a layer of its own.
    std::string error;
    if (!Layer::Get().Start(&error)) return 10;
    if (Layer::Get().SetCurrentDrive('D') != Error::None) return 11;
    if (Layer::Get().ChangeDirectory("\\zelbbs") != Error::None) return 12;
    Layer::Get().SetBreakChecking(true);
    Layer::Get().SetCursorRecord(std::make_pair(24, 3));
    if (!Layer::Get().SetSavedTerminalState(std::string("mode\0bytes", 10))) return 13;
    Layer::Get().Stop();
    return 0;
  });
  ASSERT_EQ(code, 0);
  EXPECT_EQ(L().CurrentDrive(), 'D');
  EXPECT_EQ(L().CurrentDirectory('D'), "\\ZELBBS");
  EXPECT_EQ(L().CurrentDirectory('C'), "\\");
  EXPECT_TRUE(L().BreakChecking());
  EXPECT_EQ(L().CursorRecord(), std::make_optional(std::make_pair(24, 3)));
  EXPECT_EQ(L().SavedTerminalState(), std::string("mode\0bytes", 10));

  // And back: the parent's changes reach a later child.
  L().SetCursorRecord(std::nullopt);
  ASSERT_EQ(L().SetCurrentDrive('C'), Error::None);
  code = InChild([] {
    std::string error;
    if (!Layer::Get().Start(&error)) return 10;
    return Layer::Get().CurrentDrive() == 'C' && !Layer::Get().CursorRecord().has_value() ? 0 : 20;
  });
  EXPECT_EQ(code, 0);
}

// The configured start directory is where a new session starts; a process
// that joins one goes on where the session stands, even when that
// directory has gone since (it is not looked for again).
TEST_F(SessionTest, AJoinerGoesOnWhereTheSessionStandsWithoutTheStartDirectory) {
  L().Stop();
  unsetenv("ZELDOS_SESSION");
  std::string error;
  ASSERT_TRUE(StartWith("[drives]\nC = c\nD = d\n[start]\ndrive = D\ndirectory = \\ZELBBS\n", &error)) << error;
  ASSERT_EQ(L().CurrentDrive(), 'D');
  ASSERT_EQ(L().CurrentDirectory('D'), "\\ZELBBS");
  ASSERT_EQ(L().SetCurrentDrive('C'), Error::None);
  ASSERT_EQ(rmdir(Host("d/zelbbs").c_str()), 0);
  const int code = InChild([] {
    std::string e;
    if (!Layer::Get().Start(&e)) return 10;
    return Layer::Get().CurrentDrive() == 'C' ? 0 : 11;
  });
  EXPECT_EQ(code, 0);
  // A new session still needs it.
  L().Stop();
  unsetenv("ZELDOS_SESSION");
  EXPECT_FALSE(L().Start(&error));
  EXPECT_NE(error.find("start directory \\ZELBBS does not exist on drive D:"), std::string::npos) << error;
}

TEST_F(SessionTest, TerminalStateSlotIsBounded) {
  EXPECT_TRUE(L().SavedTerminalState().empty());
  EXPECT_TRUE(L().SetSavedTerminalState(std::string(kMaxTerminalState, 'x')));
  EXPECT_EQ(L().SavedTerminalState().size(), kMaxTerminalState);
  EXPECT_FALSE(L().SetSavedTerminalState(std::string(kMaxTerminalState + 1, 'y')));
  EXPECT_EQ(L().SavedTerminalState(), std::string(kMaxTerminalState, 'x'));
  EXPECT_TRUE(L().SetSavedTerminalState(""));
  EXPECT_TRUE(L().SavedTerminalState().empty());
}

TEST_F(SessionTest, OnlyARealPrivateSessionOfOursIsJoined) {
  struct Case {
    const char* what;
    std::string planted;
    bool joined;
  };
  std::vector<Case> cases;
  cases.push_back({"a copy made right", CopyOfSession("good", 0700), true});
  MakeLink(Host("good"), "link");
  cases.push_back({"a link to a good session", Host("link"), false});
  cases.push_back({"a folder of mode 0755", CopyOfSession("open", 0755), false});
  cases.push_back({"a folder of mode 0750", CopyOfSession("group", 0750), false});
  cases.push_back({"a relative path", "good", false});
  cases.push_back({"a path that is not there", Host("nothing"), false});
  MakeFile("plainfile", "x");
  cases.push_back({"a file", Host("plainfile"), false});
  CopyOfSession("shortstate", 0700);
  ASSERT_EQ(truncate(Host("shortstate/state").c_str(), 100), 0);
  cases.push_back({"a record of the wrong size", Host("shortstate"), false});
  CopyOfSession("linkedstate", 0700);
  ASSERT_EQ(unlink(Host("linkedstate/state").c_str()), 0);
  MakeLink(Host("good/state"), "linkedstate/state");
  cases.push_back({"a record that is a link", Host("linkedstate"), false});
  if (geteuid() == 0) {
    CopyOfSession("theirs", 0700);
    ASSERT_EQ(chown(Host("theirs").c_str(), 65534, 65534), 0);
    cases.push_back({"a folder of another user", Host("theirs"), false});
  }

  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string before = ReadAll(Host("good/state"));
    setenv("ZELDOS_SESSION", c.planted.c_str(), 1);
    std::string error;
    bool lost = false;
    const bool started = L().Start(&error, &lost);
    std::string now = std::getenv("ZELDOS_SESSION");
    EXPECT_EQ(now, c.planted) << "the announced session is never replaced";
    if (c.joined) {
      ASSERT_TRUE(started) << error;
      EXPECT_FALSE(lost);
      L().Stop();  // not the creator: nothing is removed
      struct stat sb {};
      EXPECT_EQ(stat(c.planted.c_str(), &sb), 0);
      continue;
    }
    // A session that cannot be joined ends the start with one line saying
    // the session's state was lost; no new session is made in its place.
    EXPECT_FALSE(started);
    EXPECT_TRUE(lost);
    EXPECT_EQ(error.rfind(std::string(kSessionLost), 0), 0u) << error;
    EXPECT_NE(error.find(c.planted), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
    for (const auto& entry : std::filesystem::directory_iterator(Host("tmp"))) {
      EXPECT_NE(entry.path().filename().string().rfind("zeldos-", 0), 0u) << "a session was made: " << entry.path();
    }
    EXPECT_EQ(ReadAll(Host("good/state")), before);
    L().Stop();
  }
  // An empty announcement is no session: a fresh one is made.
  setenv("ZELDOS_SESSION", "", 1);
  std::string error;
  ASSERT_TRUE(L().Start(&error)) << error;
  EXPECT_EQ(std::string(std::getenv("ZELDOS_SESSION")).rfind(Host("tmp/zeldos-"), 0), 0u);
  L().Stop();
}

TEST_F(SessionTest, OnlyTheCreatorRemovesTheSession) {
  int code = InChild([] {
    std::string error;
    if (!Layer::Get().Start(&error)) return 10;
    Layer::Get().Stop();
    return 0;
  });
  ASSERT_EQ(code, 0);
  struct stat sb {};
  EXPECT_EQ(stat(folder_.c_str(), &sb), 0) << "a joined process leaves it";
  code = InChild([] {
    // A fork of the creator that never joined is not the creator either.
    Layer::Get().Stop();
    Layer::EmergencyCleanup();
    return 0;
  });
  ASSERT_EQ(code, 0);
  EXPECT_EQ(stat(folder_.c_str(), &sb), 0);

  L().Stop();
  EXPECT_NE(stat(folder_.c_str(), &sb), 0);
  EXPECT_EQ(std::getenv("ZELDOS_SESSION"), nullptr);
  L().Stop();  // a second Stop does nothing
}

TEST_F(SessionTest, ACreatorThatEndsWithoutStopStillRemovesItsSession) {
  std::string report = Host("child_session");
  int code = InChild([&report] {
    unsetenv("ZELDOS_SESSION");
    std::string error;
    if (!Layer::Get().Start(&error)) return 10;
    std::ofstream(report) << std::getenv("ZELDOS_SESSION");
    std::exit(0);  // a normal end that forgets Stop
  });
  ASSERT_EQ(code, 0);
  std::string child_folder = ReadAll(report);
  ASSERT_FALSE(child_folder.empty());
  EXPECT_NE(child_folder, folder_);
  struct stat sb {};
  EXPECT_NE(stat(child_folder.c_str(), &sb), 0) << child_folder;
  EXPECT_EQ(stat(folder_.c_str(), &sb), 0) << "the parent's session stays";
}

// A joiner takes the creator's part only when the record names its own
// process: its id, and a session made no earlier than the process started
// (a process given the id of a maker that died started after that).
TEST_F(SessionTest, AJoinerTakesTheRemovalOverOnlyWhenTheRecordNamesItsProcess) {
  struct Case {
    const char* what;
    bool own_id;
    std::int64_t made_offset;  // the session made this long after the start
    bool no_start;
    bool takes_over;
  };
  const Case cases[] = {
      {"another process's id", false, 0, false, false},
      {"its id, started after the session was made", true, -1, false, false},
      {"its id, no time known", true, 0, true, false},
      {"its id, made in the tick of its start", true, 0, false, true},
      {"its id, made after its start", true, 5, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh session of this process for each case.
    std::string error;
    ASSERT_TRUE(L().Start(&error)) << error;
    const std::string folder = std::getenv("ZELDOS_SESSION");
    const int code = InChild([&c, &folder] {
      // The fork shares the mapped record: it names the fork as asked.
      const pid_t self = getpid();
      const std::uint64_t start = internal::ProcessStartTime();
      if (start == 0) return 20;
      internal::State().session.Update([&](internal::SessionRecord& r) {
        r.maker_pid = c.own_id ? self : getppid();
        r.maker_made = c.no_start ? 0 : start + c.made_offset;
      });
      internal::Session joiner;
      if (!joiner.Join(folder.c_str())) return 21;
      const bool took = joiner.IsCreator();
      joiner.Close();
      struct stat sb {};
      const bool removed = stat(folder.c_str(), &sb) != 0;
      return (took ? 1 : 0) | (removed ? 2 : 0);
    });
    EXPECT_EQ(code, c.takes_over ? 3 : 0) << "1: took the part over, 2: removed the session";
  }
}

// The creator replaces itself (exec) with a program that joins the session:
// that program removes the session at its end, however it ends; a fork of
// it is not the creator.
TEST_F(SessionTest, TheProgramThatReplacesTheCreatorRemovesTheSession) {
  for (const char* how : {"stop", "exit", "emergency", "fork"}) {
    SCOPED_TRACE(how);
    const std::string report = Host(std::string("heir_") + how);
    const std::string made = Host(std::string("made_") + how);
    const int code = InChild([&] {
      unsetenv("ZELDOS_SESSION");  // this fork makes a session of its own
      std::string error;
      if (!Layer::Get().Start(&error)) return 80;
      std::ofstream(made) << std::getenv("ZELDOS_SESSION");
      if (!internal::State().session.CanHandOver()) return 81;
      setenv("ZEL_SESSION_HEIR", (std::string(how) + ":" + report).c_str(), 1);
      char* const argv[] = {const_cast<char*>("platform_dos_test"), nullptr};
      execv("/proc/self/exe", argv);
      return 82;
    });
    EXPECT_EQ(code, 0) << ReadAll(report);
    const std::string folder = ReadAll(made);
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder, folder_);
    const std::string said = ReadAll(report);
    EXPECT_NE(said.find("creator:1\n"), std::string::npos) << said;
    EXPECT_NE(said.find("can-hand-over:1\n"), std::string::npos) << said;
    if (std::string(how) == "fork") {
      EXPECT_NE(said.find("fork:0 left:1\n"), std::string::npos) << said;
    }
    struct stat sb {};
    EXPECT_NE(stat(folder.c_str(), &sb), 0) << "the session is left in " << folder;
  }
  struct stat sb {};
  EXPECT_EQ(stat(folder_.c_str(), &sb), 0) << "the test's own session stays";
}

TEST_F(SessionTest, EmergencyCleanupRemovesTheCreatorsSession) {
  Layer::EmergencyCleanup();
  struct stat sb {};
  EXPECT_NE(stat(folder_.c_str(), &sb), 0);
  EXPECT_NE(stat((folder_ + "/state").c_str(), &sb), 0);
  Layer::EmergencyCleanup();  // twice is harmless
  L().Stop();                 // and Stop after it too
  EXPECT_EQ(L().CurrentDrive(), 'C');
}

}  // namespace
}  // namespace zel::platform::dos::testing

// The sweep of session folders that killed sittings left behind: a sitting
// whose outermost run was killed by SIGKILL keeps its folder; the next
// sitting to end removes it, and only such folders: never a live sitting's,
// another user's, one reached through a link, one holding anything
// unexpected, one of another pid namespace, a young one without a record,
// nor one whose record is locked or whose sitting still has processes.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/dos/dos_internal.h"
#include "tests/e2e/bbs_tree.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/process_util.h"
#include "tests/e2e/pty_session.h"

namespace zel::e2e {
namespace {

using platform::dos::internal::ReadProcessStat;
using platform::dos::internal::SessionRecord;

constexpr uid_t kNobody = 65534;

// A process of the test's that waits to be killed; with `own_group` it
// leads a group of its own and leaves a member of it behind when it ends,
// as the processes of a sitting outlive their killed outermost run.
class Waiter {
 public:
  explicit Waiter(bool own_group) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      if (own_group) {
        setpgid(0, 0);
        const pid_t member = fork();
        if (member == 0) {
          close(fds[1]);
          pause();
          _exit(0);
        }
        (void)!write(fds[1], &member, sizeof member);
        _exit(0);
      }
      close(fds[1]);
      pause();
      _exit(0);
    }
    close(fds[1]);
    if (own_group) {
      if (read(fds[0], &member_, sizeof member_) != static_cast<ssize_t>(sizeof member_)) member_ = 0;
      waitpid(pid_, nullptr, 0);
    }
    close(fds[0]);
  }
  ~Waiter() {
    if (member_ > 0) kill(member_, SIGKILL);
    if (pid_ > 0 && member_ == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;

  pid_t Pid() const { return pid_; }
  // When it started, in clock ticks after boot.
  std::uint64_t Start() const {
    platform::dos::internal::ProcessStat stat;
    const std::string path = "/proc/" + std::to_string(pid_) + "/stat";
    return ReadProcessStat(path.c_str(), &stat) ? stat.start : 0;
  }

 private:
  pid_t pid_ = -1;
  pid_t member_ = 0;
};

class SessionSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder every sitting of the test makes its session in, open to
    // every user with the sticky bit as /tmp is; the tree open to nobody.
    std::filesystem::permissions(tree_.Path(""), std::filesystem::perms::owner_all |
                                                     std::filesystem::perms::group_read |
                                                     std::filesystem::perms::group_exec |
                                                     std::filesystem::perms::others_read |
                                                     std::filesystem::perms::others_exec);
    ASSERT_EQ(mkdir(base_.c_str(), 0700), 0);
    ASSERT_EQ(chmod(base_.c_str(), 01777), 0);
    ASSERT_EQ(mkdir(tree_.Path("outside").c_str(), 0700), 0);
  }

  RunOptions Options(std::vector<std::string> argv) const {
    RunOptions options;
    options.argv = std::move(argv);
    options.env_set = tree_.Env();
    options.env_set.emplace_back("XDG_RUNTIME_DIR", base_);
    options.env_set.emplace_back("TMPDIR", base_);
    options.env_unset.push_back("ZELDOS_SESSION");
    return options;
  }

  // The session folders in the base folder.
  std::set<std::string> Folders() const {
    std::set<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(base_)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("zeldos-", 0) == 0) found.insert(name);
    }
    return found;
  }

  // Starts an interpreter on a terminal of its own, waits for its prompt,
  // and gives the folder of its session.
  std::string StartSitting(PtySession* sitting) const {
    const std::set<std::string> before = Folders();
    EXPECT_TRUE(sitting->Start(Options({BinPath("zelcmd")})));
    EXPECT_TRUE(sitting->WaitForText("D:\\ZELBBS>"));
    for (const std::string& name : Folders()) {
      if (before.count(name) == 0) return name;
    }
    ADD_FAILURE() << "the sitting made no session folder";
    return "";
  }

  // Runs an interpreter line to its end, with `prefix` before the program
  // (setpriv, say); the sweep happens at its end.
  void RunSittingToItsEnd(std::vector<std::string> prefix = {}) const {
    prefix.push_back(BinPath("zelcmd"));
    prefix.push_back("/C");
    prefix.push_back("rem");
    const CommandResult run = RunCommand(prefix, ChildEnvironment(Options({})), 30000);
    ASSERT_TRUE(run.Ok()) << run.err << run.out;
  }

  std::string In(const std::string& name) const { return base_ + "/" + name; }

  // Makes the folder `name` in `where` (mode 0700) holding `record`, if not empty.
  static void MakeFolder(const std::string& folder, const std::string& record, mode_t mode = 0700) {
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0) << folder;
    if (!record.empty()) {
      std::ofstream(folder + "/state", std::ios::binary) << record;
      ASSERT_EQ(chmod((folder + "/state").c_str(), 0600), 0);
    }
    ASSERT_EQ(chmod(folder.c_str(), mode), 0);
  }

  static void MakeOld(const std::string& path) {
    const timespec times[2] = {{time(nullptr) - 600, 0}, {time(nullptr) - 600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }

  static void ChownAll(const std::string& folder, uid_t uid) {
    ASSERT_EQ(chown(folder.c_str(), uid, uid), 0);
    struct stat sb {};
    if (lstat((folder + "/state").c_str(), &sb) == 0) {
      ASSERT_EQ(chown((folder + "/state").c_str(), uid, uid), 0);
    }
  }

  static bool Exists(const std::string& path) {
    struct stat sb {};
    return lstat(path.c_str(), &sb) == 0;
  }

  // A killed sitting's record, changed by `change`.
  static std::string Changed(const std::string& record, const std::function<void(SessionRecord&)>& change) {
    SessionRecord r;
    EXPECT_EQ(record.size(), sizeof r);
    std::memcpy(&r, record.data(), sizeof r);
    change(r);
    return std::string(reinterpret_cast<const char*>(&r), sizeof r);
  }

  // Starts a sitting, kills its outermost run with SIGKILL, and gives its
  // folder (left behind) and its record.
  std::pair<std::string, std::string> KilledSitting() const {
    PtySession killed;
    const std::string folder = StartSitting(&killed);
    killed.Kill(SIGKILL);
    const ExitStatus status = killed.WaitForExit();
    EXPECT_TRUE(status.ended && status.signal == SIGKILL) << status.Describe();
    EXPECT_TRUE(Exists(In(folder))) << "a sitting killed by SIGKILL leaves its folder";
    std::ifstream in(In(folder) + "/state", std::ios::binary);
    std::string record((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(record.size(), sizeof(SessionRecord));
    return {folder, record};
  }

  BbsTree tree_;
  std::string base_ = tree_.Path("run");
};

TEST_F(SessionSweep, TheEndOfASittingRemovesOnlyFoldersOfGoneSittings) {
  const auto [dead, record] = KilledSitting();
  ASSERT_FALSE(dead.empty());
  PtySession live;
  const std::string live_folder = StartSitting(&live);
  ASSERT_FALSE(live_folder.empty());

  Waiter waiter(false);
  Waiter group(true);
  ASSERT_GT(waiter.Pid(), 0);
  ASSERT_NE(waiter.Start(), 0u);
  int locked = -1;
  struct Case {
    const char* name;
    std::function<void(const std::string& folder)> make;
    bool swept;
  };
  const std::vector<Case> cases = {
      {"zeldos-old000", [&](const std::string& f) { MakeFolder(f, ""); MakeOld(f); }, true},
      {"zeldos-young0", [&](const std::string& f) { MakeFolder(f, ""); }, false},
      {"zeldos-empty0", [&](const std::string& f) {
         MakeFolder(f, std::string(16, '\0'));
         MakeOld(f + "/state");
         MakeOld(f);
       }, true},
      {"zeldos-yngrec", [&](const std::string& f) {
         MakeFolder(f, std::string(16, '\0'));
         MakeOld(f);
       }, false},
      {"zeldos-layout", [&](const std::string& f) {
         MakeFolder(f, record.substr(0, record.size() - 8));
         MakeOld(f + "/state");
         MakeOld(f);
       }, false},
      {"zeldos-copy00", [&](const std::string& f) { MakeFolder(f, record); }, true},
      {"zeldos-extra0", [&](const std::string& f) {
         MakeFolder(f, record);
         std::ofstream(f + "/notes") << "kept";
       }, false},
      {"zeldos-inner0", [&](const std::string& f) {
         MakeFolder(f, record);
         ASSERT_EQ(mkdir((f + "/inner").c_str(), 0700), 0);
       }, false},
      {"zeldos-mode00", [&](const std::string& f) { MakeFolder(f, record, 0750); }, false},
      {"zeldos-link00", [&](const std::string& f) {
         MakeFolder(tree_.Path("outside/target"), record);
         ASSERT_EQ(symlink(tree_.Path("outside/target").c_str(), f.c_str()), 0);
       }, false},
      {"zeldos-state0", [&](const std::string& f) {
         MakeFolder(tree_.Path("outside/state-target"), record);
         MakeFolder(f, "");
         ASSERT_EQ(symlink(tree_.Path("outside/state-target/state").c_str(), (f + "/state").c_str()), 0);
         MakeOld(f);
       }, false},
      {"zeldos-ns0000", [&](const std::string& f) {
         MakeFolder(f, Changed(record, [](SessionRecord& r) { r.maker_pid_namespace += 1; }));
       }, false},
      {"zeldos-nsnone", [&](const std::string& f) {
         MakeFolder(f, Changed(record, [](SessionRecord& r) { r.maker_pid_namespace = 0; }));
       }, false},
      {"zeldos-alive0", [&](const std::string& f) {
         MakeFolder(f, Changed(record, [&](SessionRecord& r) {
                      r.maker_pid = waiter.Pid();
                      r.maker_made = waiter.Start();
                    }));
       }, false},
      {"zeldos-reuse0", [&](const std::string& f) {
         MakeFolder(f, Changed(record, [&](SessionRecord& r) {
                      r.maker_pid = waiter.Pid();
                      r.maker_made = waiter.Start() - 1;
                    }));
       }, true},
      {"zeldos-group0", [&](const std::string& f) {
         MakeFolder(f, Changed(record, [&](SessionRecord& r) { r.maker_pid = group.Pid(); }));
       }, false},
      {"zeldos-locked", [&](const std::string& f) {
         MakeFolder(f, record);
         locked = open((f + "/state").c_str(), O_RDONLY | O_CLOEXEC);
         ASSERT_EQ(flock(locked, LOCK_SH), 0);
       }, false},
      {"zeldos-longer0", [&](const std::string& f) { MakeFolder(f, record); }, false},
      {"zeldos-other0", [&](const std::string& f) {
         MakeFolder(f, record);
         if (geteuid() == 0) {
           ChownAll(f, kNobody);
         } else {
           ASSERT_EQ(chmod(f.c_str(), 0), 0);  // an ordinary user has no other user's folder to make
         }
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make(In(c.name));
  }

  RunSittingToItsEnd();

  EXPECT_FALSE(Exists(In(dead))) << "the killed sitting's folder";
  EXPECT_TRUE(Exists(In(live_folder) + "/state")) << "the live sitting's folder";
  for (const Case& c : cases) {
    EXPECT_EQ(!Exists(In(c.name)), c.swept) << c.name;
  }
  EXPECT_TRUE(Exists(tree_.Path("outside/target/state"))) << "a link's target is left alone";
  EXPECT_TRUE(Exists(tree_.Path("outside/state-target/state"))) << "a linked record is left alone";
  if (locked >= 0) close(locked);

  // The live sitting goes on and removes its own folder at its end.
  ASSERT_TRUE(live.Send("cd \\\r"));
  ASSERT_TRUE(live.WaitForText("D:\\>"));
  ASSERT_TRUE(live.Send("exit\r"));
  EXPECT_TRUE(live.WaitForExit().ExitedWith(0));
  EXPECT_FALSE(Exists(In(live_folder)));
}

// Sittings that end at once sweep the same folders: each folder goes once,
// and every sitting ends well, whichever of them removed it.
TEST_F(SessionSweep, SittingsEndingAtOnceShareTheSweep) {
  const auto [dead, record] = KilledSitting();
  ASSERT_FALSE(dead.empty());
  std::vector<std::string> copies;
  for (int i = 0; i < 40; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "zeldos-at%04d", i);
    copies.push_back(In(name));
    MakeFolder(copies.back(), record);
  }
  const std::vector<std::string> env = ChildEnvironment(Options({}));
  std::vector<pid_t> sittings;
  for (int i = 0; i < 4; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      const CommandResult run = RunCommand({BinPath("zelcmd"), "/C", "rem"}, env, 30000);
      _exit(run.Ok() ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    sittings.push_back(pid);
  }
  for (const pid_t pid : sittings) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_FALSE(Exists(In(dead)));
  for (const std::string& copy : copies) EXPECT_FALSE(Exists(copy)) << copy;
  EXPECT_EQ(Folders(), std::set<std::string>{});
}

// An ordinary user's sitting sweeps that user's dead folders and leaves
// root's; root's sitting (above) leaves the ordinary user's.
TEST_F(SessionSweep, AnOrdinaryUserSweepsOnlyItsOwnFolders) {
  if (geteuid() != 0) {
    // Run as an ordinary user already: another user's folder cannot be
    // made, so the user's own dead folder is what is checked.
    const auto [dead, record] = KilledSitting();
    RunSittingToItsEnd();
    EXPECT_FALSE(Exists(In(dead)));
    return;
  }
  const auto [dead, record] = KilledSitting();
  ASSERT_FALSE(dead.empty());
  const std::string roots = In("zeldos-root00");
  const std::string nobodys = In("zeldos-nobody");
  MakeFolder(roots, record);
  MakeFolder(nobodys, record);
  ChownAll(nobodys, kNobody);

  RunSittingToItsEnd({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});

  EXPECT_FALSE(Exists(nobodys)) << "nobody's dead folder";
  EXPECT_TRUE(Exists(roots + "/state")) << "root's dead folder";
  EXPECT_TRUE(Exists(In(dead) + "/state")) << "root's killed sitting's folder";
  RunSittingToItsEnd();
  EXPECT_FALSE(Exists(roots));
  EXPECT_FALSE(Exists(In(dead)));
}

}  // namespace
}  // namespace zel::e2e

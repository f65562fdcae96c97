// Faults end to end, of the disk and of the limits: a full disk, a write
// error, a log without read rights and a log that goes away under choice
// "3" (the callers log is never lost and the screen says what happened), the
// open-file limit under nested runs of choice "1" (error 53, as the viewer
// says), and 200 nested runs (memory bounded per level, the menu still
// painted).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/faults_util.h"
#include "tests/e2e/menu_golden.h"
#include "tests/e2e/process_util.h"

namespace zel::e2e::faults {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A fault under choice "3" (copy callers.log to callers.bak, then delete
// it), and what the sysop must read afterwards.
struct ResetCase {
  const char* what;
  std::vector<std::string> faults;  // faults_exec options; empty: none
  bool as_nobody;                   // the log has no read rights, for a user without privileges
  bool log_removed_before_delete;   // the log goes away between the copy and the delete
  std::vector<std::string> messages;
  bool backup_made;
  bool folder_closed = false;       // and its folder MWORK may not be entered (mode 000) either
};

const char kBackupFailed[] = "BACKUP FAILED!!! CALLERS.LOG KEPT!!!";

class ResetFaultTest : public FaultTest, public ::testing::WithParamInterface<ResetCase> {};

// The callers log is never lost: either the copy failed, the log is kept and
// the screen says so, or the backup holds the log.
TEST_P(ResetFaultTest, TheCallersLogIsNeverLost) {
  const ResetCase& c = GetParam();
  // A log longer than one block of the copy, so that a size limit meets it.
  std::string log;
  for (int i = 0; i < 1000; ++i) log += "12-20-94 18:01  Caller " + std::to_string(i) + " on drive D\r\n";
  tree_.Write("d/zelbbs/mwork/callers.log", log);
  RunOptions o = MenuOptions();
  if (c.log_removed_before_delete) {
    // The interpreter is reached through a host program that removes the
    // log just before the delete runs.
    tree_.Write("d/zelbbs/viacmd",
                "#!/bin/sh\n"
                "case \"$2\" in [Dd]el) rm -f callers.log ;; esac\n"
                "exec \"$ZELCMD\" \"$@\"\n",
                0755);
    tree_.SetConfig("\n[environment]\nCOMSPEC = D:\\ZELBBS\\VIACMD\n");
    o.env_set.push_back({"ZELCMD", BinPath("zelcmd")});
  }
  if (!c.faults.empty()) {
    o.argv = {ZEL_FAULTS_EXEC};
    for (const std::string& f : c.faults) o.argv.push_back(f);
    o.argv.push_back("--");
    o.argv.push_back(BinPath("zelnew"));
  }
  if (c.as_nobody) {
    ::chmod(tree_.Path("d/zelbbs/mwork/callers.log").c_str(), 0);
    if (::geteuid() == 0) {
      // Root reads every file: the run is made as an ordinary user.
      for (const char* dir : {"", "d", "d/zelbbs"}) ::chmod(tree_.Path(dir).c_str(), 0755);
      for (const char* dir : {"d/zelbbs/mwork", "tmp", "reports"}) ::chmod(tree_.Path(dir).c_str(), 01777);
      ::chmod(tree_.Path("zeldos.conf").c_str(), 0644);
      o.argv.insert(o.argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
      o.env_set.push_back({"HOME", tmp_});
    }
  }
  if (c.folder_closed) ::chmod(tree_.Path("d/zelbbs/mwork").c_str(), 0);
  PtySession s;
  ASSERT_TRUE(s.Start(o));
  ASSERT_TRUE(AwaitFreshMenu(s));
  ASSERT_TRUE(ChooseReset(s));
  const bool failed = std::find(c.messages.begin(), c.messages.end(), kBackupFailed) != c.messages.end();
  if (failed) {
    // A reset that did not complete waits for a key with the interpreter's
    // reason and the warning on the screen.
    ASSERT_TRUE(s.WaitForText("Press any key to continue . . .", 10000ms));
    ASSERT_TRUE(s.WaitForInputWait());
    for (const std::string& m : c.messages) EXPECT_TRUE(s.Screen().Contains(m)) << m;
    ASSERT_TRUE(s.Send("k"));
  }
  ASSERT_TRUE(AwaitFreshMenu(s, 10000ms));
  // What the commands said stands in the output before the new menu.
  const std::string said = Plain(s.Output());
  for (const std::string& m : c.messages) {
    EXPECT_NE(said.find(m), std::string::npos) << "no \"" << m << "\" in what was shown:\n" << said;
  }
  EXPECT_EQ(said.find("Press any key") != std::string::npos, failed);

  if (c.folder_closed) ::chmod(tree_.Path("d/zelbbs/mwork").c_str(), 01777);
  if (c.as_nobody) ::chmod(tree_.Path("d/zelbbs/mwork/callers.log").c_str(), 0644);
  // COPY names a new file as DOS does, in upper case.
  if (c.backup_made) {
    EXPECT_EQ(tree_.Read("d/zelbbs/mwork/CALLERS.BAK"), log);
  } else {
    EXPECT_EQ(tree_.Read("d/zelbbs/mwork/callers.log"), log);
    EXPECT_FALSE(tree_.Exists("d/zelbbs/mwork/CALLERS.BAK"));
  }
  EXPECT_FALSE(tree_.Exists("d/zelbbs/mwork/callers.bak"));
  for (const auto& entry : fs::directory_iterator(tree_.Path("d/zelbbs/mwork"))) {
    EXPECT_NE(entry.path().filename().string().rfind(".zelcopy-", 0), 0u) << "a temporary file is left";
  }
  EXPECT_TRUE(LeaveEveryRun(s).ExitedWith(0)) << s.Status().Describe();
  EXPECT_TRUE(SessionFolders().empty());
  EXPECT_EQ(SanitizerReports(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ResetFaultTest,
    ::testing::Values(ResetCase{"FileSizeLimit",
                                {"--fsize=20000"},
                                false,
                                false,
                                {"Insufficient disk space", kBackupFailed},
                                false},
                      ResetCase{"DiskFullAtFlush",
                                {"--fsync=28"},
                                false,
                                false,
                                {"Insufficient disk space", kBackupFailed},
                                false},
                      ResetCase{"WriteErrorAtFlush",
                                {"--fsync=5"},
                                false,
                                false,
                                {"Write fault error writing drive D", kBackupFailed},
                                false},
                      ResetCase{
                          "LogWithoutReadRights", {}, true, false, {"Access denied", kBackupFailed}, false},
                      ResetCase{"LogGoneBeforeTheDelete", {}, false, true, {"File not found", kBackupFailed}, true},
                      // CD enters it (DOS knows no rights); the commands after it still start.
                      ResetCase{"FolderThatMayNotBeEntered",
                                {},
                                true,
                                false,
                                {"Access denied", kBackupFailed},
                                false,
                                true}),
    [](const ::testing::TestParamInfo<ResetCase>& p) { return std::string(p.param.what); });

// The open-file limit: each run that took choice "1" keeps zelnew.cfg open
// and hands the handle to the runs under it, as DOS does, so nested runs of
// choice "1" pile up handles. When the limit is reached, the viewer cannot
// open the file and says so with error 53, "File not found", as for any
// file it cannot open; every run ends well afterwards.
//
// The limit is put on the innermost menu once it has painted, at the
// descriptors it holds then, so that the viewer is the one to meet it (with
// the limit on every process, the interpreter, which holds one more, meets
// it first: see the next test).
TEST_F(FaultTest, TheOpenFileLimitEndsInFileNotFound) {
  constexpr int kLevels = 12;
  PtySession s;
  ASSERT_TRUE(s.Start(MenuOptions()));
  ASSERT_TRUE(AwaitFreshMenu(s));
  for (int level = 0; level < kLevels; ++level) {
    const std::size_t mark = s.Output().size();
    ASSERT_TRUE(s.Send("1\r"));
    ASSERT_TRUE(AwaitMenuAfter(s, mark));
    EXPECT_NE(Plain(s.Output().substr(mark)).find("Caller 6 on drive D"), std::string::npos) << level;
  }
  const std::vector<pid_t> menus = AwaitProcessesOf(s.Pid(), "zelnew", "", kLevels + 1);
  ASSERT_EQ(menus.size(), static_cast<std::size_t>(kLevels + 1));
  const Handles held = HandlesOf(menus.back(), "zelnew.cfg");
  EXPECT_EQ(held.on_name, kLevels) << "each run above holds its handle";
  const rlimit limit{static_cast<rlim_t>(held.lowest_free), static_cast<rlim_t>(held.lowest_free)};
  ASSERT_EQ(prlimit(menus.back(), RLIMIT_NOFILE, &limit, nullptr), 0) << std::strerror(errno);

  ASSERT_TRUE(s.Send("1\r"));
  ASSERT_TRUE(s.WaitForText("Hit any key to return to system"));
  const std::vector<std::string> rows = s.Text();
  const auto report = std::find_if(rows.begin(), rows.end(), [](const std::string& r) {
    return r.find(" in line No line number in module ZELNEW") != std::string::npos;
  });
  ASSERT_NE(report, rows.end());
  EXPECT_EQ(report->rfind("File not found in line No line number in module ZELNEW   at address ", 0), 0u)
      << *report;
  ASSERT_TRUE(s.WaitForInputWait());
  ASSERT_TRUE(s.Send("k"));
  EXPECT_TRUE(LeaveEveryRun(s, 4 * kLevels + 10).ExitedWith(0)) << s.Status().Describe();
  EXPECT_TRUE(SessionFolders().empty());
  EXPECT_EQ(SanitizerReports(), "");
  // At the limit a report cannot go to its file and would come to the terminal.
  EXPECT_EQ(Plain(s.Output()).find("runtime error:"), std::string::npos);
  EXPECT_EQ(Plain(s.Output()).find("Sanitizer"), std::string::npos);
}

// The same limit on every process of the tree from the start: the
// interpreter holds one descriptor more than the menu and meets the limit
// first, and a command run then cannot start. Whatever comes first, a
// numbered error ends the run that met it, and every run ends well after it.
TEST_F(FaultTest, AnOpenFileLimitOnTheWholeTreeEndsEveryRunWell) {
  RunOptions o = MenuOptions();
  o.argv = {ZEL_FAULTS_EXEC, "--nofile=40", "--", BinPath("zelnew")};
  PtySession s;
  ASSERT_TRUE(s.Start(o));
  ASSERT_TRUE(AwaitFreshMenu(s));
  int levels = 0;
  for (; levels < 60 && !s.Screen().Contains("Hit any key to return to system"); ++levels) {
    const std::size_t mark = s.Output().size();
    ASSERT_TRUE(s.Send("1\r"));
    ASSERT_TRUE(s.WaitUntil(
        [&s, mark](const VtScreen& v) {
          return v.Contains("Hit any key to return to system") ||
                 Plain(s.Output().substr(mark)).find("Selection? ") != std::string::npos;
        },
        "the next menu or an error report"));
    if (!s.Screen().Contains("Hit any key")) {
      ASSERT_TRUE(AwaitFreshMenu(s));
    }
  }
  ASSERT_TRUE(s.Screen().Contains("Hit any key to return to system"))
      << "no error after " << levels << " runs";
  EXPECT_GT(levels, 10);
  ASSERT_TRUE(s.WaitForInputWait());
  ASSERT_TRUE(s.Send("k"));
  EXPECT_TRUE(LeaveEveryRun(s, 4 * levels + 10).ExitedWith(0)) << s.Status().Describe();
  EXPECT_TRUE(SessionFolders().empty());
  EXPECT_EQ(SanitizerReports(), "");
  EXPECT_EQ(Plain(s.Output()).find("runtime error:"), std::string::npos);
  EXPECT_EQ(Plain(s.Output()).find("Sanitizer"), std::string::npos);
}


// 200 nested runs: every level (a menu and the interpreter that started it)
// costs about the same memory however deep it stands, and the innermost
// menu still paints whole. The sanitizers' own memory is kept small (no
// quarantine, no allocation stacks, no leak check at the end), since 400
// processes of this build hold it at once.
// On a loaded machine the test may read the terminal late, and then finds
// all of one step in one read: the echo of the answer, the suspend for the
// interpreter and the paint of the nested menu, with the cursor back on the
// prompt's row. The answer counts as taken all the same.
TEST_F(FaultTest, AnAnswerReadLateWithTheNextMenuCountsAsTaken) {
  PtySession s;
  ASSERT_TRUE(s.Start(MenuOptions()));
  ASSERT_TRUE(AwaitFreshMenu(s));
  const AnswerMark mark = MarkAnswer(s);
  ASSERT_TRUE(s.Send("5\r"));
  // Nothing is read until the nested menu has painted and waits for its key.
  const std::vector<pid_t> menus = AwaitProcessesOf(s.Pid(), "zelnew", "", 2);
  ASSERT_EQ(menus.size(), 2u);
  ASSERT_TRUE(WaitsForInput(menus.back(), 10000ms));
  ASSERT_TRUE(AwaitAnswerTaken(s, mark));
  ASSERT_TRUE(AwaitFreshMenu(s));
  EXPECT_TRUE(LeaveEveryRun(s).ExitedWith(0)) << s.Status().Describe();
  EXPECT_TRUE(SessionFolders().empty());
}

TEST_F(FaultTest, TwoHundredNestedRunsStayBoundedPerLevel) {
  constexpr int kLevels = 200;
  RunOptions o = MenuOptions();
  for (auto& [name, value] : o.env_set) {
    if (name == "ASAN_OPTIONS") value += ":detect_leaks=0:quarantine_size_mb=0:malloc_context_size=0";
  }
  PtySession s;
  ASSERT_TRUE(s.Start(o));
  ASSERT_TRUE(AwaitFreshMenu(s));
  ASSERT_TRUE(Nest(s, kLevels));
  std::vector<std::string> painted = s.Text();
  painted.resize(kMenuText.size());
  for (std::string& row : painted) row = TrimRight(row);
  EXPECT_EQ(painted, kMenuText);

  // A level is a menu, and the interpreter that started it while that waits
  // (unless the menu took the interpreter's place).
  const std::vector<pid_t> menus = ProcessesOf(s.Pid(), "zelnew");
  ASSERT_EQ(menus.size(), static_cast<std::size_t>(kLevels + 1));
  std::vector<long> per_menu;
  for (std::size_t i = 1; i < menus.size(); ++i) {
    per_menu.push_back(PssKib(menus[i]));
    ASSERT_GT(per_menu.back(), 0);
  }
  long total = 0;
  for (pid_t pid : SessionMembers(s.Pid(), /*include_leader=*/false)) total += std::max(PssKib(pid), 0L);
  std::vector<long> sorted = per_menu;
  std::sort(sorted.begin(), sorted.end());
  const long median = sorted[sorted.size() / 2];
  const long per_level = total / kLevels;
  // However deep, a menu costs what the others cost (a tenth more at most);
  // a whole level, with its interpreter, never more than 64 MiB.
  EXPECT_LE(sorted.back(), median + median / 10) << "the costliest menu";
  EXPECT_LE(per_menu.back(), per_menu.front() + per_menu.front() / 10) << "the innermost menu";
  EXPECT_LE(per_level, 64 * 1024);
  RecordProperty("pss_kib_per_level", std::to_string(per_level));

  ASSERT_TRUE(Answer(s, "4"));
  EXPECT_TRUE(s.WaitForExit(60000ms).ExitedWith(0)) << s.Status().Describe();
  EXPECT_TRUE(SessionFolders().empty());
  EXPECT_EQ(SanitizerReports(), "");
}

}  // namespace
}  // namespace zel::e2e::faults

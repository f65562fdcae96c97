// Faults of the start, end to end: a sitting whose session folder has gone
// (a cleaner of the temporary folder removed it). No program may act
// anywhere but where the sitting stands: the start is refused with a line
// saying why and nothing is deleted.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/faults_util.h"

namespace zel::e2e::faults {
namespace {

namespace fs = std::filesystem;

class LostSessionTest : public FaultTest {};

// The session folder goes while the menu waits: choice "3" copies nothing
// and deletes nothing, the screen says the backup failed, and no process
// makes a fresh session at the start directory, where a decoy log stands.
TEST_F(LostSessionTest, TheResetDeletesNothingAndSaysTheBackupFailed) {
  const std::string decoy = "12-20-94 18:01  the decoy in D:\\ZELBBS\r\n";
  tree_.Write("d/zelbbs/callers.log", decoy);
  const std::string log = tree_.Read("d/zelbbs/mwork/callers.log");
  PtySession s;
  ASSERT_TRUE(s.Start(MenuOptions()));
  ASSERT_TRUE(AwaitFreshMenu(s));
  const std::vector<std::string> folders = SessionFolders();
  ASSERT_EQ(folders.size(), 1u);
  fs::remove_all(folders.front());
  ASSERT_TRUE(ChooseReset(s));
  EXPECT_TRUE(s.WaitForText("BACKUP FAILED!!! CALLERS.LOG KEPT!!!"));
  ASSERT_TRUE(s.WaitForText("Press any key to continue . . ."));
  ASSERT_TRUE(s.Send("k"));
  const ExitStatus status = s.WaitForExit();
  EXPECT_TRUE(status.ended) << status.Describe();
  EXPECT_NE(Plain(s.Output()).find("The state of this sitting was lost"), std::string::npos) << Plain(s.Output());
  EXPECT_EQ(tree_.Read("d/zelbbs/mwork/callers.log"), log);
  EXPECT_FALSE(tree_.Exists("d/zelbbs/mwork/CALLERS.BAK"));
  EXPECT_EQ(tree_.Read("d/zelbbs/callers.log"), decoy);
  EXPECT_FALSE(tree_.Exists("d/zelbbs/CALLERS.BAK"));
  EXPECT_TRUE(SessionFolders().empty()) << "a fresh session was made";
  EXPECT_EQ(SanitizerReports(), "");
}

// A nested run of the menu, or the interpreter, started in a session that is
// gone: the menu ends as a start-up failure does (a line end, the message, a
// line end, exit code 0), the interpreter with one line and status 1.
TEST_F(LostSessionTest, ANestedRunEndsSayingTheSittingsStateWasLost) {
  const std::string gone = tmp_ + "/zeldos-gone";
  struct Case {
    const char* program;
    std::vector<std::string> args;
    int status;
    std::string shown;
  } cases[] = {
      {"zelnew", {}, 0, "\r\nThe state of this sitting was lost (" + gone + " is gone or is not a valid session)\r\n"},
      {"zelcmd", {"/C", "del callers.log"}, 1,
       "The state of this sitting was lost (" + gone + " is gone or is not a valid session)\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    RunOptions o = MenuOptions();
    o.argv = {BinPath(c.program)};
    o.argv.insert(o.argv.end(), c.args.begin(), c.args.end());
    o.env_unset = {"XDG_RUNTIME_DIR", "ZELDOS_ENV"};
    o.env_set.push_back({"ZELDOS_SESSION", gone});
    o.cwd = tree_.Path("d/zelbbs/mwork");
    PtySession s;
    ASSERT_TRUE(s.Start(o));
    const ExitStatus status = s.WaitForExit();
    EXPECT_TRUE(status.ExitedWith(c.status)) << status.Describe();
    // The terminal turns each line feed into CR LF.
    std::string shown = s.Output();
    for (std::size_t at; (at = shown.find("\r\r\n")) != std::string::npos;) shown.erase(at, 1);
    EXPECT_NE(shown.find(c.shown), std::string::npos) << ::testing::PrintToString(s.Output());
    EXPECT_TRUE(tree_.Exists("d/zelbbs/mwork/callers.log"));
    EXPECT_TRUE(SessionFolders().empty()) << "a fresh session was made";
  }
}

}  // namespace
}  // namespace zel::e2e::faults

// Read faults end to end: the callers log's drive fails every read past a
// byte of the log (faults_exec --read-fault, as a drive whose medium has
// gone bad there). What could be read is shown, then the fault is told, the
// same way by MORE, TYPE, COPY and a command that reads its answer from
// redirected input, naming the drive ("Read fault error reading drive D",
// or standard input for a file of no drive), and the command fails. Under the menu's choice 1, MORE waits for a key after it,
// so the message is read before the menu comes back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/e2e/faults_util.h"

namespace zel::e2e::faults {
namespace {

using namespace std::chrono_literals;

// Line n of the log, 40 bytes with its CR LF.
std::string LogLine(int n) {
  std::string number = std::to_string(n);
  number.insert(0, 3 - number.size(), '0');
  return "12-20-94 18:01  Caller " + number + " from Ottawa\r\n";
}

constexpr int kLines = 60;
constexpr int kReadable = 30;  // the lines before the fault

class ReadFaultTest : public FaultTest {
 protected:
  void SetUp() override {
    FaultTest::SetUp();
    std::string log;
    for (int n = 1; n <= kLines; ++n) log += LogLine(n);
    ASSERT_EQ(LogLine(1).size(), 40u);
    tree_.Write("d/zelbbs/mwork/callers.log", log);
  }

  // `argv` started under the fault: reads of the log past its first
  // `readable` bytes fail.
  RunOptions UnderFault(const std::vector<std::string>& argv, int readable = kReadable * 40) const {
    RunOptions o = MenuOptions();
    o.argv = {ZEL_FAULTS_EXEC,
              "--read-fault=" + std::to_string(readable) + ":" + tree_.Path("d/zelbbs/mwork/callers.log"),
              "--"};
    o.argv.insert(o.argv.end(), argv.begin(), argv.end());
    return o;
  }
};

// Choice 1 pages the log as far as it can be read, says why it stops, and
// waits for a key before the menu comes back.
TEST_F(ReadFaultTest, ChoiceOneShowsWhatCouldBeReadThenTheFaultAndWaitsForAKey) {
  PtySession s;
  ASSERT_TRUE(s.Start(UnderFault({BinPath("zelnew")})));
  ASSERT_TRUE(AwaitFreshMenu(s));
  ASSERT_TRUE(Answer(s, "1"));
  ASSERT_TRUE(s.WaitUntil([](const VtScreen& v) { return TrimRight(v.Row(25)) == "-- More --"; }, "the first page"));
  EXPECT_EQ(TrimRight(s.Row(24)), TrimRight(LogLine(24).substr(0, 38)));
  ASSERT_TRUE(s.Send(" "));
  ASSERT_TRUE(s.WaitForText("Press any key to continue . . ."));
  s.Pump(200ms);
  const std::vector<std::string> rows = s.Text();
  std::vector<std::string> tail;
  for (const std::string& row : rows) {
    if (!TrimRight(row).empty()) tail.push_back(TrimRight(row));
  }
  ASSERT_GE(tail.size(), 3u);
  EXPECT_EQ(tail[tail.size() - 3], TrimRight(LogLine(kReadable).substr(0, 38)));
  EXPECT_EQ(tail[tail.size() - 2], "Read fault error reading drive D");
  EXPECT_EQ(tail[tail.size() - 1], "Press any key to continue . . .");
  EXPECT_FALSE(s.Screen().Contains("Caller 031"));
  // The message stays until a key is pressed.
  s.Pump(300ms);
  EXPECT_TRUE(s.Screen().Contains("Read fault error reading drive D"));
  ASSERT_TRUE(s.Send("k"));
  ASSERT_TRUE(AwaitFreshMenu(s));
  EXPECT_TRUE(LeaveEveryRun(s).ExitedWith(0)) << s.Status().Describe();
  EXPECT_TRUE(SessionFolders().empty());
  EXPECT_EQ(SanitizerReports(), "");
}

// Without a terminal to page on, each reader gives what it could read, then
// the same message, and fails.
TEST_F(ReadFaultTest, MoreTypeCopyAndRedirectedInputTellTheFaultTheSameWay) {
  const std::string outside = tmp_ + "/outside.log";
  ASSERT_EQ(::link(tree_.Path("d/zelbbs/mwork/callers.log").c_str(), outside.c_str()), 0);
  std::string readable;
  for (int n = 1; n <= kReadable; ++n) readable += LogLine(n);
  struct Case {
    const char* what;
    std::string command;  // run by bash; its output is read back from a file
    std::string shown;    // what it writes, whole
    int readable = kReadable * 40;
  } cases[] = {
      {"more from a file of drive D",
       "'" + BinPath("zelcmd") + "' '/C more < d:\\zelbbs\\mwork\\callers.log' | cat",
       readable + "Read fault error reading drive D\r\n"},
      {"type",
       "'" + BinPath("zelcmd") + "' '/C type d:\\zelbbs\\mwork\\callers.log' | cat",
       readable + "\r\nRead fault error reading drive D\r\n"},
      {"copy",
       "'" + BinPath("zelcmd") + "' '/C copy d:\\zelbbs\\mwork\\callers.log d:\\zelbbs\\mwork\\copy.bak' | cat",
       "Read fault error reading drive D\r\n        0 file(s) copied\r\n"},
      // The log reached through a second name outside the drives.
      {"more from a file of no drive", "'" + BinPath("zelmore") + "' < '" + outside + "' | cat",
       readable + "Read fault error reading standard input\r\n"},
      // An internal command whose answer comes from the redirected input.
      {"pause's key from a file of drive D",
       "'" + BinPath("zelcmd") + "' '/C pause < d:\\zelbbs\\mwork\\callers.log' | cat",
       "Press any key to continue . . .\r\nRead fault error reading drive D\r\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = tree_.Path("out.txt");
    PtySession s;
    ASSERT_TRUE(s.Start(UnderFault(
        {"/bin/bash", "-c", c.command + " > '" + out + "'; echo \"status ${PIPESTATUS[0]}\" >> '" + out + "'"},
        c.readable)));
    EXPECT_TRUE(s.WaitForExit(10000ms).ExitedWith(0)) << s.Status().Describe();
    EXPECT_EQ(tree_.Read("out.txt"), c.shown + "status 1\n");
  }
  EXPECT_FALSE(tree_.Exists("d/zelbbs/mwork/copy.bak"));
  EXPECT_FALSE(tree_.Exists("d/zelbbs/mwork/COPY.BAK"));
}

}  // namespace
}  // namespace zel::e2e::faults

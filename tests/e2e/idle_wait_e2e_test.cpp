// A program that waits for a person sleeps until something happens (a key,
// a signal, the end of the command it runs, the terminal's end), rather than
// waking on a timer to look. Each row brings a sitting to one of its waits
// and counts, over two seconds of nothing typed, how often the processes of
// the sitting went to sleep again (the voluntary context switches that
// /proc/PID/status counts): a wait that wakes on a timer of 100 ms gives
// twenty or so, a wait that sleeps gives none. The bound is loose, so that
// neither a loaded machine nor a stray wake-up counts; it is no measure of
// speed. After the count a key still wakes the wait at once.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/faults_util.h"
#include "tests/e2e/process_util.h"

namespace zel::e2e::faults {
namespace {

using namespace std::chrono_literals;

// The voluntary context switches of process `pid` so far (-1: gone).
long VoluntarySwitches(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const std::string key = "voluntary_ctxt_switches:";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  }
  return -1;
}

// Where the sitting waits.
enum class Wait {
  kSelection,    // the menu at "Selection?"
  kKeyWait,      // the error report's "Hit any key"
  kMore,         // MORE at "-- More --", the menu waiting for its command
  kInterpreter,  // the interpreter at its prompt
};

struct WaitRow {
  const char* what;
  Wait wait;
};

void PrintTo(const WaitRow& row, std::ostream* out) { *out << row.what; }

class IdleWaitTest : public FaultTest, public ::testing::WithParamInterface<WaitRow> {
 protected:
  void SetUp() override {
    FaultTest::SetUp();
    std::string log;
    for (int i = 1; i <= 60; ++i) log += "12-20-94 18:01  Caller " + std::to_string(i) + "\r\n";
    tree_.Write("d/zelbbs/mwork/callers.log", log);
  }

  // Starts the sitting and brings it to the row's wait.
  ::testing::AssertionResult Reach(PtySession& s, Wait wait) {
    RunOptions o = MenuOptions();
    if (wait == Wait::kInterpreter) {
      o.argv = {BinPath("zelcmd")};
      if (!s.Start(o)) return ::testing::AssertionFailure() << "the interpreter did not start";
      return s.WaitForText(">");
    }
    if (!s.Start(o)) return ::testing::AssertionFailure() << "the menu did not start";
    ::testing::AssertionResult r = AwaitFreshMenu(s);
    if (!r) return r;
    switch (wait) {
      case Wait::kSelection:
        return r;
      case Wait::kKeyWait:
        tree_.Write("d/zelbbs/zelnew.cfg", "only one field\r\n");
        r = Answer(s, "1");
        return r ? s.WaitForText("Hit any key to return to system") : r;
      case Wait::kMore:
        r = Answer(s, "1");
        return r ? s.WaitForText("-- More --") : r;
      case Wait::kInterpreter:
        break;
    }
    return r;
  }
};

TEST_P(IdleWaitTest, SleepsUntilSomethingHappens) {
  const WaitRow& row = GetParam();
  PtySession s;
  ASSERT_TRUE(Reach(s, row.wait));
  ASSERT_TRUE(s.WaitForInputWait());
  s.Pump(300ms);  // the last of the painting and the terminal's answers
  const std::vector<pid_t> sitting = SessionMembers(s.Pid(), /*include_leader=*/true);
  ASSERT_FALSE(sitting.empty());
  std::vector<long> before;
  for (pid_t pid : sitting) before.push_back(VoluntarySwitches(pid));
  s.Pump(2000ms);
  long woken = 0;
  for (std::size_t i = 0; i < sitting.size(); ++i) {
    const long after = VoluntarySwitches(sitting[i]);
    ASSERT_GE(after, 0) << "process " << sitting[i] << " ended during the wait";
    ASSERT_GE(before[i], 0);
    woken += after - before[i];
  }
  EXPECT_LE(woken, 6) << "the " << sitting.size() << " processes of the sitting woke " << woken
                      << " times in two seconds with nothing typed";
  // The wait still ends on a key.
  switch (row.wait) {
    case Wait::kSelection:
      EXPECT_TRUE(Answer(s, "4"));
      EXPECT_TRUE(s.WaitForExit().ExitedWith(0));
      break;
    case Wait::kKeyWait:
    case Wait::kMore:
      EXPECT_TRUE(s.Send(" "));
      EXPECT_TRUE(s.WaitUntil(
          [](const VtScreen& v) {
            for (int r = 1; r <= 25; ++r) {
              if (v.Row(r).find("Caller 48") != std::string::npos ||
                  v.Row(r).find("Selection?") != std::string::npos)
                return true;
            }
            return false;
          },
          "the wait ended by the key"));
      break;
    case Wait::kInterpreter:
      EXPECT_TRUE(s.Send("exit\r"));
      EXPECT_TRUE(s.WaitForExit().ended);
      break;
  }
  EXPECT_EQ(SanitizerReports(), "");
}

INSTANTIATE_TEST_SUITE_P(Faults, IdleWaitTest,
                         ::testing::Values(WaitRow{"MenuAtItsSelection", Wait::kSelection},
                                           WaitRow{"ErrorReportAtItsKeyWait", Wait::kKeyWait},
                                           WaitRow{"MoreBelowTheMenu", Wait::kMore},
                                           WaitRow{"InterpreterAtItsPrompt", Wait::kInterpreter}),
                         [](const ::testing::TestParamInfo<WaitRow>& p) { return std::string(p.param.what); });

}  // namespace
}  // namespace zel::e2e::faults

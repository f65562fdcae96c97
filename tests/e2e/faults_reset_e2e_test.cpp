// The reset of a live callers log, end to end: a board node that opens the
// log by name, appends one line and closes it again every half millisecond
// writes all through choice "3". Every reset succeeds and not one line is
// lost or doubled: the backup holds the log up to the reset and the new log
// every line after it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/faults_util.h"

namespace zel::e2e::faults {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A board node writing the callers log: one line at a time, the log opened
// by name and closed again for each, until told to stop. Everything it
// wrote, in order.
class BoardNode {
 public:
  BoardNode(std::string log, int first) : log_(std::move(log)), next_(first) {
    thread_ = std::thread([this] { Run(); });
  }
  ~BoardNode() { Stop(); }
  BoardNode(const BoardNode&) = delete;
  BoardNode& operator=(const BoardNode&) = delete;

  // Stops it and gives what it wrote.
  const std::string& Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return written_;
  }
  int Next() const { return next_; }
  const std::string& Failure() const { return failure_; }

 private:
  void Run() {
    while (!stop_) {
      const std::string line = "12-20-94 18:01  Caller " + std::to_string(next_) + "\r\n";
      const int fd = ::open(log_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        failure_ = "the board could not write line " + std::to_string(next_) + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return;
      }
      ::close(fd);
      written_ += line;
      ++next_;
      std::this_thread::sleep_for(500us);
    }
  }

  std::string log_;
  int next_;
  std::string written_;
  std::string failure_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class LiveLogResetTest : public FaultTest {
 protected:
  // Opens the log for writing as a writer that keeps it open across the
  // reset (`*writer`), starts the menu on `s`, chooses the reset and waits
  // until the reset has set the log aside: no name but a private one is left.
  ::testing::AssertionResult ResetWithTheLogHeldOpen(PtySession& s, int* writer) {
    const std::string log_path = tree_.Path("d/zelbbs/mwork/callers.log");
    *writer = ::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (*writer < 0) return ::testing::AssertionFailure() << "the log cannot be opened: " << std::strerror(errno);
    if (!s.Start(MenuOptions())) return ::testing::AssertionFailure() << "the menu did not start";
    if (auto r = AwaitFreshMenu(s); !r) return r;
    if (auto r = ChooseReset(s); !r) return r;
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(1ms)) {
      if (!fs::exists(log_path)) return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the reset never set the log aside";
  }
};

TEST_F(LiveLogResetTest, EveryLineIsKeptWhileTheBoardWritesThroughTwentyResets) {
  const std::string log_path = tree_.Path("d/zelbbs/mwork/callers.log");
  int next = 1;
  for (int run = 1; run <= 20; ++run) {
    SCOPED_TRACE("reset " + std::to_string(run));
    const std::string before = fs::exists(log_path) ? tree_.Read("d/zelbbs/mwork/callers.log") : "";
    PtySession s;
    ASSERT_TRUE(s.Start(MenuOptions()));
    ASSERT_TRUE(AwaitFreshMenu(s));
    std::string written;
    {
      BoardNode board(log_path, next);
      ASSERT_TRUE(ChooseReset(s));
      ASSERT_TRUE(AwaitFreshMenu(s, 20000ms));
      written = board.Stop();
      next = board.Next();
      ASSERT_EQ(board.Failure(), "");
    }
    const std::string said = Plain(s.Output());
    EXPECT_EQ(said.find("BACKUP FAILED"), std::string::npos) << said;
    ASSERT_TRUE(tree_.Exists("d/zelbbs/mwork/CALLERS.BAK"));
    const std::string after = fs::exists(log_path) ? tree_.Read("d/zelbbs/mwork/callers.log") : "";
    // The backup is the log up to the reset, the new log the rest: together
    // they are every line, each once, in the order written.
    EXPECT_EQ(tree_.Read("d/zelbbs/mwork/CALLERS.BAK") + after, before + written);
    EXPECT_FALSE(written.empty()) << "the board wrote nothing during the reset";
    for (const auto& entry : fs::directory_iterator(tree_.Path("d/zelbbs/mwork"))) {
      EXPECT_NE(entry.path().filename().string().front(), '.') << "a private file is left: " << entry.path();
    }
    EXPECT_TRUE(LeaveEveryRun(s).ExitedWith(0)) << s.Status().Describe();
    if (HasFailure()) break;
  }
  EXPECT_TRUE(SessionFolders().empty());
  EXPECT_EQ(SanitizerReports(), "");
}

// A menu ended by a signal while its reset waits for a writer that keeps
// the log open (the log already renamed aside under its private name) puts
// the log back under its own name on the way out: CALLERS.LOG is still
// there for DOS, with every line, the writer's later ones too, and no
// private file is left.
TEST_F(LiveLogResetTest, ASignalDuringTheWaitForAWriterPutsTheLogBack) {
  const std::string mwork = tree_.Path("d/zelbbs/mwork");
  const std::string log_path = mwork + "/callers.log";
  for (const int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    const std::string before = tree_.Read("d/zelbbs/mwork/callers.log");
    int writer = -1;
    PtySession s;
    ASSERT_TRUE(ResetWithTheLogHeldOpen(s, &writer));
    ASSERT_EQ(::kill(s.Pid(), sig), 0);
    const ExitStatus ended = s.WaitForExit(10000ms);
    EXPECT_TRUE(ended.ended && ended.signal == sig) << ended.Describe();
    const std::string late = "12-20-94 18:02  Caller after the end\r\n";
    EXPECT_EQ(::write(writer, late.data(), late.size()), static_cast<ssize_t>(late.size()));
    ::close(writer);
    ASSERT_TRUE(fs::exists(log_path)) << "the log was not put back";
    EXPECT_EQ(tree_.Read("d/zelbbs/mwork/callers.log"), before + late);
    for (const auto& entry : fs::directory_iterator(mwork)) {
      EXPECT_NE(entry.path().filename().string().front(), '.') << "a private file is left: " << entry.path();
    }
    fs::remove(mwork + "/CALLERS.BAK");
    if (HasFailure()) break;
  }
  EXPECT_EQ(SanitizerReports(), "");
}

// The interpreter running the reset's DEL killed outright (SIGKILL: no
// handler of its own runs) while the reset waits for a writer that keeps
// the log open: the menu that waited for it finds the log still set aside
// under its private name and puts it back under its own name, with every
// line, the writer's later ones too, and says that the reset failed. When a
// board has made a new log meanwhile, both are kept: the new log untouched,
// the old one under its private name, which the menu shows.
TEST_F(LiveLogResetTest, AnInterpreterKilledDuringTheWaitHasItsMenuPutTheLogBack) {
  const std::string mwork = tree_.Path("d/zelbbs/mwork");
  const std::string log_path = mwork + "/callers.log";
  for (const bool new_log_made : {false, true}) {
    SCOPED_TRACE(new_log_made ? "a new log made meanwhile" : "no new log");
    const std::string before = tree_.Read("d/zelbbs/mwork/callers.log");
    int writer = -1;
    PtySession s;
    ASSERT_TRUE(ResetWithTheLogHeldOpen(s, &writer));
    const std::string fresh = "12-20-94 18:03  Caller on the new log\r\n";
    if (new_log_made) {
      const int board = ::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_GE(board, 0);
      EXPECT_EQ(::write(board, fresh.data(), fresh.size()), static_cast<ssize_t>(fresh.size()));
      ::close(board);
    }
    const std::vector<pid_t> deleting = AwaitProcessesOf(s.Pid(), "zelcmd", "Del", 1);
    ASSERT_EQ(deleting.size(), 1u);
    ASSERT_EQ(::kill(deleting.front(), SIGKILL), 0);
    ASSERT_TRUE(s.WaitForText("BACKUP FAILED!!! CALLERS.LOG KEPT!!!", 20000ms)) << Plain(s.Output());
    const std::string late = "12-20-94 18:02  Caller after the kill\r\n";
    EXPECT_EQ(::write(writer, late.data(), late.size()), static_cast<ssize_t>(late.size()));
    ::close(writer);
    std::vector<std::string> hidden;
    for (const auto& entry : fs::directory_iterator(mwork)) {
      if (entry.path().filename().string().front() == '.') hidden.push_back(entry.path().string());
    }
    const std::string said = Plain(s.Output());
    if (!new_log_made) {
      ASSERT_TRUE(fs::exists(log_path)) << "the log was not put back";
      EXPECT_EQ(tree_.Read("d/zelbbs/mwork/callers.log"), before + late);
      EXPECT_TRUE(hidden.empty()) << "a private file is left: " << hidden.front();
      EXPECT_EQ(said.find("The log is kept as"), std::string::npos) << said;
    } else {
      EXPECT_EQ(tree_.Read("d/zelbbs/mwork/callers.log"), fresh);
      ASSERT_EQ(hidden.size(), 1u);
      std::string kept;
      {
        std::ifstream in(hidden.front(), std::ios::binary);
        kept.assign(std::istreambuf_iterator<char>(in), {});
      }
      EXPECT_EQ(kept, before + late);
      EXPECT_NE(said.find("The log is kept as " + hidden.front()), std::string::npos) << said;
      // The old log back for the next case.
      fs::remove(log_path);
      fs::rename(hidden.front(), log_path);
    }
    ASSERT_TRUE(s.Send("\r"));
    ASSERT_TRUE(AwaitFreshMenu(s, 20000ms));
    EXPECT_TRUE(LeaveEveryRun(s).ExitedWith(0)) << s.Status().Describe();
    fs::remove(mwork + "/CALLERS.BAK");
    if (HasFailure()) break;
  }
  EXPECT_TRUE(SessionFolders().empty());
  EXPECT_EQ(SanitizerReports(), "");
}

}  // namespace
}  // namespace zel::e2e::faults

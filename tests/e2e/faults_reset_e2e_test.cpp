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
#include <string>
#include <thread>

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

class LiveLogResetTest : public FaultTest {};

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
    const int writer = ::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    PtySession s;
    ASSERT_TRUE(s.Start(MenuOptions()));
    ASSERT_TRUE(AwaitFreshMenu(s));
    ASSERT_TRUE(ChooseReset(s));
    // The reset has set the log aside once no name but a private one is left.
    bool aside = false;
    for (auto until = std::chrono::steady_clock::now() + 10s; !aside && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(1ms)) {
      aside = !fs::exists(log_path);
    }
    ASSERT_TRUE(aside) << "the reset never set the log aside";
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

}  // namespace
}  // namespace zel::e2e::faults

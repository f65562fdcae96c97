// What runs below a run of ours: the processes that its command started are
// ended with it, and what an earlier command left running is not, however
// soon the command follows it.
#include "platform/dos/sitting.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zel::platform::sitting {
namespace {

// A child that waits for a signal, killed and collected when the object
// goes, on every way out of the test.
class Waiter {
 public:
  Waiter() : pid_(fork()) {
    if (pid_ == 0) {
      for (;;) pause();
    }
  }
  ~Waiter() {
    if (pid_ <= 0 || gone_) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;
  pid_t pid() const { return pid_; }

  // Whether it has not ended. The end of what runs below collects what it
  // ends, so an ended child may be gone already; its id is not signalled
  // again then, as another process may have it by now.
  bool Runs() {
    gone_ = gone_ || waitpid(pid_, nullptr, WNOHANG) != 0;
    return !gone_;
  }

 private:
  pid_t pid_;
  bool gone_ = false;
};

// A process left running starts a moment before the next command: in the
// same clock tick, most rounds, which is all that /proc tells of a start.
// The end of what runs below ends the command and leaves the other alone.
TEST(SittingTest, WhatWasLeftJustBeforeACommandIsNotEndedWithIt) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    Waiter left;
    ASSERT_GT(left.pid(), 0);
    CommandStarts();
    Waiter command;
    ASSERT_GT(command.pid(), 0);
    EndBelow(SIGTERM);
    CommandEnded();
    EXPECT_TRUE(left.Runs()) << "the process left before the command was ended";
    EXPECT_FALSE(command.Runs()) << "the command was not ended";
  }
}

}  // namespace
}  // namespace zel::platform::sitting

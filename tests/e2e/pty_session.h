// A program run on a pseudo-terminal of its own, read by a real terminal
// emulator.
//
// Data model: one child process, the leader of a new session whose
// controlling terminal is the slave side of a fresh pty of the asked size;
// the master side stays here, non-blocking. Whatever the program writes is
// read from the master on demand (every Send, Wait and Pump reads) and fed to
// a VtScreen, and whatever that terminal answers (cursor reports, device
// attributes) is written back at once, as a real terminal does (unless the
// options ask for one that answers nothing, or late). Everything
// read is also kept whole in Output().
//
// The child's environment is the test's own without what describes the
// outer terminal (TERM, COLORTERM, the locale, tmux's variables, ...), then
// TERM=xterm-256color and LANG/LC_ALL (C.UTF-8, or C for a CP437 terminal),
// then the options' unsets and sets in that order.
//
// Nothing here waits without a bound. When the program ends, what is left of
// its session (background children) is killed before the leader is reaped;
// the destructor kills and reaps whatever still runs.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/e2e/vt_screen.h"

namespace zel::e2e {

using Millis = std::chrono::milliseconds;

// How long a wait lasts unless the test says otherwise: a bound that only
// tells a program that hangs from one slowed by a loaded machine (a wait
// ends as soon as what it waits for holds).
inline constexpr Millis kDefaultWait{15000};

// How to start a program.
struct RunOptions {
  int cols = 80;
  int rows = 25;
  // argv[0] without a slash is looked up on the child's PATH.
  std::vector<std::string> argv;
  std::vector<std::pair<std::string, std::string>> env_set;
  std::vector<std::string> env_unset;
  std::string cwd;          // empty: the test's own
  std::string stdin_file;   // non-empty: handle 0 reads this file, not the pty
  std::string stdout_file;  // non-empty: handle 1 writes this file (created, truncated)
  bool utf8 = true;         // false: a CP437 terminal and LANG=C
  bool bold_is_bright = false;  // the terminal shows bold 0..7 as 8..15 (Linux console)
  // false: a terminal that answers no query (no cursor report, no device
  // attributes), as some serial links and multiplexers; typed keys still arrive.
  bool answers_queries = true;
  // The terminal speaks the kitty keyboard protocol (VtScreen's stack).
  bool keyboard_protocol = false;
  // The terminal keeps an alternate screen apart (VtScreen's, see there).
  bool alternate_screen = false;
  // The terminal's answers to queries arrive this much later, as over a
  // slow link (typed keys are not held back).
  Millis reply_delay{0};
  // With reply_delay: the first answers (the first query's) come at once,
  // only the later ones late, as over a link that slowed down.
  bool first_reply_in_time = false;
};

// How a program ended, or that it had not yet.
struct ExitStatus {
  bool ended = false;  // false: still running when the wait ran out
  int code = -1;       // the exit code after a normal end
  int signal = 0;      // the signal that ended it, 0 after a normal end

  // Whether the program ended normally with `expected`.
  bool ExitedWith(int expected) const { return ended && signal == 0 && code == expected; }
  // Words for a failure message: "exit code 3", "signal 15", "still running".
  std::string Describe() const;
};

class PtySession {
 public:
  PtySession() = default;
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Starts the program; fails (saying why) when it cannot be executed.
  ::testing::AssertionResult Start(const RunOptions& options);

  // Types bytes as they stand.
  ::testing::AssertionResult Send(std::string_view bytes);
  // Types a key as the terminal encodes it (Up, F1, Home with Ctrl, ...).
  ::testing::AssertionResult SendKey(VTermKey key, VTermModifier mod = VTERM_MOD_NONE);
  // Types a character with modifiers as the terminal encodes it.
  ::testing::AssertionResult SendChar(char32_t ch, VTermModifier mod = VTERM_MOD_NONE);

  // Reads until `text` stands within one row, the program has ended and all
  // it wrote is read, or the time is up. The failure shows the whole screen.
  ::testing::AssertionResult WaitForText(std::string_view text, Millis timeout = kDefaultWait);
  // Reads until `done` holds for the screen; `what` names it in the failure.
  ::testing::AssertionResult WaitUntil(const std::function<bool(const VtScreen&)>& done,
                                       std::string_view what, Millis timeout = kDefaultWait);
  // Reads until a process of the program's session sleeps in a wait for
  // input (poll or ppoll, as /proc tells). A key wait throws away the keys
  // typed before it has begun; once this holds, a key typed is read.
  ::testing::AssertionResult WaitForInputWait(Millis timeout = kDefaultWait);
  // Reads until the program has written nothing for `quiet`.
  ::testing::AssertionResult WaitForQuiet(Millis quiet, Millis timeout = kDefaultWait);
  // Reads until the program ends, and reaps it.
  ExitStatus WaitForExit(Millis timeout = kDefaultWait);
  // Reads whatever arrives during `duration`.
  void Pump(Millis duration);

  // Sends a signal to the program (not to its children).
  void Kill(int sig);
  // Gives the terminal a new size; the kernel tells the program by SIGWINCH.
  ::testing::AssertionResult Resize(int cols, int rows);

  pid_t Pid() const { return pid_; }
  int MasterFd() const { return master_; }
  // Whether the program has ended (known from the last read).
  bool Ended() const { return status_.ended; }
  // How the program ended, as far as known.
  const ExitStatus& Status() const { return status_; }

  const VtScreen& Screen() const { return *screen_; }
  std::string Row(int r) const { return screen_->Row(r); }
  std::vector<std::string> Text() const { return screen_->Text(); }
  Cell At(int r, int c) const { return screen_->At(r, c); }
  ScreenPos CursorPos() const { return screen_->CursorPos(); }
  bool CursorVisible() const { return screen_->CursorVisible(); }
  CursorShape CursorShapeNow() const { return screen_->CursorShapeNow(); }
  // Every byte the program wrote to the terminal so far.
  const std::string& Output() const { return output_; }

 private:
  // Reads everything available now; notes the end of the slave side.
  void ReadAvailable();
  // Reads once, waiting at most `wait` for something; false when nothing came.
  bool ReadOnce(Millis wait);
  // Writes all of `bytes` to the master, reading meanwhile so that neither side stalls.
  bool WriteAll(std::string_view bytes, Millis timeout);
  // Writes back what the terminal answered.
  bool FlushReplies();
  // Notices the program's end: kills what is left of its session, reaps it, reads the rest.
  void CheckExit();
  // Kills every process of the program's session but the leader.
  void KillSessionMembers(int sig) const;

  std::unique_ptr<VtScreen> screen_ = std::make_unique<VtScreen>(80, 25);
  std::string output_;
  pid_t pid_ = -1;
  int master_ = -1;
  bool master_eof_ = false;
  bool reaped_ = false;
  bool answers_queries_ = true;
  Millis reply_delay_{0};
  bool first_reply_in_time_ = false;
  // Answers waiting for their time (reply_delay), oldest first.
  std::deque<std::pair<std::chrono::steady_clock::time_point, std::string>> delayed_;
  ExitStatus status_;
};

}  // namespace zel::e2e

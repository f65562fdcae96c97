// A program run inside tmux, the second real terminal of the end-to-end tests.
//
// Data model: one detached tmux server on a private socket (tmux -S, in a
// temporary folder of the session's own, no configuration file) holding
// one session of one window of one pane, C x R, no status line. The pane
// runs the program with exactly the environment a PtySession would give it,
// but TERM=tmux-256color (tmux's own). When the program ends the pane stays
// (remain-on-exit), so its last screen can still be read and its exit status
// is known. The screen is read through capture-pane: as text, or with its
// colours fed to a VtScreen so that the same checks apply as for a pty.
// tmux reads what the pane writes as UTF-8 whatever the locale.
//
// Every tmux command is bounded; the destructor kills the server and
// whatever is left of the program's session.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/process_util.h"
#include "tests/e2e/pty_session.h"
#include "tests/e2e/vt_screen.h"

namespace zel::e2e {

class TmuxSession {
 public:
  TmuxSession();
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Starts the server with the program in its pane (bold_is_bright is not used).
  ::testing::AssertionResult Start(const RunOptions& options);

  // Presses keys by tmux's names: "Enter", "Escape", "C-c", "F1", "Up", "x".
  ::testing::AssertionResult SendKeys(const std::vector<std::string>& keys);
  // Types text as it stands (send-keys -l).
  ::testing::AssertionResult SendText(std::string_view text);

  // The pane's rows as UTF-8, each padded with blanks to the pane's width.
  std::vector<std::string> Capture() const;
  // The pane's screen with colours, blink and the cursor's place and visibility.
  VtScreen CaptureScreen() const;

  // Reads until `text` stands within one row of the pane, or the time is up
  // (looking on after the program has ended); the failure shows the pane.
  ::testing::AssertionResult WaitForText(std::string_view text, Millis timeout = kDefaultWait);
  // Looks at the pane until `done` holds for its screen (CaptureScreen), or
  // the time is up; `what` names it in the failure, which shows the pane.
  ::testing::AssertionResult WaitUntil(const std::function<bool(const VtScreen&)>& done, std::string_view what,
                                       Millis timeout = kDefaultWait);
  // Whether the pane shows its alternate screen.
  bool InAlternateScreen() const;
  // Waits until the program has ended.
  ExitStatus WaitForExit(Millis timeout = kDefaultWait);
  // Gives the window a new size.
  ::testing::AssertionResult Resize(int cols, int rows);

  // The socket's path, for running tmux by hand while debugging a test.
  const std::string& Socket() const { return socket_; }
  // The program's process id (the pane's first process).
  pid_t Pid() const { return pane_pid_; }

 private:
  // Runs one tmux command list against this server.
  CommandResult Tmux(const std::vector<std::string>& args) const;
  // Asks the server for a format's value in the pane.
  std::string Query(const std::string& format) const;

  std::string socket_dir_;
  std::string socket_;
  std::vector<std::string> client_env_;
  int cols_ = 80;
  int rows_ = 25;
  bool started_ = false;
  pid_t server_pid_ = -1;
  pid_t pane_pid_ = -1;
};

}  // namespace zel::e2e

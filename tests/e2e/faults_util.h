// What the fault tests share: a BbsTree with a private temporary folder
// (TMPDIR) where the session folder is made and the sanitizers write their
// reports, the options of a menu run over it, and helpers that wait on the
// screen, on the raw output and on the processes of the pty's session as
// /proc shows them (their programs, command lines, descriptors, system
// calls and memory).
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/bbs_tree.h"
#include "tests/e2e/harness.h"

namespace zel::e2e::faults {

// A row without its trailing blanks.
std::string TrimRight(std::string s);

// What a program wrote, without the escape sequences: the characters in the
// order they were written (the renderer places runs of cells one by one).
std::string Plain(std::string_view bytes);

// Waits for a freshly painted menu waiting for its selection.
::testing::AssertionResult AwaitFreshMenu(PtySession& s, Millis timeout = kDefaultWait);

// Waits for a menu painted after the first `mark` bytes of output.
::testing::AssertionResult AwaitMenuAfter(PtySession& s, std::size_t mark, Millis timeout = kDefaultWait);

// Types an answer and Enter and waits until the program has taken it (the
// cursor has left the prompt's row, whether or not it stands there again
// when the test reads the screen).
::testing::AssertionResult Answer(PtySession& s, const std::string& text);

// Answer in two steps, for a test that does something between the typing
// and the wait: the cursor's count of row changes before the answer is
// typed, and the wait until the program has taken it.
struct AnswerMark {
  std::uint64_t row_changes = 0;
};
AnswerMark MarkAnswer(const PtySession& s);
::testing::AssertionResult AwaitAnswerTaken(PtySession& s, const AnswerMark& mark);

// At the menu: chooses "3" and answers "y" to "ARE YOU SURE?".
::testing::AssertionResult ChooseReset(PtySession& s);

// Chooses "4" at the menu on the screen and at every menu that comes after
// it as the nested runs end, until the first run ends; gives how it ended.
ExitStatus LeaveEveryRun(PtySession& s, int most = 50);

// Whether the terminal on `master` is back in the mode a new pseudo-terminal
// starts in, the mode the programs found: line editing, echo, the signal
// keys, CR turned into LF, flow control.
::testing::AssertionResult InFoundMode(int master);

// Waits at most `bound` until every process of the session `sid`, its
// leader too, has ended (zombies count as ended).
::testing::AssertionResult AllEnded(pid_t sid, Millis bound);

// Waits at most `bound` for the process `pid` to end (a zombie has ended).
bool ProcessEnds(pid_t pid, Millis bound);

// Waits at most `bound` for the process `pid` to sleep in a write (the
// system call it is in, as /proc tells).
::testing::AssertionResult WaitsToWrite(pid_t pid, Millis bound);

// Waits at most `bound` for the process `pid` to sleep in a wait for input
// (poll or ppoll, as /proc tells).
::testing::AssertionResult WaitsForInput(pid_t pid, Millis bound);

// The whole command line of process `pid`, its arguments joined by blanks.
std::string CommandLineOf(pid_t pid);

// The process ids of the session that run `program` (a file name in our
// program folder) with `words` in their command line, outermost first (by
// their depth below the session's leader, then their start).
std::vector<pid_t> ProcessesOf(pid_t sid, const std::string& program, const std::string& words = "");

// The processes of the session that run `program` with `words`, once there
// are at least `count` of them (or after the default wait, however many there are).
std::vector<pid_t> AwaitProcessesOf(pid_t sid, const std::string& program, const std::string& words,
                                    std::size_t count);

// The handles of a process that are open on one file name, and the lowest
// descriptor number it has free.
struct Handles {
  int on_name = 0;
  int lowest_free = 0;
};
Handles HandlesOf(pid_t pid, const std::string& name);

// The proportional set size of process `pid` in KiB (its share of the
// pages it maps), from /proc/PID/smaps_rollup; -1 when it cannot be read.
long PssKib(pid_t pid);

class FaultTest : public ::testing::Test {
 protected:
  // Makes the private temporary folder and the reports folder.
  void SetUp() override;

  // The options of a menu run over the tree: its session folder under the
  // private TMPDIR, the sanitizers' reports into the reports folder.
  RunOptions MenuOptions() const;

  // The session folders that exist now.
  std::vector<std::string> SessionFolders() const;

  // What the sanitizers reported in any process of the tree, empty when nothing.
  std::string SanitizerReports() const;

  // Brings `levels` nested menus up on top of the first one: at each an
  // answer that matches nothing, so the run starts "ZelNEW.EXE" and waits.
  ::testing::AssertionResult Nest(PtySession& s, int levels);

  BbsTree tree_;
  std::string tmp_;
};

}  // namespace zel::e2e::faults

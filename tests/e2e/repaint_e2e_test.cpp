// The screen comes back after a stop and after a resize, end to end: the
// program is stopped, its terminal is written over from outside (as the
// shell does while the program is stopped), the program is continued, and
// the terminal must show again, cell by cell with the colours and the
// cursor, what the program had drawn; what it never drew stays as the
// other program left it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/bbs_tree.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/process_util.h"
#include "tests/e2e/tmux_session.h"

namespace zel::e2e {
namespace {

using namespace std::chrono_literals;

// The look of the cells of rows 1..rows, columns 1..columns, and the cursor.
struct Picture {
  std::vector<std::string> cells;
  ScreenPos cursor;
  bool cursor_shown = false;
};

std::string Look(const Cell& c) {
  std::ostringstream out;
  out << c.text << "|" << c.fg << c.fg_default << "|" << c.bg << c.bg_default << "|" << c.blink;
  return out.str();
}

// The same, but for a blank, whose foreground does not show (a terminal
// that erased it gives it its own foreground, one written as a blank the
// one it was written in).
std::string LookSeen(const Cell& c) {
  if (c.text != " ") return Look(c);
  std::ostringstream out;
  out << " |" << c.bg << c.bg_default << "|" << c.blink;
  return out.str();
}

using Looker = std::string (*)(const Cell&);

Picture Take(const VtScreen& v, int columns, int rows, Looker look = Look) {
  Picture p;
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= columns; ++c) p.cells.push_back(look(v.At(r, c)));
  }
  p.cursor = v.CursorPos();
  p.cursor_shown = v.CursorVisible();
  return p;
}

// Whether the terminal shows `want` again; on a mismatch `why` says where.
bool Shows(const VtScreen& v, const Picture& want, int columns, int rows, std::string* why, Looker looker = Look) {
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= columns; ++c) {
      const std::string look = looker(v.At(r, c));
      const std::string& wanted = want.cells[static_cast<std::size_t>((r - 1) * columns + c - 1)];
      if (look != wanted) {
        *why = "row " + std::to_string(r) + " column " + std::to_string(c) + " shows " + look + ", not " + wanted;
        return false;
      }
    }
  }
  if (!(v.CursorPos() == want.cursor) || v.CursorVisible() != want.cursor_shown) {
    *why = "the cursor is elsewhere";
    return false;
  }
  return true;
}

// Waits for the menu's prompt with the cursor shown; `what` names it.
::testing::AssertionResult AwaitSelection(PtySession& s, const char* what) {
  return s.WaitUntil([](const VtScreen& v) { return v.Row(14).rfind("Selection? ", 0) == 0 && v.CursorVisible(); },
                     what);
}

// Writes `bytes` to the terminal from outside the program (its slave side).
::testing::AssertionResult WriteOver(PtySession& s, const std::string& bytes) {
  const int slave = open(ptsname(s.MasterFd()), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return ::testing::AssertionFailure() << "the terminal's slave side cannot be opened";
  const bool written = write(slave, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(slave);
  if (!written) return ::testing::AssertionFailure() << "the junk was not written";
  return s.WaitUntil([](const VtScreen& v) { return v.Contains("JUNK"); }, "the junk on the terminal");
}

// What a shell's prompt and a command leave while the program is stopped.
const std::string kJunk =
    "\x1b[r\x1b[0m\x1b[0 q\x1b[?25h\r\n[1]+  Stopped\r\n$ \x1b[31mJUNK\x1b[0m everywhere\x1b[2J\x1b[3;5HJUNK again"
    "\x1b[44m\x1b[20;30H JUNK \x1b[0m\x1b[25;1HJUNK at the bottom";

class RepaintE2e : public ::testing::Test {
 protected:
  RunOptions Options(std::vector<std::string> argv, int columns = 80, int rows = 25) {
    RunOptions options;
    options.argv = std::move(argv);
    options.cols = columns;
    options.rows = rows;
    for (auto& kv : tree_.Env()) options.env_set.push_back(kv);
    return options;
  }

  // Stops the program, writes over its terminal, continues it and waits for
  // `want` on the screen.
  ::testing::AssertionResult StopOverwriteContinue(PtySession& s, pid_t pid, const Picture& want, int columns,
                                                   int rows) {
    if (kill(pid, SIGSTOP) != 0) return ::testing::AssertionFailure() << "SIGSTOP";
    if (auto written = WriteOver(s, kJunk); !written) return written;
    if (kill(pid, SIGCONT) != 0) return ::testing::AssertionFailure() << "SIGCONT";
    std::string why;
    return s.WaitUntil([&](const VtScreen& v) { return Shows(v, want, columns, rows, &why); },
                       "the screen as it was before the stop");
  }

  BbsTree tree_;
};

// The menu with a line half typed, stopped and continued, on the screen's
// own size and on a larger terminal; then the line is still the one being
// edited (two Backspaces and a 4 end the menu).
TEST_F(RepaintE2e, TheMenuComesBackWithItsLineAfterAStop) {
  const struct {
    int columns, rows;
  } sizes[] = {{80, 25}, {100, 30}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    PtySession s;
    ASSERT_TRUE(s.Start(Options({BinPath("zelnew")}, size.columns, size.rows)));
    ASSERT_TRUE(AwaitSelection(s, "the menu"));
    ASSERT_TRUE(s.Send("12"));
    ASSERT_TRUE(s.WaitUntil([](const VtScreen& v) { return v.CursorPos() == ScreenPos{14, 14}; }, "the typed 12"));
    const Picture before = Take(s.Screen(), size.columns, size.rows);
    ASSERT_TRUE(StopOverwriteContinue(s, s.Pid(), before, size.columns, size.rows));
    // Again, after nothing was drawn in between.
    ASSERT_TRUE(StopOverwriteContinue(s, s.Pid(), before, size.columns, size.rows));
    ASSERT_TRUE(s.Send("\x7f\x7f" "4\r"));
    ASSERT_TRUE(s.WaitForText("Thanks for using ZelViewCallersLog!!!"));
    EXPECT_TRUE(s.WaitForExit().ExitedWith(0)) << s.Status().Describe();
  }
}

// A menu that draws again after a command gave the terminal back (its
// renderer gave its pictures of the screen back while the command ran):
// the failed reset's warning and key prompt come back after a stop, cell by
// cell with their colours; what the interpreter wrote before them is not
// the menu's to paint.
TEST_F(RepaintE2e, WhatTheMenuDrewAfterACommandComesBackAfterAStop) {
  std::remove(tree_.Path("d/zelbbs/mwork/callers.log").c_str());
  PtySession s;
  ASSERT_TRUE(s.Start(Options({BinPath("zelnew")})));
  ASSERT_TRUE(AwaitSelection(s, "the menu"));
  ASSERT_TRUE(s.Send("3\r"));
  ASSERT_TRUE(s.WaitForText("ARE YOU SURE?"));
  ASSERT_TRUE(s.Send("y\r"));
  ASSERT_TRUE(s.WaitForText("Press any key to continue . . ."));
  // The wait has begun: everything before it is painted.
  ASSERT_TRUE(s.WaitForInputWait());
  const std::string warning = "BACKUP FAILED!!! CALLERS.LOG KEPT!!!";
  const std::string prompt = "Press any key to continue . . .";
  int row = 1;
  while (row < 25 && s.Screen().Row(row).rfind(warning, 0) != 0) ++row;
  ASSERT_LT(row, 25) << s.Screen().Dump();
  ASSERT_EQ(s.Screen().Row(row + 1).rfind(prompt, 0), 0u) << s.Screen().Dump();
  const Picture before = Take(s.Screen(), 80, 25);
  // The two lines' cells, and the cursor, as they were.
  auto back = [&](const VtScreen& v) {
    for (const auto& [r, width] : {std::pair{row, warning.size()}, std::pair{row + 1, prompt.size()}}) {
      for (int c = 1; c <= static_cast<int>(width); ++c) {
        if (Look(v.At(r, c)) != before.cells[static_cast<std::size_t>((r - 1) * 80 + c - 1)]) return false;
      }
    }
    return v.CursorPos() == before.cursor && v.CursorVisible() == before.cursor_shown;
  };
  ASSERT_EQ(kill(s.Pid(), SIGSTOP), 0);
  ASSERT_TRUE(WriteOver(s, kJunk));
  ASSERT_FALSE(back(s.Screen()));
  ASSERT_EQ(kill(s.Pid(), SIGCONT), 0);
  ASSERT_TRUE(s.WaitUntil(back, "the warning and the prompt as they were before the stop"));
  ASSERT_TRUE(s.WaitForInputWait());
  ASSERT_TRUE(s.Send("k"));
  ASSERT_TRUE(AwaitSelection(s, "the menu again"));
  ASSERT_TRUE(s.Send("4\r"));
  ASSERT_TRUE(s.WaitForText("Thanks for using ZelViewCallersLog!!!"));
  ASSERT_TRUE(s.Send("4\r"));
  EXPECT_TRUE(s.WaitForExit().ExitedWith(0)) << s.Status().Describe();
}

// The stop as a user makes it: the menu run from an interactive shell, sent
// SIGTSTP, the shell writes its prompt and runs a command, then "fg".
TEST_F(RepaintE2e, TheMenuComesBackAfterTheShellsFg) {
  PtySession s;
  RunOptions options = Options({"bash", "--norc", "--noprofile", "-i"});
  options.env_set.push_back({"PS1", "$ "});
  ASSERT_TRUE(s.Start(options));
  ASSERT_TRUE(s.WaitForText("$ "));
  ASSERT_TRUE(s.Send("'" + BinPath("zelnew") + "'\r"));
  ASSERT_TRUE(AwaitSelection(s, "the menu"));
  ASSERT_TRUE(s.Send("1"));
  ASSERT_TRUE(s.WaitUntil([](const VtScreen& v) { return v.CursorPos() == ScreenPos{14, 13}; }, "the typed 1"));
  const Picture before = Take(s.Screen(), 80, 25);
  const std::vector<pid_t> members = SessionMembers(s.Pid());
  ASSERT_EQ(members.size(), 1u) << "the menu alone runs under the shell";
  ASSERT_EQ(kill(members[0], SIGTSTP), 0);
  ASSERT_TRUE(s.WaitForText("Stopped"));
  ASSERT_TRUE(s.Send("echo JUNK; fg\r"));
  std::string why;
  ASSERT_TRUE(s.WaitUntil([&](const VtScreen& v) { return Shows(v, before, 80, 25, &why); },
                          "the menu as it was before the stop"))
      << why;
  ASSERT_TRUE(s.Send("\x7f" "4\r"));
  ASSERT_TRUE(s.WaitForText("Thanks for using ZelViewCallersLog!!!"));
  ASSERT_TRUE(s.WaitForText("$ "));
  ASSERT_TRUE(s.Send("exit\r"));
  EXPECT_TRUE(s.WaitForExit().ended);
}

// The interpreter never clears the screen: after a stop it sends what it
// drew (its prompt and the line being typed) and leaves the rest as the
// shell left it.
TEST_F(RepaintE2e, TheInterpreterSendsOnlyWhatItDrew) {
  PtySession s;
  ASSERT_TRUE(s.Start(Options({"/bin/sh", "-c", "printf 'earlier text\\r\\n'; exec '" + BinPath("zelcmd") + "'"})));
  ASSERT_TRUE(s.WaitUntil([](const VtScreen& v) { return v.Row(2).find('>') != std::string::npos; }, "the prompt"));
  ASSERT_TRUE(s.Send("ver"));
  ASSERT_TRUE(s.WaitForText(">ver"));
  const ScreenPos cursor = s.CursorPos();
  const std::string prompt_row = s.Row(2).substr(0, static_cast<std::size_t>(cursor.col - 1));
  ASSERT_EQ(kill(s.Pid(), SIGSTOP), 0);
  ASSERT_TRUE(WriteOver(s, kJunk));
  ASSERT_EQ(kill(s.Pid(), SIGCONT), 0);
  ASSERT_TRUE(s.WaitUntil(
      [&](const VtScreen& v) { return v.Row(2).compare(0, prompt_row.size(), prompt_row) == 0 && v.CursorPos() == cursor; },
      "the prompt and the typed line again"));
  EXPECT_NE(s.Row(3).find("JUNK again"), std::string::npos) << "what the interpreter never drew stays";
  EXPECT_NE(s.Row(25).find("JUNK at the bottom"), std::string::npos);
  ASSERT_TRUE(s.Send("\rexit\r"));
  EXPECT_TRUE(s.WaitForExit().ExitedWith(0)) << s.Status().Describe();
}

// MORE's page: every row of it comes back.
TEST_F(RepaintE2e, MoresPageComesBack) {
  std::string log;
  for (int i = 1; i <= 60; ++i) log += "log line " + std::to_string(i) + "\r\n";
  tree_.Write("d/zelbbs/mwork/callers.log", log);
  PtySession s;
  ASSERT_TRUE(s.Start(Options({BinPath("zelcmd"), "/C more < d:\\zelbbs\\mwork\\callers.log"})));
  ASSERT_TRUE(s.WaitUntil([](const VtScreen& v) { return v.Row(25).rfind("-- More --", 0) == 0; }, "the first page"));
  const Picture before = Take(s.Screen(), 80, 25);
  ASSERT_TRUE(StopOverwriteContinue(s, s.Pid(), before, 80, 25));
  ASSERT_TRUE(s.Send("\x03"));
  EXPECT_TRUE(s.WaitForExit().ended);
}

// After every resize the screen is whole again: larger, back, smaller than
// the screen and back.
TEST_F(RepaintE2e, TheMenuIsWholeAfterEveryResize) {
  PtySession s;
  ASSERT_TRUE(s.Start(Options({BinPath("zelnew")})));
  ASSERT_TRUE(AwaitSelection(s, "the menu"));
  ASSERT_TRUE(s.Send("3"));
  ASSERT_TRUE(s.WaitUntil([](const VtScreen& v) { return v.CursorPos() == ScreenPos{14, 13}; }, "the typed 3"));
  const Picture before = Take(s.Screen(), 80, 25);
  const struct {
    int columns, rows;
  } sizes[] = {{120, 40}, {80, 25}, {60, 20}, {80, 25}};
  for (const auto& size : sizes) {
    // Junk written first (the cursor kept) must be gone after the resize.
    ASSERT_TRUE(WriteOver(s, "\x1b" "7\x1b[5;5HJUNK\x1b" "8"));
    ASSERT_TRUE(s.Resize(size.columns, size.rows));
    if (size.columns < 80) {
      ASSERT_TRUE(s.WaitForQuiet(100ms));
      continue;
    }
    std::string why;
    ASSERT_TRUE(s.WaitUntil([&](const VtScreen& v) { return Shows(v, before, 80, 25, &why); },
                            "the menu whole at " + std::to_string(size.columns) + "x" + std::to_string(size.rows)))
        << why;
  }
  ASSERT_TRUE(s.Send("\x7f" "4\r"));
  EXPECT_TRUE(s.WaitForExit().ExitedWith(0)) << s.Status().Describe();
}

// A nested run that starts while the window is smaller than any PC screen
// (20 x 10) draws the sitting's screen in it, as the run above would go on
// doing: the sitting goes on, and once the window is large again the
// nested menu is whole and answers. (Only a sitting's first program
// refuses a small window.)
TEST_F(RepaintE2e, ANestedRunStartedInASmallWindowGoesOn) {
  PtySession s;
  ASSERT_TRUE(s.Start(Options({BinPath("zelnew")})));
  ASSERT_TRUE(AwaitSelection(s, "the menu"));
  const Picture menu = Take(s.Screen(), 80, 25);
  ASSERT_TRUE(s.Resize(20, 10));
  ASSERT_TRUE(s.WaitForQuiet(100ms));
  ASSERT_TRUE(s.Send("x\r"));  // no choice: the menu runs again, nested
  const auto nested_menu = [&s](const VtScreen&) {
    for (pid_t pid : SessionMembers(s.Pid(), /*include_leader=*/false)) {
      std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
      std::string name;
      if (std::getline(comm, name) && name == "zelnew") return true;
    }
    return false;
  };
  ASSERT_TRUE(s.WaitUntil(nested_menu, "the nested menu"));
  ASSERT_TRUE(s.WaitForQuiet(200ms));
  EXPECT_FALSE(s.Ended()) << "the sitting ended";
  EXPECT_EQ(s.Output().find("Error during run-time initialization"), std::string::npos);
  ASSERT_TRUE(s.Resize(80, 25));
  std::string why;
  ASSERT_TRUE(s.WaitUntil([&](const VtScreen& v) { return Shows(v, menu, 80, 25, &why); },
                          "the nested menu whole"))
      << why;
  ASSERT_TRUE(s.Send("4\r"));
  ASSERT_TRUE(AwaitSelection(s, "the outer menu after the nested one ended"));
  ASSERT_TRUE(s.Send("4\r"));
  EXPECT_TRUE(s.WaitForExit().ExitedWith(0)) << s.Status().Describe();
}

// While a command has the terminal, nothing of ours paints: a continue or
// a resize signalled to the menu and the interpreter waiting for the board
// leaves the board's screen as it is; the menu comes back afterwards.
TEST_F(RepaintE2e, NothingIsPaintedWhileACommandHasTheTerminal) {
  PtySession s;
  ASSERT_TRUE(s.Start(Options({BinPath("zelnew")})));
  ASSERT_TRUE(AwaitSelection(s, "the menu"));
  ASSERT_TRUE(s.Send("2\r"));
  ASSERT_TRUE(s.WaitForText("BOARD RUNNING"));
  ASSERT_TRUE(s.WaitForQuiet(200ms));
  const Picture before = Take(s.Screen(), 80, 25);
  const std::vector<pid_t> ours = SessionMembers(s.Pid(), true);
  ASSERT_GE(ours.size(), 2u);
  for (pid_t pid : ours) {
    kill(pid, SIGWINCH);
    kill(pid, SIGCONT);
  }
  ASSERT_TRUE(s.WaitForQuiet(300ms));
  std::string why;
  EXPECT_TRUE(Shows(s.Screen(), before, 80, 25, &why)) << why;
  ASSERT_TRUE(s.Send("\r"));
  ASSERT_TRUE(s.WaitForText("Press any key to continue . . ."));
  ASSERT_TRUE(s.Send("k"));
  ASSERT_TRUE(AwaitSelection(s, "the menu again"));
  ASSERT_TRUE(s.Send("4\r"));
  ASSERT_TRUE(s.WaitForText("Thanks for using ZelViewCallersLog!!!"));
  EXPECT_TRUE(s.WaitForExit().ExitedWith(0)) << s.Status().Describe();
}

// Whether every cell of a terminal larger than `columns` x `rows` outside
// that corner is blank in the terminal's own colours.
bool BlankOutside(const VtScreen& v, int columns, int rows, std::string* why) {
  const std::string blank = LookSeen(VtScreen(1, 1).At(1, 1));
  for (int r = 1; r <= v.Rows(); ++r) {
    for (int c = 1; c <= v.Cols(); ++c) {
      if (r <= rows && c <= columns) continue;
      if (LookSeen(v.At(r, c)) != blank) {
        *why = "row " + std::to_string(r) + " column " + std::to_string(c) + " outside the screen shows " +
               LookSeen(v.At(r, c));
        return false;
      }
    }
  }
  return true;
}

// Terminals that rewrap their lines when the window changes size (tmux
// here) move about what they show: after a window made smaller and larger
// again, each program's screen must be exactly what it was, with nothing
// the terminal rewrapped left over, and a larger window blank beside and
// below it. Each round ends at 80 x 25; the second gives no time between
// the two sizes, so that the program may find its old size again.
class ResizeInTmux : public RepaintE2e {
 protected:
  struct Program {
    const char* name;
    std::vector<std::string> argv;
    // Brings the program where the rounds take place, and waits for it.
    std::function<::testing::AssertionResult(TmuxSession&)> ready;
    // Ends it from there.
    std::function<::testing::AssertionResult(TmuxSession&)> end;
  };

  // Waits until two looks at the pane a while apart find the same screen.
  static ::testing::AssertionResult Settle(TmuxSession& t, Picture* picture) {
    *picture = Take(t.CaptureScreen(), 80, 25, LookSeen);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      usleep(300000);
      const Picture again = Take(t.CaptureScreen(), 80, 25, LookSeen);
      if (again.cells == picture->cells && again.cursor == picture->cursor &&
          again.cursor_shown == picture->cursor_shown) {
        return ::testing::AssertionSuccess();
      }
      *picture = again;
    }
    return ::testing::AssertionFailure() << "the screen never settled";
  }

  // Waits for `before` whole on the pane, the rest of it blank.
  static ::testing::AssertionResult Whole(TmuxSession& t, const Picture& before, const std::string& what) {
    std::string why;
    auto whole = t.WaitUntil(
        [&](const VtScreen& v) { return Shows(v, before, 80, 25, &why, LookSeen) && BlankOutside(v, 80, 25, &why); },
        "the screen whole " + what, 10s);
    if (!whole) whole << why;
    return whole;
  }

  // The window made `columns` x `rows` (then, after a while or at once,
  // 80 x 25 again): the screen is whole at each size that holds it.
  static ::testing::AssertionResult Round(TmuxSession& t, const Picture& before, int columns, int rows,
                                          bool pause) {
    const std::string size = std::to_string(columns) + "x" + std::to_string(rows);
    if (auto resized = t.Resize(columns, rows); !resized) return resized;
    if (columns >= 80 && rows >= 25) {
      if (auto whole = Whole(t, before, "at " + size); !whole) return whole;
    } else if (pause) {
      usleep(300000);  // the program paints what fits in its time
    }
    if (auto resized = t.Resize(80, 25); !resized) return resized;
    return Whole(t, before, "at 80x25 after " + size);
  }
};

TEST_F(ResizeInTmux, EveryProgramsScreenIsWholeAfterTheWindowShrankAndGrew) {
  std::string log;
  for (int i = 1; i <= 60; ++i) {
    log += "log line " + std::to_string(i) + (i % 3 == 0 ? std::string(90, '=') : std::string()) + "\r\n";
  }
  tree_.Write("d/zelbbs/mwork/callers.log", log);
  auto keys = [](std::vector<std::string> names) {
    return [names](TmuxSession& t) { return t.SendKeys(names); };
  };
  const std::vector<Program> programs = {
      {"the interpreter at its prompt",
       {BinPath("zelcmd")},
       [](TmuxSession& t) -> ::testing::AssertionResult {
         // A line that the screen wraps, a short one, and a line being typed.
         for (const std::string& line : {"echo " + std::string(100, 'w'), std::string("ver")}) {
           if (auto sent = t.SendText(line); !sent) return sent;
           if (auto sent = t.SendKeys({"Enter"}); !sent) return sent;
         }
         if (auto sent = t.SendText("dir"); !sent) return sent;
         return t.WaitUntil(
             [](const VtScreen& v) {
               const std::string row = v.Row(v.CursorPos().row);
               const std::size_t end = row.find(">dir ");
               return end != std::string::npos && v.CursorPos().col == static_cast<int>(end) + 5 &&
                      v.Contains("Version");
             },
             "the typed dir");
       },
       [](TmuxSession& t) -> ::testing::AssertionResult {
         if (auto sent = t.SendKeys({"BSpace", "BSpace", "BSpace"}); !sent) return sent;
         if (auto sent = t.SendText("exit"); !sent) return sent;
         return t.SendKeys({"Enter"});
       }},
      {"MORE at its prompt",
       {BinPath("zelcmd"), "/C more < d:\\zelbbs\\mwork\\callers.log"},
       [](TmuxSession& t) {
         return t.WaitUntil([](const VtScreen& v) { return v.Row(25).rfind("-- More --", 0) == 0; },
                            "the first page");
       },
       keys({"C-c"})},
      {"zelkeys",
       {BinPath("zelkeys")},
       [](TmuxSession& t) -> ::testing::AssertionResult {
         if (auto sent = t.SendText("a"); !sent) return sent;
         return t.WaitUntil([](const VtScreen& v) { return v.Contains("Press keys.") && v.CursorVisible(); },
                            "the key list");
       },
       keys({"q", "q", "q"})},
      {"the menu",
       {BinPath("zelnew")},
       [](TmuxSession& t) -> ::testing::AssertionResult {
         if (auto shown = t.WaitForText("Selection?"); !shown) return shown;
         if (auto sent = t.SendText("3"); !sent) return sent;
         return t.WaitUntil([](const VtScreen& v) { return v.CursorPos() == ScreenPos{14, 13}; }, "the typed 3");
       },
       [](TmuxSession& t) -> ::testing::AssertionResult {
         if (auto sent = t.SendKeys({"BSpace"}); !sent) return sent;
         if (auto sent = t.SendText("4"); !sent) return sent;
         return t.SendKeys({"Enter"});
       }},
  };
  for (const Program& program : programs) {
    SCOPED_TRACE(program.name);
    TmuxSession t;
    ASSERT_TRUE(t.Start(Options(program.argv)));
    ASSERT_TRUE(program.ready(t));
    Picture before;
    ASSERT_TRUE(Settle(t, &before));
    EXPECT_TRUE(Round(t, before, 60, 20, true));
    EXPECT_TRUE(Round(t, before, 50, 15, false));
    EXPECT_TRUE(Round(t, before, 100, 30, true));
    ASSERT_TRUE(program.end(t));
    EXPECT_TRUE(t.WaitForExit().ended) << program.name << " did not end";
  }
}

}  // namespace
}  // namespace zel::e2e

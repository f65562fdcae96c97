// The menu end to end: the built zelnew, its interpreter and "more" in a
// pseudo-terminal read by libvterm, over a temporary BBS drive tree. Each
// test follows a road through the nested runs to the final exit code 0.
#include <fcntl.h>
#include <sys/socket.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/bbs_tree.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/menu_golden.h"

namespace zel::e2e {
namespace {

using namespace std::chrono_literals;

std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}


::testing::AssertionResult AwaitFreshMenu(PtySession& s) {
  return s.WaitUntil(
      [](const VtScreen& v) {
        return Trim(v.Row(14)) == "Selection?" && Trim(v.Row(1)) == kMenuText[0] && Trim(v.Row(15)).empty() &&
               v.CursorVisible() && v.CursorPos() == ScreenPos{14, 12};
      },
      "a freshly painted menu waiting for its selection");
}

// Types an answer and Enter, and waits until the cursor has left the
// prompt's row: counted as it moves, since a late read may find it back
// there on the screen of the run that follows.
::testing::AssertionResult AnswerIn(PtySession& s, const std::string& text) {
  const std::uint64_t moves = s.Screen().CursorRowChanges();
  auto sent = s.Send(text + "\r");
  if (!sent) return sent;
  return s.WaitUntil([moves](const VtScreen& v) { return v.CursorRowChanges() != moves; }, "the answer taken");
}

// Chooses "4" in each of `runs` menus in turn, the first on the screen now:
// each farewell, and the next menu after every one but the last. The
// farewell is looked for in what was written since the answer: a late read
// may find the screen already repainted by the run that comes back.
::testing::AssertionResult LeaveEveryRun(PtySession& s, int runs) {
  for (int run = 0; run < runs; ++run) {
    const std::size_t mark = s.Output().size();
    auto step = AnswerIn(s, "4");
    if (step) {
      step = s.WaitUntil(
          [&s, mark](const VtScreen&) {
            return s.Output().find("Thanks for using ZelViewCallersLog!!!", mark) != std::string::npos;
          },
          "the farewell");
    }
    if (step && run + 1 < runs) step = AwaitFreshMenu(s);
    if (!step) return step;
  }
  return ::testing::AssertionSuccess();
}

// Every road of the menu runs on an 80 x 25 terminal and on an 80 x 24 one
// (the default window of most terminals, which gets a 24-row screen).
// A board that writes `switch_on` (printf's text), says it runs and waits
// for Enter.
void WriteBoardThatSwitches(BbsTree& tree, const char* switch_on) {
  tree.Write("d/zelbbs/bbs",
             std::string("#!/bin/sh\nprintf '") + switch_on + "'\necho BOARD RUNNING\nread answer\n", 0755);
}

class MenuTest : public ::testing::TestWithParam<int> {
 protected:
  // The options of a run on the terminal of the test's size.
  static RunOptions Options() {
    RunOptions options;
    options.rows = GetParam();
    return options;
  }

  ::testing::AssertionResult StartMenu(RunOptions options = Options()) {
    options.argv = {BinPath("zelnew")};
    for (auto& kv : tree_.Env()) options.env_set.push_back(kv);
    return session_.Start(options);
  }

  // Waits for a freshly painted menu waiting for its selection: the prompt
  // with nothing typed after it and the cursor shown after it.
  ::testing::AssertionResult AwaitMenu() { return AwaitFreshMenu(session_); }

  // Types an answer and Enter, and waits until the program has taken it (the
  // cursor has left the prompt's row), so that what is typed next is not
  // typed ahead into the step before.
  ::testing::AssertionResult Answer(const std::string& text) { return AnswerIn(session_, text); }

  // Chooses "4" in the menu on the screen and waits for the farewell.
  ::testing::AssertionResult Leave() {
    auto r = Answer("4");
    if (!r) return r;
    return session_.WaitForText("Thanks for using ZelViewCallersLog!!!");
  }

  // Starts a menu of its own in `s`, chooses "3" and waits for ARE YOU SURE.
  ::testing::AssertionResult StartAtTheQuestion(PtySession& s) {
    RunOptions options = Options();
    options.argv = {BinPath("zelnew")};
    options.env_set = tree_.Env();
    auto step = s.Start(options);
    if (step) step = AwaitFreshMenu(s);
    if (step) step = AnswerIn(s, "3");
    if (step) step = s.WaitForText("ARE YOU SURE?");
    return step;
  }

  BbsTree tree_;
  PtySession session_;
};

TEST_P(MenuTest, PaintsTheWholeMenuInItsColoursAndEndsOnFour) {
  ASSERT_TRUE(StartMenu());
  ASSERT_TRUE(AwaitScreen(session_, kMenuText, kMenuAttrs, kMenuLegend));
  EXPECT_EQ(session_.CursorPos(), (ScreenPos{14, 12}));

  ASSERT_TRUE(Leave());
  EXPECT_TRUE(session_.WaitForExit().ExitedWith(0)) << session_.Status().Describe();
  std::vector<std::string> text = kMenuText;
  text[13] = "Selection? 4";
  text.push_back("Thanks for using ZelViewCallersLog!!!");
  std::vector<std::string> attrs = kMenuAttrs;
  attrs[13] = "WWWWWWWWWWWW";
  attrs.push_back("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW");
  EXPECT_TRUE(ExpectScreen(session_, text, attrs, kMenuLegend));
  // The screen is kept; the cursor stands at the start of the next line.
  EXPECT_EQ(session_.CursorPos(), (ScreenPos{16, 1}));
}

// GNU screen erases in the terminal's own colours: blank rows go out as
// blanks there, as erases elsewhere (tmux gives the same TERM but fills).
TEST_P(MenuTest, BlankRowsAreWrittenWhereTheTerminalWouldNotFillAnErase) {
  const struct {
    const char* tmux;  // the TMUX variable, or none
    bool erases;
  } cases[] = {{nullptr, false}, {"/tmp/tmux-0/default,1,0", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tmux ? "under tmux" : "under screen");
    PtySession s;
    RunOptions options = Options();
    options.argv = {BinPath("zelnew")};
    options.env_set = tree_.Env();
    options.env_set.push_back({"TERM", "screen"});
    if (c.tmux != nullptr) {
      options.env_set.push_back({"TMUX", c.tmux});
    } else {
      options.env_unset.push_back("TMUX");
    }
    ASSERT_TRUE(s.Start(options));
    ASSERT_TRUE(AwaitScreen(s, kMenuText, kMenuAttrs, kMenuLegend));
    EXPECT_EQ(s.Output().find("\x1b[2J") != std::string::npos, c.erases);
    EXPECT_EQ(s.Output().find(std::string(80, ' ')) != std::string::npos, !c.erases);
    ASSERT_TRUE(s.Send("4\r"));
    EXPECT_TRUE(s.WaitForExit().ExitedWith(0)) << s.Status().Describe();
  }
}

// On a larger terminal the menu's first clear blanks what lies beside and
// below the screen too; after it nothing outside the screen is written (text
// put there later by someone else stays to the end).
TEST_P(MenuTest, OnALargerTerminalTheFirstClearBlanksAroundTheScreenAndNothingAfter) {
  PtySession s;
  RunOptions options;
  options.cols = 100;
  options.rows = 30;
  options.argv = {"/bin/sh", "-c",
                  "printf '\\033[28;1Hbelow\\033[3;90Hbeside\\033[H'; exec '" + BinPath("zelnew") + "'"};
  options.env_set = tree_.Env();
  ASSERT_TRUE(s.Start(options));
  ASSERT_TRUE(s.WaitForText("Selection? "));
  ASSERT_TRUE(AwaitFreshMenu(s));
  EXPECT_EQ(Trim(s.Row(28)), "");
  EXPECT_EQ(Trim(s.Row(3).substr(80)), "");
  // Written from outside with the cursor kept, as another program might.
  const int slave = open(ptsname(s.MasterFd()), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  const std::string later = "\x1b" "7\x1b[29;3Hlater\x1b[2;85Hlater\x1b" "8";
  ASSERT_EQ(write(slave, later.data(), later.size()), static_cast<ssize_t>(later.size()));
  close(slave);
  ASSERT_TRUE(s.WaitUntil([](const VtScreen& v) { return v.Row(29).find("later") != std::string::npos; },
                          "the text written from outside"));
  ASSERT_TRUE(s.Send("4\r"));
  EXPECT_TRUE(s.WaitForExit().ExitedWith(0)) << s.Status().Describe();
  EXPECT_EQ(Trim(s.Row(29)), "  later");
  EXPECT_EQ(Trim(s.Row(2).substr(80)), "    later");
}

TEST_P(MenuTest, AnAnswerThatMatchesNothingStartsTheMenuAgain) {
  for (const char* answer : {"5", "", "1 2", "01"}) {
    SCOPED_TRACE(answer);
    PtySession s;
    RunOptions options = Options();
    options.argv = {BinPath("zelnew")};
    options.env_set = tree_.Env();
    ASSERT_TRUE(s.Start(options));
    ASSERT_TRUE(AwaitFreshMenu(s));
    ASSERT_TRUE(AnswerIn(s, answer));
    ASSERT_TRUE(AwaitFreshMenu(s));
    ASSERT_TRUE(s.Send("4\r"));
    ASSERT_TRUE(s.WaitForText("Thanks for using ZelViewCallersLog!!!"));
    EXPECT_TRUE(s.WaitForExit().ExitedWith(0)) << s.Status().Describe();
  }
}

TEST_P(MenuTest, ACommaBringsRedoFromStart) {
  ASSERT_TRUE(StartMenu());
  ASSERT_TRUE(AwaitMenu());
  ASSERT_TRUE(Answer("1,"));
  ASSERT_TRUE(session_.WaitForText("Redo from start"));
  EXPECT_EQ(Trim(session_.Row(15)), "");
  EXPECT_EQ(Trim(session_.Row(16)), "Redo from start");
  ASSERT_TRUE(session_.WaitUntil([](const VtScreen& v) { return Trim(v.Row(17)) == "Selection?"; }, "the prompt again"));
  ASSERT_TRUE(Answer("  4  "));
  ASSERT_TRUE(session_.WaitForText("Thanks for using ZelViewCallersLog!!!"));
  EXPECT_TRUE(session_.WaitForExit().ExitedWith(0));
}

TEST_P(MenuTest, ChoiceTwoRunsTheBoardThenTheMenuComesBack) {
  ASSERT_TRUE(StartMenu());
  ASSERT_TRUE(AwaitMenu());
  ASSERT_TRUE(Answer("2"));
  ASSERT_TRUE(session_.WaitForText("GOING TO ZELBBS 5.11!!!!"));
  EXPECT_EQ(Trim(session_.Row(15)), "GOING TO ZELBBS 5.11!!!!");
  ASSERT_TRUE(session_.WaitForText("BOARD RUNNING"));
  ASSERT_TRUE(Answer(""));
  // The interpreter goes on below what the board wrote, not over it.
  ASSERT_TRUE(session_.WaitForText("Press any key to continue . . ."));
  int board_row = 0, down_row = 0;
  for (int r = 1; r <= GetParam(); ++r) {
    if (Trim(session_.Row(r)) == "BOARD RUNNING") board_row = r;
    if (Trim(session_.Row(r)) == "Board is down") down_row = r;
  }
  EXPECT_GT(board_row, 15);
  EXPECT_EQ(down_row, board_row + 2);
  ASSERT_TRUE(session_.Send("k"));
  ASSERT_TRUE(AwaitMenu());
  ASSERT_TRUE(Leave());
  EXPECT_TRUE(session_.WaitForExit().ExitedWith(0)) << session_.Status().Describe();
}

// A board that ends (or crashes) with the terminal's mouse reporting on
// would have every click and move come to the menu as typed junk: the menu
// switches the reporting off as it takes the terminal back, and the
// sitting ends with it off.
TEST_P(MenuTest, MouseReportingThatTheBoardLeftOnIsSwitchedOff) {
  tree_.Write("d/zelbbs/bbs",
              "#!/bin/sh\nprintf '\\033[?1000h\\033[?1003h\\033[?1006h'\necho BOARD RUNNING\nread answer\n", 0755);
  ASSERT_TRUE(StartMenu());
  ASSERT_TRUE(AwaitMenu());
  ASSERT_TRUE(Answer("2"));
  ASSERT_TRUE(session_.WaitForText("BOARD RUNNING"));
  EXPECT_TRUE(session_.Screen().MouseReporting()) << "the board's mode never reached the terminal";
  ASSERT_TRUE(session_.Send("\r"));
  ASSERT_TRUE(session_.WaitForText("Press any key to continue . . ."));
  ASSERT_TRUE(session_.Send("k"));
  ASSERT_TRUE(AwaitMenu());
  EXPECT_FALSE(session_.Screen().MouseReporting());
  ASSERT_TRUE(Leave());
  EXPECT_TRUE(session_.WaitForExit().ExitedWith(0)) << session_.Status().Describe();
  EXPECT_FALSE(session_.Screen().MouseReporting());
}

// A board that ends (or crashes) in the terminal's alternate screen, in
// either of the ways this terminal knows (MenuInTmux tries the third),
// would have the menu painted there and the user's shell left in it after
// the sitting, its scrollback out of sight: the menu goes back to the main
// screen as it takes the terminal back.
TEST_P(MenuTest, TheAlternateScreenThatTheBoardLeftOnIsLeft) {
  for (const char* switch_on : {"\\033[?1049h", "\\033[?1047h"}) {
    SCOPED_TRACE(switch_on);
    WriteBoardThatSwitches(tree_, switch_on);
    PtySession s;
    RunOptions options = Options();
    options.alternate_screen = true;
    options.argv = {BinPath("zelnew")};
    options.env_set = tree_.Env();
    ASSERT_TRUE(s.Start(options));
    ASSERT_TRUE(AwaitFreshMenu(s));
    ASSERT_TRUE(AnswerIn(s, "2"));
    ASSERT_TRUE(s.WaitForText("BOARD RUNNING"));
    EXPECT_TRUE(s.Screen().InAlternateScreen()) << "the board's switch never reached the terminal";
    ASSERT_TRUE(s.Send("\r"));
    ASSERT_TRUE(s.WaitForText("Press any key to continue . . ."));
    ASSERT_TRUE(s.Send("k"));
    ASSERT_TRUE(AwaitFreshMenu(s));
    EXPECT_FALSE(s.Screen().InAlternateScreen()) << s.Screen().Dump();
    ASSERT_TRUE(AnswerIn(s, "4"));
    ASSERT_TRUE(s.WaitForText("Thanks for using ZelViewCallersLog!!!"));
    EXPECT_TRUE(s.WaitForExit().ExitedWith(0)) << s.Status().Describe();
    EXPECT_FALSE(s.Screen().InAlternateScreen());
    EXPECT_TRUE(s.Screen().Contains("Thanks for using ZelViewCallersLog!!!")) << s.Screen().Dump();
  }
}

TEST_P(MenuTest, AnInterpreterKilledByASignalIsLikeAnyCommandThatEnded) {
  // The board kills the interpreter that started it.
  tree_.Write("d/zelbbs/bbs", "#!/bin/sh\necho BOARD KILLS ITS INTERPRETER\nkill -KILL $PPID\n", 0755);
  ASSERT_TRUE(StartMenu());
  ASSERT_TRUE(AwaitMenu());
  ASSERT_TRUE(Answer("2"));
  ASSERT_TRUE(session_.WaitForText("BOARD KILLS ITS INTERPRETER"));
  ASSERT_TRUE(AwaitMenu());
  ASSERT_TRUE(Leave());
  EXPECT_TRUE(session_.WaitForExit().ExitedWith(0)) << session_.Status().Describe();
}

// Also with ZELDOS_CONF given relative to the folder the menu starts in:
// the nested runs, which the interpreter starts in the host folder of the
// current DOS directory, read the same file.
TEST_P(MenuTest, ChoiceOneShowsTheLogAndTheMenuTwiceMore) {
  for (const bool relative : {false, true}) {
    SCOPED_TRACE(relative ? "ZELDOS_CONF relative" : "ZELDOS_CONF absolute");
    RunOptions options = Options();
    options.argv = {BinPath("zelnew")};
    options.env_set = tree_.Env();
    if (relative) {
      options.cwd = tree_.Path(".");
      options.env_set = {{"ZELDOS_CONF", "./zeldos.conf"}};
    }
    PtySession s;
    ASSERT_TRUE(s.Start(options));
    ASSERT_TRUE(AwaitFreshMenu(s));
    ASSERT_TRUE(AnswerIn(s, "1"));
    ASSERT_TRUE(s.WaitForText("Caller 6 on drive D"));
    // The nested run, then the first one back from the viewer.
    ASSERT_TRUE(AwaitFreshMenu(s));
    ASSERT_TRUE(LeaveEveryRun(s, 2));
    EXPECT_TRUE(s.WaitForExit().ExitedWith(0)) << s.Status().Describe();
    EXPECT_FALSE(s.Screen().Contains("cannot be read")) << s.Screen().Dump();
  }
}

TEST_P(MenuTest, ChoiceThreeWithConsentBacksUpAndDeletesTheLog) {
  const std::string log = tree_.Read("d/zelbbs/mwork/callers.log");
  ASSERT_TRUE(StartMenu());
  ASSERT_TRUE(AwaitMenu());
  ASSERT_TRUE(Answer("3"));
  ASSERT_TRUE(session_.WaitForText("ARE YOU SURE?"));
  EXPECT_EQ(Trim(session_.Row(15)), "DELETING OLD CALLERS.LOG...");
  ASSERT_TRUE(Answer("y"));
  ASSERT_TRUE(AwaitMenu());
  EXPECT_EQ(tree_.Read("d/zelbbs/mwork/CALLERS.BAK"), log);
  EXPECT_FALSE(tree_.Exists("d/zelbbs/mwork/callers.log"));
  ASSERT_TRUE(Leave());
  ASSERT_TRUE(AwaitMenu());
  ASSERT_TRUE(Leave());
  EXPECT_TRUE(session_.WaitForExit().ExitedWith(0)) << session_.Status().Describe();
}

TEST_P(MenuTest, ChoiceThreeRefusedInAnyOfTheSixSpellingsChangesNothing) {
  const std::string log = tree_.Read("d/zelbbs/mwork/callers.log");
  for (const char* no : {"n", "N", "no", "No", "nO", "NO", " \"no\" "}) {
    SCOPED_TRACE(no);
    PtySession s;
    ASSERT_TRUE(StartAtTheQuestion(s));
    ASSERT_TRUE(s.Send(std::string(no) + "\r"));
    ASSERT_TRUE(s.WaitForText("Ok, Hold!"));
    EXPECT_EQ(Trim(s.Row(17)), "Ok, Hold!");
    EXPECT_TRUE(s.WaitForExit().ExitedWith(0)) << s.Status().Describe();
    EXPECT_EQ(tree_.Read("d/zelbbs/mwork/callers.log"), log);
    EXPECT_FALSE(tree_.Exists("d/zelbbs/mwork/CALLERS.BAK"));
  }
}

TEST_P(MenuTest, AFailedBackupKeepsTheCallersLog) {
  // A log larger than the file size limit that the run is given: the backup
  // copy cannot complete, so the log must not be deleted.
  std::string big;
  while (big.size() < 64 * 1024) big += BbsTree::CallersLog('d');
  tree_.Write("d/zelbbs/mwork/callers.log", big);
  RunOptions options = Options();
  options.argv = {"/bin/sh", "-c", "ulimit -f 32; exec \"$0\"", BinPath("zelnew")};
  options.env_set = tree_.Env();
  ASSERT_TRUE(session_.Start(options));
  ASSERT_TRUE(AwaitMenu());
  ASSERT_TRUE(Answer("3"));
  ASSERT_TRUE(session_.WaitForText("ARE YOU SURE?"));
  ASSERT_TRUE(Answer(""));
  ASSERT_TRUE(session_.WaitForText("Press any key to continue . . ."));
  EXPECT_TRUE(session_.Screen().Contains("CALLERS.LOG KEPT"));
  ASSERT_TRUE(session_.WaitForInputWait());
  ASSERT_TRUE(session_.Send("k"));
  ASSERT_TRUE(AwaitMenu());
  EXPECT_EQ(tree_.Read("d/zelbbs/mwork/callers.log"), big);
  ASSERT_TRUE(Leave());
  ASSERT_TRUE(AwaitMenu());
  ASSERT_TRUE(Leave());
  EXPECT_TRUE(session_.WaitForExit().ExitedWith(0)) << session_.Status().Describe();
}

// A reset that did not complete keeps the interpreter's reason and the
// warning on the screen until a key is pressed; keys typed before the
// warning do not end the wait, and the break keys give the break report.
TEST_P(MenuTest, AFailedResetWaitsForAKeyBeforeTheMenuComesBack) {
  const struct {
    const char* name;
    const char* key;
    bool breaks;
  } cases[] = {
      {"a key", "k", false},
      {"Enter", "\r", false},
      {"Ctrl+C", "\x03", true},
      {"Ctrl+Break (Ctrl+Alt+C)", "\x1b\x03", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(tree_.Path("d/zelbbs/mwork/callers.log").c_str());
    PtySession s;
    ASSERT_TRUE(StartAtTheQuestion(s));
    // The consent with keys typed ahead of the warning.
    ASSERT_TRUE(s.Send("y\rxx"));
    ASSERT_TRUE(s.WaitForText("Press any key to continue . . ."));
    // The wait has begun (the keys typed ahead thrown away) and all before it is painted.
    ASSERT_TRUE(s.WaitForInputWait());
    const std::vector<std::string> rows = s.Text();
    int warning = 0;
    const int height = static_cast<int>(rows.size());
    while (warning < height && Trim(rows[static_cast<std::size_t>(warning)]) != "BACKUP FAILED!!! CALLERS.LOG KEPT!!!") {
      ++warning;
    }
    ASSERT_LT(warning, height - 1) << "the warning is on the screen";
    ASSERT_GE(warning, 2);
    EXPECT_EQ(Trim(rows[static_cast<std::size_t>(warning) - 2]), "File not found") << "the interpreter's reason";
    EXPECT_EQ(Trim(rows[static_cast<std::size_t>(warning) + 1]), "Press any key to continue . . .");
    EXPECT_FALSE(s.CursorVisible());
    ASSERT_TRUE(s.Send(c.key));
    if (c.breaks) {
      ASSERT_TRUE(s.WaitForText("Hit any key to return to system"));
      EXPECT_TRUE(s.Screen().Contains("*Break*"));
      ASSERT_TRUE(s.WaitForInputWait());
      ASSERT_TRUE(s.Send("k"));
      EXPECT_TRUE(s.WaitForExit().ExitedWith(0)) << s.Status().Describe();
      EXPECT_FALSE(tree_.Exists("d/zelbbs/mwork/CALLERS.BAK"));
      continue;
    }
    ASSERT_TRUE(AwaitFreshMenu(s));
    ASSERT_TRUE(LeaveEveryRun(s, 2));
    EXPECT_TRUE(s.WaitForExit().ExitedWith(0)) << s.Status().Describe();
  }
}

// After a reset the sitting's current directory is D:\ZELBBS\MWORK, so the
// menus that come back read ZELNEW.CFG there: with a copy of it, choice 1
// shows the log that the board has begun afresh; without one, it ends in
// the error report.
TEST_P(MenuTest, AfterAResetChoiceOneReadsTheConfigurationInMwork) {
  const std::string cfg = tree_.Read("d/zelbbs/zelnew.cfg");
  for (const bool copy : {true, false}) {
    SCOPED_TRACE(copy ? "with a copy in MWORK" : "without one");
    tree_.Write("d/zelbbs/mwork/callers.log", BbsTree::CallersLog('d'));
    std::remove(tree_.Path("d/zelbbs/mwork/CALLERS.BAK").c_str());
    std::remove(tree_.Path("d/zelbbs/mwork/zelnew.cfg").c_str());
    if (copy) tree_.Write("d/zelbbs/mwork/zelnew.cfg", cfg);
    PtySession s;
    ASSERT_TRUE(StartAtTheQuestion(s));
    ASSERT_TRUE(AnswerIn(s, "y"));
    ASSERT_TRUE(AwaitFreshMenu(s));
    ASSERT_FALSE(tree_.Exists("d/zelbbs/mwork/callers.log"));
    // The board's first caller after the reset.
    tree_.Write("d/zelbbs/mwork/callers.log", "12-21-94 09:00  First caller after the reset\r\n");
    const std::size_t mark = s.Output().size();
    ASSERT_TRUE(AnswerIn(s, "1"));
    if (!copy) {
      ASSERT_TRUE(s.WaitForText("Hit any key to return to system"));
      EXPECT_TRUE(s.Screen().Contains("File not found in line No line number in module ZELNEW"));
      // The wait throws away the keys typed before it reads (the message
      // goes out first): the key is typed once it reads.
      ASSERT_TRUE(s.WaitForInputWait());
      ASSERT_TRUE(s.Send("k"));
      ASSERT_TRUE(s.WaitUntil([](const VtScreen& v) { return !v.Contains("Hit any key"); }, "the key taken"));
      ASSERT_TRUE(AwaitFreshMenu(s));
      ASSERT_TRUE(AnswerIn(s, "4"));
      EXPECT_TRUE(s.WaitForExit().ExitedWith(0)) << s.Status().Describe();
      continue;
    }
    ASSERT_TRUE(AwaitFreshMenu(s));
    EXPECT_NE(s.Output().find("First caller after the reset", mark), std::string::npos);
    EXPECT_EQ(s.Output().find("Hit any key", mark), std::string::npos);
    ASSERT_TRUE(LeaveEveryRun(s, 3));
    EXPECT_TRUE(s.WaitForExit().ExitedWith(0)) << s.Status().Describe();
  }
}

TEST_P(MenuTest, RedirectedOutputGetsEachLineWithCrLfAndNoColours) {
  tree_.Write("answer.txt", "4\r");
  RunOptions options = Options();
  options.stdout_file = tree_.Path("out.txt");
  options.stdin_file = tree_.Path("answer.txt");
  ASSERT_TRUE(StartMenu(options));
  EXPECT_TRUE(session_.WaitForExit().ExitedWith(0)) << session_.Status().Describe();
  const std::string out = tree_.Read("out.txt");
  EXPECT_EQ(out.find("\x1b"), std::string::npos) << "no escape sequences in the file";
  EXPECT_NE(out.find("ZelBBS Print Out Callers Log Utility!!!\r\n            HX_LABS `94               \r\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\xC9\xCD\xCD"), std::string::npos) << "box glyphs as code page 437 bytes";
  EXPECT_NE(out.find(" AND 4 TO END!!!\r\nSelection? 4\r\nThanks for using ZelViewCallersLog!!!\r\n"),
            std::string::npos)
      << out;
  // The clear still blanked the screen; the menu went into the file only.
  EXPECT_FALSE(session_.Screen().Contains("ZelBBS"));
}

// Redirected output goes out a buffer at a time, not a byte at a time:
// standard output is a socket of packets, so each write the menu makes is
// one packet to count. What was written is out before the menu waits for
// its selection, and all of it, in order, by the end.
TEST_P(MenuTest, RedirectedOutputGoesOutInFewWrites) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
  const int given = fcntl(ends[1], F_DUPFD, 20);  // inherited: no close-on-exec
  close(ends[1]);
  ASSERT_GE(given, 0);
  RunOptions options = Options();
  const std::string fd = std::to_string(given);
  // bash: sh may take no descriptor number above 9.
  options.argv = {"bash", "-c", "exec \"$0\" >&" + fd + " " + fd + ">&-", BinPath("zelnew")};
  for (auto& kv : tree_.Env()) options.env_set.push_back(kv);
  const auto started = session_.Start(options);
  close(given);
  ASSERT_TRUE(started);
  std::string out;
  int writes = 0;
  auto take = [&] {
    char packet[65536];
    for (ssize_t n; (n = recv(ends[0], packet, sizeof packet, MSG_DONTWAIT)) > 0; ++writes) {
      out.append(packet, static_cast<std::size_t>(n));
    }
  };
  ASSERT_TRUE(session_.WaitUntil(
      [&](const VtScreen&) {
        take();
        return out.find("Selection? ") != std::string::npos;
      },
      "the menu's text, up to its prompt, written out before the wait"));
  ASSERT_TRUE(session_.Send("4\r"));
  EXPECT_TRUE(session_.WaitForExit().ExitedWith(0)) << session_.Status().Describe();
  take();
  close(ends[0]);
  EXPECT_NE(out.find(" AND 4 TO END!!!\r\nSelection? 4\r\nThanks for using ZelViewCallersLog!!!\r\n"),
            std::string::npos)
      << out;
  const auto lines = std::count(out.begin(), out.end(), '\n');
  EXPECT_LT(writes, lines) << writes << " writes for " << out.size() << " bytes in " << lines << " lines";
}

// A command's output into the same file comes between the menu's lines
// before it and after it: what the menu holds back goes out before the
// command starts.
TEST_P(MenuTest, ACommandsOutputKeepsItsPlaceAmongTheMenusLines) {
  // The board's start, the line the board reads, and the end; PAUSE's key
  // comes from the keyboard.
  tree_.Write("answer.txt", "2\r\n4\r");
  RunOptions options = Options();
  options.stdout_file = tree_.Path("out.txt");
  options.stdin_file = tree_.Path("answer.txt");
  ASSERT_TRUE(StartMenu(options));
  ASSERT_TRUE(session_.WaitUntil(
      [&](const VtScreen&) { return tree_.Read("out.txt").find("Press any key") != std::string::npos; },
      "PAUSE's question in the file"));
  ASSERT_TRUE(session_.Send("k"));
  EXPECT_TRUE(session_.WaitForExit().ExitedWith(0)) << session_.Status().Describe();
  const std::string out = tree_.Read("out.txt");
  std::size_t at = 0;
  for (const char* text : {"Selection? 2\r\n", "Starting the board", "BOARD RUNNING", "Board is down",
                           "Press any key", "Selection? 4\r\n", "Thanks for using ZelViewCallersLog!!!"}) {
    const std::size_t found = out.find(text, at);
    ASSERT_NE(found, std::string::npos) << "\"" << text << "\" not after what came before it in:\n" << out;
    at = found;
  }
}

// Starts the menu over `tree` on an 80 x 24 terminal and waits for it.
::testing::AssertionResult StartOn24Rows(PtySession& s, const BbsTree& tree) {
  RunOptions options;
  options.rows = 24;
  options.argv = {BinPath("zelnew")};
  options.env_set = tree.Env();
  auto step = s.Start(options);
  if (step) step = AwaitFreshMenu(s);
  return step;
}

// On an 80 x 24 terminal the screen has 24 rows: the text window is rows 1
// to 23 and the function-key row is row 24, which never scrolls.
TEST(MenuOn24Rows, TheKeyRowStaysOnRow24WhileTheLongLineScrollsAboveIt) {
  BbsTree tree;
  PtySession s;
  ASSERT_TRUE(StartOn24Rows(s, tree));
  ASSERT_TRUE(s.Send("\x14"));  // Ctrl+T
  ASSERT_TRUE(s.WaitUntil([](const VtScreen& v) { return Trim(v.Row(24)).rfind("1       2       3", 0) == 0; },
                          "the function-key row on row 24"));
  // Three answers with a comma bring the prompt down to row 23, the window's last.
  for (int redo = 0; redo < 3; ++redo) ASSERT_TRUE(AnswerIn(s, "a,b"));
  ASSERT_TRUE(s.WaitUntil([](const VtScreen& v) { return Trim(v.Row(23)) == "Selection?"; }, "the prompt on row 23"));
  // A line of 100 wraps past the window's bottom: the window scrolls, row 24 stays.
  ASSERT_TRUE(s.Send(std::string(100, 'x')));
  ASSERT_TRUE(s.WaitUntil([](const VtScreen& v) { return Trim(v.Row(23)) == std::string(31, 'x'); },
                          "the line's end on row 23"));
  EXPECT_EQ(Trim(s.Row(22)), "Selection? " + std::string(69, 'x'));
  EXPECT_EQ(Trim(s.Row(24)).rfind("1       2       3", 0), 0u);
  EXPECT_EQ(s.CursorPos(), (ScreenPos{23, 32}));
  // Ctrl+C: the break report and the key wait, both in the text window.
  ASSERT_TRUE(s.Send("\x03"));
  ASSERT_TRUE(s.WaitForText("Hit any key to return to system"));
  const std::vector<std::string> rows = s.Text();
  ASSERT_EQ(rows.size(), 24u);
  EXPECT_EQ(Trim(rows[21]), std::string(31, 'x') + "*Break*");
  EXPECT_EQ(Trim(rows[22]), "Hit any key to return to system");
  ASSERT_TRUE(s.WaitForInputWait());
  ASSERT_TRUE(s.Send("k"));
  EXPECT_TRUE(s.WaitForExit().ExitedWith(0)) << s.Status().Describe();
}

// "more" pages at 23 lines on a 24-row screen, its prompt on row 24.
TEST(MenuOn24Rows, MoreShowsTwentyThreeLinesAndItsPromptOnRow24) {
  BbsTree tree;
  std::string log;
  for (int i = 1; i <= 60; ++i) log += "log line " + std::to_string(i) + "\r\n";
  tree.Write("d/zelbbs/mwork/callers.log", log);
  PtySession s;
  ASSERT_TRUE(StartOn24Rows(s, tree));
  ASSERT_TRUE(AnswerIn(s, "1"));
  ASSERT_TRUE(s.WaitUntil([](const VtScreen& v) { return Trim(v.Row(24)).rfind("-- More --", 0) == 0; },
                          "the prompt on row 24"));
  EXPECT_EQ(Trim(s.Row(23)), "log line 23");
  ASSERT_TRUE(s.Send(" "));
  ASSERT_TRUE(s.WaitUntil([](const VtScreen& v) { return Trim(v.Row(23)) == "log line 46"; }, "the second page"));
  EXPECT_EQ(Trim(s.Row(24)).rfind("-- More --", 0), 0u);
  ASSERT_TRUE(s.Send(" "));
  ASSERT_TRUE(AwaitFreshMenu(s));
  ASSERT_TRUE(LeaveEveryRun(s, 2));
  EXPECT_TRUE(s.WaitForExit().ExitedWith(0)) << s.Status().Describe();
}

// The terminal heights every road runs at: the PC's 25 rows, and 24.
std::string HeightName(const ::testing::TestParamInfo<int>& info) { return "Rows" + std::to_string(info.param); }
INSTANTIATE_TEST_SUITE_P(Heights, MenuTest, ::testing::Values(25, 24), HeightName);

// What a sitting of the menu asks of the terminal, on one that answers and on
// one that answers nothing: the viewer of a log shorter than a page, run
// twice from nested menus, asks nothing (the menu tells it where the cursor
// stands), and the whole sitting asks its one question at most once (every
// question ends with the device attributes query, ESC [c, its fence).
class MenuQuestions : public ::testing::TestWithParam<bool> {};

TEST_P(MenuQuestions, TheViewerAsksNothingAndTheSittingAsksOnce) {
  BbsTree tree;
  PtySession s;
  RunOptions options;
  options.argv = {BinPath("zelnew")};
  options.env_set = tree.Env();
  options.answers_queries = GetParam();
  ASSERT_TRUE(s.Start(options));
  ASSERT_TRUE(AwaitFreshMenu(s));
  for (int view = 0; view < 2; ++view) {
    const std::size_t before = s.Output().size();
    ASSERT_TRUE(AnswerIn(s, "1"));
    ASSERT_TRUE(s.WaitForText("Caller 6 on drive D"));
    ASSERT_TRUE(AwaitFreshMenu(s));
    EXPECT_EQ(Count(s.Output(), "\x1b[6n", before), 0) << "the viewer asked for the cursor";
  }
  ASSERT_TRUE(LeaveEveryRun(s, 3));
  EXPECT_TRUE(s.WaitForExit().ExitedWith(0)) << s.Status().Describe();
  EXPECT_LE(Count(s.Output(), "\x1b[c"), 1) << "questions asked in the sitting";
}

INSTANTIATE_TEST_SUITE_P(Terminals, MenuQuestions, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return std::string(p.param ? "Answering" : "Silent");
                         });

// The same menu through tmux, a second real terminal: the whole screen with
// its colours, then "4" ends the run.
class MenuInTmux : public ::testing::TestWithParam<int> {
 protected:
  // Starts the menu on `tree` in `tmux` and waits for its prompt.
  ::testing::AssertionResult StartMenu(TmuxSession& tmux, const BbsTree& tree) {
    RunOptions options;
    options.rows = GetParam();
    options.argv = {BinPath("zelnew")};
    options.env_set = tree.Env();
    auto step = tmux.Start(options);
    if (step) step = tmux.WaitForText("Selection?");
    return step;
  }

  // Types an answer and Enter.
  static ::testing::AssertionResult Answer(TmuxSession& tmux, const std::string& text) {
    auto step = tmux.SendText(text);
    if (step) step = tmux.SendKeys({"Enter"});
    return step;
  }

  // Chooses "4" and waits for the farewell.
  static ::testing::AssertionResult Leave(TmuxSession& tmux) {
    auto step = Answer(tmux, "4");
    if (step) step = tmux.WaitForText("Thanks for using ZelViewCallersLog!!!");
    return step;
  }
};

TEST_P(MenuInTmux, PaintsTheWholeMenuInItsColoursAndEndsOnFour) {
  BbsTree tree;
  TmuxSession tmux;
  ASSERT_TRUE(StartMenu(tmux, tree));
  EXPECT_TRUE(ExpectScreen(tmux.CaptureScreen(), kMenuText, kMenuAttrs, kMenuLegend));
  ASSERT_TRUE(Leave(tmux));
  EXPECT_TRUE(tmux.WaitForExit().ExitedWith(0));
}

// The same in tmux, for each way of switching to the alternate screen and
// for a board that never does: the menu comes back whole, in its colours,
// on the main screen, and the sitting ends there.
TEST_P(MenuInTmux, TheMenuComesBackOnTheMainScreenWhateverTheBoardLeft) {
  for (const char* switch_on : {"", "\\033[?1049h", "\\033[?1047h", "\\033[?47h"}) {
    SCOPED_TRACE(*switch_on == '\0' ? "no switch" : switch_on);
    BbsTree tree;
    WriteBoardThatSwitches(tree, switch_on);
    TmuxSession tmux;
    ASSERT_TRUE(StartMenu(tmux, tree));
    ASSERT_TRUE(Answer(tmux, "2"));
    ASSERT_TRUE(tmux.WaitForText("BOARD RUNNING"));
    EXPECT_EQ(tmux.InAlternateScreen(), *switch_on != '\0')
        << "the board's switch never reached the terminal";
    ASSERT_TRUE(tmux.SendKeys({"Enter"}));
    ASSERT_TRUE(tmux.WaitForText("Press any key to continue . . ."));
    ASSERT_TRUE(tmux.SendText("k"));
    ASSERT_TRUE(tmux.WaitUntil(
        [](const VtScreen& screen) { return ExpectScreen(screen, kMenuText, kMenuAttrs, kMenuLegend); },
        "the whole menu again"));
    EXPECT_FALSE(tmux.InAlternateScreen());
    ASSERT_TRUE(Leave(tmux));
    EXPECT_TRUE(tmux.WaitForExit().ExitedWith(0));
    EXPECT_FALSE(tmux.InAlternateScreen());
  }
}

INSTANTIATE_TEST_SUITE_P(Heights, MenuInTmux, ::testing::Values(25, 24), HeightName);

}  // namespace
}  // namespace zel::e2e

// The keyboard end to end: real byte sequences of the xterm family, the
// Linux console and the kitty keyboard protocol typed into the menu's
// "Selection" prompt, tmux's send-keys for the same keys, bracketed paste,
// the type-ahead that a nested run inherits, and the PC's event combinations
// (Ctrl+Break, the pause, Ctrl+PrtSc) by their fallbacks and by the forms of
// the terminals that send them.
//
// Keys that must arrive before the first statement (a pause, a printer echo
// switched on before the menu is written) are typed while a small shell
// wrapper holds the terminal in character mode and sleeps, then starts the
// menu in its place: they wait in the terminal's queue, as keys typed ahead
// on the PC waited in its buffer.
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/bbs_tree.h"
#include "tests/e2e/harness.h"

namespace zel::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

constexpr const char* kTitle = "ZelBBS Print Out Callers Log Utility!!!";

// A menu painted and waiting for its selection with nothing typed.
::testing::AssertionResult AwaitFreshMenu(PtySession& s) {
  return s.WaitUntil(
      [](const VtScreen& v) {
        return Trim(v.Row(14)) == "Selection?" && Trim(v.Row(1)) == kTitle && v.CursorVisible() &&
               v.CursorPos() == ScreenPos{14, 12};
      },
      "a freshly painted menu waiting for its selection");
}

// Waits until the "Selection" row shows `text` after the prompt with the
// cursor in column `col`.
::testing::AssertionResult AwaitSelection(PtySession& s, const std::string& text, int col) {
  const std::string row = Trim("Selection? " + text);
  return s.WaitUntil(
      [&](const VtScreen& v) { return Trim(v.Row(14)) == row && v.CursorPos() == ScreenPos{14, col}; },
      "\"" + row + "\" with the cursor in column " + std::to_string(col));
}

class KeysTest : public ::testing::Test {
 protected:
  // The menu's options over the tree; `wrapped`: started by the wrapper that
  // holds the terminal in character mode for a moment first.
  RunOptions Options(bool wrapped = false) const {
    RunOptions o;
    o.argv = {BinPath("zelnew")};
    if (wrapped) {
      o.argv = {"/bin/sh", "-c", "stty -icanon min 1 time 0 -echo -isig -ixon -icrnl; sleep 0.4; exec \"$0\"",
                BinPath("zelnew")};
    }
    o.env_set = tree_.Env();
    return o;
  }

  // Waits until the wrapper's stty has run: keys typed now wait unchanged.
  ::testing::AssertionResult AwaitCharacterMode() {
    const auto deadline = std::chrono::steady_clock::now() + kDefaultWait;
    while (std::chrono::steady_clock::now() < deadline) {
      termios t{};
      if (tcgetattr(session_.MasterFd(), &t) == 0 && !(t.c_lflag & (ICANON | ECHO | ISIG))) {
        return ::testing::AssertionSuccess();
      }
      session_.Pump(5ms);
    }
    return ::testing::AssertionFailure() << "the terminal never left line mode";
  }

  // Waits until the wrapper has become the menu and the menu has gone quiet.
  ::testing::AssertionResult AwaitMenuProcessQuiet() {
    const auto deadline = std::chrono::steady_clock::now() + kDefaultWait;
    for (;;) {
      std::error_code ec;
      const fs::path exe = fs::read_symlink("/proc/" + std::to_string(session_.Pid()) + "/exe", ec);
      if (!ec && exe == fs::path(BinPath("zelnew"))) break;
      if (std::chrono::steady_clock::now() > deadline) return ::testing::AssertionFailure() << "no menu started";
      session_.Pump(10ms);
    }
    return session_.WaitForQuiet(400ms);
  }

  // Ends a run that shows its menu: "4" and Enter, the farewell, exit code 0.
  void Leave() {
    ASSERT_TRUE(session_.Send("4\r"));
    ASSERT_TRUE(session_.WaitForText("Thanks for using ZelViewCallersLog!!!"));
    EXPECT_TRUE(session_.WaitForExit().ExitedWith(0)) << session_.Status().Describe();
  }

  // Ends a run at its key wait: the wait holds, then a key ends it with exit code 0.
  void EndAtTheKeyWait() {
    ASSERT_TRUE(session_.WaitForText("Hit any key to return to system"));
    ASSERT_TRUE(session_.WaitForInputWait());
    session_.Pump(200ms);
    EXPECT_FALSE(session_.Ended()) << "the key wait waits for a key";
    ASSERT_TRUE(session_.Send("k"));
    EXPECT_TRUE(session_.WaitForExit().ExitedWith(0)) << session_.Status().Describe();
  }

  BbsTree tree_;
  PtySession session_;
};

// One step typed into the prompt, and the line and cursor column it leaves.
struct EditStep {
  const char* what;
  std::string bytes;
  std::string line;
  int col;
};

// Types each step and checks the prompt's row after it.
void TypeSteps(PtySession& s, const std::vector<EditStep>& steps) {
  for (const EditStep& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_TRUE(s.Send(step.bytes));
    ASSERT_TRUE(AwaitSelection(s, step.line, step.col));
  }
}

TEST_F(KeysTest, XtermSequencesEditTheSelection) {
  ASSERT_TRUE(session_.Start(Options()));
  ASSERT_TRUE(AwaitFreshMenu(session_));
  EXPECT_EQ(session_.CursorShapeNow(), CursorShape::kUnderline) << "overwrite mode";
  EXPECT_EQ(Count(session_.Output(), "\x1b[>1u"), 0) << "no keyboard protocol where the query had no answer";
  TypeSteps(session_, {
      {"text", "hello", "hello", 17},
      {"Left twice", "\x1b[D\x1b[D", "hello", 15},
      {"Ins, then a letter goes in", "\x1b[2~X", "helXlo", 16},
  });
  EXPECT_EQ(session_.CursorShapeNow(), CursorShape::kBlock) << "insert mode";
  TypeSteps(session_, {
      {"Home ends insert mode: the letter overwrites", "\x1b[HY", "YelXlo", 13},
      {"Ctrl+Right to the end", "\x1b[1;5C", "YelXlo", 18},
      {"Ctrl+Left to the word's start", "\x1b[1;5D", "YelXlo", 12},
      {"Del", "\x1b[3~", "elXlo", 12},
      {"End", "\x1b[F", "elXlo", 17},
      {"Backspace", "\x7f", "elXl", 16},
      {"Tab to the next stop of the line", "\t", "elXl    ", 20},
      {"Right at the end puts a blank", "\x1b[C", "elXl     ", 21},
      {"Home (application mode) and Ctrl+End", "\x1bOH\x1b[1;5F", "", 12},
      {"Ctrl+Left as Ctrl+B, Ctrl+Right as Ctrl+F", "ab cd\x02\x02\x06", "ab cd", 15},
      {"F1 and Up change nothing", "\x1bOP\x1b[A", "ab cd", 15},
      {"a lone Esc erases the line", "\x1b", "", 12},
  });
  EXPECT_EQ(session_.CursorShapeNow(), CursorShape::kUnderline);
  Leave();
}

TEST_F(KeysTest, LinuxConsoleSequencesEditTheSelectionAndItsPauseKeyPauses) {
  RunOptions o = Options();
  o.env_set.push_back({"TERM", "linux"});
  o.bold_is_bright = true;
  ASSERT_TRUE(session_.Start(o));
  ASSERT_TRUE(AwaitFreshMenu(session_));
  EXPECT_EQ(Count(session_.Output(), "\x1b[?u"), 0) << "the Linux console is not asked for the keyboard protocol";
  TypeSteps(session_, {
      {"text", "abc", "abc", 15},
      {"Home and a letter", "\x1b[1~X", "Xbc", 13},
      {"End and a letter", "\x1b[4~d", "Xbcd", 16},
      {"Ins, Left and a letter: Left ends insert mode", "\x1b[2~\x1b[De", "Xbce", 16},
      {"F1 and F5 change nothing", "\x1b[[A\x1b[[E", "Xbce", 16},
      {"Esc", "\x1b", "", 12},
  });
  // The Pause key: the next key only ends the pause and is dropped.
  ASSERT_TRUE(session_.Send("\x1b[P"));
  session_.Pump(100ms);
  ASSERT_TRUE(session_.Send("q"));
  session_.Pump(100ms);
  EXPECT_EQ(Trim(session_.Row(14)), "Selection?") << "the key that ended the pause reached the line";
  Leave();
}

TEST_F(KeysTest, BracketedPasteIsTextEvenWhenItHoldsEnter) {
  ASSERT_TRUE(session_.Start(Options()));
  ASSERT_TRUE(AwaitFreshMenu(session_));
  EXPECT_NE(session_.Output().find("\x1b[?2004h"), std::string::npos) << "bracketed paste switched on";
  ASSERT_TRUE(session_.Send("\x1b[200~4\r\x1b[201~"));
  ASSERT_TRUE(AwaitSelection(session_, "4 ", 14));
  // Enter typed after it: the answer is "4 ", one field "4".
  ASSERT_TRUE(session_.Send("\r"));
  ASSERT_TRUE(session_.WaitForText("Thanks for using ZelViewCallersLog!!!"));
  EXPECT_TRUE(session_.WaitForExit().ExitedWith(0)) << session_.Status().Describe();
  const std::string& out = session_.Output();
  EXPECT_GT(out.rfind("\x1b[?2004l"), out.rfind("\x1b[?2004h")) << "and switched off at the end";
}

TEST_F(KeysTest, KeysTypedAheadOfACommandReachTheNestedRun) {
  ASSERT_TRUE(session_.Start(Options()));
  ASSERT_TRUE(AwaitFreshMenu(session_));
  // One burst: "5" and Enter end this run's answer; "4" and Enter wait in its
  // keyboard buffer and answer the nested run's menu.
  ASSERT_TRUE(session_.Send("5\r4\r"));
  ASSERT_TRUE(session_.WaitForText("Thanks for using ZelViewCallersLog!!!"));
  EXPECT_TRUE(session_.WaitForExit().ExitedWith(0)) << session_.Status().Describe();
  EXPECT_EQ(Trim(session_.Row(14)), "Selection? 4");
}

struct BreakKey {
  const char* name;
  std::string bytes;
};

class BreakAtTheSelection : public KeysTest, public ::testing::WithParamInterface<BreakKey> {};

// Ctrl+Break while the line editor waits for a key ends the run: "*Break*"
// where the cursor stands, then the key wait.
TEST_P(BreakAtTheSelection, EndsTheRunWithBreakAndTheKeyWait) {
  ASSERT_TRUE(session_.Start(Options()));
  ASSERT_TRUE(AwaitFreshMenu(session_));
  ASSERT_TRUE(session_.Send("123\x1b[D"));
  ASSERT_TRUE(AwaitSelection(session_, "123", 14));
  ASSERT_TRUE(session_.Send(GetParam().bytes));
  ASSERT_TRUE(session_.WaitForText("Hit any key to return to system"));
  EXPECT_EQ(Trim(session_.Row(14)), "Selection? 12*Break*");
  EXPECT_EQ(Trim(session_.Row(15)), "Hit any key to return to system");
  EndAtTheKeyWait();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, BreakAtTheSelection,
    ::testing::Values(BreakKey{"CtrlAltC", "\x1b\x03"}, BreakKey{"CtrlAltCEightBit", "\xc2\x83"},
                      BreakKey{"KittyCtrlPause", "\x1b[57362;5u"}, BreakKey{"KittyCtrlScrollLock", "\x1b[57359;5u"}),
    [](const ::testing::TestParamInfo<BreakKey>& param_info) { return std::string(param_info.param.name); });

TEST_F(KeysTest, ASigintFromOutsideIsCtrlBreak) {
  ASSERT_TRUE(session_.Start(Options()));
  ASSERT_TRUE(AwaitFreshMenu(session_));
  session_.Kill(SIGINT);
  ASSERT_TRUE(session_.WaitForText("*Break*"));
  EndAtTheKeyWait();
}

// Ctrl+PrtSc switches printer echo on (the line editor refuses it with the
// bell, as it still reaches the program); what is written from then on also
// goes to the printer.
TEST_F(KeysTest, CtrlPrtScEchoesWhatFollowsToThePrinter) {
  for (const BreakKey& key : {BreakKey{"Ctrl+Alt+P", "\x1b\x10"}, BreakKey{"kitty Ctrl+PrtSc", "\x1b[57361;5u"}}) {
    SCOPED_TRACE(key.name);
    const std::string printer = tree_.Path("prn.txt");
    fs::remove(printer);
    tree_.SetConfig("\n[devices]\nPRN = file:" + printer + "\n");
    PtySession s;
    RunOptions o = Options();
    ASSERT_TRUE(s.Start(o));
    ASSERT_TRUE(AwaitFreshMenu(s));
    ASSERT_TRUE(s.Send(key.bytes));
    s.Pump(100ms);
    ASSERT_TRUE(s.Send("4\r"));
    ASSERT_TRUE(s.WaitForText("Thanks for using ZelViewCallersLog!!!"));
    EXPECT_TRUE(s.WaitForExit().ExitedWith(0)) << s.Status().Describe();
    // The typed answer too: the echo goes to the printer as other output does.
    EXPECT_EQ(tree_.Read("prn.txt"), "4\r\nThanks for using ZelViewCallersLog!!!\r\n");
    EXPECT_EQ(Count(s.Output(), "\a"), 1) << "the editor refuses the key with one bell";
  }
}

// Ctrl+Break while the menu is written: printer echo (switched on before the
// first statement) makes the menu's first line wait for a printer that is
// a pipe nobody reads yet; the break key comes meanwhile, with keys typed
// after it. Once the line is out, the next statement's check ends the run:
// no more of the menu, "*Break*" at the print position, the typed keys gone,
// the key wait.
TEST_F(KeysTest, CtrlBreakWhileTheMenuIsWrittenEndsTheRunAtTheNextStatement) {
  const std::string fifo = tree_.Path("prn.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  tree_.SetConfig("\n[devices]\nPRN = file:" + fifo + "\n");
  ASSERT_TRUE(session_.Start(Options(/*wrapped=*/true)));
  ASSERT_TRUE(AwaitCharacterMode());
  ASSERT_TRUE(session_.Send("\x1b\x10"));  // Ctrl+Alt+P: printer echo on
  ASSERT_TRUE(AwaitMenuProcessQuiet());     // the first line waits for the printer
  EXPECT_EQ(Trim(session_.Row(1)), "");
  ASSERT_TRUE(session_.Send("\x1b\x03" "abc"));  // Ctrl+Alt+C: Ctrl+Break, and keys typed ahead
  session_.Pump(100ms);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(session_.WaitForText("Hit any key to return to system"));
  EXPECT_EQ(Trim(session_.Row(1)), kTitle);
  EXPECT_EQ(Trim(session_.Row(2)), "*Break*");
  EXPECT_EQ(Trim(session_.Row(3)), "Hit any key to return to system");
  for (int r = 4; r <= 25; ++r) EXPECT_EQ(Trim(session_.Row(r)), "") << "row " << r;
  EndAtTheKeyWait();
  std::string printed;
  char buf[256];
  for (ssize_t n; (n = read(reader, buf, sizeof buf)) > 0;) printed.append(buf, static_cast<std::size_t>(n));
  close(reader);
  EXPECT_EQ(printed, std::string(kTitle) + "\r\n");
}

struct PauseCase {
  const char* name;
  std::string term;          // empty: xterm-256color
  std::string pause;         // the key that pauses
  std::string kept;          // keys that do not end the pause
  std::string end;           // the key that ends it
};

class PauseBeforeTheMenu : public KeysTest, public ::testing::WithParamInterface<PauseCase> {};

// The pause typed ahead stops the run before its first statement; the keys
// that keep it leave it on; the key that ends it lets the menu be written and
// never reaches the answer.
TEST_P(PauseBeforeTheMenu, StopsBetweenStatementsAndTheEndingKeyIsDropped) {
  const PauseCase& c = GetParam();
  RunOptions o = Options(/*wrapped=*/true);
  if (!c.term.empty()) o.env_set.push_back({"TERM", c.term});
  ASSERT_TRUE(session_.Start(o));
  ASSERT_TRUE(AwaitCharacterMode());
  ASSERT_TRUE(session_.Send(c.pause));
  ASSERT_TRUE(AwaitMenuProcessQuiet());
  // Give the run time to take the pause before the keys that follow arrive:
  // a Ctrl+Break that comes before the pause is taken is a break of its own.
  ASSERT_TRUE(session_.WaitForQuiet(1000ms));
  EXPECT_FALSE(session_.Screen().Contains(kTitle)) << "the menu waits";
  if (!c.kept.empty()) {
    ASSERT_TRUE(session_.Send(c.kept));
    ASSERT_TRUE(session_.WaitForQuiet(300ms));
    EXPECT_FALSE(session_.Screen().Contains(kTitle)) << "those keys do not end the pause";
  }
  ASSERT_TRUE(session_.Send(c.end));
  ASSERT_TRUE(AwaitFreshMenu(session_));
  EXPECT_FALSE(session_.Screen().Contains("*Break*"));
  Leave();
  EXPECT_EQ(Trim(session_.Row(14)), "Selection? 4");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PauseBeforeTheMenu,
    ::testing::Values(PauseCase{"CtrlAltSThenALetter", "", "\x1b\x13", "\x1b[2~", "x"},
                      PauseCase{"LinuxPauseKey", "linux", "\x1b[P", "", "x"},
                      PauseCase{"KittyCtrlNumLockWithLockKeys", "", "\x1b[57360;5u", "\x1b[57358u\x1b[57360u", "x"},
                      PauseCase{"CtrlBreakOnlyEndsThePause", "", "\x1b[57362u", "", "\x1b\x03"}),
    [](const ::testing::TestParamInfo<PauseCase>& param_info) { return std::string(param_info.param.name); });

// A terminal that answers the keyboard protocol's query gets flag 1 pushed
// for the run (once the answer is in, after the first paint) and popped on
// the way out and around the command run; the nested run knows the answer
// from the session and does not ask again. Its CSI u keys edit and break
// the line.
TEST_F(KeysTest, TheKittyProtocolIsSwitchedOnWhereAnsweredAndOffOnEveryWayOut) {
  ASSERT_TRUE(session_.Start(Options(/*wrapped=*/true)));
  ASSERT_TRUE(AwaitCharacterMode());
  ASSERT_TRUE(session_.Send("\x1b[?0u"));  // the answer, waiting when the query is sent
  ASSERT_TRUE(AwaitFreshMenu(session_));
  ASSERT_TRUE(session_.WaitUntil([&](const VtScreen&) { return Count(session_.Output(), "\x1b[>1u") == 1; },
                                 "flag 1 pushed"));
  {
    const std::string& out = session_.Output();
    EXPECT_LT(out.find("Selection?"), out.find("\x1b[?u")) << "the question waits for the first paint";
    EXPECT_LT(out.find("\x1b[?u"), out.find("\x1b[>1u"));
  }
  ASSERT_TRUE(session_.Send("5\r"));
  ASSERT_TRUE(session_.WaitForText("Selection? 5"));
  ASSERT_TRUE(AwaitFreshMenu(session_));  // the nested run's
  TypeSteps(session_, {
      {"text", "12", "12", 14},
      {"kitty's Esc erases at once", "\x1b[27u", "", 12},
      {"kitty's Ctrl+B and Ctrl+F", "ab cd\x1b[98;5u\x1b[102;5u", "ab cd", 17},
  });
  ASSERT_TRUE(session_.Send("\x1b[99;5u"));  // Ctrl+C
  ASSERT_TRUE(session_.WaitForText("Hit any key to return to system"));
  EXPECT_EQ(Trim(session_.Row(14)), "Selection? ab cd*Break*");
  EndAtTheKeyWait();
  const std::string& out = session_.Output();
  EXPECT_EQ(Count(out, "\x1b[?u"), 1) << "asked once for the sitting";
  // Each program of ours that set the terminal up (the menu, the nested
  // menu; the interpreter between them only hands its process on) pushed
  // and popped when it handed the terminal on or ended; the first menu
  // pushed again after the command. Every push is popped before the next
  // one, and the last word is a pop.
  std::string order;
  for (std::size_t at = 0; (at = out.find("\x1b[", at)) != std::string::npos; ++at) {
    if (out.compare(at, 5, "\x1b[>1u") == 0) order += '+';
    if (out.compare(at, 4, "\x1b[<u") == 0) order += '-';
  }
  EXPECT_GE(order.size(), 6u);
  std::string alternating;
  for (std::size_t i = 0; i < order.size(); ++i) alternating += i % 2 == 0 ? '+' : '-';
  EXPECT_EQ(order, alternating);
  EXPECT_EQ(order.size() % 2, 0u);
}

// zelkeys decodes as zelnew does, with the same set-up for the terminal: on
// the Linux console ESC [ P is its Pause key, elsewhere F1.
TEST_F(KeysTest, ZelkeysDecodesTheLinuxConsolesPauseAsTheMenuDoes) {
  const struct {
    const char* term;
    const char* shown;
  } cases[] = {{"linux", "1B 5B 50        = Pause"}, {"xterm-256color", "1B 5B 50        = 00:3B:00 F1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term);
    PtySession s;
    RunOptions o = Options();
    o.argv = {BinPath("zelkeys")};
    o.env_set.push_back({"TERM", c.term});
    ASSERT_TRUE(s.Start(o));
    ASSERT_TRUE(s.WaitForText("Press keys."));
    ASSERT_TRUE(s.Send("\x1b[P"));
    EXPECT_TRUE(s.WaitForText(c.shown));
    ASSERT_TRUE(s.Send("qqq"));
    EXPECT_TRUE(s.WaitForExit().ExitedWith(0)) << s.Status().Describe();
  }
}

// A program that ends right after its first paint still takes the answer
// to the keyboard protocol's question (asked after that paint) before it
// gives the terminal back: none of it is left for the shell as typed keys.
TEST_F(KeysTest, TheProtocolsAnswerIsNotLeftForTheShell) {
  RunOptions o = Options();
  o.argv = {"/bin/sh", "-c",
            "\"$0\" --glyphs; sleep 0.3; stty -icanon -echo min 0 time 0; echo left:; od -An -c; echo :end",
            BinPath("zelkeys")};
  ASSERT_TRUE(session_.Start(o));
  ASSERT_TRUE(session_.WaitForText(":end"));
  EXPECT_TRUE(session_.WaitForExit().ExitedWith(0)) << session_.Status().Describe();
  const std::string& out = session_.Output();
  EXPECT_NE(out.find("\x1b[?u"), std::string::npos) << "the question was asked";
  const std::size_t left = out.find("left:");
  const std::size_t end = out.find(":end");
  ASSERT_NE(left, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(Trim(out.substr(left + 5, end - left - 5)).find_first_not_of("\r\n "), std::string::npos)
      << "left in the terminal's input: " << ::testing::PrintToString(out.substr(left, end - left));
}

// Through tmux, a second real terminal: send-keys with tmux's own key names.
TEST(KeysInTmux, CtrlLeftHomeInsAndDelEditTheSelection) {
  BbsTree tree;
  TmuxSession tmux;
  RunOptions o;
  o.argv = {BinPath("zelnew")};
  o.env_set = tree.Env();
  ASSERT_TRUE(tmux.Start(o));
  ASSERT_TRUE(tmux.WaitForText("Selection?"));
  // Waits until the prompt's row reads `line`.
  auto await_line = [&](const std::string& line) -> ::testing::AssertionResult {
    const auto deadline = std::chrono::steady_clock::now() + kDefaultWait;
    std::string shown;
    while (std::chrono::steady_clock::now() < deadline) {
      shown = Trim(tmux.Capture()[13]);
      if (shown == Trim("Selection? " + line)) return ::testing::AssertionSuccess();
      std::this_thread::sleep_for(20ms);
    }
    return ::testing::AssertionFailure() << "the prompt's row shows \"" << shown << "\"";
  };
  ASSERT_TRUE(tmux.SendText("ab cd"));
  ASSERT_TRUE(await_line("ab cd"));
  ASSERT_TRUE(tmux.SendKeys({"C-Left"}));
  ASSERT_TRUE(tmux.SendText("X"));
  ASSERT_TRUE(await_line("ab Xd"));
  ASSERT_TRUE(tmux.SendKeys({"Home", "IC"}));
  ASSERT_TRUE(tmux.SendText("Y"));
  ASSERT_TRUE(await_line("Yab Xd"));
  ASSERT_TRUE(tmux.SendKeys({"DC"}));
  ASSERT_TRUE(await_line("Yb Xd"));
  EXPECT_EQ(tmux.CaptureScreen().CursorPos(), (ScreenPos{14, 13}));
  ASSERT_TRUE(tmux.SendKeys({"End", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace"}));
  ASSERT_TRUE(await_line(""));
  // Ctrl+Alt+C, the fallback for Ctrl+Break.
  ASSERT_TRUE(tmux.SendKeys({"C-M-c"}));
  ASSERT_TRUE(tmux.WaitForText("Hit any key to return to system"));
  EXPECT_EQ(Trim(tmux.Capture()[13]), "Selection? *Break*");
  ASSERT_TRUE(tmux.SendText("k"));
  EXPECT_TRUE(tmux.WaitForExit().ExitedWith(0));
}

}  // namespace
}  // namespace zel::e2e

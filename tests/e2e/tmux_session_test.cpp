// Programs inside tmux, the second real terminal: text, colours, keys, the
// exit status and the size, each through a private tmux server.
#include "tests/e2e/tmux_session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "tests/e2e/golden_screen.h"

namespace zel::e2e {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Options that run a shell command line on an 80 x 25 pane.
RunOptions Sh(const std::string& script) {
  RunOptions o;
  o.argv = {"/bin/sh", "-c", script};
  return o;
}

TEST(TmuxSession, CapturesWhatPrintfWrote) {
  TmuxSession t;
  ASSERT_TRUE(t.Start(Sh("printf 'hello\\ntmux'; sleep 5")));
  ASSERT_TRUE(t.WaitForText("tmux"));
  const std::vector<std::string> rows = t.Capture();
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[0], "hello" + std::string(75, ' '));
  EXPECT_EQ(rows[1].substr(0, 4), "tmux");
}

TEST(TmuxSession, CapturesBoxGlyphsAndColours) {
  TmuxSession t;
  ASSERT_TRUE(t.Start(Sh("printf '\\033[91mR\\033[5;34mB\\033[0m\\033[97m\\342\\225\\224\\033[0m'; sleep 5")));
  ASSERT_TRUE(t.WaitForText("RB╔"));
  const VtScreen screen = t.CaptureScreen();
  const Legend legend{{{'.', {7, 0}}, {'R', {12, 0}}, {'b', {1, 0, true}}, {'W', {15, 0}}}};
  EXPECT_TRUE(ExpectScreen(screen, {"RB╔"}, {"RbW"}, legend));
  EXPECT_EQ(screen.At(1, 3).ch, U'\u2554');
}

TEST(TmuxSession, CaptureScreenHasTheCursor) {
  TmuxSession t;
  ASSERT_TRUE(t.Start(Sh("printf '\\033[3;7Hx\\033[?25l'; sleep 5")));
  ASSERT_TRUE(t.WaitForText("x"));
  VtScreen screen = t.CaptureScreen();
  for (int i = 0; i < 50 && screen.CursorVisible(); ++i) screen = t.CaptureScreen();
  EXPECT_EQ(screen.CursorPos(), (ScreenPos{3, 8}));
  EXPECT_FALSE(screen.CursorVisible());
}

TEST(TmuxSession, SendTextAndKeysReachTheProgram) {
  TmuxSession t;
  ASSERT_TRUE(t.Start(Sh("printf 'ask:'; read x; printf 'got:%s;' \"$x\"; sleep 5")));
  ASSERT_TRUE(t.WaitForText("ask:"));
  ASSERT_TRUE(t.SendText("a b;"));
  ASSERT_TRUE(t.SendKeys({"Enter"}));
  EXPECT_TRUE(t.WaitForText("got:a b;;"));
}

TEST(TmuxSession, ControlKeysByName) {
  TmuxSession t;
  ASSERT_TRUE(t.Start(Sh("trap 'printf interrupted; exit 9' INT; printf ready; while :; do sleep 0.05; done")));
  ASSERT_TRUE(t.WaitForText("ready"));
  ASSERT_TRUE(t.SendKeys({"C-c"}));
  EXPECT_TRUE(t.WaitForText("interrupted"));
  EXPECT_TRUE(t.WaitForExit().ExitedWith(9));
}

// A shell command and how tmux must say it ended.
struct TmuxExitCase {
  const char* script;
  int code;
  int signal;
};

class TmuxSessionExit : public ::testing::TestWithParam<TmuxExitCase> {};

TEST_P(TmuxSessionExit, ReportsHowTheProgramEnded) {
  TmuxSession t;
  ASSERT_TRUE(t.Start(Sh(GetParam().script)));
  const ExitStatus st = t.WaitForExit();
  EXPECT_TRUE(st.ended);
  EXPECT_EQ(st.code, GetParam().code) << st.Describe();
  EXPECT_EQ(st.signal, GetParam().signal) << st.Describe();
}

INSTANTIATE_TEST_SUITE_P(Codes, TmuxSessionExit,
                         ::testing::Values(TmuxExitCase{"exit 0", 0, 0}, TmuxExitCase{"exit 3", 3, 0},
                                           TmuxExitCase{"kill -TERM $$", -1, SIGTERM}));

TEST(TmuxSession, TheLastScreenStaysAfterTheEnd) {
  TmuxSession t;
  // The program lingers a moment after its last write: tmux may mark a pane
  // dead before its first read of it, and then never shows what a program
  // wrote and left at once (seen on a loaded 2-core machine). What is
  // checked is that the screen stays once the program has ended.
  ASSERT_TRUE(t.Start(Sh("printf 'last words'; sleep 0.3")));
  ASSERT_TRUE(t.WaitForExit().ExitedWith(0));
  ASSERT_TRUE(t.WaitForText("last words"));
  EXPECT_EQ(t.Capture()[0].substr(0, 10), "last words");
}

// A wait for text that never comes gives up once its time is over, while the
// program still runs (it would run for a minute): it waits its whole time,
// and ends long before the program would. The upper bound only tells giving
// up from hanging on a loaded machine; it measures no speed.
TEST(TmuxSession, WaitForTextGivesUpWithinItsBound) {
  TmuxSession t;
  ASSERT_TRUE(t.Start(Sh("printf 'waiting'; sleep 60")));
  ASSERT_TRUE(t.WaitForText("waiting"));
  const auto start = Clock::now();
  const ::testing::AssertionResult r = t.WaitForText("never", milliseconds(300));
  const auto waited = Clock::now() - start;
  EXPECT_FALSE(r);
  EXPECT_GE(waited, milliseconds(300)) << "it gave up before its time";
  EXPECT_LT(waited, milliseconds(20000)) << "it did not give up";
  EXPECT_FALSE(t.WaitForExit(milliseconds(0)).ended) << "the program still runs";
  EXPECT_NE(std::string(r.message()).find("  1|waiting"), std::string::npos) << r.message();
}

TEST(TmuxSession, GivesTheProgramItsEnvironment) {
  RunOptions o = Sh("printf '[%s|%s|%s|%s]' \"$TERM\" \"$LANG\" \"$ZEL_E2E_SET\" \"$PWD\"; sleep 5");
  o.env_set = {{"ZEL_E2E_SET", "yes"}};
  o.cwd = "/usr/bin";
  TmuxSession t;
  ASSERT_TRUE(t.Start(o));
  EXPECT_TRUE(t.WaitForText("[tmux-256color|C.UTF-8|yes|/usr/bin]"));
}

TEST(TmuxSession, RedirectsStandardOutput) {
  // A folder of its own: copies of this test running at once (other
  // checkouts' suites on the same machine) must not share the file.
  std::string folder = testing::TempDir() + "zel-e2e-tmux-out-XXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::string out = folder + "/out";
  RunOptions o = Sh("echo to-the-file; echo to-the-tty > /dev/tty; sleep 5");
  o.stdout_file = out;
  TmuxSession t;
  ASSERT_TRUE(t.Start(o));
  ASSERT_TRUE(t.WaitForText("to-the-tty"));
  for (const std::string& row : t.Capture()) EXPECT_EQ(row.find("to-the-file"), std::string::npos);
  std::ifstream in(out);
  std::string line;
  EXPECT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "to-the-file");
  std::remove(out.c_str());
  rmdir(folder.c_str());
}

TEST(TmuxSession, ResizeTellsTheProgram) {
  RunOptions o = Sh("trap 'stty size' WINCH; stty size; while :; do sleep 0.05; done");
  TmuxSession t;
  ASSERT_TRUE(t.Start(o));
  ASSERT_TRUE(t.WaitForText("25 80"));
  ASSERT_TRUE(t.Resize(100, 30));
  EXPECT_TRUE(t.WaitForText("30 100"));
  EXPECT_EQ(t.Capture().size(), 30u);
  EXPECT_EQ(t.CaptureScreen().Cols(), 100);
}

}  // namespace
}  // namespace zel::e2e

// Programs on a pseudo-terminal of their own: the shell's printf and the
// harness's probe stand in for the project's programs. Each test starts its
// own terminal; none needs one from outside.
#include "tests/e2e/pty_session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zel::e2e {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Options that run a shell command line on an 80 x 25 terminal.
RunOptions Sh(const std::string& script) {
  RunOptions o;
  o.argv = {"/bin/sh", "-c", script};
  return o;
}

// Options that run the probe in one of its modes.
RunOptions Probe(std::vector<std::string> args) {
  RunOptions o;
  o.argv = {ZEL_E2E_PROBE};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  return o;
}

// Whether a process still runs (a zombie does not count).
bool Alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const std::size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z' &&
         line[paren + 2] != 'X';
}

// Waits for a process to be gone (for at most the default wait, which only
// tells a process that stays from one slowed by a loaded machine); true
// when it is.
bool GoneSoon(pid_t pid) {
  const auto deadline = Clock::now() + kDefaultWait;
  while (Alive(pid) && Clock::now() < deadline) usleep(10000);
  return !Alive(pid);
}

// The number after `tag` on the screen ("bg:1234"), or -1.
pid_t NumberAfter(const PtySession& s, const std::string& tag) {
  for (const std::string& row : s.Text()) {
    const std::size_t at = row.find(tag);
    if (at != std::string::npos) return static_cast<pid_t>(std::atol(row.c_str() + at + tag.size()));
  }
  return -1;
}

TEST(PtySession, ShowsWhatTheProgramPrints) {
  PtySession s;
  ASSERT_TRUE(s.Start(Sh("printf 'hello\\nworld'")));
  ASSERT_TRUE(s.WaitForText("world"));
  EXPECT_EQ(s.Row(1), "hello" + std::string(75, ' '));
  EXPECT_EQ(s.Row(2).substr(0, 5), "world");
  EXPECT_EQ(s.Text().size(), 25u);
  EXPECT_TRUE(s.WaitForExit().ExitedWith(0));
}

// A colour asked for through the shell's printf and the look it must give.
struct PrintfColourCase {
  const char* sgr;  // printf format escapes
  int fg;
  int bg;
  bool blink;
};

class PtySessionColour : public ::testing::TestWithParam<PrintfColourCase> {};

TEST_P(PtySessionColour, ReachesTheScreenAsThePcColour) {
  const PrintfColourCase& c = GetParam();
  PtySession s;
  ASSERT_TRUE(s.Start(Sh(std::string("printf '") + c.sgr + "X\\033[0m.'")));
  ASSERT_TRUE(s.WaitForText("X."));
  const Cell cell = s.At(1, 1);
  EXPECT_EQ(cell.text, "X");
  EXPECT_EQ(cell.fg, c.fg);
  EXPECT_EQ(cell.bg, c.bg);
  EXPECT_EQ(cell.blink, c.blink);
  EXPECT_EQ(s.At(1, 2).fg, 7);
}

INSTANTIATE_TEST_SUITE_P(
    Printf, PtySessionColour,
    ::testing::Values(PrintfColourCase{"\\033[90m", 8, 0, false}, PrintfColourCase{"\\033[91m", 12, 0, false},
                      PrintfColourCase{"\\033[92m", 10, 0, false}, PrintfColourCase{"\\033[93m", 14, 0, false},
                      PrintfColourCase{"\\033[94m", 9, 0, false}, PrintfColourCase{"\\033[95m", 13, 0, false},
                      PrintfColourCase{"\\033[96m", 11, 0, false}, PrintfColourCase{"\\033[97m", 15, 0, false},
                      PrintfColourCase{"\\033[5;34m", 1, 0, true},
                      PrintfColourCase{"\\033[5;94;40m", 9, 0, true},
                      PrintfColourCase{"\\033[38;2;170;85;0m", 6, 0, false},
                      PrintfColourCase{"\\033[38;2;255;85;85;48;2;0;0;170m", 12, 1, false}));

TEST(PtySession, ShowsTheBoxGlyphs) {
  PtySession s;
  // U+2554 U+2550 U+2557, U+2551 U+2551, U+255A U+2550 U+255D in UTF-8.
  ASSERT_TRUE(s.Start(Sh("printf '\\342\\225\\224\\342\\225\\220\\342\\225\\227\\n"
                         "\\342\\225\\221 \\342\\225\\221\\n"
                         "\\342\\225\\232\\342\\225\\220\\342\\225\\235'")));
  ASSERT_TRUE(s.WaitForText("╚═╝"));
  EXPECT_EQ(s.Row(1).substr(0, 9), "╔═╗");
  EXPECT_EQ(s.At(1, 1).ch, U'\u2554');
  EXPECT_EQ(s.At(1, 2).ch, U'\u2550');
  EXPECT_EQ(s.At(1, 3).ch, U'\u2557');
  EXPECT_EQ(s.At(2, 1).ch, U'\u2551');
  EXPECT_EQ(s.At(2, 3).ch, U'\u2551');
  EXPECT_EQ(s.At(3, 1).ch, U'\u255A');
  EXPECT_EQ(s.At(3, 3).ch, U'\u255D');
  EXPECT_EQ(s.At(1, 4).ch, U' ');
}

// A query the probe sends and the answer it must get back through the pty.
struct RoundTripCase {
  const char* query;
  const char* shown;
};

class PtySessionRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(PtySessionRoundTrip, TheTerminalAnswersTheProgram) {
  PtySession s;
  ASSERT_TRUE(s.Start(Probe({"query", GetParam().query})));
  ASSERT_TRUE(s.WaitForText(std::string("reply:") + GetParam().shown));
  EXPECT_TRUE(s.WaitForExit().ExitedWith(0));
}

INSTANTIATE_TEST_SUITE_P(Probe, PtySessionRoundTrip,
                         ::testing::Values(RoundTripCase{"\\e[5;10H\\e[6n", "\\e[5;10R"},
                                           RoundTripCase{"\\e[25;80H\\e[6n", "\\e[25;80R"},
                                           RoundTripCase{"\\e[c", "\\e[?"}));

// A terminal that answers no query: every question goes unanswered, and a
// typed key still reaches the program.
TEST_P(PtySessionRoundTrip, ATerminalThatAnswersNothingLeavesTheProgramWaiting) {
  PtySession s;
  RunOptions o = Probe({"query", GetParam().query});
  o.answers_queries = false;
  ASSERT_TRUE(s.Start(o));
  ASSERT_TRUE(s.WaitForText("reply:", milliseconds(10000)));
  EXPECT_TRUE(s.WaitForExit().ExitedWith(1)) << s.Screen().Dump();
  EXPECT_FALSE(s.Screen().Contains("reply:\\e")) << s.Screen().Dump();
}

TEST(PtySession, ATerminalThatAnswersNothingStillTypesKeys) {
  PtySession s;
  RunOptions o = Probe({"query", "\\e[6n"});
  o.answers_queries = false;
  ASSERT_TRUE(s.Start(o));
  // The answer is typed once the question is out (the probe is in raw mode then).
  const auto deadline = Clock::now() + milliseconds(10000);
  while (s.Output().find("\x1b[6n") == std::string::npos && Clock::now() < deadline) {
    s.Pump(milliseconds(20));
  }
  ASSERT_TRUE(s.Send("\x1b[3;4R"));
  ASSERT_TRUE(s.WaitForText("reply:\\e[3;4R"));
  EXPECT_TRUE(s.WaitForExit().ExitedWith(0));
}

// A wait for text that never comes gives up once its time is over, while the
// program still runs (it would run for a minute): it waits its whole time,
// and ends long before the program would. The upper bound only tells giving
// up from hanging on a loaded machine; it measures no speed.
TEST(PtySession, WaitForTextGivesUpWithinItsBound) {
  PtySession s;
  ASSERT_TRUE(s.Start(Sh("printf 'waiting'; sleep 60")));
  ASSERT_TRUE(s.WaitForText("waiting"));
  const auto start = Clock::now();
  const ::testing::AssertionResult r = s.WaitForText("never", milliseconds(300));
  const auto took = Clock::now() - start;
  EXPECT_FALSE(r);
  EXPECT_GE(took, milliseconds(300)) << "it gave up before its time";
  EXPECT_LT(took, milliseconds(20000)) << "it did not give up";
  EXPECT_FALSE(s.WaitForExit(milliseconds(0)).ended) << "the program still runs";
  EXPECT_NE(std::string(r.message()).find("waited 300 ms for the text \"never\""), std::string::npos) << r.message();
  EXPECT_NE(std::string(r.message()).find("  1|waiting"), std::string::npos) << r.message();
}

// The wait for an input wait holds once a process of the session polls for
// keys, and not while the shell only sleeps before starting it; a program
// that ends first is told apart.
TEST(PtySession, WaitForInputWaitHoldsOnceTheProgramPollsForKeys) {
  PtySession s;
  ASSERT_TRUE(s.Start(Sh(std::string("sleep 0.5; exec ") + ZEL_E2E_PROBE + " keys")));
  EXPECT_FALSE(s.WaitForInputWait(milliseconds(100))) << "the shell's sleep is no input wait";
  ASSERT_TRUE(s.WaitForInputWait(milliseconds(20000)));
  ASSERT_TRUE(s.WaitForText("ready"));
  ASSERT_TRUE(s.Send("q"));
  EXPECT_TRUE(s.WaitForText("keys: 71"));
  EXPECT_TRUE(s.WaitForExit().ExitedWith(0));

  PtySession ended;
  ASSERT_TRUE(ended.Start(Sh("exit 3")));
  const ::testing::AssertionResult r = ended.WaitForInputWait(milliseconds(20000));
  EXPECT_FALSE(r);
  EXPECT_NE(std::string(r.message()).find("the program ended (exit code 3) before it waited for input"),
            std::string::npos)
      << r.message();
}

TEST(PtySession, WaitForTextStopsWhenTheProgramEnds) {
  PtySession s;
  ASSERT_TRUE(s.Start(Sh("printf 'done'; exit 4")));
  const auto start = Clock::now();
  const ::testing::AssertionResult r = s.WaitForText("never", milliseconds(5000));
  EXPECT_FALSE(r);
  EXPECT_LT(Clock::now() - start, milliseconds(2000));
  EXPECT_NE(std::string(r.message()).find("the program ended (exit code 4) before showing the text \"never\""), std::string::npos) << r.message();
  EXPECT_TRUE(s.Ended());
}

TEST(PtySession, TextWrittenJustBeforeTheEndIsRead) {
  PtySession s;
  ASSERT_TRUE(s.Start(Sh("i=0; while [ $i -lt 200 ]; do printf 'line %d\\n' $i; i=$((i+1)); done; printf last")));
  EXPECT_TRUE(s.WaitForExit().ExitedWith(0));
  EXPECT_EQ(s.Row(25).substr(0, 4), "last");
  EXPECT_EQ(s.Row(24).substr(0, 8), "line 199");
}

// A shell command and how it must end.
struct ExitCase {
  const char* script;
  int code;
  int signal;
};

class PtySessionExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(PtySessionExit, ReportsHowTheProgramEnded) {
  PtySession s;
  ASSERT_TRUE(s.Start(Sh(GetParam().script)));
  const ExitStatus st = s.WaitForExit();
  EXPECT_TRUE(st.ended);
  EXPECT_EQ(st.code, GetParam().code) << st.Describe();
  EXPECT_EQ(st.signal, GetParam().signal) << st.Describe();
}

INSTANTIATE_TEST_SUITE_P(Codes, PtySessionExit,
                         ::testing::Values(ExitCase{"exit 0", 0, 0}, ExitCase{"exit 3", 3, 0},
                                           ExitCase{"exit 255", 255, 0}, ExitCase{"kill -TERM $$", -1, SIGTERM},
                                           ExitCase{"kill -KILL $$", -1, SIGKILL}));

TEST(PtySession, WaitForExitOfARunningProgramReturnsInTime) {
  PtySession s;
  ASSERT_TRUE(s.Start(Sh("sleep 5")));
  const auto start = Clock::now();
  const ExitStatus st = s.WaitForExit(milliseconds(200));
  EXPECT_FALSE(st.ended);
  EXPECT_EQ(st.Describe(), "still running");
  EXPECT_LT(Clock::now() - start, milliseconds(1200));
}

TEST(PtySession, KillSendsTheSignal) {
  PtySession s;
  ASSERT_TRUE(s.Start(Sh("printf up; sleep 5")));
  ASSERT_TRUE(s.WaitForText("up"));
  s.Kill(SIGTERM);
  const ExitStatus st = s.WaitForExit();
  EXPECT_TRUE(st.ended);
  EXPECT_EQ(st.signal, SIGTERM);
}

TEST(PtySession, ResizeTellsTheProgramAndTheScreen) {
  PtySession s;
  ASSERT_TRUE(s.Start(Probe({"winch"})));
  ASSERT_TRUE(s.WaitForText("size 25x80"));
  ASSERT_TRUE(s.Resize(100, 30));
  ASSERT_TRUE(s.WaitForText("size 30x100"));
  EXPECT_EQ(s.Screen().Cols(), 100);
  EXPECT_EQ(s.Screen().Rows(), 30);
  EXPECT_EQ(s.Row(1).size(), 100u);
  ASSERT_TRUE(s.Send("q"));
  EXPECT_TRUE(s.WaitForExit().ExitedWith(0));
}

// A terminal size to start with.
struct SizeCase {
  int cols;
  int rows;
};

class PtySessionSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PtySessionSize, TheProgramSeesTheAskedSize) {
  RunOptions o = Sh("stty size");
  o.cols = GetParam().cols;
  o.rows = GetParam().rows;
  PtySession s;
  ASSERT_TRUE(s.Start(o));
  EXPECT_TRUE(s.WaitForText(std::to_string(o.rows) + " " + std::to_string(o.cols)));
  EXPECT_EQ(s.Screen().Cols(), o.cols);
  EXPECT_EQ(s.Screen().Rows(), o.rows);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PtySessionSize,
                         ::testing::Values(SizeCase{80, 25}, SizeCase{40, 25}, SizeCase{80, 43},
                                           SizeCase{80, 50}, SizeCase{132, 60}));

TEST(PtySession, StartFailsForAProgramThatCannotRun) {
  PtySession missing;
  RunOptions o;
  o.argv = {"/nonexistent/zel-program"};
  const ::testing::AssertionResult r = missing.Start(o);
  EXPECT_FALSE(r);
  EXPECT_NE(std::string(r.message()).find("No such file"), std::string::npos) << r.message();

  PtySession not_on_path;
  o.argv = {"zel-no-such-program"};
  EXPECT_FALSE(not_on_path.Start(o));

  PtySession bad_dir;
  o = Sh("true");
  o.cwd = "/nonexistent/dir";
  const ::testing::AssertionResult d = bad_dir.Start(o);
  EXPECT_FALSE(d);
  EXPECT_NE(std::string(d.message()).find("cannot change to /nonexistent/dir"), std::string::npos) << d.message();
}

TEST(PtySession, StartsOnlyOnce) {
  PtySession s;
  ASSERT_TRUE(s.Start(Sh("sleep 1")));
  EXPECT_FALSE(s.Start(Sh("true")));
}

TEST(PtySession, GivesTheProgramItsOwnEnvironment) {
  ::setenv("COLORTERM", "truecolor", 1);
  ::setenv("ZEL_E2E_DROPPED", "still here", 1);
  RunOptions o = Sh("printf '[%s|%s|%s|%s|%s|%s]' \"$TERM\" \"$LANG\" \"$LC_ALL\" "
                    "\"${COLORTERM-none}\" \"$ZEL_E2E_SET\" \"${ZEL_E2E_DROPPED-gone}\"");
  o.env_set = {{"ZEL_E2E_SET", "yes"}};
  o.env_unset = {"ZEL_E2E_DROPPED"};
  PtySession s;
  EXPECT_TRUE(s.Start(o));
  EXPECT_TRUE(s.WaitForText("[xterm-256color|C.UTF-8|C.UTF-8|none|yes|gone]"));
  ::unsetenv("COLORTERM");
  ::unsetenv("ZEL_E2E_DROPPED");
}

TEST(PtySession, Cp437TerminalHasTheCLocaleAndShowsRawBytes) {
  RunOptions o = Sh("printf '%s \\311\\315\\273' \"$LANG\"");
  o.utf8 = false;
  PtySession s;
  ASSERT_TRUE(s.Start(o));
  EXPECT_TRUE(s.WaitForText("C ╔═╗"));
}

TEST(PtySession, RunsInTheAskedDirectory) {
  RunOptions o = Sh("pwd");
  o.cwd = "/usr/bin";
  PtySession s;
  ASSERT_TRUE(s.Start(o));
  EXPECT_TRUE(s.WaitForText("/usr/bin"));
}

// A file in the test's temporary folder, removed at the end.
class TempFile {
 public:
  // A name under the temporary folder, unique to this test process.
  explicit TempFile(const std::string& name)
      : path_(std::filesystem::temp_directory_path() / (name + "." + std::to_string(getpid()))) {}
  // Removes the file.
  ~TempFile() { std::filesystem::remove(path_); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  std::string Path() const { return path_.string(); }
  // Replaces the file's contents.
  void Write(const std::string& text) const { std::ofstream(path_) << text; }
  // The file's contents.
  std::string Read() const {
    std::ifstream in(path_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  std::filesystem::path path_;
};

TEST(PtySession, RedirectsHandlesZeroAndOneAwayFromTheTerminal) {
  TempFile in("zel-e2e-in"), out("zel-e2e-out");
  in.Write("from the file\n");
  RunOptions o = Probe({"ctty"});
  o.stdin_file = in.Path();
  o.stdout_file = out.Path();
  PtySession s;
  ASSERT_TRUE(s.Start(o));
  EXPECT_TRUE(s.WaitForText("ctty:yes stdin:file stdout:file foreground:yes"));

  RunOptions c = Sh("cat; echo on-the-tty > /dev/tty");
  c.stdin_file = in.Path();
  c.stdout_file = out.Path();
  PtySession cat;
  ASSERT_TRUE(cat.Start(c));
  ASSERT_TRUE(cat.WaitForExit().ExitedWith(0));
  EXPECT_TRUE(cat.Screen().Contains("on-the-tty"));
  EXPECT_FALSE(cat.Screen().Contains("from the file"));
  EXPECT_EQ(out.Read(), "from the file\n");
}

TEST(PtySession, TheTerminalIsTheControllingOne) {
  PtySession s;
  ASSERT_TRUE(s.Start(Probe({"ctty"})));
  EXPECT_TRUE(s.WaitForText("ctty:yes stdin:tty stdout:tty foreground:yes"));
}

TEST(PtySession, SendTypesBytes) {
  PtySession s;
  ASSERT_TRUE(s.Start(Sh("read x; printf 'got:%s.' \"$x\"")));
  ASSERT_TRUE(s.Send("abc\r"));
  EXPECT_TRUE(s.WaitForText("got:abc."));
  EXPECT_TRUE(s.WaitForExit().ExitedWith(0));
}

TEST(PtySession, SendOfMuchInputDoesNotStall) {
  // More than the pty holds either way: the terminal echoes what is typed
  // while it is being typed, so a sender that stopped reading would stall.
  // The count proves that every byte went through; the echo itself is not
  // counted, since the kernel drops echoes when its echo buffer overruns
  // on a busy machine.
  PtySession s;
  ASSERT_TRUE(s.Start(Sh("stty raw; echo ready; head -c 200000 | wc -c")));
  ASSERT_TRUE(s.WaitForText("ready"));
  ASSERT_TRUE(s.Send(std::string(200000, 'x')));
  EXPECT_TRUE(s.WaitForText("200000"));
}

// A key typed through the terminal and the bytes the program must read.
struct KeyCase {
  VTermKey key;
  VTermModifier mod;
  const char* bytes;
};

class PtySessionKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(PtySessionKey, ReachesTheProgramAsTheTerminalSendsIt) {
  PtySession s;
  ASSERT_TRUE(s.Start(Probe({"keys"})));
  ASSERT_TRUE(s.WaitForText("ready"));
  ASSERT_TRUE(s.SendKey(GetParam().key, GetParam().mod));
  EXPECT_TRUE(s.WaitForText(std::string("keys: ") + GetParam().bytes));
  ASSERT_TRUE(s.SendChar(U'q'));
  EXPECT_TRUE(s.WaitForExit().ExitedWith(0));
}

INSTANTIATE_TEST_SUITE_P(Keys, PtySessionKey,
                         ::testing::Values(KeyCase{VTERM_KEY_UP, VTERM_MOD_NONE, "1b 5b 41"},
                                           KeyCase{VTERM_KEY_UP, VTERM_MOD_CTRL, "1b 5b 31 3b 35 41"},
                                           KeyCase{VTERM_KEY_ENTER, VTERM_MOD_NONE, "0d"},
                                           KeyCase{VTERM_KEY_BACKSPACE, VTERM_MOD_NONE, "7f"},
                                           KeyCase{VTERM_KEY_ESCAPE, VTERM_MOD_NONE, "1b"},
                                           KeyCase{static_cast<VTermKey>(VTERM_KEY_FUNCTION(1)), VTERM_MOD_NONE, "1b 4f 50"},
                                           KeyCase{VTERM_KEY_INS, VTERM_MOD_NONE, "1b 5b 32 7e"}));

TEST(PtySession, CtrlCharactersAreTyped) {
  PtySession s;
  ASSERT_TRUE(s.Start(Probe({"keys"})));
  ASSERT_TRUE(s.WaitForText("ready"));
  ASSERT_TRUE(s.SendChar(U'c', VTERM_MOD_CTRL));
  EXPECT_TRUE(s.WaitForText("keys: 03"));
}

TEST(PtySession, KeepsEveryByteWritten) {
  PtySession s;
  ASSERT_TRUE(s.Start(Sh("printf '\\033[31mred\\033[0m'")));
  ASSERT_TRUE(s.WaitForExit().ExitedWith(0));
  EXPECT_NE(s.Output().find("\x1b[31mred\x1b[0m"), std::string::npos);
}

TEST(PtySession, FollowsTheCursorState) {
  PtySession s;
  ASSERT_TRUE(s.Start(Sh("printf '\\033[?25l\\033[4 q\\033[7;9Hx'; sleep 5")));
  ASSERT_TRUE(s.WaitForText("x"));
  EXPECT_FALSE(s.CursorVisible());
  EXPECT_EQ(s.CursorShapeNow(), CursorShape::kUnderline);
  EXPECT_EQ(s.CursorPos(), (ScreenPos{7, 10}));
}

TEST(PtySession, WaitForQuietWaitsOutAPause) {
  PtySession s;
  ASSERT_TRUE(s.Start(Sh("printf a; sleep 0.2; printf b; sleep 5")));
  ASSERT_TRUE(s.WaitForQuiet(milliseconds(500), milliseconds(3000)));
  EXPECT_EQ(s.Row(1).substr(0, 2), "ab");
}

TEST(PtySession, WaitForQuietFailsOnEndlessOutput) {
  PtySession s;
  ASSERT_TRUE(s.Start(Sh("while :; do printf x; sleep 0.01; done")));
  const auto start = Clock::now();
  EXPECT_FALSE(s.WaitForQuiet(milliseconds(300), milliseconds(400)));
  EXPECT_LT(Clock::now() - start, milliseconds(1500));
}

TEST(PtySession, WaitUntilTakesAnyCondition) {
  PtySession s;
  ASSERT_TRUE(s.Start(Sh("sleep 0.1; printf '\\033[3;4H'; sleep 5")));
  EXPECT_TRUE(s.WaitUntil([](const VtScreen& v) { return v.CursorPos() == ScreenPos{3, 4}; }, "the cursor at 3,4"));
  const ::testing::AssertionResult r =
      s.WaitUntil([](const VtScreen&) { return false; }, "the impossible", milliseconds(100));
  EXPECT_FALSE(r);
  EXPECT_NE(std::string(r.message()).find("waited 100 ms for the impossible"), std::string::npos) << r.message();
}

TEST(PtySession, DestructorEndsTheProgramAndItsChildren) {
  pid_t leader = -1, child = -1;
  {
    PtySession s;
    ASSERT_TRUE(s.Start(Sh("sleep 30 & printf 'bg:%d.' $!; sleep 30")));
    ASSERT_TRUE(s.WaitForText("."));
    leader = s.Pid();
    child = NumberAfter(s, "bg:");
    ASSERT_GT(child, 0);
    ASSERT_TRUE(Alive(child));
  }
  EXPECT_FALSE(Alive(leader));
  EXPECT_TRUE(GoneSoon(child));
}

TEST(PtySession, WhatTheProgramLeavesBehindIsEndedWithIt) {
  PtySession s;
  ASSERT_TRUE(s.Start(Sh("sleep 30 & printf 'bg:%d.' $!")));
  ASSERT_TRUE(s.WaitForExit().ExitedWith(0));
  const pid_t child = NumberAfter(s, "bg:");
  ASSERT_GT(child, 0);
  EXPECT_TRUE(GoneSoon(child));
}

}  // namespace
}  // namespace zel::e2e

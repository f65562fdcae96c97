// The menu driven by a script: answers from a file, a pipe or a FIFO shared
// by every nested run of the sitting, and the echo of what is read going
// where standard output goes. Each test runs the built zelnew over a
// temporary BBS drive tree on a pseudo-terminal of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/bbs_tree.h"
#include "tests/e2e/harness.h"

namespace zel::e2e {
namespace {

constexpr char kFarewell[] = "Thanks for using ZelViewCallersLog!!!";

// How many times `what` stands in `text`.
int Count(std::string_view text, std::string_view what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Where the script of answers comes from.
enum class Feed { File, Pipe, Fifo };

const char* Name(Feed feed) {
  switch (feed) {
    case Feed::File: return "from a file";
    case Feed::Pipe: return "through a pipe";
    case Feed::Fifo: return "from a FIFO";
  }
  return "";
}

class ScriptedMenu : public ::testing::Test {
 protected:
  // Starts zelnew with `script` on its standard input, fed as `feed` says,
  // with the tree's environment added to what `options` sets. A FIFO is
  // written once the program has started and then closed, as a job that
  // feeds it would.
  ::testing::AssertionResult Start(PtySession& session, Feed feed, const std::string& script,
                                   RunOptions options = {}) {
    for (auto& kv : tree_.Env()) options.env_set.push_back(kv);
    switch (feed) {
      case Feed::File:
        tree_.Write("answers.txt", script);
        options.argv = {BinPath("zelnew")};
        options.stdin_file = tree_.Path("answers.txt");
        return session.Start(options);
      case Feed::Pipe:
        options.argv = {"/bin/sh", "-c", "printf '%s' \"$1\" | \"$0\"", BinPath("zelnew"), script};
        return session.Start(options);
      case Feed::Fifo: {
        const std::string fifo = tree_.Path("answers.fifo");
        if (mkfifo(fifo.c_str(), 0600) != 0) return ::testing::AssertionFailure() << "mkfifo failed";
        // Held open before the start, so the program's open does not wait.
        const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        if (writer < 0) return ::testing::AssertionFailure() << "cannot open the FIFO";
        options.argv = {BinPath("zelnew")};
        options.stdin_file = fifo;
        auto started = session.Start(options);
        const bool written = write(writer, script.data(), script.size()) == static_cast<ssize_t>(script.size());
        close(writer);
        if (!started) return started;
        if (!written) return ::testing::AssertionFailure() << "cannot write the FIFO";
        return started;
      }
    }
    return ::testing::AssertionFailure() << "no such feed";
  }

  BbsTree tree_;
};

// Every nested run takes its own answers from the shared input: none reads
// ahead what the next one needs, so every road ends in farewells, never in
// "Input past end of file".
TEST_F(ScriptedMenu, AnswersReachEveryNestedRun) {
  const std::string log = BbsTree::CallersLog('d');
  const struct {
    const char* name;
    std::string script;
    int menus;      // the menus painted (one per run)
    int farewells;  // the runs that ended on "4"
    bool reset;     // the log was backed up and deleted
    bool no_log;    // there is no log to reset: the warning, and no key wait
  } cases[] = {
      {"the nightly reset", "3\ry\r4\r4\r", 3, 2, true, false},
      {"five nested runs", "5\r5\r5\r5\r4\r", 5, 1, false, false},
      {"a refused reset", "3\rno\r", 1, 0, false, false},
      {"a reset that fails", "3\ry\r4\r4\r", 3, 2, false, true},
  };
  for (const auto& c : cases) {
    for (Feed feed : {Feed::File, Feed::Pipe, Feed::Fifo}) {
      SCOPED_TRACE(std::string(c.name) + " " + Name(feed));
      if (c.no_log) {
        std::remove(tree_.Path("d/zelbbs/mwork/callers.log").c_str());
      } else {
        tree_.Write("d/zelbbs/mwork/callers.log", log);
      }
      std::remove(tree_.Path("d/zelbbs/mwork/CALLERS.BAK").c_str());
      std::remove(tree_.Path("answers.fifo").c_str());
      PtySession session;
      ASSERT_TRUE(Start(session, feed, c.script));
      const ExitStatus status = session.WaitForExit(Millis{20000});
      EXPECT_TRUE(status.ExitedWith(0)) << status.Describe();
      const std::string& out = session.Output();

      EXPECT_EQ(Count(out, "Selection?"), c.menus) << out;
      EXPECT_EQ(Count(out, kFarewell), c.farewells) << out;
      EXPECT_EQ(Count(out, "Input past end of file"), 0) << out;
      EXPECT_EQ(Count(out, "Hit any key"), 0) << out;
      EXPECT_EQ(Count(out, "BACKUP FAILED!!! CALLERS.LOG KEPT!!!"), c.no_log ? 1 : 0) << out;
      EXPECT_EQ(Count(out, "Press any key"), 0) << out;
      if (c.no_log) {
        EXPECT_FALSE(tree_.Exists("d/zelbbs/mwork/CALLERS.BAK"));
      } else if (c.reset) {
        EXPECT_EQ(tree_.Read("d/zelbbs/mwork/CALLERS.BAK"), log);
        EXPECT_FALSE(tree_.Exists("d/zelbbs/mwork/callers.log"));
      } else {
        EXPECT_EQ(tree_.Read("d/zelbbs/mwork/callers.log"), log);
        EXPECT_FALSE(tree_.Exists("d/zelbbs/mwork/CALLERS.BAK"));
      }
    }
  }
}

// Choice 1 reads two fields of ZELNEW.CFG and shows the callers log in MWORK
// of the drive that the second one names, matched whole and exactly; any
// other second field shows no log, and a file that ends before its second
// field ends the run in "Input past end of file". Every road ends with exit
// code 0, and the menu comes back twice after a log was shown or none was.
TEST_F(ScriptedMenu, TheSecondFieldOfZelnewCfgSelectsTheLogShown) {
  const struct {
    const char* name;
    std::string cfg;
    char drive;  // the drive whose log shows, '-' for none, '!' for the end of the file
  } cases[] = {
      {"drive D", "first\r\nmore < d:\\zelbbs\\callers.log\r\n", 'D'},
      {"drive C", "first\r\nmore < c:\\zelbbs\\callers.log\r\n", 'C'},
      {"drive E", "first\r\nmore < e:\\zelbbs\\callers.log\r\n", 'E'},
      {"lines ended by CR alone", "first\rmore < c:\\zelbbs\\callers.log", 'C'},
      {"blanks around it", "first\r\n  \tmore < e:\\zelbbs\\callers.log   \r\n", 'E'},
      {"in double quotes", "first\r\n\"more < c:\\zelbbs\\callers.log\"  \r\n", 'C'},
      {"a comma after it", "first\r\nmore < e:\\zelbbs\\callers.log,rest\r\n", 'E'},
      {"a Ctrl+Z after it", "first\r\nmore < c:\\zelbbs\\callers.log\x1a" "rest\r\n", 'C'},
      {"the first line empty", "\r\nmore < e:\\zelbbs\\callers.log\r\n", 'E'},
      {"another letter case", "first\r\nmore < D:\\zelbbs\\callers.log\r\n", '-'},
      {"a tab after it", "first\r\nmore < d:\\zelbbs\\callers.log\t\r\n", '-'},
      {"the mwork log named", "first\r\nmore < d:\\zelbbs\\mwork\\callers.log\r\n", '-'},
      {"a comma inside it", "first\r\nmore < d:\\zelbbs,\\callers.log\r\n", '-'},
      {"a comma in the first line", "first,second\r\nmore < d:\\zelbbs\\callers.log\r\n", '-'},
      {"two empty lines before it", "first\r\n\r\nmore < d:\\zelbbs\\callers.log\r\n", '-'},
      {"lines ended by LF alone", "first\nmore < d:\\zelbbs\\callers.log\n", '!'},
      {"a single line", "more < d:\\zelbbs\\callers.log\r\n", '!'},
      {"an empty file", "", '!'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tree_.Write("d/zelbbs/zelnew.cfg", c.cfg);
    PtySession session;
    ASSERT_TRUE(Start(session, Feed::File, "1\r4\r4\r"));
    const ExitStatus status = session.WaitForExit(Millis{20000});
    EXPECT_TRUE(status.ExitedWith(0)) << status.Describe();
    const std::string& out = session.Output();
    for (char drive : {'C', 'D', 'E'}) {
      EXPECT_EQ(Count(out, std::string("Caller 6 on drive ") + drive), drive == c.drive ? 1 : 0) << drive << out;
    }
    const bool past_end = c.drive == '!';
    EXPECT_EQ(Count(out, "Input past end of file in line No line number in module ZELNEW   at address "),
              past_end ? 1 : 0)
        << out;
    EXPECT_EQ(Count(out, "Selection?"), past_end ? 1 : 3) << out;
    EXPECT_EQ(Count(out, kFarewell), past_end ? 0 : 2) << out;
  }
}

// The answer to "ARE YOU SURE" refuses the reset only when it is one of the
// six spellings of no, compared whole and exactly once blanks and double
// quotes are taken off: a refusal ends the run on "Ok, Hold!" and keeps the
// log; every other answer, an empty one too, backs the log up, deletes it
// and brings the menu back twice. A comma asks again and is never taken.
TEST_F(ScriptedMenu, OnlyTheSixSpellingsOfNoRefuseTheReset) {
  const std::string log = BbsTree::CallersLog('d');
  const struct {
    std::string answer;
    bool refused;
  } cases[] = {
      {"n", true},       {"N", true},          {"no", true},       {"No", true},
      {"nO", true},      {"NO", true},         {"  no  ", true},   {"\"NO\"", true},
      {"\"n", true},     {"n,\rN", true},      {"", false},        {"y", false},
      {"yes", false},    {"nope", false},      {"NOPE", false},    {"n o", false},
      {"\"no \"", false}, {"non", false},       {"0", false},       {"no,\ryes", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("answer '" + c.answer + "'");
    tree_.Write("d/zelbbs/mwork/callers.log", log);
    std::remove(tree_.Path("d/zelbbs/mwork/CALLERS.BAK").c_str());
    PtySession session;
    ASSERT_TRUE(Start(session, Feed::File, "3\r" + c.answer + "\r4\r4\r"));
    const ExitStatus status = session.WaitForExit(Millis{20000});
    EXPECT_TRUE(status.ExitedWith(0)) << status.Describe();
    const std::string& out = session.Output();
    EXPECT_EQ(Count(out, "Ok, Hold!"), c.refused ? 1 : 0) << out;
    EXPECT_EQ(Count(out, kFarewell), c.refused ? 0 : 2) << out;
    EXPECT_EQ(Count(out, "Input past end of file"), 0) << out;
    if (c.refused) {
      EXPECT_EQ(tree_.Read("d/zelbbs/mwork/callers.log"), log);
      EXPECT_FALSE(tree_.Exists("d/zelbbs/mwork/CALLERS.BAK"));
    } else {
      EXPECT_EQ(tree_.Read("d/zelbbs/mwork/CALLERS.BAK"), log);
      EXPECT_FALSE(tree_.Exists("d/zelbbs/mwork/callers.log"));
    }
  }
}

// Each choice hands its fixed command lines to the interpreter that COMSPEC
// names, one run for each, in order and spelt as they stand ("ZelNEW.EXE"
// from the main menu, "zelnew.exe" from the actions); the farewell and a
// refused reset hand it none. The interpreter here is a host program that
// writes its tail to a file and then runs ours.
TEST_F(ScriptedMenu, EachChoiceRunsItsCommandLinesInOrder) {
  tree_.Write("d/zelbbs/board.bat", "@echo off\r\necho THE BOARD RAN\r\n");
  tree_.Write("d/showtail",
              "#!/bin/sh\n"
              "printf '%s\\n' \"$*\" >> \"$TAILS\"\n"
              "exec \"$ZELCMD\" \"$@\"\n",
              0755);
  tree_.SetConfig("\n[environment]\nCOMSPEC = D:\\SHOWTAIL\n");
  const struct {
    const char* name;
    std::string script;
    std::vector<std::string> lines;
  } cases[] = {
      {"4", "4\r", {}},
      {"no match", "5\r4\r", {"/C ZelNEW.EXE"}},
      {"a refused reset", "3\rNO\r", {}},
      {"1, then 2, then 3 with consent",
       "1\r4\r2\r3\ry\r4\r4\r",
       {"/C more < d:\\zelbbs\\mwork\\callers.log", "/C zelnew.exe", "/C ZelNEW.EXE", "/C d:", "/C cd\\zelbbs",
        "/C board.bat", "/C ZelNEW.EXE", "/C cd d:\\zelbbs\\mwork", "/C copy callers.log callers.bak",
        "/C Del callers.log", "/C zelnew.exe", "/C ZelNEW.EXE"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tails = tree_.Path("tails.txt");
    std::remove(tails.c_str());
    tree_.Write("d/zelbbs/mwork/callers.log", BbsTree::CallersLog('d'));
    RunOptions options;
    options.env_set = {{"TAILS", tails}, {"ZELCMD", BinPath("zelcmd")}};
    PtySession session;
    ASSERT_TRUE(Start(session, Feed::File, c.script, options));
    const ExitStatus status = session.WaitForExit(Millis{20000});
    EXPECT_TRUE(status.ExitedWith(0)) << status.Describe();
    std::string expected;
    for (const std::string& line : c.lines) expected += line + "\n";
    EXPECT_EQ(tree_.Exists("tails.txt") ? tree_.Read("tails.txt") : "", expected) << session.Output();
    EXPECT_EQ(Count(session.Output(), "Input past end of file"), 0) << session.Output();
  }
}

// The drive change and the directory change of choice 2 hold for the rest
// of the sitting: a sitting that starts in C:\, where there is no
// ZELNEW.CFG, finds D:\ZELBBS\ZELNEW.CFG at choice 1 in the nested run
// that choice 2 brings back, and fails to without choice 2 before it.
TEST_F(ScriptedMenu, AfterChoiceTwoTheNestedRunsStartFromDZelbbs) {
  tree_.Write("zeldos.conf", "[drives]\nC = c\nD = d\nE = e\n\n[start]\ndrive = C\ndirectory = \\\n");
  tree_.Write("d/zelbbs/board.bat", "@echo off\r\necho THE BOARD RAN\r\n");
  const struct {
    const char* name;
    std::string script;
    bool log_shown;
  } cases[] = {
      {"choice 2, then 1 in the nested run", "2\r1\r4\r4\r", true},
      {"choice 1 at once", "1\r", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PtySession session;
    ASSERT_TRUE(Start(session, Feed::File, c.script));
    const ExitStatus status = session.WaitForExit(Millis{20000});
    EXPECT_TRUE(status.ExitedWith(0)) << status.Describe();
    const std::string& out = session.Output();
    EXPECT_EQ(Count(out, "THE BOARD RAN"), c.log_shown ? 1 : 0) << out;
    EXPECT_EQ(Count(out, "Caller 6 on drive D"), c.log_shown ? 1 : 0) << out;
    EXPECT_EQ(Count(out, kFarewell), c.log_shown ? 2 : 0) << out;
    EXPECT_EQ(Count(out, "File not found in line No line number in module ZELNEW   at address "),
              c.log_shown ? 0 : 1)
        << out;
  }
}

// With standard output redirected, the echo of each answer goes into the
// file after its prompt, in order with "Redo from start" and the error
// report, and nothing of the edit reaches the terminal.
TEST_F(ScriptedMenu, TheEchoGoesIntoRedirectedOutputWithThePromptsAndTheReport) {
  for (Feed feed : {Feed::File, Feed::Pipe}) {
    SCOPED_TRACE(Name(feed));
    PtySession session;
    RunOptions options;
    options.stdout_file = tree_.Path("out.txt");
    // A comma brings "Redo from start"; the Backspace and the Esc edit the
    // second answer, which the end of the input cuts short.
    ASSERT_TRUE(Start(session, feed, "a,b\rqq\x1bxz\by", options));
    EXPECT_TRUE(session.WaitForExit(Millis{20000}).ExitedWith(0)) << session.Status().Describe();
    const std::string out = tree_.Read("out.txt");
    EXPECT_NE(out.find(" AND 4 TO END!!!\r\nSelection? a,b\r\n\r\nRedo from start\r\nSelection? xy\r\n"
                       "Input past end of file in line No line number in module ZELNEW   at address "),
              std::string::npos)
        << out;
    EXPECT_FALSE(session.Screen().Contains("a,b"));
    EXPECT_FALSE(session.Screen().Contains("xy"));
    EXPECT_EQ(session.Output().find("a,b"), std::string::npos);
  }
}

// Typed at the keyboard with standard output redirected: the terminal shows
// nothing of the edit, and the file gets the line as it was taken.
TEST_F(ScriptedMenu, KeysTypedWithOutputRedirectedGoIntoTheFileAlone) {
  PtySession session;
  RunOptions options;
  options.argv = {BinPath("zelnew")};
  options.env_set = tree_.Env();
  options.stdout_file = tree_.Path("out.txt");
  ASSERT_TRUE(session.Start(options));
  ASSERT_TRUE(session.WaitUntil(
      [](const VtScreen& v) { return v.CursorVisible() && v.CursorShapeNow() == CursorShape::kUnderline; },
      "the line editor's cursor"));
  const ScreenPos start = session.CursorPos();
  ASSERT_TRUE(session.Send("12\x7f"));
  session.Pump(Millis{300});
  EXPECT_EQ(session.CursorPos(), start) << "the cursor waits at the line's start";
  // Ctrl+U erases the line, as Esc does (Esc would wait for its time-out).
  ASSERT_TRUE(session.Send("\x15" "4\r"));
  EXPECT_TRUE(session.WaitForExit().ExitedWith(0)) << session.Status().Describe();
  const std::string out = tree_.Read("out.txt");
  EXPECT_NE(out.find("Selection? 4\r\n" + std::string(kFarewell) + "\r\n"), std::string::npos) << out;
  for (const char* typed : {"12", "1", "4"}) EXPECT_FALSE(session.Screen().Contains(typed)) << typed;
}

// A terminal without cursor addressing (TERM=dumb) gets the menu through
// standard output, its glyphs in the locale's codeset (UTF-8, or the code
// page 437 bytes themselves), and the terminal's own echo of the answer is
// not doubled: no second copy of it, no empty row after Enter.
TEST_F(ScriptedMenu, OnADumbTerminalTheGlyphsFollowTheLocaleAndTheEchoIsTheTerminals) {
  for (const bool utf8 : {true, false}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "code page 437");
    PtySession session;
    RunOptions options;
    options.argv = {BinPath("zelnew")};
    options.env_set = tree_.Env();
    options.env_set.push_back({"TERM", "dumb"});
    options.utf8 = utf8;
    ASSERT_TRUE(session.Start(options));
    ASSERT_TRUE(session.WaitForText("Selection? "));
    EXPECT_TRUE(session.Screen().Contains("\u2554\u2550\u2550\u2550")) << "the box's top left corner";
    EXPECT_TRUE(session.Screen().Contains("\u255A\u2550\u2550\u2550")) << "its bottom left corner";
    ASSERT_TRUE(session.Send("4\r"));
    ASSERT_TRUE(session.WaitForText(kFarewell));
    EXPECT_TRUE(session.WaitForExit().ExitedWith(0)) << session.Status().Describe();
    const std::vector<std::string> rows = session.Text();
    std::size_t at = 0;
    while (at < rows.size() && rows[at].rfind("Selection?", 0) != 0) ++at;
    ASSERT_LT(at + 1, rows.size());
    EXPECT_EQ(rows[at].substr(0, 13), "Selection? 4 ");
    EXPECT_EQ(rows[at + 1].substr(0, sizeof kFarewell - 1), kFarewell);
  }
}

// Ctrl+C typed at a terminal in its line mode comes as SIGINT, which is
// Ctrl+Break: the run ends with the break report at once, with no Enter
// after it (the line's wait gives way to it).
TEST_F(ScriptedMenu, OnADumbTerminalCtrlCBreaksAtOnce) {
  PtySession session;
  RunOptions options;
  options.argv = {BinPath("zelnew")};
  options.env_set = tree_.Env();
  options.env_set.push_back({"TERM", "dumb"});
  ASSERT_TRUE(session.Start(options));
  ASSERT_TRUE(session.WaitForText("Selection? "));
  ASSERT_TRUE(session.Send("12\x03"));
  EXPECT_TRUE(session.WaitForText("*Break*"));
  EXPECT_TRUE(session.WaitForExit().ExitedWith(0)) << session.Status().Describe();
}

// Answers that come late (a job that writes them when it is ready): the
// menu stands whole on the screen while the run waits for them, and a
// hangup or a SIGTERM meanwhile ends the run rather than leave it waiting
// for ever on an input nobody will write.
TEST_F(ScriptedMenu, WhileTheAnswersAreLateTheMenuStandsAndAHangupEndsTheWait) {
  const std::string fifo = tree_.Path("answers.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* what;
    int sig;
  };
  for (const Case& c : {Case{"a hangup", SIGHUP}, Case{"SIGTERM", SIGTERM}}) {
    SCOPED_TRACE(c.what);
    // Held open and never written: the answers are still to come.
    const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    PtySession session;
    RunOptions options;
    options.argv = {BinPath("zelnew")};
    options.env_set = tree_.Env();
    options.stdin_file = fifo;
    ASSERT_TRUE(session.Start(options));
    EXPECT_TRUE(session.WaitForText("Selection? "));
    EXPECT_TRUE(session.WaitForText(" AND 4 TO END!!!"));
    session.Kill(c.sig);
    const ExitStatus status = session.WaitForExit(Millis(5000));
    EXPECT_TRUE(status.ended) << "the run still waits for its answers";
    close(writer);
  }
}

}  // namespace
}  // namespace zel::e2e

// The interpreter and MORE end to end on a pseudo-terminal read by libvterm,
// over a temporary BBS drive tree: MORE's pages with the prompt on the last
// row, its keys, its streaming of input that has not ended yet, the
// interactive prompt, and which processes a "/C" line leaves running.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/bbs_tree.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/process_util.h"

namespace zel::e2e {
namespace {

std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A log of `count` lines "log line N".
std::string LogLines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "log line " + std::to_string(i) + "\r\n";
  return text;
}

class ShellE2e : public ::testing::Test {
 protected:
  RunOptions Options(std::vector<std::string> argv) {
    RunOptions options;
    options.argv = std::move(argv);
    for (auto& kv : tree_.Env()) options.env_set.push_back(kv);
    return options;
  }

  // Waits until row `row` reads `text` (trailing blanks aside).
  ::testing::AssertionResult AwaitRow(int row, const std::string& text) {
    return session_.WaitUntil([&](const VtScreen& s) { return Trim(s.Row(row)) == text; },
                              "row " + std::to_string(row) + " reading \"" + text + "\"");
  }

  BbsTree tree_;
  PtySession session_;
};

TEST_F(ShellE2e, MoreShowsALogPageByPage) {
  tree_.Write("d/zelbbs/mwork/callers.log", LogLines(60));
  ASSERT_TRUE(session_.Start(Options({BinPath("zelcmd"), "/C more < d:\\zelbbs\\mwork\\callers.log"})));
  ASSERT_TRUE(AwaitRow(25, "-- More --"));
  EXPECT_EQ(Trim(session_.Row(1)), "log line 1");
  EXPECT_EQ(Trim(session_.Row(24)), "log line 24");

  ASSERT_TRUE(session_.Send(" "));
  ASSERT_TRUE(AwaitRow(24, "log line 48"));
  ASSERT_TRUE(AwaitRow(25, "-- More --"));
  EXPECT_EQ(Trim(session_.Row(1)), "log line 25");

  ASSERT_TRUE(session_.Send("x"));  // any key goes on
  const ExitStatus status = session_.WaitForExit();
  EXPECT_TRUE(status.ExitedWith(0)) << status.Describe();
  EXPECT_EQ(Trim(session_.Row(25)), "");
  // The rest of the log, and the cursor on a fresh line below it.
  EXPECT_EQ(Trim(session_.Row(23)), "log line 60");
  EXPECT_EQ(session_.CursorPos().row, 24);
}

TEST_F(ShellE2e, CtrlCEndsMore) {
  tree_.Write("d/zelbbs/mwork/callers.log", LogLines(200));
  ASSERT_TRUE(session_.Start(Options({BinPath("zelcmd"), "/C more < d:\\zelbbs\\mwork\\callers.log"})));
  ASSERT_TRUE(AwaitRow(25, "-- More --"));
  ASSERT_TRUE(session_.Send("\x03"));
  const ExitStatus status = session_.WaitForExit();
  EXPECT_TRUE(status.ExitedWith(0)) << status.Describe();
  EXPECT_EQ(Trim(session_.Row(25)), "");
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(session_.Row(row).find("log line 25 "), std::string::npos) << row;
  }
}

TEST_F(ShellE2e, MoreWrapsLongLinesAndExpandsTabs) {
  tree_.Write("d/zelbbs/mwork/callers.log", std::string(100, 'w') + "\r\nname\tnode\ttime\r\n");
  ASSERT_TRUE(session_.Start(Options({BinPath("zelcmd"), "/C more < d:\\zelbbs\\mwork\\callers.log"})));
  const ExitStatus status = session_.WaitForExit();
  EXPECT_TRUE(status.ExitedWith(0)) << status.Describe();
  const std::vector<std::string> rows = session_.Text();
  std::size_t wide = 0;
  while (wide < rows.size() && Trim(rows[wide]) != std::string(80, 'w')) ++wide;
  ASSERT_LT(wide + 2, rows.size()) << "the wrapped line is not on the screen";
  EXPECT_EQ(Trim(rows[wide + 1]), std::string(20, 'w'));
  EXPECT_EQ(Trim(rows[wide + 2]), "name    node    time");
}

TEST_F(ShellE2e, MoreShowsItsFirstPageBeforeTheInputEnds) {
  const std::string fifo = tree_.Path("feed.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Held open for writing the whole time: MORE never sees the end of its input.
  const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  RunOptions options = Options({BinPath("zelmore")});
  options.stdin_file = fifo;
  ASSERT_TRUE(session_.Start(options));
  const std::string first = LogLines(30);
  ASSERT_EQ(write(writer, first.data(), first.size()), static_cast<ssize_t>(first.size()));
  ASSERT_TRUE(AwaitRow(25, "-- More --"));
  EXPECT_EQ(Trim(session_.Row(24)), "log line 24");
  ASSERT_TRUE(session_.Send("\x03"));
  const ExitStatus status = session_.WaitForExit();
  EXPECT_TRUE(status.ExitedWith(0)) << status.Describe();
  close(writer);
}

// Input whose writer holds it open and sends nothing keeps MORE waiting
// for it, but never beyond Ctrl+C, Ctrl+Break or a hangup: MORE watches the
// keyboard and the terminal while it waits, from its own start and from
// the interpreter's MORE of a FIFO in a drive alike.
TEST_F(ShellE2e, MoreWaitingForItsInputEndsOnABreakOrAHangup) {
  const std::string fifo = tree_.Path("d/zelbbs/mwork/feed.log");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  struct Case {
    const char* what;
    bool from_interpreter;
    const char* keys;  // typed; none: a hangup
  };
  const Case cases[] = {
      {"zelmore, Ctrl+C", false, "\x03"},
      {"zelmore, hangup", false, nullptr},
      {"MORE of the interpreter, Ctrl+C", true, "\x03"},
      {"MORE of the interpreter, hangup", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtySession s;
    RunOptions options = c.from_interpreter
                             ? Options({BinPath("zelcmd"), "/C more < d:\\zelbbs\\mwork\\feed.log"})
                             : Options({BinPath("zelmore")});
    if (!c.from_interpreter) options.stdin_file = fifo;
    ASSERT_TRUE(s.Start(options));
    // Settled in its wait: asleep in a read or a poll, with nothing shown.
    ASSERT_TRUE(s.WaitForQuiet(Millis(500)));
    ASSERT_FALSE(s.Ended()) << s.Status().Describe();
    if (c.keys != nullptr) {
      ASSERT_TRUE(s.Send(c.keys));
    } else {
      s.Kill(SIGHUP);
    }
    const ExitStatus status = s.WaitForExit(Millis(5000));
    EXPECT_TRUE(status.ended) << "MORE still waits for its input";
  }
  close(writer);
}

// A hangup while COPY CON takes typed lines is no end of the typing: the
// lines typed so far are dropped, an old target stays as it was and no new
// file is made, as for any copy that a hangup stops.
TEST_F(ShellE2e, AHangupDuringCopyConMakesNoFile) {
  struct Case {
    const char* what;
    bool target_there;
    bool close_terminal;  // else SIGHUP to the interpreter
    bool under_a_shell;   // the shell is the session's leader: the hangup's
                          // signal comes after the end of the terminal's input
  };
  const Case cases[] = {
      {"an old target, the terminal closed", true, true, false},
      {"a new target, SIGHUP", false, false, false},
      {"an old target, the terminal closed under a shell", true, true, true},
      {"a new target, the terminal closed under a shell", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string target = tree_.Path("d/zelbbs/NOTE.TXT");
    if (c.target_there) {
      tree_.Write("d/zelbbs/NOTE.TXT", "old\r\n");
    } else {
      ::unlink(target.c_str());
    }
    PtySession s;
    ASSERT_TRUE(s.Start(c.under_a_shell ? Options({"/bin/sh", "-c", "\"$0\"; :", BinPath("zelcmd")})
                                        : Options({BinPath("zelcmd")})));
    ASSERT_TRUE(s.WaitForText("D:\\ZELBBS>"));
    ASSERT_TRUE(s.Send("copy con note.txt\r"));
    ASSERT_TRUE(s.Send("hello\r"));
    ASSERT_TRUE(s.WaitForText("hello"));
    s.Pump(Millis(200));
    if (c.close_terminal) {
      // /dev/null takes the master's number: the kernel hangs the line up.
      const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
      ASSERT_GE(null_fd, 0);
      ASSERT_GE(dup2(null_fd, s.MasterFd()), 0);
      close(null_fd);
    } else {
      s.Kill(SIGHUP);
    }
    EXPECT_TRUE(s.WaitForExit(Millis(5000)).ended);
    for (int waited = 0; waited < 5000 && !SessionMembers(s.Pid(), true).empty(); waited += 10) {
      std::this_thread::sleep_for(Millis(10));
    }
    EXPECT_TRUE(SessionMembers(s.Pid(), true).empty()) << "the interpreter still runs";
    if (c.target_there) {
      EXPECT_EQ(tree_.Read("d/zelbbs/NOTE.TXT"), "old\r\n");
    } else {
      EXPECT_FALSE(tree_.Exists("d/zelbbs/NOTE.TXT"));
    }
  }
}

// Commands that read a FIFO whose writer holds it open and sends nothing:
// PAUSE and DEL's question with their answer from "<" input, TYPE and COPY
// of it. The wait still hears Ctrl+C typed at the terminal (a break, and
// the prompt comes back) and a hangup (the interpreter ends, a copy leaves
// no file).
TEST_F(ShellE2e, ACommandWaitingOnAnIdleFifoGivesWayToABreakOrAHangup) {
  const std::string fifo = tree_.Path("d/zelbbs/answer.txt");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  tree_.Write("d/zelbbs/junk/a.txt", "a");
  struct Case {
    const char* line;
    bool hangup;  // else Ctrl+C
  };
  const Case cases[] = {
      {"pause < answer.txt\r", false},
      {"pause < answer.txt\r", true},
      {"del junk\\*.* < answer.txt\r", false},
      {"type answer.txt\r", false},
      {"type answer.txt\r", true},
      {"copy answer.txt out.txt\r", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + (c.hangup ? " hangup" : " Ctrl+C"));
    PtySession s;
    ASSERT_TRUE(s.Start(Options({BinPath("zelcmd")})));
    ASSERT_TRUE(s.WaitForText("D:\\ZELBBS>"));
    ASSERT_TRUE(s.Send(c.line));
    ASSERT_TRUE(s.WaitForQuiet(Millis(300)));
    if (c.hangup) {
      s.Kill(SIGHUP);
      EXPECT_TRUE(s.WaitForExit(Millis(5000)).ended) << "the interpreter still waits for its answer";
    } else {
      ASSERT_TRUE(s.Send("\x03"));
      EXPECT_TRUE(s.WaitForText("^C"));
      ASSERT_TRUE(s.Send("exit\r"));
      EXPECT_TRUE(s.WaitForExit(Millis(5000)).ExitedWith(0));
    }
  }
  EXPECT_TRUE(tree_.Exists("d/zelbbs/junk/a.txt"));
  EXPECT_FALSE(tree_.Exists("d/zelbbs/OUT.TXT"));
  close(writer);
}

// TYPE, COPY and MORE of a FIFO in a drive read what its writer sends up
// to the writer's close, and a FIFO that no writer has ever opened as
// empty: they end at once rather than wait for a writer that may never come.
TEST_F(ShellE2e, AFifoReadsAsWhatItsWriterSentOrAsEmptyWithNone) {
  struct Case {
    const char* line;
    bool writer;  // a writer sends a line and closes; else none ever opens it
  };
  const Case cases[] = {
      {"/C type feed.txt", false}, {"/C copy feed.txt out.txt", false}, {"/C more < feed.txt", false},
      {"/C type feed.txt", true},  {"/C copy feed.txt out.txt", true},  {"/C more < feed.txt", true},
  };
  const std::string fifo = tree_.Path("d/zelbbs/feed.txt");
  const std::string sent = "fed line\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + (c.writer ? ", a writer" : ", no writer"));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer;
    if (c.writer) {
      // The open waits until the command opens the FIFO to read it.
      writer = std::thread([&fifo, &sent] {
        const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return;
        (void)!write(fd, sent.data(), sent.size());
        close(fd);
      });
    }
    PtySession s;
    ASSERT_TRUE(s.Start(Options({BinPath("zelcmd"), c.line})));
    const ExitStatus status = s.WaitForExit(Millis(10000));
    if (!status.ended) {
      s.Kill(SIGKILL);
      (void)s.WaitForExit();
    }
    if (writer.joinable()) {
      if (!status.ended) {
        // Unblocks a writer whose open still waits for a reader.
        const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        writer.join();
        if (fd >= 0) close(fd);
      } else {
        writer.join();
      }
    }
    EXPECT_TRUE(status.ExitedWith(0)) << "still waits for a writer: " << status.Describe();
    const std::vector<std::string> rows = s.Text();
    const bool shown = std::any_of(rows.begin(), rows.end(), [](const std::string& r) { return Trim(r) == "fed line"; });
    if (std::string(c.line).find("copy") != std::string::npos) {
      EXPECT_EQ(tree_.Read("d/zelbbs/OUT.TXT"), c.writer ? sent : "");
      std::remove(tree_.Path("d/zelbbs/OUT.TXT").c_str());
    } else {
      EXPECT_EQ(shown, c.writer);
    }
    std::remove(fifo.c_str());
  }
}

// A host program that ends in the terminal's alternate screen leaves the
// shell after the interpreter there, its scrollback out of sight: the
// interpreter goes back to the main screen as it takes the terminal back,
// even when it ends with nothing more to show. Going back restores a saved
// cursor on most terminals, also on one that was never switched: a program
// that saved its cursor and moved on must not have it taken back there.
TEST_F(ShellE2e, AHostProgramLeavesNeitherTheAlternateScreenNorAMovedCursor) {
  const struct {
    const char* what;
    const char* output;  // the host program's, for printf
    const char* hidden;  // written where the shell does not see it
    ScreenPos cursor;    // where it ends; row 0: where the terminal puts it
  } cases[] = {
      {"left in the alternate screen", "main\\n\\033[?1049halternate\\n", "alternate", {0, 0}},
      {"the cursor saved and moved on", "saved\\0337\\nmoved\\n\\non", nullptr, {4, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tree_.Write("d/zelbbs/host", std::string("#!/bin/sh\nprintf '") + c.output + "'\n", 0755);
    PtySession s;
    RunOptions options = Options({BinPath("zelcmd"), "/C host"});
    options.alternate_screen = true;
    ASSERT_TRUE(s.Start(options));
    EXPECT_TRUE(s.WaitForExit().ExitedWith(0)) << s.Status().Describe();
    EXPECT_FALSE(s.Screen().InAlternateScreen()) << s.Screen().Dump();
    if (c.hidden != nullptr) {
      EXPECT_FALSE(s.Screen().Contains(c.hidden)) << s.Screen().Dump();
    }
    if (c.cursor.row != 0) {
      EXPECT_EQ(s.Screen().CursorPos(), c.cursor) << s.Screen().Dump();
    }
  }
}

TEST_F(ShellE2e, InteractivePromptRunsCommandsUntilExit) {
  ASSERT_TRUE(session_.Start(Options({BinPath("zelcmd")})));
  ASSERT_TRUE(session_.WaitForText("D:\\ZELBBS>"));
  ASSERT_TRUE(session_.Send("ver\r"));
  ASSERT_TRUE(session_.WaitForText("ZelDOS Version 6.22"));
  ASSERT_TRUE(session_.Send("cd mwork\r"));
  ASSERT_TRUE(session_.WaitForText("D:\\ZELBBS\\MWORK>"));
  ASSERT_TRUE(session_.Send("type callers.log\r"));
  ASSERT_TRUE(session_.WaitForText("Caller 6 on drive D"));
  ASSERT_TRUE(session_.Send("exit\r"));
  const ExitStatus status = session_.WaitForExit();
  EXPECT_TRUE(status.ExitedWith(0)) << status.Describe();
}

// On a terminal in its line mode (TERM=dumb) the terminal itself echoes
// what is typed and the line end: typed UTF-8 becomes the code page's
// characters, as the keyboard of any other terminal gives them, the output
// shows them as the same glyphs, and no second line end follows the line.
TEST_F(ShellE2e, OnALineModeTerminalTypedCharactersAreTheCodePagesAndTheLineEndIsTheTerminals) {
  RunOptions options = Options({BinPath("zelcmd")});
  options.env_set.push_back({"TERM", "dumb"});
  ASSERT_TRUE(session_.Start(options));
  ASSERT_TRUE(AwaitRow(1, "D:\\ZELBBS>"));
  ASSERT_TRUE(session_.Send("echo h\xC3\xA9 \xE2\x95\x94\xE2\x82\xAC!\r"));
  // The euro sign has no glyph in the code page.
  EXPECT_TRUE(session_.WaitForText("h\u00E9 \u2554!"));
  EXPECT_EQ(Trim(session_.Row(1)), "D:\\ZELBBS>echo h\u00E9 \u2554\u20AC!") << "the terminal's own echo";
  EXPECT_EQ(Trim(session_.Row(2)), "h\u00E9 \u2554!") << "right below the line";
  EXPECT_TRUE(AwaitRow(4, "D:\\ZELBBS>")) << "one empty row before the next prompt";
  EXPECT_EQ(Trim(session_.Row(3)), "");
  // Ctrl+C drops the line: the terminal shows it as "^C", once, and the
  // next prompt comes on the next row.
  ASSERT_TRUE(session_.Send("ver"));
  ASSERT_TRUE(AwaitRow(4, "D:\\ZELBBS>ver"));  // the terminal's echo, before the key flushes the line
  ASSERT_TRUE(session_.Send("\x03"));
  ASSERT_TRUE(AwaitRow(5, "D:\\ZELBBS>"));
  EXPECT_EQ(Trim(session_.Row(4)), "D:\\ZELBBS>ver^C");
  ASSERT_TRUE(session_.Send("exit\r"));
  const ExitStatus status = session_.WaitForExit();
  EXPECT_TRUE(status.ExitedWith(0)) << status.Describe();
}

TEST_F(ShellE2e, InteractiveCtrlCAndBreak) {
  ASSERT_TRUE(session_.Start(Options({BinPath("zelcmd")})));
  ASSERT_TRUE(session_.WaitForText("D:\\ZELBBS>"));
  ASSERT_TRUE(session_.Send("echo never"));
  ASSERT_TRUE(session_.Send("\x03"));  // the typed line is dropped, a new prompt comes
  ASSERT_TRUE(session_.WaitForText("^C"));
  ASSERT_TRUE(session_.Send("break on\r"));
  ASSERT_TRUE(session_.Send("break\r"));
  ASSERT_TRUE(session_.WaitForText("BREAK is on"));
  ASSERT_TRUE(session_.Send("break off\r"));
  ASSERT_TRUE(session_.Send("break\r"));
  ASSERT_TRUE(session_.WaitForText("BREAK is off"));
  ASSERT_TRUE(session_.Send("exit\r"));
  const ExitStatus status = session_.WaitForExit();
  EXPECT_TRUE(status.ExitedWith(0)) << status.Describe();
  for (const std::string& row : session_.Text()) EXPECT_NE(Trim(row), "never");
}

// BREAK shows and sets DOS's own setting without handing the terminal over,
// and a program of ours started afterwards sees the setting.
TEST_F(ShellE2e, BreakSendsNothingToTheTerminalAndReachesTheNextProgram) {
  ASSERT_TRUE(session_.Start(Options({BinPath("zelcmd")})));
  ASSERT_TRUE(session_.WaitForText("D:\\ZELBBS>"));
  // The prompt's cursor (its shape, shown) may come in a write of its own:
  // it belongs to the prompt, not to what the first line sends.
  ASSERT_TRUE(session_.WaitForQuiet(std::chrono::milliseconds(100)));
  for (const char* line : {"break on", "break"}) {
    SCOPED_TRACE(line);
    const std::size_t mark = session_.Output().size();
    ASSERT_TRUE(session_.Send(std::string(line) + "\r"));
    ASSERT_TRUE(session_.WaitUntil(
        [&](const VtScreen&) { return session_.Output().find("D:\\ZELBBS>", mark) != std::string::npos; },
        "the next prompt"));
    ASSERT_TRUE(session_.WaitForQuiet(std::chrono::milliseconds(100)));
    // The cursor is placed as for any line; none of the suspend's own
    // sequences goes out: the cursor query, the scroll region, the cursor's
    // shape, bracketed paste.
    const std::string sent = session_.Output().substr(mark);
    for (const char* handover : {"\x1b[6n", "\x1b[r", " q", "\x1b[?2004"}) {
      EXPECT_EQ(sent.find(handover), std::string::npos) << ::testing::PrintToString(sent);
    }
  }
  EXPECT_TRUE(session_.Screen().Contains("BREAK is on"));
  const std::size_t mark = session_.Output().size();
  ASSERT_TRUE(session_.Send("z:\\command.com /C break\r"));
  ASSERT_TRUE(session_.WaitUntil(
      [&](const VtScreen&) { return session_.Output().find("BREAK is on", mark) != std::string::npos; },
      "the nested interpreter's answer"));
  ASSERT_TRUE(session_.Send("exit\r"));
  EXPECT_TRUE(session_.WaitForExit().ExitedWith(0));
}

TEST_F(ShellE2e, CtrlCInABoardLoopAsksToTerminateTheBatch) {
  tree_.Write("d/zelbbs/loop.bat",
              "@echo off\r\n:loop\r\nwaiter\r\nif errorlevel 1 goto loop\r\necho never\r\n");
  tree_.Write("d/zelbbs/waiter", "#!/bin/sh\necho BOARD UP\nread answer\nexit 1\n", 0755);
  ASSERT_TRUE(session_.Start(Options({BinPath("zelcmd"), "/C loop.bat"})));
  ASSERT_TRUE(session_.WaitForText("BOARD UP"));
  ASSERT_TRUE(session_.Send("\x03"));  // the terminal's interrupt ends the waiting program
  ASSERT_TRUE(session_.WaitForText("Terminate batch job (Y/N)?"));
  // The terminal's own echo showed the key as "^C"; the question comes on
  // the next row, with no second "^C" of the interpreter's beside it.
  const std::vector<std::string> rows = session_.Text();
  int question = 0;
  while (question < static_cast<int>(rows.size()) && rows[question].rfind("Terminate batch job", 0) != 0) ++question;
  ASSERT_GT(question, 0) << session_.Screen().Dump();
  EXPECT_EQ(Trim(rows[question - 1]), "^C") << session_.Screen().Dump();
  ASSERT_TRUE(session_.Send("y"));
  const ExitStatus status = session_.WaitForExit();
  EXPECT_TRUE(status.ExitedWith(130)) << status.Describe();  // the program's end by SIGINT
  for (const std::string& row : session_.Text()) EXPECT_EQ(row.find("never"), std::string::npos);
}

// Ctrl+C where a command reads the console is DOS's break, not a key: in a
// batch loop round PAUSE, DEL's question or COPY CON, "^C" shows once and
// the batch file asks whether to end; a yes ends it.
TEST_F(ShellE2e, CtrlCAtAConsoleReadAsksToTerminateTheBatch) {
  struct Case {
    const char* command;
    const char* waits_at;  // the row where it reads the console
  } cases[] = {
      {"pause", "Press any key to continue . . ."},
      {"del full", "Are you sure (Y/N)?"},
      {"copy con typed.txt", ""},
  };
  tree_.Write("d/zelbbs/full/one.txt", "one\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    tree_.Write("d/zelbbs/loop.bat",
                std::string("@echo off\r\n:again\r\necho ROUND\r\n") + c.command + "\r\ngoto again\r\n");
    PtySession s;
    ASSERT_TRUE(s.Start(Options({BinPath("zelcmd"), "/C loop.bat"})));
    const auto reading = [&s, &c] {
      return s.WaitUntil(
          [&c](const VtScreen& v) {
            const ScreenPos at = v.CursorPos();
            return at.row > 1 && Trim(v.Row(at.row - (c.waits_at[0] ? 0 : 1))) ==
                                     (c.waits_at[0] ? std::string(c.waits_at) : std::string("ROUND"));
          },
          "the console read");
    };
    ASSERT_TRUE(reading());
    ASSERT_TRUE(s.Send("\x03"));
    ASSERT_TRUE(s.WaitForText("Terminate batch job (Y/N)?")) << s.Screen().Dump();
    const std::vector<std::string> rows = s.Text();
    int question = 0;
    while (rows[question].rfind("Terminate batch job", 0) != 0) ++question;
    ASSERT_GT(question, 0);
    EXPECT_TRUE(Trim(rows[question - 1]).ends_with("^C")) << s.Screen().Dump();
    EXPECT_FALSE(Trim(rows[question - 1]).ends_with("^C^C")) << s.Screen().Dump();
    ASSERT_TRUE(s.Send("y"));
    EXPECT_TRUE(s.WaitForExit().ended);
    EXPECT_EQ(Trim(s.Row(question + 1)), "Terminate batch job (Y/N)? Y") << s.Screen().Dump();
    EXPECT_TRUE(tree_.Exists("d/zelbbs/full/one.txt"));
    EXPECT_FALSE(tree_.Exists("d/zelbbs/typed.txt"));
  }
}

// A program at the prompt ended by Ctrl+C is the prompt's business: the next
// batch file runs its lines, with no question about a break it never saw.
TEST_F(ShellE2e, ABreakAtThePromptIsNotHeardByTheNextBatchFile) {
  tree_.Write("d/zelbbs/hi.bat", "@echo off\r\necho HELLO FROM THE BATCH\r\n");
  tree_.Write("d/zelbbs/waiter", "#!/bin/sh\necho BOARD UP\nread answer\nexit 1\n", 0755);
  ASSERT_TRUE(session_.Start(Options({BinPath("zelcmd")})));
  ASSERT_TRUE(session_.WaitForText("D:\\ZELBBS>"));
  ASSERT_TRUE(session_.Send("waiter\r"));
  ASSERT_TRUE(session_.WaitForText("BOARD UP"));
  ASSERT_TRUE(session_.Send("\x03"));
  ASSERT_TRUE(AwaitRow(4, "D:\\ZELBBS>")) << session_.Screen().Dump();
  ASSERT_TRUE(session_.Send("hi\r"));
  ASSERT_TRUE(session_.WaitForText("HELLO FROM THE BATCH")) << session_.Screen().Dump();
  EXPECT_FALSE(session_.Screen().Contains("Terminate batch job")) << session_.Screen().Dump();
  ASSERT_TRUE(session_.Send("exit\r"));
  EXPECT_TRUE(session_.WaitForExit().ExitedWith(0));
}

// What a program of a sitting changes in zeldos.conf, or in the link that
// names a drive's folder, is seen by the next program of the same sitting:
// the interpreters that a batch file starts one after another read drive
// C: where the configuration names it at their start.
TEST_F(ShellE2e, TheNextProgramOfASittingSeesAChangedDriveFolder) {
  const struct {
    const char* what;
    const char* c_folder;   // drive C: as the configuration names it
    const char* repoint;    // the host script that points C: at e/
  } cases[] = {
      {"the configuration edited", "c",
       R"sh(#!/bin/sh
printf '[drives]\nC = e\nD = d\nE = e\n\n[start]\ndrive = D\ndirectory = \\ZELBBS\n' > "$ZELDOS_CONF"
)sh"},
      {"the drive folder's link pointed elsewhere", "clink",
       R"sh(#!/bin/sh
cd "$(dirname "$ZELDOS_CONF")" && ln -sfn e clink
)sh"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BbsTree tree;
    tree.Write("c/marker.txt", "MARKER OF C\r\n");
    tree.Write("e/marker.txt", "MARKER OF E\r\n");
    ASSERT_EQ(symlink(tree.Path("c").c_str(), tree.Path("clink").c_str()), 0);
    tree.Write("zeldos.conf", std::string("[drives]\nC = ") + c.c_folder +
                                  "\nD = d\nE = e\n\n[start]\ndrive = D\ndirectory = \\ZELBBS\n");
    tree.Write("d/zelbbs/repoint", c.repoint, 0755);
    tree.Write("d/zelbbs/twice.bat",
               "@echo off\r\ncommand /c type c:\\marker.txt\r\nrepoint\r\ncommand /c type c:\\marker.txt\r\n");
    // Old enough to be carried from the first program to the next.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    RunOptions options;
    options.argv = {BinPath("zelcmd"), "/C twice.bat"};
    for (auto& kv : tree.Env()) options.env_set.push_back(kv);
    PtySession session;
    ASSERT_TRUE(session.Start(options));
    ASSERT_TRUE(session.WaitForText("MARKER OF E")) << session.Screen().Dump();
    EXPECT_TRUE(session.WaitForExit().ExitedWith(0));
    const std::vector<std::string> rows = session.Text();
    const auto first = std::find_if(rows.begin(), rows.end(),
                                    [](const std::string& r) { return r.find("MARKER") != std::string::npos; });
    ASSERT_NE(first, rows.end());
    EXPECT_EQ(Trim(*first), "MARKER OF C") << session.Screen().Dump();
  }
}

// The file names of the programs that the live processes of session `sid`
// run, sorted.
std::vector<std::string> SessionPrograms(pid_t sid) {
  std::vector<std::string> names;
  for (pid_t pid : SessionMembers(sid, /*include_leader=*/true)) {
    char target[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string path(target, static_cast<std::size_t>(n));
    names.push_back(path.substr(path.rfind('/') + 1));
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(ShellE2e, ALineThatEndsWithAProgramLeavesNoInterpreterBehindIt) {
  ASSERT_TRUE(session_.Start(Options({BinPath("zelnew")})));
  ASSERT_TRUE(session_.WaitForText("Selection? "));
  const std::size_t before = session_.Output().size();
  ASSERT_TRUE(session_.Send("5\r"));  // no choice: "ZelNEW.EXE" through the interpreter
  // The nested menu has painted its own prompt.
  ASSERT_TRUE(session_.WaitUntil(
      [&](const VtScreen& s) {
        return session_.Output().find("Selection", before) != std::string::npos &&
               Trim(s.Row(14)) == "Selection?" && s.CursorPos() == ScreenPos{14, 12};
      },
      "the nested menu"));
  EXPECT_EQ(SessionPrograms(session_.Pid()), (std::vector<std::string>{"zelnew", "zelnew"}));
  ASSERT_TRUE(session_.Send("4\r"));
  const ExitStatus status = session_.WaitForExit();
  EXPECT_TRUE(status.ExitedWith(0)) << status.Describe();
}

// The interpreter that made the session becomes the program of ours that
// its line ends with (which then removes the session); under a host
// program, which could not remove the session, it stays.
TEST_F(ShellE2e, TheInterpreterThatMadeTheSessionBecomesItsProgramOfOurs) {
  ASSERT_TRUE(session_.Start(Options({BinPath("zelcmd"), "/C zelnew"})));
  ASSERT_TRUE(session_.WaitForText("Selection? "));
  EXPECT_EQ(SessionPrograms(session_.Pid()), std::vector<std::string>{"zelnew"});
  ASSERT_TRUE(session_.Send("4\r"));
  const ExitStatus status = session_.WaitForExit();
  EXPECT_TRUE(status.ExitedWith(0)) << status.Describe();
}

// MORE at the end of the line pages in the interpreter's own process (its
// code is the interpreter's too), its input redirected from the file, its
// output to a file copied; the exit status is MORE's.
TEST_F(ShellE2e, MoreAtTheEndOfTheLinePagesInTheInterpretersProcess) {
  tree_.Write("d/zelbbs/mwork/callers.log", LogLines(60));
  ASSERT_TRUE(session_.Start(Options({BinPath("zelcmd"), "/C more < d:\\zelbbs\\mwork\\callers.log"})));
  ASSERT_TRUE(AwaitRow(25, "-- More --"));
  EXPECT_EQ(Trim(session_.Row(1)), "log line 1");
  EXPECT_EQ(SessionPrograms(session_.Pid()), std::vector<std::string>{"zelcmd"});
  ASSERT_TRUE(session_.Send("\x03"));
  ExitStatus status = session_.WaitForExit();
  EXPECT_TRUE(status.ExitedWith(0)) << status.Describe();

  PtySession copy;
  ASSERT_TRUE(copy.Start(Options({BinPath("zelcmd"), "/C more < d:\\zelbbs\\mwork\\callers.log > d:\\copy.txt"})));
  status = copy.WaitForExit();
  EXPECT_TRUE(status.ExitedWith(0)) << status.Describe();
  EXPECT_EQ(tree_.Read("d/COPY.TXT"), tree_.Read("d/zelbbs/mwork/callers.log"));

  PtySession refused;
  ASSERT_TRUE(refused.Start(Options({BinPath("zelcmd"), "/C more extra < d:\\zelbbs\\mwork\\callers.log"})));
  ASSERT_TRUE(refused.WaitForText("MORE shows a file or a pipe"));
  status = refused.WaitForExit();
  EXPECT_TRUE(status.ExitedWith(1)) << status.Describe();
}

// Over a link that slows down, the terminal answers the interpreter's first
// question at once but its cursor query after a host program only after
// the query has stopped waiting (400 ms here, twice its wait). The answer
// is still taken before the terminal goes back to the shell: none of it is
// echoed by the terminal in its own mode, and the shell reads only what
// was typed.
TEST_F(ShellE2e, ALateAnswerNeverReachesTheShell) {
  tree_.Write("d/zelbbs/hostprog", "#!/bin/sh\necho host ran\n", 0755);
  RunOptions options = Options({"/bin/sh", "-c",
                                "\"$0\" /C hostprog; echo from the interpreter; read line; echo \"got[$line]\"",
                                BinPath("zelcmd")});
  options.reply_delay = std::chrono::milliseconds(400);
  options.first_reply_in_time = true;
  ASSERT_TRUE(session_.Start(options));
  ASSERT_TRUE(session_.WaitForText("from the interpreter"));
  // Every answer has come by now, taken or not.
  session_.Pump(std::chrono::milliseconds(1500));
  EXPECT_GE(Count(session_.Output(), "\x1b[6n"), 2) << "a cursor query after the host program";
  ASSERT_TRUE(session_.Send("typed\r"));
  ASSERT_TRUE(session_.WaitForText("got["));
  EXPECT_TRUE(session_.Screen().Contains("got[typed]")) << session_.Screen().Dump();
  for (const std::string& row : session_.Text()) EXPECT_EQ(row.find("^["), std::string::npos) << row;
  EXPECT_TRUE(session_.WaitForExit().ExitedWith(0));
}

// A line run on a terminal that answers no question, and what it shows.
struct SilentCase {
  const char* what;
  const char* line;
  const char* shown;
};

void PrintTo(const SilentCase& c, std::ostream* out) { *out << c.what; }

class ShellOnASilentTerminal : public ShellE2e, public ::testing::WithParamInterface<SilentCase> {};

// Every question ends with the device attributes query (ESC [c), the fence
// of its one wait: a sitting on a terminal that never answers asks once at
// most, whatever number of programs of ours it runs, and the line still
// does its work.
TEST_P(ShellOnASilentTerminal, TheSittingAsksOnceAtMost) {
  tree_.Write("d/zelbbs/twice.bat",
              "@echo off\r\n"
              "copy d:\\zelbbs\\mwork\\callers.log d:\\a.bak\r\n"
              "z:\\command /c copy d:\\zelbbs\\mwork\\callers.log d:\\b.bak\r\n"
              "z:\\command /c more < d:\\zelbbs\\mwork\\callers.log\r\n");
  RunOptions options = Options({BinPath("zelcmd"), "/C", GetParam().line});
  options.answers_queries = false;
  ASSERT_TRUE(session_.Start(options));
  ASSERT_TRUE(session_.WaitForText(GetParam().shown, std::chrono::milliseconds(10000)));
  const ExitStatus status = session_.WaitForExit(std::chrono::milliseconds(10000));
  EXPECT_TRUE(status.ExitedWith(0)) << status.Describe();
  EXPECT_LE(Count(session_.Output(), "\x1b[c"), 1) << "questions asked";
  EXPECT_LE(Count(session_.Output(), "\x1b[6n"), 1) << "cursor questions asked";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ShellOnASilentTerminal,
    ::testing::Values(SilentCase{"Copy", "copy d:\\zelbbs\\mwork\\callers.log d:\\a.bak", "1 file(s) copied"},
                      SilentCase{"ThreeProgramsOfOurs", "d:\\zelbbs\\twice.bat", "Caller 6 on drive D"}),
    [](const ::testing::TestParamInfo<SilentCase>& p) { return std::string(p.param.what); });

TEST_F(ShellE2e, TheInterpreterThatMadeTheSessionStaysUnderAHostProgram) {
  tree_.Write("d/zelbbs/waiter", "#!/bin/sh\necho HOST UP\nread answer\nexit 3\n", 0755);
  ASSERT_TRUE(session_.Start(Options({BinPath("zelcmd"), "/C waiter"})));
  ASSERT_TRUE(session_.WaitForText("HOST UP"));
  const std::vector<std::string> programs = SessionPrograms(session_.Pid());
  EXPECT_EQ(programs.size(), 2u);
  EXPECT_EQ(std::count(programs.begin(), programs.end(), "zelcmd"), 1);
  ASSERT_TRUE(session_.Send("\r"));
  const ExitStatus status = session_.WaitForExit();
  EXPECT_TRUE(status.ExitedWith(3)) << status.Describe();
}

// MORE through tmux, a second real terminal, at 25 and 24 rows: every page
// whole (lines shorter and longer than the prompt, runs of blanks, empty
// lines), the prompt alone on the bottom row with the cursor after it, and
// after the last page the prompt gone and the cursor on a fresh row.
class MoreInTmux : public ::testing::TestWithParam<int> {};

TEST_P(MoreInTmux, EveryPageShowsWholeWithThePromptBelow) {
  const int rows = GetParam();
  auto line = [](int n) {
    switch (n % 4) {
      case 0: return "log line " + std::to_string(n) + std::string(30, ' ') + "end";
      case 1: return "#" + std::to_string(n);
      case 2: return std::string();
      default: return "log line " + std::to_string(n);
    }
  };
  const int lines = 3 * (rows - 1) + 5;
  std::string log;
  for (int n = 1; n <= lines; ++n) log += line(n) + "\r\n";
  BbsTree tree;
  tree.Write("d/zelbbs/mwork/callers.log", log);
  TmuxSession tmux;
  RunOptions options;
  options.rows = rows;
  options.argv = {BinPath("zelcmd"), "/C more < d:\\zelbbs\\mwork\\callers.log"};
  options.env_set = tree.Env();
  ASSERT_TRUE(tmux.Start(options));
  for (int page = 0; page < 3; ++page) {
    const std::string last = line((page + 1) * (rows - 1));
    // The page is in once its last line stands above the prompt.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    VtScreen screen = tmux.CaptureScreen();
    while (!(Trim(screen.Row(rows)) == "-- More --" && Trim(screen.Row(rows - 1)) == last &&
             screen.CursorPos() == ScreenPos{rows, 11}) &&
           std::chrono::steady_clock::now() < deadline) {
      usleep(20000);
      screen = tmux.CaptureScreen();
    }
    for (int row = 1; row < rows; ++row) {
      EXPECT_EQ(Trim(screen.Row(row)), line(page * (rows - 1) + row)) << "page " << page + 1 << " row " << row << "\n"
                                                                     << screen.Dump();
    }
    EXPECT_EQ(Trim(screen.Row(rows)), "-- More --") << screen.Dump();
    EXPECT_EQ(screen.CursorPos(), (ScreenPos{rows, 11})) << screen.Dump();
    EXPECT_TRUE(screen.CursorVisible());
    ASSERT_TRUE(tmux.SendText(" "));
  }
  EXPECT_TRUE(tmux.WaitForExit().ExitedWith(0));
}

INSTANTIATE_TEST_SUITE_P(Heights, MoreInTmux, ::testing::Values(25, 24),
                         [](const ::testing::TestParamInfo<int>& p) { return "Rows" + std::to_string(p.param); });

// Output to a pipe that nobody reads blocks the interpreter's write; the
// terminal is in the program's mode, so Ctrl+C is a key, not a signal. The
// blocked write still watches the keyboard: Ctrl+C breaks the command,
// and the keys typed around it stay typed ahead, in their order. The pipe
// is a FIFO the test holds open and reads only when it says.
class BlockedOutput : public ShellE2e {
 protected:
  void SetUp() override {
    for (int i = 1; i <= 40000; ++i) big_ += "line " + std::to_string(i) + " of the big file\r\n";
    tree_.Write("d/big.txt", big_);
    fifo_ = tree_.Path("out.fifo");
    ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
    reader_ = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader_, 0);
  }
  void TearDown() override {
    if (reader_ >= 0) close(reader_);
  }

  // Waits until the FIFO holds nearly a full pipe's worth (a page of it
  // may be short: small writes share one) and has held it a while: the
  // writer waits.
  ::testing::AssertionResult AwaitFull(PtySession& session) {
    const int size = fcntl(reader_, F_GETPIPE_SZ);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int held = 0;
    int steady = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      int now = 0;
      if (ioctl(reader_, FIONREAD, &now) != 0) now = 0;
      steady = now == held && now > size - 2 * 4096 ? steady + 1 : 0;
      held = now;
      if (steady >= 15) return ::testing::AssertionSuccess();
      session.Pump(Millis{20});
    }
    return ::testing::AssertionFailure() << "the FIFO holds " << held << " of " << size << " bytes";
  }

  // Waits until the program has read every byte typed at its terminal.
  ::testing::AssertionResult AwaitKeysRead(PtySession& session) {
    const int slave = open(ptsname(session.MasterFd()), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) return ::testing::AssertionFailure() << "the terminal's slave side cannot be opened";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int unread = -1;
    while (std::chrono::steady_clock::now() < deadline) {
      if (ioctl(slave, FIONREAD, &unread) == 0 && unread == 0) break;
      session.Pump(Millis{20});
    }
    close(slave);
    if (unread == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << unread << " typed bytes never read while the write waited";
  }

  // Reads the FIFO until the program ends; what it wrote there.
  ::testing::AssertionResult DrainUntilExit(PtySession& session, std::string* out, ExitStatus* status) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    char buf[65536];
    while (std::chrono::steady_clock::now() < deadline) {
      for (ssize_t n; (n = read(reader_, buf, sizeof buf)) > 0;) out->append(buf, static_cast<std::size_t>(n));
      *status = session.WaitForExit(Millis{20});
      if (status->ended) {
        for (ssize_t n; (n = read(reader_, buf, sizeof buf)) > 0;) out->append(buf, static_cast<std::size_t>(n));
        return ::testing::AssertionSuccess();
      }
    }
    return ::testing::AssertionFailure() << "the program did not end";
  }

  std::string big_;
  std::string fifo_;
  int reader_ = -1;
};

TEST_F(BlockedOutput, CtrlCBreaksAWriteThatWaitsAndKeepsTheOtherKeys) {
  const struct {
    const char* name;
    std::vector<std::string> argv;
    std::vector<std::string> keys;  // typed while the write waits, in turn
    int status;
  } cases[] = {
      // One line: the break ends it.
      {"/C", {BinPath("zelcmd"), "/C type d:\\big.txt"}, {"\x03"}, 1},
      // The session: "ex" before the Ctrl+C and "it" and Enter after it
      // make the EXIT that the prompt reads once the pipe is read again.
      {"interactive", {BinPath("zelcmd")}, {"ex", "\x03", "it\r"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options = Options(c.argv);
    options.stdout_file = fifo_;
    PtySession session;
    ASSERT_TRUE(session.Start(options));
    if (c.argv.size() == 1) {
      ASSERT_TRUE(session.Send("type d:\\big.txt\r"));
    }
    ASSERT_TRUE(AwaitFull(session));
    for (const std::string& key : c.keys) {
      ASSERT_TRUE(session.Send(key));
      ASSERT_TRUE(AwaitKeysRead(session));
    }
    std::string out;
    ExitStatus status;
    ASSERT_TRUE(DrainUntilExit(session, &out, &status));
    EXPECT_TRUE(status.ExitedWith(c.status)) << status.Describe();
    // The file's text up to where the break stopped it, nothing after it
    // from the file, nothing lost or out of order before.
    const std::size_t typed = out.find("line ");
    ASSERT_NE(typed, std::string::npos);
    std::size_t end = typed;
    while (end < out.size() && end - typed < big_.size() && out[end] == big_[end - typed]) ++end;
    EXPECT_LT(end - typed, big_.size()) << "the whole file went out: the break was not taken";
    EXPECT_GE(end - typed, static_cast<std::size_t>(fcntl(reader_, F_GETPIPE_SZ)) - 4096);
    EXPECT_EQ(out.find("of the big file", end), std::string::npos) << "the file went on after the break";
  }
}

}  // namespace
}  // namespace zel::e2e

// Batch files on a temporary drive tree: a sysop's board loop around a host
// program, echo and "@", parameters and SHIFT, IF, GOTO and labels, CALL and
// chaining, the break question, the line bound, line ends, and programs
// found with and without their extension.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/shell/shell_tree.h"

namespace zel::shell::testing {
namespace {

class Batches : public ShellTree {
 protected:
  // A host program: a shell script with the executable bit.
  void HostProgram(const std::string& rel, const std::string& body) {
    MakeFile(rel, "#!/bin/sh\n" + body + "\n", 0755);
  }

  void InZelbbs() {
    ASSERT_EQ(Run("d:"), 0);
    ASSERT_EQ(Run("cd\\zelbbs"), 0);
  }
};

TEST_F(Batches, BoardLoopRunsTheHostProgramUntilItsErrorlevelSaysEnd) {
  // The board program: ends with 1 ("again") twice, then with 5 ("down").
  HostProgram("d/zelbbs/board.exe",
              "n=$(cat runs 2>/dev/null || echo 0)\nn=$((n+1))\necho $n > runs\npwd > where\n"
              "[ $n -ge 3 ] && exit 5\nexit 1");
  MakeFile("d/zelbbs/board.bat",
           "@echo off\r\n:loop\r\nboard.exe\r\nif errorlevel 5 goto end\r\n"
           "if errorlevel 1 goto loop\r\n:end\r\necho done\r\n");
  InZelbbs();
  EXPECT_EQ(Run("board.bat"), 0);
  EXPECT_EQ(Out(), "done\r\n");
  EXPECT_EQ(FileText("d/zelbbs/runs"), "3\n");
  EXPECT_EQ(FileText("d/zelbbs/where"), Host("d/zelbbs") + "\n");  // started in the DOS directory
  EXPECT_EQ(Shell().ErrorLevel(), 5);
  EXPECT_TRUE(Shell().EchoOn());  // back as it was before the batch file
}

TEST_F(Batches, HostProgramsWithAndWithoutExtension) {
  HostProgram("d/zelbbs/bbs", "echo ran > bbs.ran\nexit 7");
  MakeFile("d/zelbbs/plain", "not a program", 0644);
  HostProgram("d/zelbbs/both.exe", "echo exe > both.ran");
  MakeFile("d/zelbbs/both.bat", "@echo bat\r\n");
  HostProgram("d/zelbbs/args.exe", "printf '%s|' \"$@\" > args.ran");
  InZelbbs();
  EXPECT_EQ(Run("bbs"), 7);
  EXPECT_EQ(Shell().ErrorLevel(), 7);
  EXPECT_EQ(Run("plain"), 1);
  EXPECT_EQ(Out(), "Bad command or file name\r\n");
  EXPECT_EQ(Run("both"), 0);  // .EXE before .BAT
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(FileText("d/zelbbs/both.ran"), "exe\n");
  HostProgram("d/zelbbs/both", "echo bare > both.ran");
  EXPECT_EQ(Run("both."), 0);  // the bare name alone
  EXPECT_EQ(FileText("d/zelbbs/both.ran"), "bare\n");
  EXPECT_EQ(Run("plain."), 1);
  EXPECT_EQ(Run("args one \"two words\""), 0);
  EXPECT_EQ(FileText("d/zelbbs/args.ran"), "one|two words|");

  // Found through the DOS PATH from another drive.
  EXPECT_EQ(Run("path d:\\zelbbs;z:\\"), 0);
  EXPECT_EQ(Run("c:"), 0);
  EXPECT_EQ(Run("BBS"), 7);
  EXPECT_EQ(Run("both.bat"), 0);
  EXPECT_EQ(Out(), "bat\r\n");
}

// A bare word is sought as .COM, .EXE, .BAT and as it is, in the current
// directory and then along the PATH, each form matched by its shaped name:
// host names in any letter case, longer than eight-plus-three or holding
// blanks; a folder, a dangling link or a file that is not a program does
// not count, and the next form or folder is looked at.
TEST_F(Batches, ProgramSearchMatchesShapedNamesInOrder) {
  MakeDir("c/tools");
  MakeDir("e/more");
  MakeFile("c/notafolder", "x");
  HostProgram("c/tools/Mixed.Exe", "echo mixed > found.txt");
  HostProgram("c/tools/longprogramname.com", "echo long > found.txt");
  HostProgram("c/tools/my tool.exe", "echo blank > found.txt");
  MakeDir("c/tools/folder.com");
  HostProgram("c/tools/folder.exe", "echo folder-exe > found.txt");
  ASSERT_EQ(symlink("missing.com", Host("c/tools/gone.com").c_str()), 0);
  MakeFile("c/tools/gone.bat", "@echo gone-bat\r\n");
  MakeFile("c/tools/plain", "not a program", 0644);
  HostProgram("e/more/plain", "echo later-plain > found.txt");
  HostProgram("e/more/late", "echo late > found.txt");
  HostProgram("d/zelbbs/late.com", "echo here-first > found.txt");
  InZelbbs();
  ASSERT_EQ(Run("path q:\\nowhere;c:\\notafolder;c:\\absent;c:\\tools;e:\\more"), 0);
  struct Case {
    std::string word;
    const char* shown;  // what the program found says; "" for none found
  };
  // A long host name is reached by its tilde name alone, never by a cut of it.
  auto stem = [](const std::string& tilde) { return tilde.substr(0, tilde.find('.')); };
  const Case cases[] = {
      {"mixed", "mixed\n"},
      {"MIXED", "mixed\n"},
      {"longprog", ""},
      {"longprogramname", ""},
      {stem(platform::dos::TildeName("longprogramname.com", 0)), "long\n"},
      {"mytool", ""},
      {stem(platform::dos::TildeName("my tool.exe", 0)), "blank\n"},
      {"folder", "folder-exe\n"},
      {"gone", "gone-bat\r\n"},
      {"plain", "later-plain\n"},
      {"late", "here-first\n"},
      {"absent", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    std::remove(Host("d/zelbbs/found.txt").c_str());
    const int status = Run(c.word);
    // A host program starts in the current directory's folder.
    const std::string shown = FileText("d/zelbbs/found.txt").value_or("") + Out();
    if (*c.shown == '\0') {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(Out(), "Bad command or file name\r\n");
    } else {
      EXPECT_EQ(shown, c.shown);
    }
  }
}

TEST_F(Batches, EchoShowsEachLineWithThePrompt) {
  MakeFile("c/show.bat", "echo hi\r\n@echo quiet\r\n\r\n:label\r\nrem x\r\n");
  EXPECT_EQ(Run("show.bat"), 0);
  EXPECT_EQ(Out(), "\r\nC:\\>echo hi\r\nhi\r\nquiet\r\n\r\nC:\\>rem x\r\n");
}

TEST_F(Batches, EchoOffHoldsForTheBatchOnly) {
  MakeFile("c/off.bat", "@echo off\r\necho inside\r\n");
  EXPECT_EQ(Run("off"), 0);
  EXPECT_EQ(Out(), "inside\r\n");
  EXPECT_TRUE(Shell().EchoOn());
  EXPECT_EQ(Run("echo off"), 0);
  MakeFile("c/on.bat", "@echo on\r\n");
  EXPECT_EQ(Run("on"), 0);
  EXPECT_FALSE(Shell().EchoOn());
}

TEST_F(Batches, ParametersShiftAndVariables) {
  MakeFile("c/args.bat",
           "@echo off\r\necho %0 %1 %2\r\nshift\r\necho %0 %1 %2 [%3]\r\necho %node% 100%%\r\n");
  EXPECT_EQ(Run("set node=7"), 0);
  EXPECT_EQ(Run("args.bat one two three"), 0);
  EXPECT_EQ(Out(), "args.bat one two\r\none two three []\r\n7 100%\r\n");
}

TEST_F(Batches, IfForms) {
  MakeFile("c/test.bat",
           "@echo off\r\nif \"%1\"==\"\" echo none\r\nif not \"%1\"==\"\" echo given %1\r\n"
           "if exist %0 echo self\r\nif not exist nosuch.txt echo absent\r\n"
           "if %1==x echo x again\r\n");
  // Without a parameter the last line reads "if ==x ...": a syntax error, as on DOS.
  EXPECT_EQ(Run("test.bat"), 1);
  EXPECT_EQ(Out(), "none\r\nself\r\nabsent\r\nSyntax error\r\n");
  EXPECT_EQ(Run("test.bat x"), 0);
  EXPECT_EQ(Out(), "given x\r\nself\r\nabsent\r\nx again\r\n");
}

TEST_F(Batches, IfErrorlevelTestsAtOrAbove) {
  HostProgram("c/exit3", "exit 3");
  MakeFile("c/levels.bat",
           "@echo off\r\nexit3\r\nif errorlevel 4 echo four\r\nif errorlevel 3 echo three\r\n"
           "if errorlevel 0 echo zero\r\nif not errorlevel 4 echo below four\r\n"
           "if not errorlevel 3 echo below three\r\n");
  EXPECT_EQ(Run("levels"), 0);
  EXPECT_EQ(Out(), "three\r\nzero\r\nbelow four\r\n");
}

TEST_F(Batches, GotoAndMissingLabels) {
  MakeFile("c/jump.bat", "@echo off\r\ngoto :Skip\r\necho skipped\r\n:skip\r\necho landed\r\n");
  EXPECT_EQ(Run("jump"), 0);
  EXPECT_EQ(Out(), "landed\r\n");

  MakeFile("c/lost.bat", "@echo off\r\ngoto nowhere\r\necho never\r\n");
  EXPECT_EQ(Run("lost"), 1);
  EXPECT_EQ(Out(), "Label not found\r\n");

  // Only the batch file with the bad label ends; its caller goes on.
  MakeFile("c/caller.bat", "@echo off\r\ncall lost\r\necho back\r\n");
  EXPECT_EQ(Run("caller"), 0);
  EXPECT_EQ(Out(), "Label not found\r\nback\r\n");
}

TEST_F(Batches, CallReturnsAndChainingHandsOverForGood) {
  MakeFile("c/inner.bat", "@echo inner %1\r\n");
  MakeFile("c/outer.bat", "@echo off\r\ncall inner.bat a\r\necho back\r\ninner b\r\necho never\r\n");
  EXPECT_EQ(Run("outer"), 0);
  EXPECT_EQ(Out(), "inner a\r\nback\r\ninner b\r\n");
}

// A batch file that CALLs itself without end: the CALL that would hold a
// 65th batch file is refused with its message and fails; each level then
// goes on after its CALL, so the 64 levels end in turn.
TEST_F(Batches, CallNestingIsBoundedAtSixtyFourBatchFiles) {
  MakeFile("c/deep.bat", "@echo off\r\ncall deep.bat\r\necho up\r\n");
  EXPECT_EQ(Run("deep"), 0);
  std::string expected = "CALL nested too deep (the limit is 64 batch files)\r\n";
  for (int level = 0; level < 64; ++level) expected += "up\r\n";
  EXPECT_EQ(Out(), expected);
  // Up to the bound, CALL nests as deep as it is asked to: the file at
  // level n is called with n x's and calls the next until there are 64.
  MakeFile("c/count.bat", "@echo off\r\nif %1==" + std::string(64, 'x') +
                              " goto end\r\ncall count.bat %1x\r\n:end\r\necho %1\r\n");
  EXPECT_EQ(Run("count x"), 0);
  EXPECT_EQ(Out().find("too deep"), std::string::npos) << Out();
  EXPECT_EQ(Out().substr(0, 66), std::string(64, 'x') + "\r\n");
}

TEST_F(Batches, ExitEndsEverything) {
  MakeFile("c/inner.bat", "@exit\r\n");
  MakeFile("c/outer.bat", "@echo off\r\ncall inner\r\necho never\r\n");
  EXPECT_EQ(Run("outer"), 0);
  EXPECT_EQ(Out(), "");
  EXPECT_TRUE(Shell().ExitRequested());
}

// Keys whose TakeBreak answers true on its n-th call.
class BreakOnCall final : public KeySource {
 public:
  BreakOnCall(int call, std::string keys) : call_(call), keys_(std::move(keys)) {}
  std::optional<std::uint8_t> ReadKey() override {
    if (keys_.empty()) return std::nullopt;
    const char key = keys_.front();
    keys_.erase(0, 1);
    return static_cast<std::uint8_t>(key);
  }
  bool TakeBreak() override { return ++calls_ == call_; }

 private:
  int call_;
  int calls_ = 0;
  std::string keys_;
};

TEST_F(Batches, CtrlCBetweenLinesAsksToTerminate) {
  MakeFile("c/three.bat", "@echo off\r\necho one\r\necho two\r\necho three\r\n");
  struct Case {
    std::string keys;
    std::string output;
  };
  for (const Case& c : {
           Case{"y", "one\r\ntwo\r\n^C\r\nTerminate batch job (Y/N)? Y\r\n"},
           Case{"xN", "one\r\ntwo\r\n^C\r\nTerminate batch job (Y/N)? N\r\nthree\r\n"},
           Case{"", "one\r\ntwo\r\n^C\r\nTerminate batch job (Y/N)? Y\r\n"},
       }) {
    StringOutput out;
    BreakOnCall keys(4, c.keys);  // before the fourth line
    Interpreter interpreter(out, keys);
    interpreter.RunLine("three");
    EXPECT_EQ(out.Text(), c.output) << c.keys;
    EXPECT_TRUE(interpreter.EchoOn());
  }
}

TEST_F(Batches, LineBoundAndLineEnds) {
  const std::string longest = "@echo " + std::string(kMaxBatchLine - 6, 'x');
  MakeFile("c/bound.bat", longest + "\r\n@echo " + std::string(kMaxBatchLine, 'y') + "\r\n@echo never\r\n");
  EXPECT_EQ(Run("bound"), 1);
  EXPECT_EQ(Out(), std::string(kMaxBatchLine - 6, 'x') + "\r\n" +
                       "Batch file line too long (the limit is 1023 characters)\r\n");

  MakeFile("c/ends.bat", "@echo off\necho lf\r\necho crlf\necho last\x1a\r\necho never\r\n");
  EXPECT_EQ(Run("ends"), 0);
  EXPECT_EQ(Out(), "lf\r\ncrlf\r\nlast\r\n");

  MakeFile("c/noend.bat", "@echo no line end");
  EXPECT_EQ(Run("noend"), 0);
  EXPECT_EQ(Out(), "no line end\r\n");
}

TEST_F(Batches, ExpandedLinesPastTheBoundAreRefused) {
  EXPECT_EQ(Run("set big=" + std::string(100, 'b')), 0);
  std::string line = "@echo ";
  for (int i = 0; i < 11; ++i) line += "%big%";
  MakeFile("c/grow.bat", line + "\r\n@echo never\r\n");
  EXPECT_EQ(Run("grow"), 1);
  EXPECT_EQ(Out(), "Batch file line too long (the limit is 1023 characters)\r\n");
}

TEST_F(Batches, ABatchFileRemovedWhileItRuns) {
  MakeFile("c/self.bat", "@echo off\r\ndel self.bat\r\necho after\r\n");
  EXPECT_EQ(Run("self"), 1);
  EXPECT_EQ(Out(), "Batch file missing\r\n");
}

TEST_F(Batches, StatusIsTheLastCommands) {
  HostProgram("c/exit4", "exit 4");
  MakeFile("c/fails.bat", "@echo off\r\necho fine\r\ncopy nosuch.log x.log > nul\r\n");
  MakeFile("c/works.bat", "@echo off\r\ncopy nosuch.log x.log > nul\r\necho fine\r\n");
  MakeFile("c/program.bat", "@exit4\r\n");
  EXPECT_EQ(Run("fails"), 1);
  EXPECT_EQ(Run("works"), 0);
  EXPECT_EQ(Run("program"), 4);
}

}  // namespace
}  // namespace zel::shell::testing

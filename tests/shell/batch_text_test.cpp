// The text side of batch files: %-references, labels and the IF forms; and
// the path texts that the file commands take apart (wildcards, the rename
// pattern, devices) and the prompt's $-codes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "shell/batch_text.h"
#include "shell/dos_paths.h"
#include "shell/prompt.h"

namespace zel::shell {
namespace {

// Entry 0 of the parameters is the batch file's own name, so %0 gives BOARD.BAT and %1 gives
// "one". A number past the end of the list, such as %3 or %9 here, expands to nothing and is no
// error.
TEST(Expand, ParametersVariablesAndPercent) {
  const std::vector<std::string> params = {"BOARD.BAT", "one", "two"};
  // The transparent std::less<> lets find take the string_view as it is, without building a
  // std::string for each lookup.
  const std::map<std::string, std::string, std::less<>> vars = {{"PATH", "Z:\\"}, {"NODE", "3"}};
  // The table is matched by exact spelling and holds upper-case names, so "%path%" finds its value
  // only because ExpandBatchLine asks for the name in upper case. An empty result means the
  // variable is not set, and "%UNSET%" then vanishes from the line.
  auto lookup = [&](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  struct Case {
    std::string line;
    std::string expanded;
  };
  // A digit ends its reference at once: in "%1%NODE%" the "%1" gives "one" and the next "%" opens
  // NODE, which gives "one3". A doubled "%" becomes one that is not read again, so "%%1" stays as
  // "%1". A "%" without a partner is dropped while its neighbours stay, which leaves two blanks in
  // "echo  alone".
  const Case cases[] = {
      {"echo %0 %1 %2", "echo BOARD.BAT one two"},
      {"echo [%3][%9]", "echo [][]"},
      {"echo %path%", "echo Z:\\"},
      {"board.exe /n:%NODE% /x", "board.exe /n:3 /x"},
      {"echo %UNSET%.", "echo ."},
      {"echo 100%%", "echo 100%"},
      {"echo %%1", "echo %1"},
      {"echo 50%", "echo 50"},
      {"echo %1%NODE%", "echo one3"},
      {"echo % alone", "echo  alone"},
      {"if \"%1\"==\"\" goto none", "if \"one\"==\"\" goto none"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandBatchLine(c.line, params, lookup), c.expanded) << c.line;
}

// Lines and GOTO arguments must be cut the same way or a jump would miss its label: both are
// upper-cased and held to eight characters, so "averylonglabel" and "averylonglabel2" meet as
// AVERYLON.
TEST(Labels, LinesAndGotoArguments) {
  EXPECT_EQ(LabelOfLine(":loop"), "LOOP");
  EXPECT_EQ(LabelOfLine("  :End   comment"), "END");
  EXPECT_EQ(LabelOfLine(":averylonglabel"), "AVERYLON");
  EXPECT_EQ(LabelOfLine("::double"), "DOUBLE");
  // A line that is no label gives nullopt, and a colon further along, as in "echo :x", does not
  // make it one.
  EXPECT_EQ(LabelOfLine("goto loop"), std::nullopt);
  EXPECT_EQ(LabelOfLine("echo :x"), std::nullopt);
  EXPECT_EQ(LabelOfGoto(" loop"), "LOOP");
  EXPECT_EQ(LabelOfGoto(" :loop"), "LOOP");
  EXPECT_EQ(LabelOfGoto(" averylonglabel2"), "AVERYLON");
  // A GOTO without an argument gives an empty name.
  EXPECT_EQ(LabelOfGoto(""), "");
}

// ParseIf gets the text after the word IF with its leading blank, and hands back the condition and
// the command that follows it without carrying out either.
TEST(If, ErrorLevelExistAndComparison) {
  auto parse = [](std::string_view rest) { return ParseIf(rest); };

  auto level = parse(" errorlevel 5 goto end");
  // ASSERT stops the test here when parsing failed; the lines below would otherwise read an empty
  // optional.
  ASSERT_TRUE(level);
  EXPECT_EQ(level->kind, IfCommand::Kind::ErrorLevel);
  EXPECT_FALSE(level->negate);
  EXPECT_EQ(level->level, 5);
  EXPECT_EQ(level->command, "goto end");

  auto not_level = parse(" NOT ERRORLEVEL 1 echo ok");
  ASSERT_TRUE(not_level);
  EXPECT_TRUE(not_level->negate);
  EXPECT_EQ(not_level->level, 1);
  EXPECT_EQ(not_level->command, "echo ok");

  auto exist = parse(" exist d:\\zelbbs\\callers.log del callers.log");
  ASSERT_TRUE(exist);
  EXPECT_EQ(exist->kind, IfCommand::Kind::Exist);
  EXPECT_EQ(exist->left, "d:\\zelbbs\\callers.log");
  EXPECT_EQ(exist->command, "del callers.log");

  // The quotes belong to the compared texts, and "%1" comes back as written, because ParseIf
  // expands nothing itself.
  auto equals = parse(" \"%1\"==\"\" goto none");
  ASSERT_TRUE(equals);
  EXPECT_EQ(equals->kind, IfCommand::Kind::Equals);
  EXPECT_EQ(equals->left, "\"%1\"");
  EXPECT_EQ(equals->right, "\"\"");
  EXPECT_EQ(equals->command, "goto none");

  // Blanks around "==" belong to neither side.
  auto spaced = parse(" a == b echo same");
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->left, "a");
  EXPECT_EQ(spaced->right, "b");
  EXPECT_EQ(spaced->command, "echo same");

  auto quoted_blank = parse(" \"a b\"==\"a b\" echo same");
  ASSERT_TRUE(quoted_blank);
  EXPECT_EQ(quoted_blank->left, "\"a b\"");
  EXPECT_EQ(quoted_blank->command, "echo same");

  // Words that look like keywords but are compared.
  auto not_keyword = parse(" exist==exist echo yes");
  ASSERT_TRUE(not_keyword);
  // The "==" directly after the word decides: this is a comparison of "exist" with "exist", not a
  // test for a file.
  EXPECT_EQ(not_keyword->kind, IfCommand::Kind::Equals);
  EXPECT_EQ(not_keyword->left, "exist");
}

TEST(If, SyntaxErrors) {
  // A condition without a command, such as " a==b", is as wrong as a broken condition. The same
  // holds for a missing left side and for a single "=".
  for (std::string_view rest : {"", " errorlevel", " errorlevel x goto a", " errorlevel 1",
                                " exist", " exist a.txt", " a==b", " ==b echo x", " a=b echo x",
                                " not", " a b"}) {
    EXPECT_FALSE(ParseIf(rest)) << rest;
  }
}

TEST(Paths, SplitAndJoin) {
  // The directory part keeps its closing backslash or colon, so putting the name straight after it
  // gives the path again.
  EXPECT_EQ(SplitPath("d:\\zelbbs\\*.log").directory, "d:\\zelbbs\\");
  EXPECT_EQ(SplitPath("d:\\zelbbs\\*.log").name, "*.log");
  EXPECT_EQ(SplitPath("d:*.log").directory, "d:");
  EXPECT_EQ(SplitPath("d:*.log").name, "*.log");
  EXPECT_EQ(SplitPath("callers.log").directory, "");
  EXPECT_EQ(SplitPath("a/b").name, "b");
  EXPECT_EQ(SplitPath("d:\\zelbbs\\").name, "");
  EXPECT_EQ(JoinPath("D:\\ZELBBS", "X.LOG"), "D:\\ZELBBS\\X.LOG");
  EXPECT_EQ(JoinPath("D:\\", "X.LOG"), "D:\\X.LOG");
  // No backslash goes after a bare drive: "D:X.LOG" is taken from the drive's current directory,
  // "D:\X.LOG" from its root.
  EXPECT_EQ(JoinPath("D:", "X.LOG"), "D:X.LOG");
  EXPECT_EQ(JoinPath("", "X.LOG"), "X.LOG");
}

TEST(Paths, WildcardsAndEverything) {
  EXPECT_TRUE(HasWildcards("*.log"));
  EXPECT_TRUE(HasWildcards("a?.txt"));
  EXPECT_FALSE(HasWildcards("d:\\zelbbs\\callers.log"));
  for (std::string_view all : {"*.*", "????????.???", "*.???", "????????.*"}) {
    EXPECT_TRUE(MatchesEverything(all)) << all;
  }
  for (std::string_view some : {"*", "*.LOG", "A*.*", "*.", "???????.???", "CALLERS.LOG"}) {
    EXPECT_FALSE(MatchesEverything(some)) << some;
  }
}

TEST(Paths, TargetPatterns) {
  struct Case {
    std::string source, pattern, result;
  };
  const Case cases[] = {
      {"CALLERS.LOG", "*.BAK", "CALLERS.BAK"},
      {"CALLERS.LOG", "*.*", "CALLERS.LOG"},
      {"CALLERS.LOG", "?X*.*", "CXLLERS.LOG"},
      {"CALLERS.LOG", "OLD*.*", "OLDLERS.LOG"},
      {"CALLERS.LOG", "NEW.TXT", "NEW.TXT"},
      {"A.TXT", "??B.*", "AB.TXT"},
      {"README", "*.OLD", "README.OLD"},
      {"CALLERS.LOG", "*", "CALLERS"},
      {"CALLERS.LOG", "*.?A?", "CALLERS.LAG"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ApplyTargetPattern(c.source, c.pattern), c.result) << c.source << " " << c.pattern;
  }
}

TEST(Prompt, Codes) {
  // The facts are handed in as fixed texts, so the result depends neither on the clock nor on a
  // real drive.
  PromptFacts facts;
  facts.drive = 'D';
  facts.directory = "\\ZELBBS";
  facts.version = "ZelDOS Version 6.22";
  facts.time = "14:05:09.33";
  facts.date = "Tue 03-05-2024";
  struct Case {
    std::string prompt_text, shown;
  };
  // Code letters work in either case. "$h" takes back the character before it, so "ab$hc" loses
  // its b, while an unknown code and a lone "$" at the end show nothing.
  const Case cases[] = {
      {"$P$G", "D:\\ZELBBS>"},
      {"$n$g", "D>"},
      {"$$ $q $l $b", "$ = < |"},
      {"$T", "14:05:09.33"},
      {"$D", "Tue 03-05-2024"},
      {"$V$_$P", "ZelDOS Version 6.22\r\nD:\\ZELBBS"},
      {"$e[1m", "\x1b[1m"},
      {"ab$hc", "ac"},
      {"$x$", ""},
      {"plain", "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandPrompt(c.prompt_text, facts), c.shown) << c.prompt_text;
}

}  // namespace
}  // namespace zel::shell

// How the interpreter reads a line: pipeline segments and redirections, the
// command word and its rest, arguments and batch parameters, and the
// interpreter's own command tail.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "shell/command_line.h"
#include "shell/interpreter.h"

namespace zel::shell {

// Segments shown readably in failure messages.
void PrintTo(const Segment& s, std::ostream* os) {
  *os << "{\"" << s.text << "\" <" << s.input.value_or("-") << " >" << (s.append ? ">" : "")
      << s.output.value_or("-") << "}";
}

namespace {

// A line and the segments it must split into, in the order of the pipe.
struct PipelineCase {
  std::string line;
  std::vector<Segment> segments;
};

// GoogleTest finds this overload by the argument's type and shows the line itself when a case
// fails, in place of the raw bytes of the struct.
void PrintTo(const PipelineCase& c, std::ostream* os) { *os << c.line; }

class PipelineTest : public ::testing::TestWithParam<PipelineCase> {};

TEST_P(PipelineTest, SplitsSegmentsAndRedirections) {
  std::vector<Segment> segments;
  // The segments are compared only after a successful parse, since the list means nothing for a
  // refused line.
  ASSERT_EQ(ParsePipeline(GetParam().line, &segments), ParseError::None);
  EXPECT_EQ(segments, GetParam().segments);
}

// Builds an expected segment from its text, input, output and append flag. Left-out redirections
// stay nullopt, which differs from an empty file name.
Segment Seg(std::string text, std::optional<std::string> in = std::nullopt,
            std::optional<std::string> out = std::nullopt, bool append = false) {
  return Segment{std::move(text), std::move(in), std::move(out), append};
}

// A redirection is cut out of the text together with its target, but the blanks around it stay:
// "echo a > one > two" leaves "echo a" and two blanks, and the last target wins. Inside quotes "|"
// and ">" are plain text, also when the closing quote is missing. A quoted target loses its
// quotes, so a file name may hold blanks.
INSTANTIATE_TEST_SUITE_P(
    Lines, PipelineTest,
    ::testing::Values(
        PipelineCase{"more < d:\\zelbbs\\mwork\\callers.log",
                     {Seg("more ", "d:\\zelbbs\\mwork\\callers.log")}},
        PipelineCase{"copy callers.log callers.bak", {Seg("copy callers.log callers.bak")}},
        PipelineCase{"", {Seg("")}},
        PipelineCase{"echo hi>out.txt", {Seg("echo hi", std::nullopt, "out.txt")}},
        PipelineCase{"echo hi >> log.txt", {Seg("echo hi ", std::nullopt, "log.txt", true)}},
        PipelineCase{"sort<in.txt>out.txt", {Seg("sort", "in.txt", "out.txt")}},
        PipelineCase{"echo a > one > two", {Seg("echo a  ", std::nullopt, "two")}},
        PipelineCase{"type x.log | more", {Seg("type x.log "), Seg(" more")}},
        PipelineCase{"dir|sort|more", {Seg("dir"), Seg("sort"), Seg("more")}},
        PipelineCase{"type a.txt > b.txt | more", {Seg("type a.txt  ", std::nullopt, "b.txt"), Seg(" more")}},
        PipelineCase{"echo \"a|b > c\"", {Seg("echo \"a|b > c\"")}},
        PipelineCase{"echo \"a|b", {Seg("echo \"a|b")}},
        PipelineCase{"echo x > \"my file.txt\"", {Seg("echo x ", std::nullopt, "my file.txt")}}));

// An empty line parses as one empty segment, but once there is a pipe, each side of it needs some
// text, and blanks do not count as text.
TEST(PipelineErrors, MissingTargetsAndEmptySegments) {
  std::vector<Segment> segments;
  EXPECT_EQ(ParsePipeline("echo hi >", &segments), ParseError::MissingRedirectTarget);
  EXPECT_EQ(ParsePipeline("more <   ", &segments), ParseError::MissingRedirectTarget);
  // The pipe ends the search for a target, so this is reported as a missing target and not as an
  // empty segment.
  EXPECT_EQ(ParsePipeline("echo > | more", &segments), ParseError::MissingRedirectTarget);
  EXPECT_EQ(ParsePipeline("| more", &segments), ParseError::EmptyPipeSegment);
  EXPECT_EQ(ParsePipeline("dir |", &segments), ParseError::EmptyPipeSegment);
  EXPECT_EQ(ParsePipeline("dir || more", &segments), ParseError::EmptyPipeSegment);
  EXPECT_EQ(ParsePipeline("dir |   ", &segments), ParseError::EmptyPipeSegment);
}

// A command text and the parts that ParseCommand must find in it.
struct CommandCase {
  std::string text;
  Command::Kind kind;
  std::string word;
  std::string rest;
  // The default is a mere filler for drive changes, programs and empty lines; the test looks at
  // this field only when the kind is Builtin.
  Builtin builtin = Builtin::Rem;
};

class CommandWordTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandWordTest, SplitsWordAndRest) {
  const CommandCase& c = GetParam();
  const Command command = ParseCommand(c.text);
  EXPECT_EQ(command.kind, c.kind);
  EXPECT_EQ(command.word, c.word);
  EXPECT_EQ(command.rest, c.rest);
  // For the other kinds the builtin field carries no meaning, so its value is not checked.
  if (c.kind == Command::Kind::Builtin) {
    EXPECT_EQ(command.builtin, c.builtin);
  }
}

// The word keeps its letter case and the rest keeps its first delimiter, so each command can tell
// "cd\zelbbs" from "cd \zelbbs" and "echo." from "echo". A builtin's name may end at a backslash,
// a slash, a dot or "=" without a blank. "dir.bat" still stays whole and is a program, and "cd2"
// is not CD with a rest. Leading blanks are dropped, and a line of blanks alone is Empty with an
// empty rest.
INSTANTIATE_TEST_SUITE_P(
    Words, CommandWordTest,
    ::testing::Values(
        CommandCase{"cd\\zelbbs", Command::Kind::Builtin, "cd", "\\zelbbs", Builtin::Cd},
        CommandCase{"cd..", Command::Kind::Builtin, "cd", "..", Builtin::Cd},
        CommandCase{"cd d:\\zelbbs\\mwork", Command::Kind::Builtin, "cd", " d:\\zelbbs\\mwork", Builtin::Cd},
        CommandCase{"CHDIR \\", Command::Kind::Builtin, "CHDIR", " \\", Builtin::Cd},
        CommandCase{"Del callers.log", Command::Kind::Builtin, "Del", " callers.log", Builtin::Del},
        CommandCase{"erase *.bak", Command::Kind::Builtin, "erase", " *.bak", Builtin::Del},
        CommandCase{"copy callers.log callers.bak", Command::Kind::Builtin, "copy",
                    " callers.log callers.bak", Builtin::Copy},
        CommandCase{"echo.", Command::Kind::Builtin, "echo", ".", Builtin::Echo},
        CommandCase{"echo.hello", Command::Kind::Builtin, "echo", ".hello", Builtin::Echo},
        CommandCase{"ECHO  two blanks", Command::Kind::Builtin, "ECHO", "  two blanks", Builtin::Echo},
        CommandCase{"dir/w", Command::Kind::Builtin, "dir", "/w", Builtin::Dir},
        CommandCase{"  md new", Command::Kind::Builtin, "md", " new", Builtin::Md},
        CommandCase{"set a=b", Command::Kind::Builtin, "set", " a=b", Builtin::Set},
        CommandCase{"path=c:\\dos", Command::Kind::Builtin, "path", "=c:\\dos", Builtin::Path},
        CommandCase{"d:", Command::Kind::DriveChange, "d:", ""},
        CommandCase{"D: ", Command::Kind::DriveChange, "D:", " "},
        CommandCase{"board.bat", Command::Kind::Program, "board.bat", ""},
        CommandCase{"zelnew.exe", Command::Kind::Program, "zelnew.exe", ""},
        CommandCase{"ZelNEW.EXE", Command::Kind::Program, "ZelNEW.EXE", ""},
        CommandCase{"more ", Command::Kind::Program, "more", " "},
        CommandCase{"dir.bat", Command::Kind::Program, "dir.bat", ""},
        CommandCase{"cd2 x", Command::Kind::Program, "cd2", " x"},
        CommandCase{"c:\\dos\\edit a.txt", Command::Kind::Program, "c:\\dos\\edit", " a.txt"},
        CommandCase{"board.exe /node:1", Command::Kind::Program, "board.exe", " /node:1"},
        CommandCase{"d:board", Command::Kind::Program, "d:board", ""},
        CommandCase{"   ", Command::Kind::Empty, "", ""}));

TEST(Arguments, SplitOnDelimitersAndSwitches) {
  using V = std::vector<std::string>;
  // For the internal commands blanks, tabs, commas, semicolons and "=" all separate, and runs of
  // them make no empty arguments. A "/" starts a new argument even in the middle of a word, so
  // "a.txt/v" gives two.
  EXPECT_EQ(SplitArguments(" callers.log callers.bak"), (V{"callers.log", "callers.bak"}));
  EXPECT_EQ(SplitArguments(" a,b;c=d\te"), (V{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(SplitArguments("/w/p"), (V{"/w", "/p"}));
  EXPECT_EQ(SplitArguments(" a.txt/v b.txt"), (V{"a.txt", "/v", "b.txt"}));
  EXPECT_EQ(SplitArguments(" \"two words\" x"), (V{"two words", "x"}));
  // A missing closing quote is no error: the argument runs to the end of the line.
  EXPECT_EQ(SplitArguments(" \"unbalanced quote"), (V{"unbalanced quote"}));
  EXPECT_EQ(SplitArguments("   "), V{});
  EXPECT_EQ(SplitArguments(" \"x/y\"/z"), (V{"x/y", "/z"}));  // a quoted "/" starts no switch
  // Quotes with nothing between them still count as an argument, unlike two delimiters in a row.
  EXPECT_EQ(SplitArguments(" \"\" x"), (V{"", "x"}));
}

TEST(Parameters, KeepQuotesAndSlashes) {
  using V = std::vector<std::string>;
  // Batch parameters use the same delimiters but keep their quotes, and "/" does not split them:
  // "a/b" stays one parameter where SplitArguments would make two. The "=" does separate, so
  // "/x=1" arrives as "/x" and "1".
  EXPECT_EQ(SplitParameters(" one two"), (V{"one", "two"}));
  EXPECT_EQ(SplitParameters(" \"a b\" /x=1"), (V{"\"a b\"", "/x", "1"}));
  EXPECT_EQ(SplitParameters(" \"open"), (V{"\"open"}));
  EXPECT_EQ(SplitParameters(" a/b,c"), (V{"a/b", "c"}));
  // The comma inside the quotes does not split, and text that touches the closing quote stays in
  // the same parameter.
  EXPECT_EQ(SplitParameters(" \"a,b\"c d"), (V{"\"a,b\"c", "d"}));
}

TEST(StartTail, SlashCRunsTheTextUnchanged) {
  struct Case {
    std::string tail;
    StartRequest::Mode mode;
    std::string line;
  };
  // At most one blank after /C is dropped: "/c  two blanks kept" has two, and the second stays in
  // the line. "/C" alone still asks for one line, an empty one, while an empty or blank tail asks
  // for an interactive shell. Whatever does not begin with /C is Invalid and leaves the line
  // empty.
  const Case cases[] = {
      {"/C copy callers.log callers.bak", StartRequest::Mode::OneLine, "copy callers.log callers.bak"},
      {" /c  two blanks kept", StartRequest::Mode::OneLine, " two blanks kept"},
      {"/Cdir", StartRequest::Mode::OneLine, "dir"},
      {"/C", StartRequest::Mode::OneLine, ""},
      {"", StartRequest::Mode::Interactive, ""},
      {"   ", StartRequest::Mode::Interactive, ""},
      {"/K dir", StartRequest::Mode::Invalid, ""},
      {"dir", StartRequest::Mode::Invalid, ""},
  };
  for (const Case& c : cases) {
    const StartRequest request = ParseStartTail(c.tail);
    EXPECT_EQ(request.mode, c.mode) << c.tail;
    EXPECT_EQ(request.line, c.line) << c.tail;
  }
}

TEST(Builtins, NamesInAnyCase) {
  // The lookup ignores letter case and maps second names to the same command, so RMDIR and RD
  // cannot drift apart.
  EXPECT_EQ(LookUpBuiltin("copy"), Builtin::Copy);
  EXPECT_EQ(LookUpBuiltin("CoPy"), Builtin::Copy);
  EXPECT_EQ(LookUpBuiltin("rmdir"), Builtin::Rd);
  EXPECT_EQ(LookUpBuiltin("rename"), Builtin::Ren);
  // MORE is not built in, which is why ParseCommand reports it as a Program.
  EXPECT_EQ(LookUpBuiltin("more"), std::nullopt);
  EXPECT_EQ(LookUpBuiltin(""), std::nullopt);
}

}  // namespace
}  // namespace zel::shell

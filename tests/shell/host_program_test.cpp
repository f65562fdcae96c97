// The interpreter never hands a line to a host shell: a host program gets
// its command tail as an argument vector, split at blanks with double quotes
// grouping, and nothing in it is expanded, run or globbed. Only the
// interpreter's own redirections and pipes act, on DOS paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/shell/shell_tree.h"

namespace zel::shell::testing {
namespace {

class HostProgramTest : public ShellTree {
 protected:
  void SetUp() override {
    ShellTree::SetUp();
    // A host program that writes each argument it got on a line of args.txt.
    MakeFile("d/zelbbs/showargs",
             "#!/bin/sh\n"
             "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > args.txt\n",
             0755);
    ASSERT_EQ(Run("d:"), 0);
    ASSERT_EQ(Run("cd \\zelbbs"), 0);
  }
};

TEST_F(HostProgramTest, TheTailIsAnArgumentVectorAndNothingInItRuns) {
  struct Case {
    const char* tail;
    const char* args;  // as args.txt holds them
  };
  const Case cases[] = {
      {" one two", "[one]\n[two]\n"},
      {" \"a quoted group\" alone", "[a quoted group]\n[alone]\n"},
      {" \"\"", "[]\n"},
      {" ;touch semicolon", "[;touch]\n[semicolon]\n"},
      {" $(touch substituted) `touch backquoted`", "[$(touch]\n[substituted)]\n[`touch]\n[backquoted`]\n"},
      {" && touch anded & touch backgrounded", "[&&]\n[touch]\n[anded]\n[&]\n[touch]\n[backgrounded]\n"},
      {" * ?.txt ~ $HOME ${PATH}", "[*]\n[?.txt]\n[~]\n[$HOME]\n[${PATH}]\n"},
      {" 'single quoted' back\\slash", "['single]\n[quoted']\n[back\\slash]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    EXPECT_EQ(Run(std::string("showargs") + c.tail), 0) << Out();
    EXPECT_EQ(FileText("d/zelbbs/args.txt").value_or("<none>"), c.args);
  }
  for (const char* made : {"semicolon", "substituted", "backquoted", "anded", "backgrounded"}) {
    EXPECT_FALSE(Exists(std::string("d/zelbbs/") + made)) << made << " was made by a shell";
  }
}

TEST_F(HostProgramTest, AWordThatNamesNoProgramIsNeverRunByAHostShell) {
  for (const char* line :
       {"touch made", "$(touch made)", "`touch made`", "sh -c 'touch made'", "/bin/touch made"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(Run(line), 1);
    EXPECT_EQ(Out(), "Bad command or file name\r\n");
  }
  EXPECT_FALSE(Exists("d/zelbbs/made"));
  EXPECT_FALSE(Exists("d/zelbbs/MADE"));
}

}  // namespace
}  // namespace zel::shell::testing

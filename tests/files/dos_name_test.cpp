// Tests of making a file name full: drive, current directory, capitals,
// eight-plus-three parts, and the characters a name may not hold.
#include "files/dos_name.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace zel::files {
namespace {

struct NameCase {
  std::string name;
  std::string full;  // empty: refused
};

// Prints a case by its name.
void PrintTo(const NameCase& c, std::ostream* os) { *os << "[" << c.name << "]"; }

class MakeFullNameTest : public ::testing::TestWithParam<NameCase> {};

// Current drive C:, whose current directory is \ZELBBS; D: stands in its root.
std::string CurrentDirectory(char drive) {
  static const std::map<char, std::string> kDirectories{{'C', "\\ZELBBS"}, {'D', "\\"}};
  const auto found = kDirectories.find(drive);
  return found == kDirectories.end() ? "\\" : found->second;
}

TEST_P(MakeFullNameTest, MakesOrRefuses) {
  const NameCase& c = GetParam();
  std::string full = "untouched";
  const bool made = MakeFullName(c.name, 'C', CurrentDirectory, &full);
  EXPECT_EQ(made, !c.full.empty()) << "name [" << c.name << "]";
  EXPECT_EQ(full, c.full.empty() ? "untouched" : c.full) << "name [" << c.name << "]";
}

INSTANTIATE_TEST_SUITE_P(
    Names, MakeFullNameTest,
    ::testing::Values(
        NameCase{"zelnew.cfg", "C:\\ZELBBS\\ZELNEW.CFG"},
        NameCase{"\\zelnew.cfg", "C:\\ZELNEW.CFG"},
        NameCase{"/zelnew.cfg", "C:\\ZELNEW.CFG"},
        NameCase{"mwork/callers.log", "C:\\ZELBBS\\MWORK\\CALLERS.LOG"},
        NameCase{"d:zelbbs\\callers.log", "D:\\ZELBBS\\CALLERS.LOG"},
        NameCase{"c:\\zelbbs\\mwork\\callers.log", "C:\\ZELBBS\\MWORK\\CALLERS.LOG"},
        NameCase{"e:x", "E:\\X"},
        NameCase{"..\\a.b", "C:\\A.B"},
        NameCase{"\\..\\..\\a", "C:\\A"},
        NameCase{".\\a\\.\\b", "C:\\ZELBBS\\A\\B"},
        NameCase{"a\\\\b", "C:\\ZELBBS\\A\\B"},
        NameCase{"longfilename.text", "C:\\ZELBBS\\LONGFILE.TEX"},
        NameCase{"a.b.c", ""},  // no DOS name holds a second dot
        NameCase{"name.", "C:\\ZELBBS\\NAME"},
        NameCase{"d:", "D:\\"},
        NameCase{"\xE9t\xE9.txt", "C:\\ZELBBS\\\xE9T\xE9.TXT"},
        NameCase{"with space.txt", "C:\\ZELBBS\\WITHSPAC.TXT"},  // blanks dropped, as the layer does
        NameCase{"a*b", ""},
        NameCase{"a?", ""},
        NameCase{"a\"b", ""},
        NameCase{"a+b", ""},
        NameCase{"a,b", ""},
        NameCase{"a:b", "A:\\B"},
        NameCase{"ab:c", ""},
        NameCase{"c:d:x", ""},
        NameCase{"1:x", ""},
        NameCase{"a;b", ""},
        NameCase{"a<b", ""},
        NameCase{"a=b", ""},
        NameCase{"a>b", ""},
        NameCase{"a[b", ""},
        NameCase{"a]b", ""},
        NameCase{"a|b", ""},
        NameCase{"a\x01" "b", ""},
        NameCase{"a\tb", ""},
        NameCase{"\x1F", ""}));

}  // namespace
}  // namespace zel::files

// Tests of the field scan, text equality and the bounded text memory. Each
// text-memory test fills the memory from whatever is free when it starts, so
// the tests do not depend on one another's leftovers, and checks that all of
// it comes back.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "console/fields.h"
#include "console/run_error.h"
#include "console/text.h"

namespace zel::console {
namespace {

using namespace std::string_literals;

// Runs `action` and gives the number of the RunError it raised, or -1.
template <typename Action>
int ErrorNumberOf(Action&& action) {
  // Only RunError is turned into a number; an exception of another type passes through and fails
  // the test that called this.
  try {
    std::forward<Action>(action)();
  } catch (const RunError& error) {
    return error.number;
  }
  return -1;
}

// The scan starts at index `place`. `next` is the index where it stopped, with a separating comma
// left unconsumed: "1,2" from 0 gives "1" and next 1, the comma itself, so the following field is
// scanned from 2.
struct ScanCase {
  std::string line;
  std::size_t place;
  std::string field;
  std::size_t next;
};

class ScanFieldTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanFieldTest, GivesFieldAndNextCharacter) {
  const ScanCase& c = GetParam();
  const ScannedField field = ScanField(c.line, c.place);
  EXPECT_EQ(std::string(field.text), c.field) << "line [" << c.line << "]";
  EXPECT_EQ(field.next, c.next) << "line [" << c.line << "]";
}

// Blanks after a field are passed over even though they are not part of it. In "\"1\"  ,", the
// closing quote is at 2, the blanks at 3 and 4, and next is 5, the comma. In "\"1\"x" the scan
// stops at 3, on the stray x, and leaves it to the caller to judge.
INSTANTIATE_TEST_SUITE_P(
    Lines, ScanFieldTest,
    ::testing::Values(
        ScanCase{"1", 0, "1", 1},
        ScanCase{" 1 ", 0, "1", 3},
        ScanCase{"\"1\"", 0, "1", 3},
        ScanCase{"\"1", 0, "1", 2},
        ScanCase{"1 2", 0, "1 2", 3},
        ScanCase{"1,", 0, "1", 1},
        ScanCase{"1,2", 0, "1", 1},
        ScanCase{"1,2", 2, "2", 3},
        ScanCase{"\"1\"x", 0, "1", 3},
        ScanCase{"\"1\"  ,", 0, "1", 5},
        ScanCase{"", 0, "", 0},
        ScanCase{"   ", 0, "", 3},
        ScanCase{",", 0, "", 0},
        // Tabs and line feeds are blanks before a field; after it only spaces
        // are removed from an unquoted field.
        ScanCase{"\t\n 1", 0, "1", 4},
        ScanCase{"1\t", 0, "1\t", 2},
        ScanCase{"1 \t ", 0, "1 \t", 4},
        // A quoted field keeps commas and blanks; a quote inside an unquoted
        // field is an ordinary character.
        ScanCase{"\" a, b \"", 0, " a, b ", 8},
        ScanCase{"a\"b\" ,c", 0, "a\"b\"", 5},
        ScanCase{"\"\"", 0, "", 2},
        // Bytes are copied unchanged: case, high codes.
        ScanCase{"No\xB0\xFF", 0, "No\xB0\xFF", 4},
        ScanCase{"more < d:\\zelbbs\\callers.log  ", 0, "more < d:\\zelbbs\\callers.log", 30},
        // A place at or past the end gives an empty field at the end.
        ScanCase{"ab", 2, "", 2},
        ScanCase{"ab", 9, "", 2}));

struct EqualsCase {
  std::string a;
  std::string b;
  bool equal;
};

class TextEqualsTest : public ::testing::TestWithParam<EqualsCase> {};

// Each pair is compared in both orders, so a comparison that looks only as far as the length of
// its first argument is caught by "abc" and "ab".
TEST_P(TextEqualsTest, ComparesWholeAndExactly) {
  const EqualsCase& c = GetParam();
  EXPECT_EQ(TextEquals(c.a, c.b), c.equal) << "[" << c.a << "] [" << c.b << "]";
  EXPECT_EQ(TextEquals(c.b, c.a), c.equal) << "[" << c.b << "] [" << c.a << "]";
}

// The s suffix keeps the zero byte and what follows it; without it both texts of the "a\0b" and
// "a\0c" pair would be just "a". The high-code pairs differ in a single bit, so folding case or
// dropping the top bit would make them wrongly equal.
INSTANTIATE_TEST_SUITE_P(Pairs, TextEqualsTest,
                         ::testing::Values(EqualsCase{"no", "No", false},
                                           EqualsCase{"1", "1 ", false},
                                           EqualsCase{"", "", true},
                                           EqualsCase{"", " ", false},
                                           EqualsCase{"1", "1", true},
                                           EqualsCase{"a\0b"s, "a\0c"s, false},
                                           EqualsCase{"a\0b"s, "a\0b"s, true},
                                           EqualsCase{"\xE9", "\xC9", false},
                                           EqualsCase{"\xFF", "\x7F", false},
                                           EqualsCase{"abc", "ab", false}));

struct SingleCase {
  std::string line;
  bool single;
  std::string field;  // the stored field when single
};

class ScanSingleFieldTest : public ::testing::TestWithParam<SingleCase> {};

// The target starts as "old" so that a refused line, which must leave it alone, can be told from
// an accepted line that stores an empty field.
TEST_P(ScanSingleFieldTest, AcceptsOnlyOneFieldFollowedByBlanks) {
  const SingleCase& c = GetParam();
  Text target("old");
  EXPECT_EQ(ScanSingleField(c.line, target), c.single) << "line [" << c.line << "]";
  EXPECT_EQ(std::string(target.View()), c.single ? c.field : "old"s) << "line [" << c.line << "]";
}

// A comma is refused even with nothing after it, since it announces a second field. An empty or
// blank line is accepted as one empty field. In the refused cases the third value is not used.
INSTANTIATE_TEST_SUITE_P(Lines, ScanSingleFieldTest,
                         ::testing::Values(SingleCase{"1", true, "1"},
                                           SingleCase{" 1 ", true, "1"},
                                           SingleCase{"\"1\"", true, "1"},
                                           SingleCase{"\"1", true, "1"},
                                           SingleCase{"\"1\" \t", true, "1"},
                                           SingleCase{"1 2", true, "1 2"},
                                           SingleCase{"", true, ""},
                                           SingleCase{"    ", true, ""},
                                           SingleCase{"1,", false, ""},
                                           SingleCase{"1,2", false, ""},
                                           SingleCase{",", false, ""},
                                           SingleCase{"\"1\"x", false, ""},
                                           SingleCase{"\"1\" x", false, ""}));

// Fills the text memory so that exactly `left` bytes stay free, for as long
// as it lives.
class TextMemoryFill {
 public:
  // The free count is read once, at construction, so a Text that should have its bytes before the
  // memory fills up must be created earlier. `left` must not exceed what is free, or the unsigned
  // subtraction wraps round.
  explicit TextMemoryFill(std::size_t left) : filler_(std::string(TextMemoryFree() - left, 'f')) {}

 private:
  // Its destructor gives the bytes back, which is what ends the fill.
  Text filler_;
};

TEST(TextMemoryTest, HoldsSixtyFourKibibytesInAll) {
  EXPECT_EQ(kTextMemorySize, 64u * 1024u);
  // Used and free always have to add up to the whole; the later tests switch between the two
  // counts on that basis.
  EXPECT_EQ(TextMemoryUsed() + TextMemoryFree(), kTextMemorySize);
}

TEST(TextMemoryTest, ChargesAndReleasesByLength) {
  const std::size_t before = TextMemoryUsed();
  {
    Text text("hello");
    EXPECT_EQ(TextMemoryUsed(), before + 5);
    text.Append(" world");
    EXPECT_EQ(TextMemoryUsed(), before + 11);
    text.Assign("hi");
    EXPECT_EQ(TextMemoryUsed(), before + 2);
    // A copy is charged in full: two more bytes for a second "hi".
    Text copy(text);
    EXPECT_EQ(TextMemoryUsed(), before + 4);
    // A move hands the charge over with the bytes, so the count stays at 4 and the source no
    // longer holds a share.
    Text moved(std::move(copy));
    EXPECT_EQ(TextMemoryUsed(), before + 4);
    // The target's old two bytes are released and the source's two are taken over, so 4 becomes 2.
    text = std::move(moved);
    EXPECT_EQ(TextMemoryUsed(), before + 2);
    text.Clear();
    // The moved-from texts are still alive at this point, so this also shows that they hold no
    // charge.
    EXPECT_EQ(TextMemoryUsed(), before);
  }
  EXPECT_EQ(TextMemoryUsed(), before);
}

TEST(TextMemoryTest, FullMemoryRefusesTheNextByteAndKeepsTheOldValue) {
  const std::size_t before = TextMemoryUsed();
  {
    Text text("abc");
    // Created after `text`, so the three bytes of "abc" are already charged and the filler takes
    // all the rest.
    TextMemoryFill fill(0);
    EXPECT_EQ(TextMemoryFree(), 0u);
    EXPECT_EQ(ErrorNumberOf([&] { text.Append("d"); }), err::kOutOfStringSpace);
    EXPECT_EQ(text.View(), "abc");
    EXPECT_EQ(ErrorNumberOf([&] { text.Assign("abcd"); }), err::kOutOfStringSpace);
    EXPECT_EQ(text.View(), "abc");
    EXPECT_EQ(ErrorNumberOf([&] { Text another("x"); }), err::kOutOfStringSpace);
    EXPECT_EQ(ErrorNumberOf([&] { Text copy(text); }), err::kOutOfStringSpace);
    // An empty text needs no byte, so it can be created even while the memory is full.
    Text target;
    EXPECT_EQ(ErrorNumberOf([&] { target = text; }), err::kOutOfStringSpace);
    EXPECT_TRUE(target.Empty());
    // A value that does not grow needs no room.
    text.Assign("xyz");
    EXPECT_EQ(text.View(), "xyz");
    text.Assign("");
    // The filler is still in place, so the only free bytes are the three that `text` gave up. A
    // charge left behind by one of the refused attempts above would make this less than 3.
    EXPECT_EQ(TextMemoryFree(), 3u);
  }
  EXPECT_EQ(TextMemoryUsed(), before);
}

// Checks the exact boundary: with one byte free, the first append uses it up and the second is
// refused, leaving "a" as it was.
TEST(TextMemoryTest, LastByteFitsAndTheOneAfterDoesNot) {
  const std::size_t before = TextMemoryUsed();
  {
    TextMemoryFill fill(1);
    Text text;
    text.Append("a");
    EXPECT_EQ(TextMemoryFree(), 0u);
    EXPECT_EQ(ErrorNumberOf([&] { text.Append("b"); }), err::kOutOfStringSpace);
    EXPECT_EQ(text.View(), "a");
  }
  EXPECT_EQ(TextMemoryUsed(), before);
}

TEST(TextMemoryTest, RefusesAHugeTextWithoutAllocatingIt) {
  // Far more than the host could give: refused by the count, not by the host.
  static const char kByte = 'x';
  // The view claims 2^40 bytes but only one exists behind it, so the refusal has to come from the
  // length alone, before the bytes are read.
  const std::string_view huge(&kByte, std::size_t{1} << 40);
  Text text("kept");
  EXPECT_EQ(ErrorNumberOf([&] { text.Append(huge); }), err::kOutOfStringSpace);
  EXPECT_EQ(ErrorNumberOf([&] { text.Assign(huge); }), err::kOutOfStringSpace);
  EXPECT_EQ(text.View(), "kept");
}

TEST(TextMemoryTest, KeepCutsToAStretchAndReleasesTheRest) {
  const std::size_t before = TextMemoryUsed();
  Text text("  field  ");
  // The arguments are a start and a length: from index 2, five characters.
  text.Keep(2, 5);
  EXPECT_EQ(text.View(), "field");
  EXPECT_EQ(TextMemoryUsed(), before + 5);
  // A length past the end is cut to what is there: from index 3 of "field" only "ld" remains.
  text.Keep(3, 100);
  EXPECT_EQ(text.View(), "ld");
  // A start past the end leaves the text empty and raises no error.
  text.Keep(9, 1);
  EXPECT_TRUE(text.Empty());
  EXPECT_EQ(TextMemoryUsed(), before);
}

// The source view points into the text being changed, so its bytes must still be readable when
// they are copied. Releasing or overwriting the old storage first would spoil the result.
TEST(TextMemoryTest, AssignAndAppendFromInsideTheSameText) {
  Text text("abcdef");
  text.Assign(text.View().substr(2, 3));
  EXPECT_EQ(text.View(), "cde");
  text.Append(text.View());
  EXPECT_EQ(text.View(), "cdecde");
}

TEST(ScanSingleFieldMemoryTest, FieldThatDoesNotFitRaisesOutOfStringSpaceAndKeepsTarget) {
  const std::size_t before = TextMemoryUsed();
  {
    Text target("1");
    // Two bytes are free and the target already holds one, so the new value may have three: "1234"
    // would have to grow by 3 and is refused, while "123" grows by 2 and just fits.
    TextMemoryFill fill(2);
    EXPECT_EQ(ErrorNumberOf([&] { ScanSingleField(" 1234 ", target); }), err::kOutOfStringSpace);
    EXPECT_EQ(target.View(), "1");
    EXPECT_TRUE(ScanSingleField(" 123 ", target));
    EXPECT_EQ(target.View(), "123");
  }
  // The inner block has ended, so the target and the filler are destroyed and their bytes must all
  // be back.
  EXPECT_EQ(TextMemoryUsed(), before);
}

}  // namespace
}  // namespace zel::console

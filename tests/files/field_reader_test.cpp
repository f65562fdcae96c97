// Tests of reading fields from a text file, byte for byte, over plain host
// files that each test writes: the reader is handed a descriptor of its own
// and no DOS layer is involved.
#include "files/field_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "console/run_error.h"
#include "console/text.h"
#include "tests/support/temp_tree.h"

namespace zel::files {
namespace {

using namespace std::string_literals;
using TempDir = zel::testing::TempTree;

// What one read gives: a field's text, or the number of the error it raised.
struct Outcome {
  // Stays empty when the read raised an error; `error` alone tells that apart from an empty field.
  std::string text;
  int error = 0;

  // Compares both members, so an empty field (text "", error 0) never equals a read past the end,
  // whose text is empty too.
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// Prints an outcome readably, with control bytes as escapes.
void PrintTo(const Outcome& outcome, std::ostream* os) {
  // An error is printed by its number alone, since an outcome that carries one has no text to
  // show.
  if (outcome.error != 0) {
    *os << "error " << outcome.error;
    return;
  }
  *os << '"';
  // The byte must be unsigned: as a signed char, 0xE9 would be negative and `c >> 4` would index
  // before the start of the table. Unsigned, it gives indexes 14 and 9, printed as \xE9.
  for (unsigned char c : outcome.text) {
    // The quote is escaped as well, so the only bare quotes in the output are the two that enclose
    // the field.
    if (c < 32 || c >= 127 || c == '"') {
      static const char kHex[] = "0123456789ABCDEF";
      *os << "\\x" << kHex[c >> 4] << kHex[c & 15];
    } else {
      *os << c;
    }
  }
  *os << '"';
}

Outcome Field(std::string text) { return Outcome{std::move(text), 0}; }
const Outcome kPastEnd{"", console::err::kInputPastEnd};

// Reads one field and tells what came of it.
Outcome ReadOnce(FieldReader& reader) {
  try {
    // The view is copied into a std::string within this one expression, while the temporary that
    // ReadField returned is still alive. Returning the view itself would leave it dangling.
    return Field(std::string(reader.ReadField().View()));
  } catch (const console::RunError& error) {
    // Only a RunError becomes an outcome. Another kind of exception passes through and fails the
    // test.
    return Outcome{"", error.number};
  }
}

// A host file opened read-only for the length of a test.
class OpenHostFile {
 public:
  explicit OpenHostFile(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_RDONLY)) {
    // The ASSERT macros return from the function and cannot be used in a constructor, so after a
    // failed open the test goes on with a negative descriptor.
    EXPECT_GE(fd_, 0) << path;
  }
  ~OpenHostFile() {
    // A failed open left -1 here, and there is nothing to close.
    if (fd_ >= 0) ::close(fd_);
  }
  int Fd() const { return fd_; }

 private:
  int fd_;
};

struct FileCase {
  std::string name;
  std::string bytes;
  // The expected outcomes in order. Their count also sets how many reads the test makes, so the
  // end of the file is checked only where a case lists kPastEnd, and listing it twice checks that
  // the end persists.
  std::vector<Outcome> reads;
};

// Prints a case by its name only.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class FieldReaderTest : public ::testing::TestWithParam<FileCase> {
 protected:
  TempDir dir_;
};

TEST_P(FieldReaderTest, ReadsFieldsInOrder) {
  const FileCase& c = GetParam();
  OpenHostFile file(dir_.Write("case.txt", c.bytes));
  // Declared after `file`, so the reader is destroyed first and its descriptor stays open for its
  // whole life.
  FieldReader reader(file.Fd());
  std::vector<Outcome> got;
  for (std::size_t i = 0; i < c.reads.size(); ++i) got.push_back(ReadOnce(reader));
  // Whole sequences are compared, so a failure prints each outcome through PrintTo and shows where
  // the reads went out of step.
  EXPECT_EQ(got, c.reads);
}

// A long field whose spaces stand on both sides of the 255-byte piece edges
// and the 512-byte block edges, with no space at either end.
std::string LongField(std::size_t length) {
  std::string field;
  for (std::size_t i = 0; i < length; ++i) {
    // Indexes 254 and 255 become spaces, and so do 509 to 512, where both kinds of edge meet in a
    // run of four. Behind the two leading blanks of the case that uses this, file offsets 511 and
    // 512 hold indexes 509 and 510, which are spaces too.
    const bool space = i % 255 == 254 || i % 255 == 0 || i % 512 == 511 || i % 512 == 0;
    // The first and last characters are always letters, because a reader that trims blanks would
    // otherwise shorten an unquoted field. Index 0 needs this, as 0 % 255 is 0; so would the last
    // one of a 255-byte field.
    field += space && i != 0 && i + 1 != length ? ' ' : static_cast<char>('a' + i % 26);
  }
  return field;
}

// Many short fields, so that their reads run over several blocks.
FileCase ManyFields() {
  FileCase c{"ManyFieldsOverSeveralBlocks", "", {}};
  for (int i = 0; i < 300; ++i) {
    const std::string field = "f" + std::to_string(i);
    // Every third field ends its line: f0 CR LF f1,f2,f3 CR LF and so on, 1490 bytes in all. The
    // last, f299, is followed by a comma.
    c.bytes += field + (i % 3 == 0 ? "\r\n" : ",");
    c.reads.push_back(Field(field));
  }
  // The comma after f299 is the last byte of the file, and it must not bring forth one more empty
  // field.
  c.reads.push_back(kPastEnd);
  return c;
}

// Literals that hold a NUL carry the `s` suffix, without which the string would end at the first
// \0. A literal is split after \x1A when a hex digit follows, as "cd" would be read as part of the
// escape. For carriage returns, compare a\r\r\nb, which gives "a", "" and "b", with a\n\r\rb,
// where the return after the line feed is dropped and the second ends the field, giving "a" and
// "b".
INSTANTIATE_TEST_SUITE_P(
    Files, FieldReaderTest,
    ::testing::Values(
        FileCase{"TwoLettersOnOneLine", "a,b\r\n", {Field("a"), Field("b"), kPastEnd}},
        FileCase{"EmptyFirstLine", "\r\nline2\r\n", {Field(""), Field("line2"), kPastEnd}},
        FileCase{"LineFeedLinesAreOneField", "one\ntwo\nthree\n",
                 {Field("onetwothree"), kPastEnd}},
        FileCase{"OneLineWithLineEnd", "just one line\r\n",
                 {Field("just one line"), kPastEnd, kPastEnd}},
        FileCase{"OneLineWithoutLineEnd", "just one line", {Field("just one line"), kPastEnd}},
        FileCase{"LeadingAndTrailingSpaces", "   more < c:\\zelbbs\\callers.log   \r\n",
                 {Field("more < c:\\zelbbs\\callers.log"), kPastEnd}},
        FileCase{"LeadingTabsGoTrailingTabsStay", "\t a b\t\r\n", {Field("a b\t"), kPastEnd}},
        FileCase{"QuotedKeepsInnerBlanksAndCommas", "\"  a, b  c  \"\r\nnext\r\n",
                 {Field("  a, b  c  "), Field("next"), kPastEnd}},
        FileCase{"QuotedThenSpacesAndComma", "\"q\"   ,next", {Field("q"), Field("next"), kPastEnd}},
        FileCase{"QuotedHoldsLineEnds", "\"x\r\ny\"\r\nz", {Field("x\r\ny"), Field("z"), kPastEnd}},
        FileCase{"QuotedWithoutClosingQuote", "\"abc, def\r\n",
                 {Field("abc, def\r\n"), kPastEnd}},
        FileCase{"QuotedThenOtherCharacterGivenBack", "\"a\"b c\r\n",
                 {Field("a"), Field("b c"), kPastEnd}},
        FileCase{"QuotedThenReturnWithoutLineFeed", "\"a\"\rb", {Field("a"), Field("b"), kPastEnd}},
        FileCase{"EmptyQuoted", "\"\",x", {Field(""), Field("x"), kPastEnd}},
        FileCase{"QuoteInsideUnquotedIsOrdinary", "a\"b\" c\r\n", {Field("a\"b\" c"), kPastEnd}},
        FileCase{"TabBeforeQuoteMakesScanQuoted", "\t\"q r\"x\r\n", {Field("q r"), kPastEnd}},
        FileCase{"CtrlZMidLineEndsForGood", "ab\x1A" "cd,ef\r\n",
                 {Field("ab"), kPastEnd, kPastEnd}},
        FileCase{"CtrlZInsideQuotes", "\"ab\x1A" "cd\"", {Field("ab"), kPastEnd}},
        FileCase{"CtrlZAtStart", "\x1A" "abc", {kPastEnd, kPastEnd}},
        FileCase{"NulBytesDropped", "a\0b\0,\"c\0d\",\0\r\n"s,
                 {Field("ab"), Field("cd"), Field(""), kPastEnd}},
        FileCase{"EmptyFile", "", {kPastEnd, kPastEnd}},
        FileCase{"SpacesOnly", "    ", {kPastEnd}},
        FileCase{"LineFeedsOnly", "\n\n", {Field(""), kPastEnd}},
        FileCase{"CommaFirst", ",a", {Field(""), Field("a"), kPastEnd}},
        FileCase{"SpacesThenComma", "   ,x", {Field(""), Field("x"), kPastEnd}},
        FileCase{"SpacesThenReturn", "   \r\nx", {Field(""), Field("x"), kPastEnd}},
        FileCase{"ReturnWithoutLineFeedGivesBackNext", "a\rb\r\n", {Field("a"), Field("b"), kPastEnd}},
        FileCase{"TwoReturnsMakeAnEmptyField", "a\r\r\nb", {Field("a"), Field(""), Field("b"), kPastEnd}},
        FileCase{"ReturnAfterLineFeedsDropped", "a\n\n\rb\r\nc", {Field("ab"), Field("c"), kPastEnd}},
        FileCase{"OnlyTheFirstReturnAfterLineFeedsDropped", "a\n\r\rb",
                 {Field("a"), Field("b"), kPastEnd}},
        FileCase{"FirstLineWithComma",
                 "free text, more\r\nmore < d:\\zelbbs\\callers.log\r\n",
                 {Field("free text"), Field("more"), Field("more < d:\\zelbbs\\callers.log"),
                  kPastEnd}},
        FileCase{"BinaryBytes", "\x01\x02\xFF\xFE\0\x80\t,\x1B\x7F\xA0\r\n"s,
                 {Field("\x01\x02\xFF\xFE\x80\t"), Field("\x1B\x7F\xA0"), kPastEnd}},
        FileCase{"BinaryWithCtrlZ", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s,
                 {Field("\x89PNG"), kPastEnd}},
        FileCase{"LongerThanAPiece", std::string(300, 'p') + "\r\nq",
                 {Field(std::string(300, 'p')), Field("q"), kPastEnd}},
        FileCase{"LongerThanABlockWithSpacesAtTheEdges", "  " + LongField(1300) + "  \r\nq",
                 {Field(LongField(1300)), Field("q"), kPastEnd}},
        FileCase{"QuotedLongerThanABlock", "\"" + std::string(700, 'z') + "\r\n" + LongField(600) + "\"",
                 {Field(std::string(700, 'z') + "\r\n" + LongField(600)), kPastEnd}},
        ManyFields()));

// Writes a file of `size` bytes of one letter, with no field end in it.
std::filesystem::path WriteEndlessField(const TempDir& dir, std::size_t size) {
  return dir.Write("huge.txt", std::string(size, 'x'));
}

TEST(FieldReaderMemoryTest, FieldOfMegabytesRunsOutOfStringSpaceEarly) {
  TempDir dir;
  // 4194304 bytes. The size must stay well above kTextMemorySize plus one block, or the bound on
  // the file position below would hold even for a reader that ran to the end.
  const std::size_t size = std::size_t{4} << 20;
  OpenHostFile file(WriteEndlessField(dir, size));
  const std::size_t used_before = console::TextMemoryUsed();
  FieldReader reader(file.Fd());
  EXPECT_EQ(ReadOnce(reader), (Outcome{"", console::err::kOutOfStringSpace}));
  // The reader is still alive here, so the text gathered before the error must have been given
  // back by the failing read itself, not by the destructor.
  EXPECT_EQ(console::TextMemoryUsed(), used_before);
  // The read stopped once the text memory was full, not at the end of the file.
  const off_t read_so_far = ::lseek(file.Fd(), 0, SEEK_CUR);
  // The reader shares this descriptor's position, so the offset tells how much it fetched. One
  // block of slack is allowed because input is fetched ahead of the text being stored.
  EXPECT_LE(read_so_far, static_cast<off_t>(console::kTextMemorySize + FieldReader::kBlockSize));
}

TEST(FieldReaderMemoryTest, FieldThatFillsTheTextMemoryExactlyFits) {
  TempDir dir;
  // Measured at run time, since text held elsewhere in the process lowers the room.
  const std::size_t room = console::TextMemoryFree();
  // The two leading blanks must not count against the room: if they were stored, the field would
  // need room + 2 bytes and fail. The comma ends the field exactly at the limit.
  OpenHostFile file(dir.Write("full.txt", "  " + std::string(room, 'y') + ",rest"));
  FieldReader reader(file.Fd());
  const Outcome first = ReadOnce(reader);
  EXPECT_EQ(first.error, 0);
  // Only the length is compared, which keeps a failure from printing the whole field.
  EXPECT_EQ(first.text.size(), room);
}

TEST(FieldReaderErrorTest, UnreadableDescriptorIsDeviceIoError) {
  TempDir dir;
  // A folder can be opened read-only, but read() on it fails, which gives a valid descriptor whose
  // first read is an error.
  const int fd = ::open(dir.Root().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  FieldReader reader(fd);
  EXPECT_EQ(ReadOnce(reader), (Outcome{"", console::err::kDeviceIoError}));
  ::close(fd);
}

TEST(FieldReaderErrorTest, EndMarkStaysSetAfterPastEnd) {
  TempDir dir;
  const std::filesystem::path path = dir.Write("grow.txt", "a\r\n");
  OpenHostFile file(path);
  FieldReader reader(file.Fd());
  EXPECT_EQ(ReadOnce(reader), Field("a"));
  // The field's own CR LF was the last thing in the file, yet the mark is still clear: taking the
  // final bytes does not set it, only a read that meets the end does.
  EXPECT_FALSE(reader.AtEnd());
  EXPECT_EQ(ReadOnce(reader), kPastEnd);
  EXPECT_TRUE(reader.AtEnd());
  // Bytes added after the end was met are never read.
  dir.Write("grow.txt", "a\r\nb\r\n");
  EXPECT_EQ(ReadOnce(reader), kPastEnd);
}

}  // namespace
}  // namespace zel::files

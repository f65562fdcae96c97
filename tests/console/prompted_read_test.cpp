// Tests of the prompted read over an in-memory screen with typed lines: the
// one field it takes, "Redo from start" with its empty row and the whole
// prompt again, and "Out of string space" when the text memory is full.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "console/line_editor.h"
#include "console/prompted_read.h"
#include "console/run_error.h"
#include "console/screen.h"
#include "console/text.h"

namespace zel::console {
namespace {

// Lines typed one key at a time, each ended by Enter.
class TypedLines final : public EditKeySource {
 public:
  explicit TypedLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
      for (char c : line) keys_.push_back(static_cast<std::uint8_t>(c));
      keys_.push_back('\r');
    }
  }
  std::optional<platform::PcKey> Next() override {
    if (keys_.empty()) return std::nullopt;
    const std::uint8_t k = keys_.front();
    keys_.pop_front();
    return platform::PcKey{k, 0, 0};
  }
  bool Waiting() override { return false; }
  bool ShowsCursor() const override { return false; }
  bool Empty() const { return keys_.empty(); }

 private:
  std::deque<std::uint8_t> keys_;
};

std::string RowText(const Screen& screen, int row) {
  std::string text;
  for (int c = 1; c <= screen.Columns(); ++c) text += static_cast<char>(screen.CellAt(row, c).ch);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

struct ReadCase {
  const char* name;
  std::vector<std::string> lines;
  std::string field;
  int redos;  // how many times "Redo from start" was shown
};

class PromptedReadCases : public ::testing::TestWithParam<ReadCase> {};

TEST_P(PromptedReadCases, TakesExactlyOneField) {
  const ReadCase& c = GetParam();
  Screen screen(80, 25, nullptr);
  TypedLines keys(c.lines);
  Text target("old");
  PromptedReadFrom(screen, keys, "Selection", target);
  EXPECT_EQ(target.View(), c.field);
  EXPECT_TRUE(keys.Empty()) << "every line was asked for";
  int redos = 0;
  for (int r = 1; r <= 25; ++r) redos += RowText(screen, r) == "Redo from start";
  EXPECT_EQ(redos, c.redos);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, PromptedReadCases,
    ::testing::Values(ReadCase{"One", {"1"}, "1", 0}, ReadCase{"BlanksAround", {"  1  "}, "1", 0},
                      ReadCase{"Quoted", {"\"1\""}, "1", 0}, ReadCase{"QuoteUnclosed", {"\"1"}, "1", 0},
                      ReadCase{"InnerBlankKept", {"1 2"}, "1 2", 0}, ReadCase{"Empty", {""}, "", 0},
                      ReadCase{"BlanksOnly", {"    "}, "", 0}, ReadCase{"QuotedComma", {"\"a,b\""}, "a,b", 0},
                      ReadCase{"CommaThenRedo", {"1,", "4"}, "4", 1},
                      ReadCase{"TwoFieldsThenRedo", {"1,2", "x"}, "x", 1},
                      ReadCase{"QuotedThenLetterThenRedo", {"\"1\"x", "y"}, "y", 1},
                      ReadCase{"TwiceRedo", {",", "a,b", "no"}, "no", 2}),
    [](const ::testing::TestParamInfo<ReadCase>& param_info) { return std::string(param_info.param.name); });

TEST(PromptedRead, RedoLeavesAnEmptyRowAndAsksTheWholePromptAgain) {
  Screen screen(80, 25, nullptr);
  TypedLines keys({"1,", "4"});
  Text target;
  PromptedReadFrom(screen, keys, "Selection", target);
  EXPECT_EQ(RowText(screen, 1), "Selection? 1,");
  EXPECT_EQ(RowText(screen, 2), "");
  EXPECT_EQ(RowText(screen, 3), "Redo from start");
  EXPECT_EQ(RowText(screen, 4), "Selection? 4");
  EXPECT_EQ(screen.Row(), 5);
  EXPECT_EQ(screen.Column(), 1);
}

TEST(PromptedRead, AFullTextMemoryShowsOutOfStringSpaceAndAsksAgain) {
  // Fill the text memory so that a typed field of one byte does not fit.
  Text filler(std::string(kTextMemorySize - TextMemoryUsed(), 'f'));
  Screen screen(80, 25, nullptr);
  TypedLines keys({"abc", "z"});
  Text target;
  bool first = true;
  // Free the memory after the first refusal, so that the second line fits.
  struct Freeing final : EditKeySource {
    TypedLines& inner;
    Text& filler;
    bool& first;
    Freeing(TypedLines& i, Text& f, bool& fi) : inner(i), filler(f), first(fi) {}
    std::optional<platform::PcKey> Next() override {
      auto key = inner.Next();
      if (key && key->ascii == 'z' && first) {
        filler.Clear();
        first = false;
      }
      return key;
    }
    bool Waiting() override { return false; }
    bool ShowsCursor() const override { return false; }
  } freeing(keys, filler, first);
  PromptedReadFrom(screen, freeing, "ARE YOU SURE", target);
  EXPECT_EQ(target.View(), "z");
  EXPECT_EQ(RowText(screen, 1), "ARE YOU SURE? abc");
  EXPECT_EQ(RowText(screen, 2), "");
  EXPECT_EQ(RowText(screen, 3), "Out of string space");
  EXPECT_EQ(RowText(screen, 4), "Redo from start");
  EXPECT_EQ(RowText(screen, 5), "ARE YOU SURE? z");
}

}  // namespace
}  // namespace zel::console

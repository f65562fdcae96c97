// The terminal's state carried from program to program: its bytes in the
// session's slot, read back, within the slot's size.
#include <gtest/gtest.h>

#include <string>

#include "platform/terminal/terminal.h"

namespace zel::platform {
namespace {

TEST(CarriedStateTest, ReadsBackWhatWasWritten) {
  const struct {
    char protocol;
    std::string keys;
    int columns;
    int rows;
  } cases[] = {{'?', "", 0, 0},
               {'y', "dir\r", 80, 25},
               {'n', std::string("a\0b\x1b[A", 6), 40, 24},
               {'s', "x", 80, 50}};
  for (const auto& c : cases) {
    const CarriedState back =
        CarriedState::Parse(CarriedState{c.protocol, c.keys, c.columns, c.rows}.Serialise(4096));
    EXPECT_EQ(back.protocol, c.protocol);
    EXPECT_EQ(back.keys, c.keys);
    EXPECT_EQ(back.columns, c.columns);
    EXPECT_EQ(back.rows, c.rows);
  }
}

TEST(CarriedStateTest, KeysThatDoNotFitAreLostAndTheRestKept) {
  const std::string bytes = CarriedState{'y', "abcdef", 80, 25}.Serialise(9);
  EXPECT_EQ(bytes.size(), 9u);
  const CarriedState back = CarriedState::Parse(bytes);
  EXPECT_EQ(back.protocol, 'y');
  EXPECT_EQ(back.keys, "abc");
  EXPECT_EQ(back.rows, 25);
  // A slot too small even for the protocol's and the screen's bytes keeps nothing.
  EXPECT_TRUE((CarriedState{'y', "abc", 80, 25}.Serialise(5).empty()));
}

TEST(CarriedStateTest, ASlotOfAnotherFormSaysNothingIsKnown) {
  for (const std::string& bytes :
       {std::string(), std::string("ZT2"), std::string("ZT2y"), std::string("ZT1yabc"), std::string("mode")}) {
    const CarriedState back = CarriedState::Parse(bytes);
    EXPECT_EQ(back.protocol, '?') << bytes;
    EXPECT_TRUE(back.keys.empty()) << bytes;
    EXPECT_EQ(back.columns, 0) << bytes;
  }
}

}  // namespace
}  // namespace zel::platform

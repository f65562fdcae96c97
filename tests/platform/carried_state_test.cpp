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
  } cases[] = {{'?', ""}, {'y', "dir\r"}, {'n', std::string("a\0b\x1b[A", 6)}, {'s', "x"}};
  for (const auto& c : cases) {
    const CarriedState back = CarriedState::Parse(CarriedState{c.protocol, c.keys}.Serialise(4096));
    EXPECT_EQ(back.protocol, c.protocol);
    EXPECT_EQ(back.keys, c.keys);
  }
}

TEST(CarriedStateTest, KeysThatDoNotFitAreLostAndTheRestKept) {
  const std::string bytes = CarriedState{'y', "abcdef"}.Serialise(7);
  EXPECT_EQ(bytes.size(), 7u);
  const CarriedState back = CarriedState::Parse(bytes);
  EXPECT_EQ(back.protocol, 'y');
  EXPECT_EQ(back.keys, "abc");
  // A slot too small even for the protocol's byte keeps nothing.
  EXPECT_TRUE((CarriedState{'y', "abc"}.Serialise(3).empty()));
}

TEST(CarriedStateTest, ASlotOfAnotherFormSaysNothingIsKnown) {
  for (const std::string& bytes : {std::string(), std::string("ZT1"), std::string("ZT2yabc"), std::string("mode")}) {
    const CarriedState back = CarriedState::Parse(bytes);
    EXPECT_EQ(back.protocol, '?') << bytes;
    EXPECT_TRUE(back.keys.empty()) << bytes;
  }
}

}  // namespace
}  // namespace zel::platform

// The layer's bounds on what its configuration may ask for, each with its
// message naming the file and the line: a line holds at most 4096 bytes, a
// start directory at most 64 characters, and the DOS environment that the
// [environment] lines build at most 32768 bytes (entries and their ends),
// the bound every program start and SET are held to.
#include <gtest/gtest.h>

#include "platform/dos/dos_internal.h"
#include "tests/platform/dos_test_tree.h"

namespace zel::platform::dos::testing {
namespace {

class LayerBoundsTest : public DosTree {};

// The size of an environment as program starts count it.
std::size_t EnvironmentSize(const std::vector<std::string>& entries) {
  std::size_t size = 0;
  for (const auto& e : entries) size += e.size() + 1;
  return size;
}

TEST_F(LayerBoundsTest, TheEnvironmentOfTheConfigurationIsHeldToItsBound) {
  // Eight values of 4000 bytes fit beside the defaults (32076 bytes in all).
  std::string lines = "[drives]\nC = c\n[environment]\n";
  for (int i = 1; i <= 8; ++i) lines += "V" + std::to_string(i) + " = " + std::string(4000, 'x') + "\n";
  std::string error;
  ASSERT_TRUE(StartWith(lines, &error)) << error;
  EXPECT_EQ(EnvironmentSize(L().Environment()), 32076u);
  L().Stop();

  // A ninth of 700 bytes would make 32780: its line is named.
  const std::string ninth = "V9 = " + std::string(700, 'x') + "\n";
  EXPECT_FALSE(StartWith(lines + ninth, &error));
  EXPECT_EQ(error, Host("zeldos.conf") + ":12: the DOS environment would be longer than 32768 bytes");

  // An empty value removes its entry first (PROMPT=$P$G, 12 bytes): then
  // the ninth fits exactly.
  ASSERT_TRUE(StartWith(lines + "PROMPT =\n" + ninth, &error)) << error;
  EXPECT_EQ(EnvironmentSize(L().Environment()), kMaxEnvironment);
}

TEST_F(LayerBoundsTest, EveryProgramOfTheLayerCanStartWithTheEnvironmentItTakes) {
  // At the bound exactly, a start is not refused for the environment's size.
  std::string lines = "[drives]\nC = c\n[environment]\n";
  std::size_t room = kMaxEnvironment - EnvironmentSize(internal::DefaultEnvironment());
  for (int i = 1; room > 0; ++i) {
    const std::string name = "F" + std::to_string(i);
    const std::size_t value = std::min<std::size_t>(4000, room - name.size() - 2);
    lines += name + " = " + std::string(value, 'f') + "\n";
    room -= name.size() + 2 + value;
  }
  std::string error;
  ASSERT_TRUE(StartWith(lines, &error)) << error;
  EXPECT_EQ(EnvironmentSize(L().Environment()), kMaxEnvironment);
  MakeFile("c/prog", "#!/bin/sh\nexit 3\n", 0755);
  const ExecResult run = L().Exec("C:\\PROG", "", L().Environment());
  EXPECT_EQ(run.error, Error::None);
  EXPECT_EQ(run.exit_status, 3);
}

}  // namespace
}  // namespace zel::platform::dos::testing

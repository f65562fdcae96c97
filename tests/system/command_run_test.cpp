// Tests of a command run's limits and its interpreter: 124 characters run,
// 125 raise error 5 with nothing started, and the interpreter is the one
// COMSPEC names.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "console/run_error.h"
#include "platform/dos.h"
#include "system/command_run.h"

namespace zel::system {
namespace {

namespace fs = std::filesystem;

// A drive C: whose COMSPEC is a host script that writes its arguments to a
// file, one a line.
class CommandRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "zel-run-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = new std::string(pattern);
    std::ofstream(*root_ + "/SHOWTAIL") << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$(dirname \"$0\")/tail.txt\"\n";
    fs::permissions(*root_ + "/SHOWTAIL", fs::perms::owner_all);
    std::ofstream(*root_ + "/zeldos.conf") << "[drives]\nC = " << *root_
                                          << "\n[start]\ndrive = C\ndirectory = \\\n"
                                          << "[environment]\nCOMSPEC = C:\\SHOWTAIL\n";
    ::setenv("ZELDOS_CONF", (*root_ + "/zeldos.conf").c_str(), 1);
    ::unsetenv("ZELDOS_SESSION");
    std::string error;
    ASSERT_TRUE(platform::dos::Layer::Get().Start(&error)) << error;
  }

  static void TearDownTestSuite() {
    platform::dos::Layer::Get().Stop();
    fs::remove_all(*root_);
    delete root_;
  }

  static std::string Tail() {
    std::ifstream in(*root_ + "/tail.txt");
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  static std::string* root_;
};

std::string* CommandRunTest::root_ = nullptr;

TEST_F(CommandRunTest, ACommandLineOf124CharactersRuns) {
  const std::string line(124, 'x');
  RunCommandLine(line);
  EXPECT_EQ(Tail(), "/C\n" + line + "\n");
  EXPECT_TRUE(LastRunSucceeded());
}

TEST_F(CommandRunTest, ACommandLineOf125CharactersIsIllegalAndStartsNothing) {
  fs::remove(*root_ + "/tail.txt");
  try {
    RunCommandLine(std::string(125, 'x'));
    FAIL() << "no error";
  } catch (const console::RunError& error) {
    EXPECT_EQ(error.number, console::err::kIllegalFunctionCall);
  }
  EXPECT_FALSE(fs::exists(*root_ + "/tail.txt"));
}

TEST_F(CommandRunTest, AnInterpreterThatIsNotThereIsIllegal) {
  ASSERT_EQ(platform::dos::Layer::Get().SetVariable("COMSPEC", "C:\\NOPE.COM"), platform::dos::Error::None);
  try {
    RunCommandLine("dir");
    FAIL() << "no error";
  } catch (const console::RunError& error) {
    EXPECT_EQ(error.number, console::err::kIllegalFunctionCall);
  }
  ASSERT_EQ(platform::dos::Layer::Get().SetVariable("COMSPEC", "C:\\SHOWTAIL"), platform::dos::Error::None);
}

TEST_F(CommandRunTest, WithoutComspecTheInterpreterIsCommandComInTheCurrentDrivesRoot) {
  auto& layer = platform::dos::Layer::Get();
  ASSERT_EQ(layer.SetVariable("COMSPEC", ""), platform::dos::Error::None);
  fs::copy_file(*root_ + "/SHOWTAIL", *root_ + "/COMMAND.COM", fs::copy_options::overwrite_existing);
  RunCommandLine("d:");
  EXPECT_EQ(Tail(), "/C\nd:\n");
  ASSERT_EQ(layer.SetVariable("COMSPEC", "C:\\SHOWTAIL"), platform::dos::Error::None);
}

}  // namespace
}  // namespace zel::system

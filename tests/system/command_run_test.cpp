// Tests of a command run's limits and its interpreter: 124 characters run,
// 125 raise error 5 with nothing started, and the interpreter is the one
// COMSPEC names.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "console/run_error.h"
#include "platform/dos/dos.h"
#include "system/command_run.h"
#include "tests/support/temp_tree.h"

namespace zel::system {
namespace {

namespace fs = std::filesystem;

// A drive C: whose COMSPEC is a host script that writes its arguments to a
// file, one a line.
class CommandRunTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so the tests share one started layer and one tree; a test that
  // changes COMSPEC has to set it back for those after it.
  static void SetUpTestSuite() {
    // Saved before the setenv and unsetenv calls below, so the values put back at the end are the
    // ones from before the suite.
    saved_ = new zel::testing::SavedEnvironment;
    tree_ = new zel::testing::TempTree("zel-run");
    root_ = new std::string(tree_->Root());
    // Each argument goes on its own line of tail.txt beside the script, so the arguments "/C" and
    // "dir" give "/C\ndir\n". The mode lets the owner execute it.
    ASSERT_FALSE(tree_->Write("SHOWTAIL",
                              "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$(dirname \"$0\")/tail.txt\"\n",
                              0700)
                     .empty());
    const std::string conf = tree_->Write("zeldos.conf", "[drives]\nC = " + *root_ +
                                                             "\n[start]\ndrive = C\ndirectory = \\\n"
                                                             "[environment]\nCOMSPEC = C:\\SHOWTAIL\n");
    ::setenv("ZELDOS_CONF", conf.c_str(), 1);
    ::unsetenv("ZELDOS_SESSION");
    std::string error;
    ASSERT_TRUE(platform::dos::Layer::Get().Start(&error)) << error;
  }

  // The layer stops while its tree still exists, and the environment is restored last, when the
  // SavedEnvironment is deleted.
  static void TearDownTestSuite() {
    platform::dos::Layer::Get().Stop();
    delete root_;
    delete tree_;
    delete saved_;
  }

  // A missing tail.txt reads as empty text. The file outlasts a test, and each run of the script
  // overwrites it.
  static std::string Tail() { return tree_->Read("tail.txt").value_or(""); }

  static zel::testing::SavedEnvironment* saved_;
  static zel::testing::TempTree* tree_;
  static std::string* root_;
};

zel::testing::SavedEnvironment* CommandRunTest::saved_ = nullptr;
zel::testing::TempTree* CommandRunTest::tree_ = nullptr;
std::string* CommandRunTest::root_ = nullptr;

TEST_F(CommandRunTest, ACommandLineOf124CharactersRuns) {
  const std::string line(124, 'x');
  RunCommandLine(line);
  EXPECT_EQ(Tail(), "/C\n" + line + "\n");
  EXPECT_TRUE(LastRunSucceeded());
}

TEST_F(CommandRunTest, ACommandLineOf125CharactersIsIllegalAndStartsNothing) {
  // An earlier test may have left tail.txt, which would look like a started interpreter; removing
  // a file that is not there is no error.
  fs::remove(*root_ + "/tail.txt");
  try {
    RunCommandLine(std::string(125, 'x'));
    // Reached only when nothing was thrown; FAIL records the failure and returns from the test.
    FAIL() << "no error";
  } catch (const console::RunError& error) {
    EXPECT_EQ(error.number, console::err::kIllegalFunctionCall);
  }
  EXPECT_FALSE(fs::exists(*root_ + "/tail.txt"));
}

TEST_F(CommandRunTest, AnInterpreterThatIsNotThereIsIllegal) {
  // Nothing in the tree has this name, so the lookup of the interpreter has to fail.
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
  // The copy sits in the same folder as the script, so its tail.txt lands where Tail() reads it.
  fs::copy_file(*root_ + "/SHOWTAIL", *root_ + "/COMMAND.COM", fs::copy_options::overwrite_existing);
  RunCommandLine("d:");
  // The script only records "d:", so no drive D: is needed.
  EXPECT_EQ(Tail(), "/C\nd:\n");
  ASSERT_EQ(layer.SetVariable("COMSPEC", "C:\\SHOWTAIL"), platform::dos::Error::None);
}

}  // namespace
}  // namespace zel::system

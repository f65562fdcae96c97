// Which host arguments are --help or --version: the one and only argument
// from a host shell, never a DOS command tail passed on by the layer.
#include "platform/dos/standard_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zel::platform {
namespace {

TEST(StandardOptions, OnlyTheOneHostArgumentIsAnOption) {
  using O = StandardOption;
  const struct {
    std::vector<const char*> argv;
    StandardOption expected;
  } cases[] = {
      {{"zelcmd", "--help"}, O::Help},
      {{"/usr/bin/zelcmd", "--version"}, O::Version},
      {{"./zelkeys", "--version"}, O::Version},
      {{"zelcmd"}, O::None},
      {{"zelcmd", "--help", "--version"}, O::None},
      {{"zelcmd", "/C", "--help"}, O::None},
      {{"zelcmd", " --help"}, O::None},
      {{"zelcmd", "--HELP"}, O::None},
      {{"zelcmd", "-h"}, O::None},
      {{"zelcmd", "--versions"}, O::None},
      {{"zelcmd", ""}, O::None},
      // Started by the layer: argv[0] is the DOS path, argv[1] the tail.
      {{"Z:\\COMMAND.COM", "--help"}, O::None},
      {{"z:\\more.com", "--version"}, O::None},
      {{"D:\\ZELBBS\\TOOLS\\COMMAND.COM", "--version"}, O::None},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv = c.argv;
    SCOPED_TRACE(std::string(argv[0]) + (argv.size() > 1 ? std::string(" ") + argv[1] : ""));
    argv.push_back(nullptr);
    EXPECT_EQ(FindStandardOption(static_cast<int>(c.argv.size()), argv.data()), c.expected);
  }
}

}  // namespace
}  // namespace zel::platform

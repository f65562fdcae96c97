// The first run, before any zeldos.conf exists: the menu still comes up
// (drive C: is the current folder), and the interpreter's "Invalid drive
// specification" is followed by one line saying where the configuration file
// goes, but only when no configuration file was found at all.
//
// "No file at all" is made sure of by ZELDOS_CONF set empty, which the layer
// takes as "read no file", so /etc/zeldos.conf on the machine cannot get in
// the way; one test also leaves ZELDOS_CONF out with an empty home, where the
// answer depends on whether /etc/zeldos.conf is there, and says which.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/e2e/harness.h"

namespace zel::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kHint = "(No zeldos.conf: put one in ~/.config/zeldos/ or /etc/, or set ZELDOS_CONF)";

// The row without its trailing blanks.
std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class FirstRun : public ::testing::Test {
 protected:
  // Makes a temporary root with an empty home and an empty work folder.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zelnew-first-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directories(root_ + "/home");
    fs::create_directories(root_ + "/work");
  }
  // Removes the temporary root.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Options for a program run in the empty work folder with an empty home:
  // no configuration file anywhere but, perhaps, /etc/zeldos.conf.
  RunOptions Options(std::vector<std::string> argv) const {
    RunOptions o;
    o.argv = std::move(argv);
    o.cwd = root_ + "/work";
    o.env_set = {{"HOME", root_ + "/home"}, {"ZELDOS_CONF", ""}};
    o.env_unset = {"XDG_CONFIG_HOME"};
    return o;
  }

  // Runs zelcmd /C `line` with handle 1 in a file; its bytes and exit code.
  std::string Captured(RunOptions o, const std::string& line, ExitStatus* status) {
    o.argv = {BinPath("zelcmd"), "/C", line};
    o.stdout_file = root_ + "/out.txt";
    PtySession s;
    EXPECT_TRUE(s.Start(o));
    *status = s.WaitForExit();
    std::ifstream in(o.stdout_file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string root_;
};

TEST_F(FirstRun, WithNoConfigurationTheMenuComesUpOverTheCurrentFolder) {
  PtySession s;
  ASSERT_TRUE(s.Start(Options({BinPath("zelnew")})));
  ASSERT_TRUE(s.WaitForText("Selection?"));
  EXPECT_EQ(Trim(s.Row(1)), "ZelBBS Print Out Callers Log Utility!!!");
  EXPECT_EQ(Trim(s.Row(13)), " AND 4 TO END!!!");
  // Drive C: is the folder it was started in: choice 1 looks for zelnew.cfg there.
  std::ofstream(root_ + "/work/ZELNEW.CFG") << "first run\r\nmore < e:\\zelbbs\\callers.log\r\n";
  // The cursor's moves off the prompt's row are counted as they come, and
  // the farewells looked for in what was written: a late read may find the
  // screen already repainted by the run that comes back.
  const std::uint64_t moves = s.Screen().CursorRowChanges();
  ASSERT_TRUE(s.Send("1\r"));
  ASSERT_TRUE(s.WaitUntil([moves](const VtScreen& v) { return v.CursorRowChanges() != moves; }, "the answer taken"));
  // The log of a drive that is not mapped cannot be shown; the menu comes
  // back through the nested run, then through the main menu's own run.
  for (int level = 0; level < 2; ++level) {
    ASSERT_TRUE(s.WaitUntil([](const VtScreen& v) { return Trim(v.Row(14)) == "Selection?" && Trim(v.Row(15)).empty() &&
                                                          v.CursorPos() == ScreenPos{14, 12}; },
                            "a fresh menu"));
    const std::size_t mark = s.Output().size();
    ASSERT_TRUE(s.Send("4\r"));
    ASSERT_TRUE(s.WaitUntil(
        [&s, mark](const VtScreen&) {
          return s.Output().find("Thanks for using ZelViewCallersLog!!!", mark) != std::string::npos;
        },
        "the farewell"));
  }
  EXPECT_TRUE(s.WaitForExit().ExitedWith(0)) << s.Status().Describe();
}

TEST_F(FirstRun, AnUnmappedDriveSaysOnTheNextLineWhereTheConfigurationGoes) {
  PtySession s;
  ASSERT_TRUE(s.Start(Options({BinPath("zelcmd"), "/C", "d:"})));
  ASSERT_TRUE(s.WaitForText("Invalid drive specification"));
  EXPECT_TRUE(s.WaitForExit().ExitedWith(1)) << s.Status().Describe();
  int row = 1;
  while (row < 25 && Trim(s.Row(row)) != "Invalid drive specification") ++row;
  EXPECT_EQ(Trim(s.Row(row + 1)), kHint) << s.Screen().Dump();
}

TEST_F(FirstRun, EveryFormOfTheMessageGetsTheLineInRedirectedOutputToo) {
  const std::string expected = "Invalid drive specification\r\n" + kHint + "\r\n";
  for (const char* line : {"d:", "dir q:", "cd q:\\zelbbs", "type q:\\callers.log", "q:\\board", "echo x > q:\\x",
                           "md q:\\new", "rd q:\\old", "del q:\\x.txt", "ren q:\\a b"}) {
    ExitStatus status;
    EXPECT_EQ(Captured(Options({}), line, &status), expected) << line;
    EXPECT_TRUE(status.ExitedWith(1)) << line << ": " << status.Describe();
  }
}

TEST_F(FirstRun, WithAConfigurationFileTheDosMessageStandsAlone) {
  // Named by ZELDOS_CONF.
  const std::string conf = root_ + "/zeldos.conf";
  std::ofstream(conf) << "[drives]\nC = work\n";
  RunOptions named = Options({});
  named.env_set = {{"HOME", root_ + "/home"}, {"ZELDOS_CONF", conf}};
  ExitStatus status;
  EXPECT_EQ(Captured(named, "d:", &status), "Invalid drive specification\r\n");
  EXPECT_TRUE(status.ExitedWith(1)) << status.Describe();

  // Found in the user's configuration folder.
  fs::create_directories(root_ + "/home/.config/zeldos");
  std::ofstream(root_ + "/home/.config/zeldos/zeldos.conf") << "[drives]\nC = " << root_ << "/work\n";
  RunOptions found = Options({});
  found.env_set = {{"HOME", root_ + "/home"}};
  found.env_unset = {"XDG_CONFIG_HOME", "ZELDOS_CONF"};
  EXPECT_EQ(Captured(found, "d:", &status), "Invalid drive specification\r\n");
  EXPECT_TRUE(status.ExitedWith(1)) << status.Describe();
}

TEST_F(FirstRun, WithoutZeldosConfSetOnlyASystemFileKeepsTheLineAway) {
  RunOptions o = Options({});
  o.env_set = {{"HOME", root_ + "/home"}};
  o.env_unset = {"XDG_CONFIG_HOME", "ZELDOS_CONF"};
  ExitStatus status;
  const std::string shown = Captured(o, "d:", &status);
  if (access("/etc/zeldos.conf", F_OK) == 0) {
    // The machine's own file is found: no line, whatever that file maps.
    EXPECT_EQ(shown.find(kHint), std::string::npos) << "/etc/zeldos.conf is there: " << shown;
  } else {
    EXPECT_EQ(shown, "Invalid drive specification\r\n" + kHint + "\r\n") << "no /etc/zeldos.conf";
  }
}

}  // namespace
}  // namespace zel::e2e

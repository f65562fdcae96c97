// The error report end to end: the report's line at the cursor, the key wait
// and the exit code, for the failures a sysop meets (no zelnew.cfg, a short
// one, one that cannot be read, an interpreter that cannot be started, a DOS
// version too old), the break, and the report into redirected output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <csignal>
#include <memory>
#include <regex>
#include <string>

#include "tests/e2e/bbs_tree.h"
#include "tests/e2e/harness.h"

namespace zel::e2e {
namespace {

using namespace std::chrono_literals;

std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

const std::regex kReport(
    "^(.*) in line No line number in module ZELNEW   at address ([0-9A-F]{4}):([0-9A-F]{4})$");

class ErrorTest : public ::testing::Test {
 protected:
  ::testing::AssertionResult Start(RunOptions options = {}) {
    if (options.argv.empty()) options.argv = {BinPath("zelnew")};
    for (auto& kv : tree_.Env()) options.env_set.push_back(kv);
    return session_->Start(options);
  }

  // Chooses `answer` at the menu.
  ::testing::AssertionResult Choose(const std::string& answer) {
    auto r = session_->WaitForText("Selection?");
    if (!r) return r;
    return session_->Send(answer + "\r");
  }

  // The report's line as shown: the screen rows from `row` joined (a report
  // longer than the row wraps onto the next).
  std::string ReportFrom(int row) const {
    std::string line = Trim(session_->Row(row));
    if (line.size() == 80) line += Trim(session_->Row(row + 1));
    return line;
  }

  // Finds the row where the report starts, searching down from row 15.
  int ReportRow() const {
    for (int r = 15; r <= 25; ++r) {
      if (session_->Row(r).find(" in line No line number") != std::string::npos) return r;
    }
    return -1;
  }

  // Checks a whole error end: an empty row, the report, an empty row, the key
  // wait; a key then ends the run with exit code 0. Gives the report's message
  // and location.
  void ExpectErrorEnd(const std::string& message, std::string* location = nullptr) {
    ASSERT_TRUE(session_->WaitForText("Hit any key to return to system"));
    const int row = ReportRow();
    ASSERT_GT(row, 15) << "no report on the screen";
    EXPECT_EQ(Trim(session_->Row(row - 1)), "") << "an empty row before the report";
    std::smatch m;
    const std::string line = ReportFrom(row);
    ASSERT_TRUE(std::regex_match(line, m, kReport)) << line;
    EXPECT_EQ(m[1].str(), message);
    if (location) *location = m[2].str() + ":" + m[3].str();
    const int wait_row = line.size() > 80 ? row + 3 : row + 2;
    EXPECT_EQ(Trim(session_->Row(wait_row - 1)), "") << "an empty row before the key wait";
    EXPECT_EQ(Trim(session_->Row(wait_row)), "Hit any key to return to system");
    ASSERT_TRUE(session_->WaitForInputWait());
    session_->Pump(200ms);
    EXPECT_FALSE(session_->Ended()) << "the key wait waits for a key";
    ASSERT_TRUE(session_->Send("k"));
    EXPECT_TRUE(session_->WaitForExit().ExitedWith(0)) << session_->Status().Describe();
  }

  // A fresh session in place of the last one (which is ended and reaped).
  void NewSession() { session_ = std::make_unique<PtySession>(); }

  BbsTree tree_;
  std::unique_ptr<PtySession> session_ = std::make_unique<PtySession>();
};

TEST_F(ErrorTest, ChoiceOneWithoutZelnewCfgReportsFileNotFound) {
  std::filesystem::remove(tree_.Path("d/zelbbs/zelnew.cfg"));
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Choose("1"));
  ExpectErrorEnd("File not found");
}

TEST_F(ErrorTest, AZelnewCfgOfOneLineEndsInInputPastEndOfFile) {
  tree_.Write("d/zelbbs/zelnew.cfg", "more < d:\\zelbbs\\callers.log\r\n");
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Choose("1"));
  ExpectErrorEnd("Input past end of file");
}

TEST_F(ErrorTest, AFolderNamedZelnewCfgCannotBeRead) {
  std::filesystem::remove(tree_.Path("d/zelbbs/zelnew.cfg"));
  std::filesystem::create_directory(tree_.Path("d/zelbbs/zelnew.cfg"));
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Choose("1"));
  ExpectErrorEnd("Path/File access error");
}

TEST_F(ErrorTest, AZelnewCfgWithoutReadRightsCannotBeRead) {
  // Run as an ordinary user, since root reads every file.
  std::filesystem::permissions(tree_.Path(""), std::filesystem::perms::all);
  for (const char* dir : {"d", "d/zelbbs"}) {
    std::filesystem::permissions(tree_.Path(dir), std::filesystem::perms::owner_all |
                                                      std::filesystem::perms::group_read |
                                                      std::filesystem::perms::group_exec |
                                                      std::filesystem::perms::others_read |
                                                      std::filesystem::perms::others_exec);
  }
  ::chmod(tree_.Path("zeldos.conf").c_str(), 0644);
  ::chmod(tree_.Path("d/zelbbs/zelnew.cfg").c_str(), 0600);
  RunOptions options;
  if (::geteuid() == 0) {
    // The ordinary user's session and home go into the tree, in a folder
    // that user may write to.
    const std::string anyone = tree_.Path("anyone");
    ASSERT_TRUE(std::filesystem::create_directory(anyone));
    ASSERT_EQ(::chmod(anyone.c_str(), 01777), 0);
    options.argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", BinPath("zelnew")};
    options.env_set = {{"TMPDIR", anyone}, {"HOME", anyone}};
  }
  ASSERT_TRUE(Start(options));
  ASSERT_TRUE(Choose("1"));
  ExpectErrorEnd("Path/File access error");
}

TEST_F(ErrorTest, AnInterpreterThatCannotBeStartedIsIllegalFunctionCall) {
  for (const char* comspec : {"D:\\NOPE.COM", "D:\\ZELBBS", "D:\\ZELBBS\\ZELNEW.CFG"}) {
    SCOPED_TRACE(comspec);
    tree_.SetConfig(std::string("\n[environment]\nCOMSPEC = ") + comspec + "\n");
    NewSession();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Choose("5"));
    ExpectErrorEnd("Illegal function call");
  }
}

TEST_F(ErrorTest, ADosVersionBelowTwoTenEndsAtOnce) {
  tree_.SetConfig("\n[system]\nversion = 2.0\n");
  ASSERT_TRUE(Start());
  EXPECT_TRUE(session_->WaitForExit().ExitedWith(0)) << session_->Status().Describe();
  EXPECT_EQ(Trim(session_->Row(1)), "");
  EXPECT_EQ(Trim(session_->Row(2)), "Requires DOS 2.10 or later");
}

TEST_F(ErrorTest, KeysTypedBeforeTheKeyWaitDoNotEndIt) {
  std::filesystem::remove(tree_.Path("d/zelbbs/zelnew.cfg"));
  ASSERT_TRUE(Start());
  ASSERT_TRUE(session_->WaitForText("Selection?"));
  ASSERT_TRUE(session_->Send("1\rabc"));
  ExpectErrorEnd("File not found");
}

TEST_F(ErrorTest, TheConfigurationFileIsClosedWhenTheKeyWaitBegins) {
  tree_.Write("d/zelbbs/zelnew.cfg", "only one field\r\n");
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Choose("1"));
  ASSERT_TRUE(session_->WaitForText("Hit any key to return to system"));
  // The key wait has begun: it reads, and only a key typed now is taken.
  ASSERT_TRUE(session_->WaitForInputWait());
  const std::filesystem::path fds = "/proc/" + std::to_string(session_->Pid()) + "/fd";
  int open_to_cfg = 0;
  for (const auto& entry : std::filesystem::directory_iterator(fds)) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(entry.path(), ec);
    if (!ec && target.string().find("zelnew.cfg") != std::string::npos) ++open_to_cfg;
  }
  EXPECT_EQ(open_to_cfg, 0);
  ASSERT_TRUE(session_->Send("k"));
  EXPECT_TRUE(session_->WaitForExit().ExitedWith(0));
}

TEST_F(ErrorTest, OneCallSiteKeepsItsOffsetAcrossRunsAndTwoCallSitesDiffer) {
  std::string first, second, other;
  std::filesystem::remove(tree_.Path("d/zelbbs/zelnew.cfg"));
  for (std::string* location : {&first, &second}) {
    NewSession();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Choose("1"));
    ExpectErrorEnd("File not found", location);
  }
  tree_.Write("d/zelbbs/zelnew.cfg", "one field only\r\n");
  NewSession();
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Choose("1"));
  ExpectErrorEnd("Input past end of file", &other);
  EXPECT_EQ(first.substr(5), second.substr(5)) << first << " " << second;
  EXPECT_NE(first.substr(5), other.substr(5)) << first << " " << other;
}

TEST_F(ErrorTest, CtrlCTypedIntoTheSelectionShowsBreakRightAfterIt) {
  ASSERT_TRUE(Start());
  ASSERT_TRUE(session_->WaitForText("Selection?"));
  ASSERT_TRUE(session_->Send("12\x03"));
  ASSERT_TRUE(session_->WaitForText("Hit any key to return to system"));
  EXPECT_EQ(Trim(session_->Row(14)), "Selection? 12*Break*");
  EXPECT_EQ(Trim(session_->Row(15)), "Hit any key to return to system");
  // A key typed during the pause after the message is discarded with the
  // rest typed ahead: the key comes once the wait has begun.
  ASSERT_TRUE(session_->WaitForInputWait());
  ASSERT_TRUE(session_->Send("k"));
  EXPECT_TRUE(session_->WaitForExit().ExitedWith(0));
}

// Every road to the break report leaves the cursor hidden in its key wait:
// Ctrl+C in the line, Ctrl+Break (its fallback Ctrl+Alt+C) and a SIGINT from
// outside while the line editor shows the cursor.
TEST_F(ErrorTest, TheCursorIsHiddenInTheKeyWaitAfterEveryBreak) {
  const struct {
    const char* name;
    const char* keys;  // typed at the selection; none: a SIGINT is sent
  } cases[] = {{"Ctrl+C", "\x03"}, {"Ctrl+Break", "\x1b\x03"}, {"SIGINT", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NewSession();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(session_->WaitUntil(
        [](const VtScreen& v) { return v.CursorVisible() && v.CursorPos() == ScreenPos{14, 12}; },
        "the line editor's cursor after the prompt"));
    if (c.keys != nullptr) {
      ASSERT_TRUE(session_->Send(c.keys));
    } else {
      session_->Kill(SIGINT);
    }
    ASSERT_TRUE(session_->WaitForText("Hit any key to return to system"));
    EXPECT_TRUE(session_->Screen().Contains("*Break*"));
    ASSERT_TRUE(session_->WaitForInputWait());
    EXPECT_FALSE(session_->CursorVisible());
    ASSERT_TRUE(session_->Send("k"));
    EXPECT_TRUE(session_->WaitForExit().ExitedWith(0)) << session_->Status().Describe();
  }
}

TEST_F(ErrorTest, WithStandardOutputRedirectedTheReportGoesIntoTheFileAndNothingWaits) {
  std::filesystem::remove(tree_.Path("d/zelbbs/zelnew.cfg"));
  RunOptions options;
  options.stdout_file = tree_.Path("out.txt");
  ASSERT_TRUE(Start(options));
  // The prompt goes into the file; the line editor shows the cursor on the
  // screen when it waits for the answer.
  ASSERT_TRUE(session_->WaitUntil(
      [](const VtScreen& v) { return v.CursorVisible() && v.CursorShapeNow() == CursorShape::kUnderline; },
      "the line editor's cursor"));
  ASSERT_TRUE(session_->Send("1\r"));
  EXPECT_TRUE(session_->WaitForExit().ExitedWith(0)) << session_->Status().Describe();
  const std::string out = tree_.Read("out.txt");
  EXPECT_NE(out.find("\r\n\r\nFile not found in line No line number in module ZELNEW   at address "),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Hit any key"), std::string::npos);
}

TEST_F(ErrorTest, WithStandardInputRedirectedNothingWaits) {
  std::filesystem::remove(tree_.Path("d/zelbbs/zelnew.cfg"));
  tree_.Write("answer.txt", "1\r");
  RunOptions options;
  options.stdin_file = tree_.Path("answer.txt");
  ASSERT_TRUE(Start(options));
  EXPECT_TRUE(session_->WaitForExit().ExitedWith(0)) << session_->Status().Describe();
  EXPECT_GT(ReportRow(), 0);
  EXPECT_FALSE(session_->Screen().Contains("Hit any key"));
}

}  // namespace
}  // namespace zel::e2e

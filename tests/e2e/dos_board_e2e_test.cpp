// Real 16-bit DOS programs, assembled from tests/dos, run in the PC emulator
// headless from "/C", from a batch file and from the menu's choice 2, on a
// pseudo-terminal read by libvterm over a temporary BBS tree: the files they
// make on the host, their exit codes through IF ERRORLEVEL, the environment
// and the command tail they get, the directory they leave, Ctrl+C; and the
// failures, most of them found before any emulator starts.
//
// Every emulator start costs most of a second: each test that starts one
// groups its checks into as few runs as it can. The tests run with a HOME,
// TMPDIR and emulator log of their own tree, and no display.
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "tests/e2e/bbs_tree.h"
#include "tests/e2e/faults_util.h"
#include "tests/e2e/harness.h"

namespace zel::e2e {
namespace {

// An emulator start on a loaded machine: bound generously.
constexpr Millis kEmulatorWait{90000};

std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The bytes of a built DOS test program.
std::string DosProgram(const std::string& name) {
  const std::string path = std::string(ZEL_DOS_PROGRAMS) + "/" + name;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return {};
  std::string bytes;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  std::fclose(f);
  return bytes;
}

// The names in a folder ("." and ".." left out); "<missing>" when it is not there.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return {"<missing>"};
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

// What a program showed, its rows joined (a long line wraps).
std::string Shown(const PtySession& session) {
  std::string shown;
  for (const auto& row : session.Text()) shown += Trim(row);
  return shown;
}

class DosBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"EXIT7.COM", "ENVTAIL.EXE", "CHDIR.COM", "LOOP.COM", "CALLER.COM", "KEYWAIT.COM"}) {
      const std::string bytes = DosProgram(name);
      ASSERT_FALSE(bytes.empty()) << "the DOS test program " << name << " was not built";
      tree_.Write(std::string("c/dosbin/") + name, bytes);
    }
    tree_.Write("home/.keep", "");
    tree_.Write("tmp/.keep", "");
    Configure("");
  }

  // zeldos.conf with the test programs on the DOS PATH, the emulator's log
  // in the tree, and `emulator` added to [emulator].
  void Configure(const std::string& emulator) {
    tree_.SetConfig("[environment]\nPATH = Z:\\;C:\\DOSBIN\n\n[emulator]\nlog = emulator.log\n" + emulator);
  }

  RunOptions Options(std::vector<std::string> argv) {
    RunOptions options;
    options.argv = std::move(argv);
    for (auto& kv : tree_.Env()) options.env_set.push_back(kv);
    options.env_set.emplace_back("HOME", tree_.Path("home"));
    options.env_set.emplace_back("TMPDIR", tree_.Path("tmp"));
    options.env_unset = {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "SDL_VIDEODRIVER"};
    return options;
  }

  // Nothing of the emulator's own on the terminal, all of it in the log;
  // nothing left in HOME or the temporary folder.
  void ExpectNothingLeftAbout() {
    for (const char* noise : {"CONFIG:", "DOSBox", "ALSA", "MIXER"}) {
      EXPECT_EQ(session_.Output().find(noise), std::string::npos) << noise << " reached the terminal";
    }
    EXPECT_NE(tree_.Read("emulator.log").find("CONFIG:"), std::string::npos) << tree_.Read("emulator.log");
    EXPECT_EQ(Entries(tree_.Path("home")), std::vector<std::string>{".keep"});
    EXPECT_EQ(Entries(tree_.Path("tmp")), std::vector<std::string>{".keep"});
  }

  // The menu's choice 2: `shown` comes in order, BOARD.BAT's pause is
  // answered, the menu comes back and ends with 4.
  void ChooseTwoAndBack(const std::vector<std::string>& shown) {
    ASSERT_TRUE(session_.Start(Options({BinPath("zelnew")})));
    ASSERT_TRUE(session_.WaitForText("Selection?"));
    ASSERT_TRUE(session_.Send("2\r"));
    for (const auto& text : shown) ASSERT_TRUE(session_.WaitForText(text, kEmulatorWait));
    ASSERT_TRUE(session_.WaitForText("Press any key to continue . . ."));
    ASSERT_TRUE(session_.Send("k"));
    ASSERT_TRUE(session_.WaitUntil([](const VtScreen& s) { return Trim(s.Row(14)) == "Selection?"; },
                                   "the menu again"));
    ASSERT_TRUE(session_.Send("4\r"));
    const ExitStatus status = session_.WaitForExit();
    EXPECT_TRUE(status.ExitedWith(0)) << status.Describe();
  }

  static std::string Notice(const std::string& name) {
    return "Running " + name + " in the DOS emulator with no window; Ctrl+C ends it.";
  }

  BbsTree tree_;
  PtySession session_;
};

TEST_F(DosBoard, FromSlashCTheProgramMakesItsFileAndItsExitCodeComesBack) {
  // A display is named, but the window is switched off: headless all the same.
  Configure("window = no\n");
  RunOptions options = Options({BinPath("zelcmd"), "/C EXIT7.COM"});
  options.env_unset.erase(options.env_unset.begin());  // DISPLAY
  options.env_set.emplace_back("DISPLAY", ":99");
  ASSERT_TRUE(session_.Start(options));
  ASSERT_TRUE(session_.WaitForText(Notice("EXIT7.COM")));
  const ExitStatus status = session_.WaitForExit(kEmulatorWait);
  EXPECT_TRUE(status.ExitedWith(7)) << status.Describe();
  // Made in the current directory of the current drive, D:\ZELBBS.
  EXPECT_EQ(tree_.Read("d/zelbbs/MADE.TXT"), "made by EXIT7\r\n");
  ExpectNothingLeftAbout();
}

TEST_F(DosBoard, FromABatchFileEnvironmentTailDirectoryAndErrorLevelPass) {
  tree_.Write("d/zelbbs/test.bat",
              "@echo off\r\n"
              "set ZELTEST=hello world\r\n"
              "ENVTAIL.EXE /a \"quoted\"  x\r\n"
              "if errorlevel 1 echo ENVTAIL FAILED\r\n"
              "CHDIR.COM e:\\zelbbs\\mwork\r\n"
              "cd\r\n"
              "EXIT7.COM\r\n"
              "if errorlevel 8 echo ABOVE 7\r\n"
              "if errorlevel 7 echo LEVEL 7\r\n"
              "d:\r\n"
              "cd\r\n");
  RunOptions options = Options({BinPath("zelcmd"), "/C test.bat"});
  options.stdout_file = tree_.Path("out.txt");
  ASSERT_TRUE(session_.Start(options));
  const ExitStatus status = session_.WaitForExit(kEmulatorWait * 3);
  EXPECT_TRUE(status.ExitedWith(0)) << status.Describe();
  // The variable set by the batch file, and the tail as it was typed.
  EXPECT_EQ(tree_.Read("d/zelbbs/ENVTAIL.TXT"), "hello world\r\n /a \"quoted\"  x\r\n");
  // The drive and directory that CHDIR left are the session's: EXIT7 made
  // its file there, and D: kept its own directory.
  EXPECT_EQ(tree_.Read("e/zelbbs/mwork/MADE.TXT"), "made by EXIT7\r\n");
  EXPECT_EQ(tree_.Read("out.txt"), "E:\\ZELBBS\\MWORK\r\nLEVEL 7\r\nD:\\ZELBBS\r\n");
  // Each run said on the terminal that it runs with no window.
  for (const char* name : {"ENVTAIL.EXE", "CHDIR.COM", "EXIT7.COM"}) {
    EXPECT_NE(session_.Output().find(Notice(name)), std::string::npos) << name;
  }
  ExpectNothingLeftAbout();
}

TEST_F(DosBoard, TheSysopsOwnConfigurationRunsBeforeTheProgram) {
  // Its [autoexec] (where a board's TSRs are loaded) runs before the
  // program, and what it sets stays unless the DOS environment sets it too.
  tree_.Write("board.conf", "[cpu]\ncycles=max\n[autoexec]\nset ZELTEST=set by the sysop\n");
  Configure("config = board.conf\n");
  ASSERT_TRUE(session_.Start(Options({BinPath("zelcmd"), "/C ENVTAIL.EXE"})));
  const ExitStatus status = session_.WaitForExit(kEmulatorWait);
  EXPECT_TRUE(status.ExitedWith(0)) << status.Describe();
  EXPECT_EQ(tree_.Read("d/zelbbs/ENVTAIL.TXT"), "set by the sysop\r\n\r\n");
  EXPECT_NE(tree_.Read("emulator.log").find(tree_.Path("board.conf")), std::string::npos);
  ExpectNothingLeftAbout();

  // A batch file that it starts without CALL (which on DOS never returns
  // to the batch file that started it) still lets the program start; its
  // comment lines, blanks and a second [autoexec] as the emulator takes
  // them.
  tree_.Write("c/dosbin/load.bat", "@echo off\r\nset ZELTEST=loaded by a batch file\r\n");
  tree_.Write("board.conf",
              "[autoexec]\n# the TSRs\n   set ZELTEST=set by the sysop\n[cpu]\ncycles=max\n[AUTOEXEC]\n"
              "C:\\DOSBIN\\LOAD.BAT\n");
  PtySession chained;
  ASSERT_TRUE(chained.Start(Options({BinPath("zelcmd"), "/C ENVTAIL.EXE"})));
  const ExitStatus chained_status = chained.WaitForExit(kEmulatorWait);
  EXPECT_TRUE(chained_status.ExitedWith(0)) << chained_status.Describe();
  EXPECT_EQ(tree_.Read("d/zelbbs/ENVTAIL.TXT"), "loaded by a batch file\r\n\r\n");
  ExpectNothingLeftAbout();
}

TEST_F(DosBoard, ChoiceTwoStartsADosBoardAndTheMenuComesBack) {
  tree_.Write("d/zelbbs/board.bat",
              "@echo off\r\necho Starting the board\r\nEXIT7.COM\r\n"
              "if errorlevel 7 echo BOARD ENDED WITH 7\r\npause\r\n");
  ChooseTwoAndBack({"BOARD ENDED WITH 7"});
  EXPECT_EQ(tree_.Read("d/zelbbs/MADE.TXT"), "made by EXIT7\r\n");
  ExpectNothingLeftAbout();
}

TEST_F(DosBoard, TheLogTheBoardWritesIsTheOneTheMenuShowsAndResets) {
  // The log as the host made it, under a name in lower case; the board
  // opens it as CALLERS.LOG, and after the reset makes a new one.
  tree_.Write("d/zelbbs/mwork/zelnew.cfg", tree_.Read("d/zelbbs/zelnew.cfg"));
  tree_.Write("d/zelbbs/board.bat",
              "@echo off\r\ncd mwork\r\nCALLER.COM\r\nif errorlevel 1 echo THE BOARD FAILED\r\ncd ..\r\npause\r\n");
  const std::string old_log = BbsTree::CallersLog('d');
  const std::string line = "12-24-26 14:00  A caller of the DOS board\r\n";
  auto board = [this] {
    ASSERT_TRUE(faults::Answer(session_, "2"));
    ASSERT_TRUE(session_.WaitForText("Press any key to continue . . .", kEmulatorWait));
    // What the board wrote to its screen stayed in the emulator.
    EXPECT_EQ(session_.Output().find("CALLER BANNER"), std::string::npos);
    EXPECT_FALSE(session_.Screen().Contains("THE BOARD FAILED"));
    ASSERT_TRUE(session_.Send("k"));
    ASSERT_TRUE(faults::AwaitFreshMenu(session_));
  };
  ASSERT_TRUE(session_.Start(Options({BinPath("zelnew")})));
  ASSERT_TRUE(faults::AwaitFreshMenu(session_));
  board();
  EXPECT_EQ(tree_.Read("d/zelbbs/mwork/callers.log"), old_log + line);
  std::vector<std::string> names = Entries(tree_.Path("d/zelbbs/mwork"));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"callers.log", "zelnew.cfg"}));

  // The view shows the line after the host's.
  ASSERT_TRUE(faults::Answer(session_, "1"));
  ASSERT_TRUE(session_.WaitForText("A caller of the DOS board"));
  EXPECT_TRUE(session_.Screen().Contains("Caller 6 on drive D"));
  ASSERT_TRUE(faults::AwaitFreshMenu(session_));

  // The reset backs it all up and deletes it; the board's next caller is
  // the first line of a new log, the only one the view shows.
  ASSERT_TRUE(faults::ChooseReset(session_));
  ASSERT_TRUE(faults::AwaitFreshMenu(session_));
  EXPECT_EQ(tree_.Read("d/zelbbs/mwork/CALLERS.BAK"), old_log + line);
  EXPECT_FALSE(tree_.Exists("d/zelbbs/mwork/callers.log"));
  board();
  EXPECT_EQ(tree_.Read("d/zelbbs/mwork/CALLERS.LOG"), line);
  ASSERT_TRUE(faults::Answer(session_, "1"));
  ASSERT_TRUE(session_.WaitForText("A caller of the DOS board"));
  EXPECT_FALSE(session_.Screen().Contains("Caller 6 on drive D"));
  ASSERT_TRUE(faults::AwaitFreshMenu(session_));

  const ExitStatus status = faults::LeaveEveryRun(session_);
  EXPECT_TRUE(status.ExitedWith(0)) << status.Describe();
  EXPECT_TRUE(faults::InFoundMode(session_.MasterFd()));
  ExpectNothingLeftAbout();
}

TEST_F(DosBoard, KeysTypedMeanwhileAreDroppedAndCtrlCEndsItWithStatusOne) {
  // The emulator's log is the sitting's own, in its session folder.
  tree_.SetConfig("[environment]\nPATH = Z:\\;C:\\DOSBIN\n");
  ASSERT_TRUE(session_.Start(Options({BinPath("zelcmd")})));
  ASSERT_TRUE(session_.WaitForText("D:\\ZELBBS>"));
  // The prompt again, on a row of its own below what was typed.
  auto prompt_again = [this] {
    return session_.WaitUntil(
        [](const VtScreen& s) {
          const ScreenPos at = s.CursorPos();
          return at.row > 2 && Trim(s.Row(at.row)) == "D:\\ZELBBS>";
        },
        "the prompt after the emulator", kEmulatorWait);
  };
  auto running = [this] {
    return session_.WaitUntil([this](const VtScreen&) { return tree_.Exists("d/zelbbs/LOOPING.TXT"); },
                              "LOOP.COM running", kEmulatorWait);
  };

  // A program that ends by itself: what was typed meanwhile is not the
  // interpreter's next line. LOOP.COM ends once its file holds something.
  ASSERT_TRUE(session_.Send("LOOP.COM\r"));
  ASSERT_TRUE(running());
  ASSERT_TRUE(session_.Send("echo TYPED MEANWHILE\r"));
  tree_.Write("d/zelbbs/LOOPING.TXT", "stop");
  ASSERT_TRUE(prompt_again());
  ASSERT_TRUE(session_.Send("if errorlevel 3 echo ENDED WITH 3\r"));
  ASSERT_TRUE(session_.WaitForText("ENDED WITH 3"));
  // The terminal may have echoed the line as it was typed; the interpreter
  // never ran it.
  for (const auto& row : session_.Text()) EXPECT_NE(Trim(row), "TYPED MEANWHILE");

  // A program that waits for ever (a board waiting for callers): Ctrl+C.
  ASSERT_EQ(::unlink(tree_.Path("d/zelbbs/LOOPING.TXT").c_str()), 0);
  ASSERT_TRUE(session_.Send("cls\r"));
  ASSERT_TRUE(session_.Send("LOOP.COM\r"));
  ASSERT_TRUE(running());
  ASSERT_TRUE(session_.Send("\x03"));
  ASSERT_TRUE(prompt_again());
  ASSERT_TRUE(session_.Send("if errorlevel 1 echo STOPPED WITH 1\r"));
  ASSERT_TRUE(session_.WaitForText("STOPPED WITH 1"));
  ASSERT_TRUE(session_.Send("exit\r"));
  EXPECT_TRUE(session_.WaitForExit().ended) << session_.Screen().Dump();
  // The session folder went at the end, the log in it too.
  EXPECT_EQ(Entries(tree_.Path("tmp")), std::vector<std::string>{".keep"});
}

TEST_F(DosBoard, CtrlCAtABoardInALoopAsksToTerminateTheBatchFile) {
  // A board that is started again whenever it ends: without the question
  // the sysop could never stop it.
  tree_.Write("d/zelbbs/board.bat",
              "@echo off\r\n:again\r\nLOOP.COM\r\nif errorlevel 1 echo STOPPED WITH 1\r\ngoto again\r\n");
  ASSERT_TRUE(session_.Start(Options({BinPath("zelcmd"), "/C board.bat"})));
  auto running = [this] {
    return session_.WaitUntil([this](const VtScreen&) { return tree_.Exists("d/zelbbs/LOOPING.TXT"); },
                              "LOOP.COM running", kEmulatorWait);
  };
  // No: the batch file goes on, with the level of a program that failed.
  ASSERT_TRUE(running());
  ASSERT_TRUE(session_.Send("\x03"));
  ASSERT_TRUE(session_.WaitForText("Terminate batch job (Y/N)?", kEmulatorWait));
  ASSERT_EQ(::unlink(tree_.Path("d/zelbbs/LOOPING.TXT").c_str()), 0);
  ASSERT_TRUE(session_.Send("n"));
  ASSERT_TRUE(session_.WaitForText("STOPPED WITH 1"));
  // Yes: it ends there, and the emulator with it.
  ASSERT_TRUE(running());
  ASSERT_TRUE(session_.Send("\x03"));
  ASSERT_TRUE(session_.WaitUntil(
      [](const VtScreen& s) {
        int asked = 0;
        for (const auto& row : s.Text()) asked += row.find("Terminate batch job (Y/N)?") != std::string::npos;
        return asked == 2;
      },
      "the question again", kEmulatorWait));
  ASSERT_TRUE(session_.Send("y"));
  EXPECT_TRUE(session_.WaitForExit(kEmulatorWait).ended) << session_.Screen().Dump();
  EXPECT_EQ(Entries(tree_.Path("tmp")), std::vector<std::string>{".keep"});
}

TEST_F(DosBoard, CtrlCBeforeTheProgramStartedIsABreakNotAFailure) {
  // The sysop's [autoexec] waits (a TSR that never returns): Ctrl+C there
  // is the sysop's, not a start that failed.
  tree_.Write("board.conf", "[autoexec]\nC:\nC:\\DOSBIN\\LOOP.COM\n");
  Configure("config = board.conf\n");
  tree_.Write("d/zelbbs/start.bat", "@echo off\r\nEXIT7.COM\r\nif errorlevel 1 echo SAW 1\r\n");
  ASSERT_TRUE(session_.Start(Options({BinPath("zelcmd"), "/C start.bat"})));
  ASSERT_TRUE(session_.WaitUntil([this](const VtScreen&) { return tree_.Exists("c/LOOPING.TXT"); },
                                 "the sysop's [autoexec] running", kEmulatorWait));
  ASSERT_TRUE(session_.Send("\x03"));
  ASSERT_TRUE(session_.WaitForText("Terminate batch job (Y/N)?", kEmulatorWait));
  ASSERT_TRUE(session_.Send("n"));
  ASSERT_TRUE(session_.WaitForText("SAW 1"));
  EXPECT_TRUE(session_.WaitForExit(kEmulatorWait).ExitedWith(0)) << session_.Screen().Dump();
  EXPECT_FALSE(session_.Screen().Contains("Cannot run")) << session_.Screen().Dump();
  EXPECT_FALSE(tree_.Exists("d/zelbbs/MADE.TXT"));
  EXPECT_EQ(Entries(tree_.Path("tmp")), std::vector<std::string>{".keep"});
}

// Whether a process that is not a zombie has `text` in its command line.
bool ProcessWith(const std::string& text) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return false;
  bool found = false;
  while (dirent* e = readdir(proc)) {
    const std::string pid = e->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    FILE* f = std::fopen(("/proc/" + pid + "/cmdline").c_str(), "rb");
    if (f == nullptr) continue;
    std::string cmdline;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) cmdline.append(buf, n);
    std::fclose(f);
    // A zombie's command line reads empty.
    if (cmdline.find(text) != std::string::npos) found = true;
  }
  closedir(proc);
  return found;
}

TEST_F(DosBoard, ASignalThatEndsTheInterpreterEndsTheEmulatorAndLeavesNothing) {
  ASSERT_TRUE(session_.Start(Options({BinPath("zelcmd"), "/C LOOP.COM"})));
  ASSERT_TRUE(session_.WaitUntil([this](const VtScreen&) { return tree_.Exists("d/zelbbs/LOOPING.TXT"); },
                                 "LOOP.COM running", kEmulatorWait));
  ASSERT_TRUE(ProcessWith(tree_.Path("tmp/zeldos-emulator-")));
  session_.Kill(SIGTERM);
  const ExitStatus status = session_.WaitForExit(kEmulatorWait);
  EXPECT_EQ(status.signal, SIGTERM) << status.Describe();
  // The emulator was ended before the interpreter, and its folder and the
  // session's are gone.
  EXPECT_FALSE(ProcessWith(tree_.Path("tmp/zeldos-emulator-")));
  EXPECT_EQ(Entries(tree_.Path("tmp")), std::vector<std::string>{".keep"});
}

TEST_F(DosBoard, TheEmulatorsOwnShortNamesForLongHostNames) {
  // The layer gives "long folder" a short name of its own, which DIR shows;
  // the emulator names it its own way.
  tree_.Write("d/long folder/EXIT7.COM", DosProgram("EXIT7.COM"));
  RunOptions listing = Options({BinPath("zelcmd"), "/C dir d:\\"});
  listing.stdout_file = tree_.Path("dir.txt");
  PtySession dir;
  ASSERT_TRUE(dir.Start(listing));
  ASSERT_TRUE(dir.WaitForExit().ExitedWith(0));
  const std::string text = tree_.Read("dir.txt");
  const std::size_t at = text.find("\nLONG");
  ASSERT_NE(at, std::string::npos) << text;
  const std::string folder = text.substr(at + 1, text.find(' ', at) - at - 1);

  // A program under it is not there for the emulator.
  const std::string program = "D:\\" + folder + "\\EXIT7.COM";
  ASSERT_TRUE(session_.Start(Options({BinPath("zelcmd"), "/C " + program})));
  const ExitStatus status = session_.WaitForExit(kEmulatorWait);
  EXPECT_EQ(Shown(session_),
            Notice("EXIT7.COM") + "Cannot run a 16-bit DOS program: the emulator does not find " + program);
  EXPECT_TRUE(status.ExitedWith(1)) << status.Describe();
  EXPECT_FALSE(tree_.Exists("d/zelbbs/MADE.TXT"));

  // A current directory under it: the program (EXIT7.COM on the PATH now)
  // starts at its drive's root, and the session keeps the directory that
  // the program never left.
  ASSERT_EQ(::unlink(tree_.Path("d/long folder/EXIT7.COM").c_str()), 0);
  tree_.Write("d/zelbbs/long.bat", "@echo off\r\ncd \\" + folder + "\r\nEXIT7.COM\r\ncd\r\n");
  RunOptions batch = Options({BinPath("zelcmd"), "/C long.bat"});
  batch.stdout_file = tree_.Path("out.txt");
  PtySession run;
  ASSERT_TRUE(run.Start(batch));
  EXPECT_TRUE(run.WaitForExit(kEmulatorWait).ExitedWith(0));
  EXPECT_EQ(tree_.Read("d/MADE.TXT"), "made by EXIT7\r\n");
  EXPECT_FALSE(tree_.Exists("d/long folder/MADE.TXT"));
  EXPECT_EQ(tree_.Read("out.txt"), "D:\\" + folder + "\r\n");
  ExpectNothingLeftAbout();
}

TEST_F(DosBoard, OddCharactersInTheHostFoldersReachTheEmulator) {
  // A drive folder with blanks and a % in its path, and a temporary folder
  // (where the emulator's private folder goes) with a double quote and a %:
  // the emulator's configuration takes a % as the start of a variable and a
  // double quote as the end of a path.
  const std::string tmp = "tmp \"odd\" 100%";
  tree_.Write(tmp + "/.keep", "");
  tree_.Write("f 100% off/.keep", "");
  Configure("[drives]\nF = f 100% off\n");
  tree_.Write("d/zelbbs/odd.bat", "@echo off\r\nf:\r\nEXIT7.COM\r\nif errorlevel 7 echo LEVEL 7\r\ncd\r\n");
  RunOptions options = Options({BinPath("zelcmd"), "/C odd.bat"});
  for (auto& [name, value] : options.env_set) {
    if (name == "TMPDIR") value = tree_.Path(tmp);
  }
  options.stdout_file = tree_.Path("out.txt");
  ASSERT_TRUE(session_.Start(options));
  const ExitStatus status = session_.WaitForExit(kEmulatorWait);
  EXPECT_TRUE(status.ExitedWith(0)) << status.Describe() << "\n" << session_.Screen().Dump();
  EXPECT_EQ(tree_.Read("out.txt"), "LEVEL 7\r\nF:\\\r\n");
  EXPECT_EQ(tree_.Read("f 100% off/MADE.TXT"), "made by EXIT7\r\n");
  EXPECT_EQ(Entries(tree_.Path(tmp)), std::vector<std::string>{".keep"});
}

// Failures found before the emulator runs (or by one that ends at once):
// one line, status 1, nothing made.
TEST_F(DosBoard, FailuresAreOneClearLineAndStatusOne) {
  tree_.Write("f\"q/.keep", "");
  tree_.Write("conf.d/.keep", "");
  std::string windows = "MZ" + std::string(0x3a, '\0') + std::string("\x40\0\0\0", 4) + "PE\0\0";
  tree_.Write("c/dosbin/WINPROG.EXE", windows);
  tree_.Write("c/dosbin/oldprog", DosProgram("EXIT7.COM").insert(0, "MZ"), 0755);
  struct Case {
    std::string emulator;  // lines of [emulator]
    std::string drives;    // lines added after [emulator]
    std::string line;
    std::string message;
  };
  const std::string log = tree_.Path("emulator.log");
  const std::vector<Case> cases = {
      {"program =\n", "", "EXIT7.COM", "Cannot run a 16-bit DOS program on this system: EXIT7.COM"},
      {"program = /nonexistent/dosbox\n", "", "EXIT7.COM",
       "Cannot run a 16-bit DOS program: /nonexistent/dosbox is not installed (apt install dosbox, or set "
       "[emulator] program)"},
      {"program = /bin/true\n", "", "EXIT7.COM",
       Notice("EXIT7.COM") + "Cannot run a 16-bit DOS program: the emulator ended before EXIT7.COM started (see " + log + ")"},
      {"config = missing.conf\n", "", "EXIT7.COM",
       "Cannot run a 16-bit DOS program: cannot read the emulator configuration " + tree_.Path("missing.conf")},
      // The emulator would pass over a folder without a word.
      {"config = conf.d\n", "", "EXIT7.COM",
       "Cannot run a 16-bit DOS program: cannot read the emulator configuration " + tree_.Path("conf.d")},
      {"", "", "EXIT7.COM 50%",
       "Cannot run a 16-bit DOS program: the emulator cannot pass % < > or | in the command tail of EXIT7.COM"},
      {"", "[drives]\nF = f\"q\n", "EXIT7.COM",
       "Cannot run a 16-bit DOS program: the emulator cannot mount drive F: " + tree_.Path("f\"q")},
      {"", "", "oldprog", "Cannot run a 16-bit DOS program: the emulator starts no C:\\DOSBIN\\OLDPROG"},
      {"", "", "WINPROG.EXE", "Cannot run a program of a newer system than DOS: WINPROG.EXE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line + " with " + c.emulator + c.drives);
    Configure(c.emulator + c.drives);
    PtySession session;
    ASSERT_TRUE(session.Start(Options({BinPath("zelcmd"), "/C " + c.line})));
    const ExitStatus status = session.WaitForExit(kEmulatorWait);
    EXPECT_TRUE(status.ExitedWith(1)) << status.Describe();
    EXPECT_EQ(Shown(session), c.message);
    EXPECT_FALSE(tree_.Exists("d/zelbbs/MADE.TXT"));
  }
}

// A display of its own for a test: Xvfb on a display number of this
// process's own (the next one when it is taken), which it tells when it
// takes clients; ended with the test. Only the abstract local socket is
// listened on, so no other server's start or end can touch it, and the
// server never resets (while it does, it turns clients away).
class VirtualDisplay {
 public:
  VirtualDisplay() {
    for (int attempt = 0; attempt < 20 && display_.empty(); ++attempt) {
      Start(100 + static_cast<int>((::getpid() + attempt * 7919) % 20000));
    }
  }
  ~VirtualDisplay() { Stop(); }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  // ":N"; empty when it could not be started.
  const std::string& Name() const { return display_; }

 private:
  void Start(int number) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args{"Xvfb", ":" + std::to_string(number), "-displayfd", "3", "-nolisten", "tcp",
                                  "-nolisten", "unix", "-noreset", "-screen", "0", "800x600x24"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    // The display's number and a line end once it takes clients; nothing
    // when the number is taken and it ends.
    std::string told;
    pollfd p{ready[0], POLLIN, 0};
    char c;
    while (pid_ > 0 && ::poll(&p, 1, 60000) == 1 && ::read(ready[0], &c, 1) == 1 && c != '\n') told += c;
    ::close(ready[0]);
    if (told == std::to_string(number)) {
      display_ = ":" + told;
    } else {
      Stop();
    }
  }
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  pid_t pid_ = -1;
  std::string display_;
};

TEST_F(DosBoard, WithADisplayTheProgramIsTheEmulatorsWindow) {
  VirtualDisplay display;
  ASSERT_FALSE(display.Name().empty()) << "Xvfb (Debian package xvfb) did not start";
  RunOptions options = Options({BinPath("zelcmd"), "/C EXIT7.COM"});
  options.env_unset.erase(options.env_unset.begin());  // DISPLAY
  options.env_set.emplace_back("DISPLAY", display.Name());
  ASSERT_TRUE(session_.Start(options));
  const ExitStatus status = session_.WaitForExit(kEmulatorWait);
  EXPECT_TRUE(status.ExitedWith(7)) << status.Describe();
  EXPECT_EQ(tree_.Read("d/zelbbs/MADE.TXT"), "made by EXIT7\r\n");
  // Nothing on the terminal: no word of running with no window.
  EXPECT_EQ(Shown(session_), "");
  ExpectNothingLeftAbout();
}

// Keys typed into a window of a display, through the X test extension
// (libXtst, loaded when first needed: no header of it is built against):
// the pointer stands at (100, 100), so that the window there, the
// emulator's, has the keyboard on a display with no window manager.
class Typist {
 public:
  explicit Typist(const std::string& display) {
    x11_ = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    xtst_ = ::dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11_ == nullptr || xtst_ == nullptr) return;
    open_ = reinterpret_cast<void* (*)(const char*)>(::dlsym(x11_, "XOpenDisplay"));
    close_ = reinterpret_cast<int (*)(void*)>(::dlsym(x11_, "XCloseDisplay"));
    keysym_ = reinterpret_cast<unsigned long (*)(const char*)>(::dlsym(x11_, "XStringToKeysym"));
    keycode_ = reinterpret_cast<unsigned char (*)(void*, unsigned long)>(::dlsym(x11_, "XKeysymToKeycode"));
    flush_ = reinterpret_cast<int (*)(void*)>(::dlsym(x11_, "XFlush"));
    key_ = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(::dlsym(xtst_, "XTestFakeKeyEvent"));
    motion_ = reinterpret_cast<int (*)(void*, int, int, int, unsigned long)>(::dlsym(xtst_, "XTestFakeMotionEvent"));
    if (open_ && close_ && keysym_ && keycode_ && flush_ && key_ && motion_) display_ = open_(display.c_str());
    if (display_ != nullptr) {
      motion_(display_, -1, 100, 100, 0);
      flush_(display_);
    }
  }
  ~Typist() {
    if (display_ != nullptr) close_(display_);
    if (xtst_ != nullptr) ::dlclose(xtst_);
    if (x11_ != nullptr) ::dlclose(x11_);
  }
  Typist(const Typist&) = delete;
  Typist& operator=(const Typist&) = delete;
  bool Ready() const { return display_ != nullptr; }
  // Presses and lets go of the key of `name` ("k").
  void Type(const char* name) {
    const unsigned code = keycode_(display_, keysym_(name));
    key_(display_, code, 1, 0);
    key_(display_, code, 0, 0);
    flush_(display_);
  }

 private:
  void* x11_ = nullptr;
  void* xtst_ = nullptr;
  void* display_ = nullptr;
  void* (*open_)(const char*) = nullptr;
  int (*close_)(void*) = nullptr;
  unsigned long (*keysym_)(const char*) = nullptr;
  unsigned char (*keycode_)(void*, unsigned long) = nullptr;
  int (*flush_)(void*) = nullptr;
  int (*key_)(void*, unsigned, int, unsigned long) = nullptr;
  int (*motion_)(void*, int, int, int, unsigned long) = nullptr;
};

TEST_F(DosBoard, WithADisplayKeysTypedInTheWindowReachTheProgram) {
  VirtualDisplay display;
  ASSERT_FALSE(display.Name().empty()) << "Xvfb (Debian package xvfb) did not start";
  Typist typist(display.Name());
  ASSERT_TRUE(typist.Ready()) << "libXtst.so.6 (Debian package libxtst6) or the display is missing";
  RunOptions options = Options({BinPath("zelcmd")});
  options.env_unset.erase(options.env_unset.begin());  // DISPLAY
  options.env_set.emplace_back("DISPLAY", display.Name());
  ASSERT_TRUE(session_.Start(options));
  ASSERT_TRUE(session_.WaitForText("D:\\ZELBBS>"));
  ASSERT_TRUE(session_.Send("KEYWAIT.COM\r"));
  // Typed at the terminal while the window has the keyboard: not the
  // interpreter's next line.
  ASSERT_TRUE(session_.WaitUntil(
      [this](const VtScreen&) { return ProcessWith(tree_.Path("tmp/zeldos-emulator-")); }, "the emulator running",
      kEmulatorWait));
  ASSERT_TRUE(session_.Send("echo TYPED MEANWHILE\r"));
  // The key is typed again until the window is there to take it.
  auto prompt_again = [](const VtScreen& s) {
    const ScreenPos at = s.CursorPos();
    return at.row > 1 && Trim(s.Row(at.row)) == "D:\\ZELBBS>";
  };
  const auto deadline = std::chrono::steady_clock::now() + kEmulatorWait;
  bool back = false;
  while (!back && std::chrono::steady_clock::now() < deadline) {
    typist.Type("k");
    back = session_.WaitUntil(prompt_again, "the prompt after KEYWAIT.COM", Millis{300});
  }
  ASSERT_TRUE(back) << session_.Screen().Dump();
  ASSERT_TRUE(session_.Send("if errorlevel 107 if not errorlevel 108 echo GOT THE KEY\r"));
  ASSERT_TRUE(session_.WaitForText("GOT THE KEY"));
  for (const auto& row : session_.Text()) EXPECT_NE(Trim(row), "TYPED MEANWHILE");
  ASSERT_TRUE(session_.Send("exit\r"));
  EXPECT_TRUE(session_.WaitForExit().ExitedWith(0)) << session_.Screen().Dump();
  ExpectNothingLeftAbout();
}

TEST_F(DosBoard, AWindowThatCannotOpenIsAFailedStartNotAnUnseenBoard) {
  // The emulator's video library would fall back to drawing the screen as
  // text art into the log: the board would run unseen, with no word that
  // Ctrl+C ends it.
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;
  };
  const std::vector<Case> cases = {
      {"a display with no server", {{"DISPLAY", ":65431"}}},
      {"a Wayland display alone", {{"WAYLAND_DISPLAY", "zel-no-such-display"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions options = Options({BinPath("zelcmd"), "/C EXIT7.COM"});
    for (const auto& kv : c.env) {
      options.env_unset.erase(std::find(options.env_unset.begin(), options.env_unset.end(), kv.first));
      options.env_set.push_back(kv);
    }
    PtySession session;
    ASSERT_TRUE(session.Start(options));
    const ExitStatus status = session.WaitForExit(kEmulatorWait);
    EXPECT_TRUE(status.ExitedWith(1)) << status.Describe();
    EXPECT_EQ(Shown(session), "Cannot run a 16-bit DOS program: the emulator ended before EXIT7.COM started (see " +
                                  tree_.Path("emulator.log") + ")");
    EXPECT_FALSE(tree_.Exists("d/zelbbs/MADE.TXT"));
  }
}

TEST_F(DosBoard, AsAnOrdinaryUserItRunsAndADriveItCannotReadIsNamed) {
  // Root reads every folder: the emulator runs as an ordinary user here.
  ASSERT_EQ(::chmod(tree_.Path("").c_str(), 0755), 0);
  for (const char* folder : {"d/zelbbs", "tmp", "home"}) ASSERT_EQ(::chmod(tree_.Path(folder).c_str(), 0777), 0);
  ::chmod(tree_.Path("zeldos.conf").c_str(), 0644);
  tree_.Write("g/.keep", "");
  ASSERT_EQ(::chmod(tree_.Path("g").c_str(), 0700), 0);
  auto as_user = [this](const std::string& line) {
    RunOptions options = Options({BinPath("zelcmd"), "/C " + line});
    if (::geteuid() == 0) {
      options.argv.insert(options.argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    return options;
  };

  // The configured log is where the user cannot write: the sitting's own
  // takes its messages, and a failure names it.
  Configure("program = /bin/true\n");
  PtySession failed;
  ASSERT_TRUE(failed.Start(as_user("EXIT7.COM")));
  EXPECT_TRUE(failed.WaitForExit(kEmulatorWait).ExitedWith(1));
  const std::string shown = Shown(failed);
  const std::string head = Notice("EXIT7.COM") + "Cannot run a 16-bit DOS program: the emulator ended before "
                           "EXIT7.COM started (see " + tree_.Path("tmp/zeldos-");
  EXPECT_EQ(shown.substr(0, head.size()), head);
  EXPECT_EQ(shown.substr(shown.size() - 14), "/emulator.log)");

  ASSERT_EQ(::chmod(tree_.Path("").c_str(), 0777), 0);
  Configure("");
  ::chmod(tree_.Path("zeldos.conf").c_str(), 0644);
  ASSERT_TRUE(session_.Start(as_user("EXIT7.COM")));
  const ExitStatus status = session_.WaitForExit(kEmulatorWait);
  EXPECT_TRUE(status.ExitedWith(7)) << status.Describe() << "\n" << session_.Screen().Dump();
  EXPECT_EQ(tree_.Read("d/zelbbs/MADE.TXT"), "made by EXIT7\r\n");
  ExpectNothingLeftAbout();

  // A drive folder that the user cannot read is named before any start.
  Configure("[drives]\nG = g\n");
  ::chmod(tree_.Path("zeldos.conf").c_str(), 0644);
  PtySession refused;
  ASSERT_TRUE(refused.Start(as_user("EXIT7.COM")));
  EXPECT_TRUE(refused.WaitForExit(kEmulatorWait).ExitedWith(1));
  EXPECT_EQ(Shown(refused), "Cannot run a 16-bit DOS program: the emulator cannot mount drive G: " + tree_.Path("g"));
}

TEST_F(DosBoard, WithNoEmulatorChoiceTwoSaysSoAndTheMenuComesBack) {
  Configure("program = /nonexistent/dosbox\n");
  tree_.Write("d/zelbbs/board.bat",
              "@echo off\r\nEXIT7.COM\r\nif errorlevel 1 echo THE BATCH FILE SAW 1\r\npause\r\n");
  ChooseTwoAndBack({"/nonexistent/dosbox is not installed", "THE BATCH FILE SAW 1"});
}

}  // namespace
}  // namespace zel::e2e

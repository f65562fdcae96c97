// The PC emulator hand-off without the emulator: which files are 16-bit DOS
// programs, the start-up batch file and configuration that the emulator is
// given, and how what it leaves in the private folder is read back.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/dos/dos_internal.h"
#include "tests/platform/dos_test_tree.h"

namespace zel::platform::dos::testing {
namespace {

using internal::EmulatorRun;

// An MZ file of 64 bytes or more whose header names `offset` at 0x3C, with
// `at_offset` written there.
std::string MzWithNewHeader(std::uint32_t offset, const std::string& at_offset) {
  // "MZ" and 0x3A zeros make 0x3C bytes, so the four bytes added next land exactly at 0x3C.
  std::string file = "MZ" + std::string(0x3a, '\0');
  // Low byte first, as the header stores it: 0x1000 becomes 00 10 00 00.
  for (int i = 0; i < 4; ++i) file += static_cast<char>(offset >> (8 * i) & 0xff);
  // The file is 0x40 bytes long by now. The max keeps a smaller offset from cutting the header
  // off; 0x40 adds nothing and 0x80 adds 64 zeros, so `at_offset` starts right at the offset.
  // Offsets below 0x40 would not get their bytes where the header says.
  file.resize(std::max<std::size_t>(file.size(), offset), '\0');
  return file + at_offset;
}

// Each case is written out as a real file, because the answer depends on the name and the content
// together.
TEST(EmulatorKind, WhichFilesAreDosPrograms) {
  struct Case {
    const char* what;
    std::string name;
    std::string bytes;
    ProgramKind kind;
  };
  // The same five bytes of bare code appear under three names: .com and .exe make them a DOS
  // program, .bin does not. The ELF mark gives a host program under every name tried here.
  const Case cases[] = {
      {"an MZ program", "OLD.EXE", "MZ\x90\x00\x03\x00", ProgramKind::Dos},
      {"the other mark", "OLD.EXE", "ZM\x90\x00", ProgramKind::Dos},
      {"an MZ program by another name", "old.bin", "MZ\x90\x00", ProgramKind::Dos},
      {"an MZ .COM", "command.com", "MZ\x90\x00", ProgramKind::Dos},
      {"bare 8086 code", "exit7.com", "\xb8\x07\x4c\xcd\x21", ProgramKind::Dos},
      {"an empty .COM", "EMPTY.COM", "", ProgramKind::Dos},
      {"a host program named .COM", "tool.com", "\x7f" "ELF\x02\x01", ProgramKind::Host},
      {"a script named .COM", "run.COM", "#!/bin/sh\n", ProgramKind::Host},
      {"bare code by another name", "exit7.bin", "\xb8\x07\x4c\xcd\x21", ProgramKind::Host},
      // DOS goes by the MZ mark, not the name: anything else it loads as a .COM.
      {"bare code named .EXE", "bbs.exe", "\xb8\x07\x4c\xcd\x21", ProgramKind::Dos},
      {"a host program named .EXE", "tool.EXE", "\x7f" "ELF\x02\x01", ProgramKind::Host},
      {"a host program", "zelcmd", "\x7f" "ELF\x02\x01", ProgramKind::Host},
      {"a 32-bit program", "WIN.EXE", MzWithNewHeader(0x80, "PE\0\0"), ProgramKind::NewerSystem},
      {"a 16-bit Windows program", "WIN.EXE", MzWithNewHeader(0x40, "NE"), ProgramKind::NewerSystem},
      {"an OS/2 program", "OS2.EXE", MzWithNewHeader(0x40, "LX"), ProgramKind::NewerSystem},
      {"a DOS extender program", "EXT.EXE", MzWithNewHeader(0x40, "LE"), ProgramKind::NewerSystem},
      // The offset points past the end, or at something else: DOS's own.
      {"an offset past the end", "OLD.EXE", MzWithNewHeader(0x1000, ""), ProgramKind::Dos},
      {"an offset at code", "OLD.EXE", MzWithNewHeader(0x40, "\xb8\x07"), ProgramKind::Dos},
  };
  const zel::testing::TempTree folder("zeldos-kind");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = folder.Host(c.name);
    {
      // The inner block closes the stream, so the bytes are on disk before the file is read back.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << c.bytes;
    }
    EXPECT_EQ(internal::KindOfProgramFile(path), c.kind);
    // Names such as OLD.EXE come up in several cases, so each case removes its file and the next
    // starts without one.
    unlink(path.c_str());
  }
}

// The search runs down from Y. Z is not handed out even when its folder is empty, and 0 means that
// no letter is left.
TEST(EmulatorDrive, ThePrivateFolderTakesTheLastFreeLetter) {
  // An empty string marks a free letter; the index is the letter's distance from A, so C is 2.
  std::array<std::string, 26> folders{};
  folders['C' - 'A'] = "/c";
  EXPECT_EQ(internal::FreeDriveLetter(folders), 'Y');
  folders['Y' - 'A'] = "/y";
  folders['X' - 'A'] = "/x";
  EXPECT_EQ(internal::FreeDriveLetter(folders), 'W');
  // A to Y are filled and Z alone stays empty, which still counts as no free letter.
  for (char d = 'A'; d <= 'Y'; ++d) folders[static_cast<std::size_t>(d - 'A')] = "/f";
  EXPECT_EQ(internal::FreeDriveLetter(folders), 0);
}

// The lines of a batch text; each must end in CR LF.
std::vector<std::string> BatchLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value. The break below then keeps npos out of the arithmetic, and the unfinished rest is
    // dropped.
    EXPECT_NE(end, std::string::npos) << "a line without CR LF at " << at;
    if (end == std::string::npos) break;
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// Gives the first line that matches in full, or lines.size() when there is none. Callers therefore
// compare the result with the size before they index with it, and an absent line is expected as
// equal to the size.
std::size_t IndexOf(const std::vector<std::string>& lines, const std::string& line) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == line) return i;
  }
  return lines.size();
}

// A session with two drives, used by most of the batch tests. It holds one case of each kind: a
// folder with a blank in its name, a drive at its root and one below it, a tail with quotes, and
// variables that can and cannot be passed on.
EmulatorRun BoardRun() {
  EmulatorRun run;
  run.folders['C' - 'A'] = "/srv/bbs/c";
  run.folders['D' - 'A'] = "/srv/bbs/my d";
  run.directories['C' - 'A'] = "\\";
  run.directories['D' - 'A'] = "\\ZELBBS\\MWORK";
  run.current_drive = 'D';
  run.private_drive = 'Y';
  run.program = "D:\\ZELBBS\\BOARD.EXE";
  run.tail = " /N1 \"quoted\"";
  // PCT, ARROW and PIPE each hold a character that the batch shell would act on: %, > and |.
  run.environment = {"COMSPEC=Z:\\COMMAND.COM", "PATH=Z:\\;D:\\ZELBBS", "BBSNODE=1", "PCT=50%", "ARROW=a>b",
                     "PIPE=a|b"};
  return run;
}

TEST(EmulatorBatch, SetsTheSessionUpRunsTheProgramAndWritesWhatItLeft) {
  const std::vector<std::string> lines = BatchLines(internal::EmulatorBatch(BoardRun()));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "@echo off");
  // Each drive is checked, and a missing one is named.
  for (const char* d : {"C", "D"}) {
    // The label is built from the drive letter, so a missing C: jumps to :nmC and a missing D: to
    // :nmD.
    const std::string check = std::string("if not exist ") + d + ":\\NUL goto nm" + d;
    const std::size_t at = IndexOf(lines, check);
    ASSERT_LT(at, lines.size()) << check;
    const std::size_t label = IndexOf(lines, std::string(":nm") + d);
    ASSERT_LT(label + 2, lines.size());
    // The blank before > is written to the file too, which is why the reading tests below use
    // texts such as "D " and "7 ".
    EXPECT_EQ(lines[label + 1], std::string("echo ") + d + " >Y:\\NOMOUNT.TXT");
    EXPECT_EQ(lines[label + 2], "exit");
  }
  // What can pass of the environment; COMSPEC is the emulator's own.
  std::vector<std::string> sets;
  for (const auto& line : lines) {
    if (line.rfind("set ", 0) == 0) sets.push_back(line);
  }
  // Comparing the whole list checks the order as well, and that COMSPEC and the three variables
  // with special characters are gone.
  EXPECT_EQ(sets, (std::vector<std::string>{"set PATH=Z:\\;D:\\ZELBBS", "set BBSNODE=1"}));
  // D:'s directory, then D: current; C: stays at its root.
  const std::size_t cd = IndexOf(lines, "cd \\ZELBBS\\MWORK");
  ASSERT_LT(cd, lines.size());
  // A cd without a drive letter acts on the current drive, so D: has to be selected first.
  EXPECT_EQ(lines[cd - 1], "D:");
  EXPECT_EQ(IndexOf(lines, "cd \\"), lines.size());
  const std::size_t run = IndexOf(lines, "D:\\ZELBBS\\BOARD.EXE /N1 \"quoted\"");
  ASSERT_LT(run, lines.size());
  // Where it stands just before the program, from the current drive, back
  // on it after.
  const std::size_t before = IndexOf(lines, "cd >Y:\\CURBEF.TXT");
  // Makes sure that the five lines compared below exist and all come before the program.
  ASSERT_LT(before + 5, run);
  EXPECT_GT(before, cd);
  EXPECT_EQ(lines[before - 1], "D:");
  // A bare cd prints the directory of the current drive only, so the batch steps onto each drive
  // in turn. The >> keeps C:'s line when D:'s is added, and the last D: undoes the stepping.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(before) + 1,
                                     lines.begin() + static_cast<long>(before) + 6),
            (std::vector<std::string>{"C:", "cd >>Y:\\DIRSBEF.TXT", "D:", "cd >>Y:\\DIRSBEF.TXT", "D:"}));
  EXPECT_EQ(lines[run - 3], "D:");
  EXPECT_EQ(lines[run - 2], "if not exist D:\\ZELBBS\\BOARD.EXE goto nf");
  // As the last line before the program, this marker tells a run that reached the program from one
  // that stopped earlier.
  EXPECT_EQ(lines[run - 1], "echo started>Y:\\STARTED.TXT");
  // The ladder: every level from 255 down, the highest first, each to its
  // own label that writes that code; none of them 0.
  for (int level = 255; level >= 1; --level) {
    SCOPED_TRACE(level);
    // Level 255 is at run + 1 and level 1 at run + 255.
    const std::size_t step = run + static_cast<std::size_t>(256 - level);
    ASSERT_LT(step, lines.size());
    EXPECT_EQ(lines[step], "if errorlevel " + std::to_string(level) + " goto c" + std::to_string(level));
    const std::size_t label = IndexOf(lines, ":c" + std::to_string(level));
    ASSERT_LT(label + 2, lines.size());
    EXPECT_EQ(lines[label + 1], "echo " + std::to_string(level) + " >Y:\\CODE.TXT");
    // Without this jump the batch would run on into the lines of the next label.
    EXPECT_EQ(lines[label + 2], "goto back");
  }
  // Reached when no test held, which leaves code 0. An errorlevel test for 0 would always hold.
  EXPECT_EQ(lines[run + 256], "echo 0 >Y:\\CODE.TXT");
  // Where it left each drive, then the end.
  const std::size_t back = IndexOf(lines, ":back");
  ASSERT_LT(back + 6, lines.size());
  // The current drive is recorded first, because stepping through the drives for DIRS.TXT changes
  // it.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(back) + 1,
                                     lines.begin() + static_cast<long>(back) + 7),
            (std::vector<std::string>{"cd >Y:\\CURRENT.TXT", "C:", "cd >>Y:\\DIRS.TXT", "D:",
                                      "cd >>Y:\\DIRS.TXT", "exit"}));
}

// A blank is put in only where the tail would otherwise run into the name: "x" would give
// BOARD.EXEx, another program. A tail that begins with a blank, a tab or a slash is appended
// unchanged.
TEST(EmulatorBatch, TheTailFollowsTheNameAsTyped) {
  struct Case {
    std::string tail;
    std::string line;
  };
  for (const Case& c : {Case{"", "D:\\ZELBBS\\BOARD.EXE"}, Case{" x", "D:\\ZELBBS\\BOARD.EXE x"},
                        Case{"/N1", "D:\\ZELBBS\\BOARD.EXE/N1"}, Case{"x", "D:\\ZELBBS\\BOARD.EXE x"},
                        Case{"\tx", "D:\\ZELBBS\\BOARD.EXE\tx"}}) {
    EmulatorRun run = BoardRun();
    run.tail = c.tail;
    const std::vector<std::string> lines = BatchLines(internal::EmulatorBatch(run));
    EXPECT_LT(IndexOf(lines, c.line), lines.size()) << "tail \"" << c.tail << "\"";
  }
}

// % starts a variable, <, > and | redirect, and a CR would end the command line early. Quotes,
// backslashes, =, ; and the comma go through.
TEST(EmulatorBatch, WhatTheEmulatorsShellWouldTakeAsItsOwnCannotPass) {
  for (const char* tail : {"50%", "a>b", "a<b", "a|b", "a\rb"}) EXPECT_FALSE(internal::TailCanPass(tail)) << tail;
  for (const char* tail : {"", " /N1 \"a b\" c:\\x", "a=b;c,d"}) EXPECT_TRUE(internal::TailCanPass(tail)) << tail;
}

TEST(EmulatorConfig, OursMountsEveryDriveAndThePrivateFolderAndStartsTheBatchFile) {
  const EmulatorRun run = BoardRun();
  // The batch file comes last since it lies on Y: and checks the other drives, so all of them must
  // be mounted by then. The quotes hold "/srv/bbs/my d" together as one argument.
  EXPECT_EQ(internal::EmulatorCommands(run, "/tmp/zeldos-emulator-x"),
            (std::vector<std::string>{"mount Y \"/tmp/zeldos-emulator-x/io\"", "mount C \"/srv/bbs/c\"",
                                      "mount D \"/srv/bbs/my d\"", "Y:\\ZELRUN.BAT"}));
  const std::string first = internal::EmulatorFirstConfig(true);
  EXPECT_NE(first.find("nosound=true"), std::string::npos);
  // Its [autoexec] would be left out with every other.
  EXPECT_EQ(first.find("[autoexec]"), std::string::npos);
  // With a window, the sound is the sysop's to set.
  EXPECT_EQ(internal::EmulatorFirstConfig(false).find("nosound"), std::string::npos);
}

// The shell reads %% as one %, so the doubled path comes out as the real folder. This covers a %
// in the middle, one at the end, and the private folder's own path.
TEST(EmulatorConfig, APercentInAFolderIsDoubledForTheEmulatorsShell) {
  // The private drive is not set here, and the commands expected below rely on its default, Y.
  EmulatorRun run;
  run.folders['D' - 'A'] = "/srv/100% bbs/d%";
  const std::vector<std::string> commands = internal::EmulatorCommands(run, "/tmp/%TEMP%");
  // Two mounts and the start of the batch file; the size must hold before the list is indexed.
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0], "mount Y \"/tmp/%%TEMP%%/io\"");
  EXPECT_EQ(commands[1], "mount D \"/srv/100%% bbs/d%%\"");
}

// Lines are taken from [autoexec] sections alone, trimmed, and each given a CR LF, even a last
// line that had no line end. A % marks a comment only at the start of a line, so "set P=%PATH%" is
// kept while "% no" is dropped.
TEST(EmulatorConfig, TheSysopsAutoexecIsTakenAsTheEmulatorTakesIt) {
  struct Case {
    const char* what;
    std::string config;
    std::string batch;
  };
  const Case cases[] = {
      {"no [autoexec]", "[cpu]\ncycles=max\n", ""},
      {"lines up to the next section", "[autoexec]\nC:\\FOSSIL\\FOSSIL.COM\nset A=1\n[cpu]\ncycles=max\n",
       "C:\\FOSSIL\\FOSSIL.COM\r\nset A=1\r\n"},
      {"every [autoexec], in any case, in turn", "[AutoExec]\na\n[serial]\nserial1=modem\n[autoexec]\nb\n",
       "a\r\nb\r\n"},
      {"blanks, CR LF, empty and comment lines", "[autoexec]\r\n  call x.bat \t\r\n\r\n# no\r\n% no\r\nset P=%PATH%\r\n",
       "call x.bat\r\nset P=%PATH%\r\n"},
      {"a section header with blanks", "  [autoexec]  \nx\n  [cpu]\ny\n", "x\r\n"},
      {"settings before it are not lines", "cycles=max\n[autoexec]\nx", "x\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(internal::SysopBatch(c.config), c.batch);
  }
}

// "call" is needed for control to come back: a batch file started without it would end ours. Echo
// is turned off again afterwards because the sysop's file may have turned it on.
TEST(EmulatorBatch, TheSysopsAutoexecIsCalledFirst) {
  EmulatorRun run = BoardRun();
  const std::vector<std::string> without = BatchLines(internal::EmulatorBatch(run));
  // Without the flag the line must be absent, since there may be no such file to call.
  EXPECT_EQ(IndexOf(without, "call Y:\\SYSOP.BAT"), without.size());
  run.sysop_batch = true;
  const std::vector<std::string> lines = BatchLines(internal::EmulatorBatch(run));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
            (std::vector<std::string>{"@echo off", "call Y:\\SYSOP.BAT", "@echo off"}));
}

// The fixture has the same name as the type it tests, so that type is written as
// internal::EmulatorOutcome throughout.
class EmulatorOutcome : public DosTree {
 protected:
  // Puts the given files in "io" and reads the folder back. A test that calls this twice removes
  // the folder in between, so that files of the first run do not count in the second.
  internal::EmulatorOutcome ReadWith(const std::vector<std::pair<std::string, std::string>>& files) {
    MakeDir("io");
    for (const auto& [name, text] : files) MakeFile("io/" + name, text);
    return internal::ReadEmulatorOutcome(Host("io"));
  }
};

// Each line of DIRS.TXT is filed under its own drive letter, so "E:\ZELBBS\MWORK" goes to index 4.
// The state before and after the run differs on purpose, D: against E:, to show that the two are
// not mixed up.
TEST_F(EmulatorOutcome, ARunThatEndedByItself) {
  const internal::EmulatorOutcome o = ReadWith({{"STARTED.TXT", "started\r\n"},
                                                {"CODE.TXT", "7 \r\n"},
                                                {"CURRENT.TXT", "E:\\ZELBBS\\MWORK\r\n"},
                                                {"DIRS.TXT", "C:\\\r\nD:\\ZELBBS\r\nE:\\ZELBBS\\MWORK\r\n"},
                                                {"CURBEF.TXT", "D:\\\r\n"},
                                                {"DIRSBEF.TXT", "C:\\\r\nD:\\\r\nE:\\\r\n"}});
  EXPECT_EQ(o.drive_before, 'D');
  EXPECT_EQ(o.directories_before['D' - 'A'], "D:\\");
  EXPECT_EQ(o.directories_before['E' - 'A'], "E:\\");
  EXPECT_TRUE(o.started);
  EXPECT_EQ(o.exit_code, 7);
  EXPECT_EQ(o.current_drive, 'E');
  EXPECT_EQ(o.directories['C' - 'A'], "C:\\");
  EXPECT_EQ(o.directories['D' - 'A'], "D:\\ZELBBS");
  EXPECT_EQ(o.directories['E' - 'A'], "E:\\ZELBBS\\MWORK");
  // A drive without a line keeps an empty directory.
  EXPECT_EQ(o.directories['F' - 'A'], "");
  EXPECT_EQ(o.unmounted, 0);
  EXPECT_FALSE(o.not_found);
}

// The whole file must be one number from 0 to 255, with a trailing blank allowed. Anything else
// gives no code rather than 0, which would pass for success: 256 is out of range, "7x" has a stray
// letter, and two lines are not one number.
TEST_F(EmulatorOutcome, CodesAreTakenOnlyWhenWhole) {
  struct Case {
    const char* text;
    std::optional<int> code;
  };
  for (const Case& c : {Case{"0 \r\n", 0}, Case{"255 \r\n", 255}, Case{"", std::nullopt}, Case{"256\r\n", std::nullopt},
                        Case{"7x\r\n", std::nullopt}, Case{"1\r\n2\r\n", std::nullopt}}) {
    SCOPED_TRACE(c.text);
    MakeDir("io");
    MakeFile("io/CODE.TXT", c.text);
    EXPECT_EQ(internal::ReadEmulatorOutcome(Host("io")).exit_code, c.code);
    // The file goes first, because rmdir removes only an empty folder.
    unlink(Host("io/CODE.TXT").c_str());
    rmdir(Host("io").c_str());
  }
}

// Two ways to fail before the start, each told by its own file: NOMOUNT.TXT names the missing
// drive, and NOTFOUND.TXT counts by being there.
TEST_F(EmulatorOutcome, ARunThatNeverStartedTheProgram) {
  EXPECT_EQ(ReadWith({{"NOMOUNT.TXT", "D \r\n"}}).unmounted, 'D');
  unlink(Host("io/NOMOUNT.TXT").c_str());
  rmdir(Host("io").c_str());
  const internal::EmulatorOutcome o = ReadWith({{"NOTFOUND.TXT", "not found \r\n"}});
  EXPECT_TRUE(o.not_found);
  EXPECT_FALSE(o.started);
  EXPECT_FALSE(o.exit_code.has_value());
  // No CURRENT.TXT was written, so the drive stays 0, meaning unknown.
  EXPECT_EQ(o.current_drive, 0);
}

}  // namespace
}  // namespace zel::platform::dos::testing

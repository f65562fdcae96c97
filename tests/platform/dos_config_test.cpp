// The layer's configuration: a good file, each kind of bad line (one message
// naming the file and the line), the bounds, no file at all, and where the
// file is looked for.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>

#include <sys/stat.h>

#include "platform/dos/dos_internal.h"
#include "tests/platform/dos_test_tree.h"

namespace zel::platform::dos::testing {
namespace {

using ConfigTest = DosTree;

// The file lies in conf and not at the tree's root, so a path taken from the process's folder or
// from the root would not give the expected hosts. Each section holds a form that the checks below
// tell apart.
TEST_F(ConfigTest, GoodFileSetsDrivesStartEnvironmentPrinterAndVersion) {
  MakeDir("c/zelbbs");
  MakeDir("conf");
  // The text mixes forms that must all be read: a comment ending in a carriage return, a section
  // name with a capital, an indented line, lower-case drive letters, a relative and an absolute
  // folder. The start directory needs c/zelbbs to exist, since a start directory that is missing
  // is refused.
  WriteConfig(
      "; the sysop's own\r\n"
      "# settings\n"
      "\n"
      "[Drives]\n"
      "C = ../c\n"
      "  d = " + Host("d") + "\n"
      "[start]\n"
      "drive = c\n"
      "directory = \\zelbbs\n"
      "[environment]\n"
      "log = yes; and more # all of it\n"
      "COMSPEC =\n"
      "[devices]\n"
      "PRN = file:out.prn\n"
      "[system]\n"
      "version = 2.0\n",
      "conf/zeldos.conf");
  std::string error;
  ASSERT_TRUE(L().Start(&error)) << error;

  EXPECT_TRUE(L().DriveExists('C'));
  EXPECT_TRUE(L().DriveExists('d'));
  // Z: is there though the file never names it.
  EXPECT_TRUE(L().DriveExists('Z'));
  EXPECT_FALSE(L().DriveExists('E'));
  ResolvedPath r;
  ASSERT_EQ(L().Resolve("C:\\", &r), Error::None);
  EXPECT_EQ(r.host, Host("c"));  // relative to the file's own folder
  ASSERT_EQ(L().Resolve("D:\\", &r), Error::None);
  EXPECT_EQ(r.host, Host("d"));

  EXPECT_EQ(L().CurrentDrive(), 'C');
  // The directory is written in lower case in the file and comes back in upper case. D: is given
  // no directory, so it stands at its root.
  EXPECT_EQ(L().CurrentDirectory('C'), "\\ZELBBS");
  EXPECT_EQ(L().CurrentDirectory('D'), "\\");

  // A ';' or '#' starts a comment only at the head of a line; within a value it is kept. The name
  // log becomes LOG and is added after the defaults, while the empty COMSPEC takes that default
  // out of the list.
  std::vector<std::string> expected = {"PATH=Z:\\", "PROMPT=$P$G", "LOG=yes; and more # all of it"};
  EXPECT_EQ(L().Environment(), expected);
  // A variable set to nothing is absent, not present with an empty value.
  EXPECT_FALSE(L().GetVariable("COMSPEC").has_value());

  EXPECT_EQ(internal::ConfiguredPrinter().kind, internal::PrinterSetting::Kind::File);
  // The printer's file has not been made when the layer starts. Its folder must exist, as the bad
  // lines below show, but the file itself need not.
  EXPECT_EQ(internal::ConfiguredPrinter().target, Host("conf/out.prn"));
  // The version is held as one number, the major part times 100 plus the minor: 2.0 gives 2 * 100
  // + 0 = 200.
  EXPECT_EQ(L().Version(), 200);
}

// One faulty text and the message it must give. The line counts from 1, and the words are what
// follows "file:line: " in the message; a "@" in them is replaced too.
struct BadCase {
  const char* text;  // "@" is the tree's folder
  int line;
  const char* what;

  // The case's name in test listings: the line and the message's words.
  friend void PrintTo(const BadCase& c, std::ostream* os) {
    *os << "line " << c.line << " ";
    // Anything but a letter or digit becomes an underscore. The cast is needed because isalnum is
    // undefined for a negative char, which a byte above 127 is where char is signed.
    for (const char* p = c.what; *p; ++p) *os << (std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
  }
};

// Joins the folder tree with the parameter, so that each case is a test of its own with its own
// tree.
class ConfigBadLineTest : public DosTree, public ::testing::WithParamInterface<BadCase> {};

TEST_P(ConfigBadLineTest, RefusesWithOneLineNamingFileAndLine) {
  // The case that maps D: to afile needs something that exists and is not a folder; without it the
  // message would be that of a missing folder.
  MakeFile("afile", "x");
  const BadCase& c = GetParam();
  std::string error;
  std::string file = Host("zeldos.conf");
  EXPECT_FALSE(StartWith(c.text, &error));
  // The whole message is compared, not a part of it, so a change of wording in the reader must be
  // made in the table as well.
  EXPECT_EQ(error, file + ":" + std::to_string(c.line) + ": " + WithRoot(c.what, root_));
  EXPECT_EQ(error.find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ConfigBadLineTest,
    ::testing::Values(
        BadCase{"[drives]\nC = c\n[printers]\n", 3, "unknown section [printers]"},
        BadCase{"[drives\nC = c\n", 1, "a section line must end in ']'"},
        BadCase{"C = c\n", 1, "setting 'C' outside any [section]"},
        BadCase{"[drives]\nC c\n", 2, "expected 'name = value' or a [section]"},
        BadCase{"[drives]\nC: = c\n", 2, "expected 'name = value' or a [section]"},
        BadCase{"[drives]\nQQ = c\n", 2, "bad drive letter 'QQ' (expected one of A to Y)"},
        BadCase{"[drives]\n1 = c\n", 2, "bad drive letter '1' (expected one of A to Y)"},
        BadCase{"[drives]\nZ = c\n", 2, "drive Z: is the system's own and cannot be set"},
        BadCase{"[drives]\nC = c\nc = d\n", 3, "drive C: is given twice"},
        BadCase{"[drives]\nC =\n", 2, "drive C: has no folder"},
        BadCase{"; x\r\n\r\n[drives]\r\nQ = /nope\r\n", 4, "drive Q: folder /nope does not exist"},
        BadCase{"[drives]\nC = c\nD = afile\n", 3, "drive D: folder @/afile is not a folder"},
        BadCase{"[start]\nplace = x\n", 2, "unknown setting 'place' in [start]"},
        BadCase{"[drives]\nC = c\n[start]\ndrive = Q\n", 4, "start drive Q: is not a configured drive"},
        BadCase{"[start]\ndrive = CD\n", 2, "bad start drive 'CD' (expected a letter)"},
        BadCase{"[drives]\nC = c\n[start]\ndrive = C\ndirectory = \\NOPE\n", 5,
                "start directory \\NOPE does not exist on drive C:"},
        BadCase{"[drives]\nC = c\n[start]\ndirectory = \\X\n", 4,
                "the start directory is given without a start drive"},
        BadCase{"[start]\ndrive = C\ndirectory = C:\\X\n", 3,
                "the start directory 'C:\\X' holds a drive; give the drive as 'drive ='"},
        BadCase{"[start]\ndrive = C\ndirectory = \\A+B\n", 3, "bad start directory '\\A+B'"},
        BadCase{"[environment]\nA = 1\na = 2\n", 3, "environment variable A is given twice"},
        BadCase{"[environment]\n= 2\n", 2, "bad environment name ''"},
        BadCase{"[devices]\nPRN = lpt:1\n", 2, "bad printer 'lpt:1' (expected file:PATH or pipe:COMMAND)"},
        BadCase{"[devices]\nLPT4 = file:x\n", 2, "unknown device 'LPT4' in [devices] (PRN, LPT1 to LPT3, AUX, COM1 to COM4 are known)"},
        BadCase{"[devices]\nPRN = file:x\nlpt1 = file:y\n", 3, "LPT1 is given twice"},
        BadCase{"[devices]\nCOM2 = modem:1\n", 2, "bad COM2 'modem:1' (expected file:PATH or pipe:COMMAND)"},
        BadCase{"[devices]\nAUX = pipe:\n", 2, "AUX = pipe: names no command"},
        BadCase{"[devices]\nPRN = file:/nope/out.prn\n", 2, "printer file folder /nope does not exist"},
        BadCase{"[devices]\nPRN = file:c\n", 2, "printer file @/c is a folder"},
        BadCase{"[devices]\nPRN = pipe:\n", 2, "PRN = pipe: names no command"},
        BadCase{"[devices]\nPRN = pipe:cat\nPRN = pipe:cat\n", 3, "PRN is given twice"},
        BadCase{"[system]\nrelease = 6\n", 2, "unknown setting 'release' in [system]"},
        BadCase{"[system]\nversion = abc\n", 2, "bad version 'abc' (expected a DOS version such as 6.22)"},
        BadCase{"[system]\nversion = 6.222\n", 2, "bad version '6.222' (expected a DOS version such as 6.22)"},
        BadCase{"[system]\nversion = 1.0\n", 2, "bad version '1.0' (expected a DOS version such as 6.22)"},
        BadCase{"[system]\nversion = 6.\n", 2, "bad version '6.' (expected a DOS version such as 6.22)"},
        BadCase{"[system]\nversion = 6.22\nversion = 5\n", 3, "the version is given twice"},
        BadCase{"[emulator]\nprograms = x\n", 2, "unknown setting 'programs' in [emulator]"},
        BadCase{"[emulator]\nprogram = a\nProgram = b\n", 3, "the emulator's program is given twice"},
        BadCase{"[emulator]\nwindow = maybe\n", 2, "bad window setting 'maybe' (expected yes or no)"},
        BadCase{"[emulator]\nlog =\n", 2, "the emulator's log names no file"},
        BadCase{"[emulator]\nlog = /nope/emulator.log\n", 2, "emulator log folder /nope does not exist"},
        BadCase{"[emulator]\nlog = c\n", 2, "emulator log @/c is a folder"},
        // The first fault is the one told.
        BadCase{"[drives]\nQ = /nope\n[bogus]\n", 2, "drive Q: folder /nope does not exist"}));

// Each case gives the members in the order program, own configuration, window, log, and all four
// are compared, so a setting that disturbs another is seen.
TEST_F(ConfigTest, EmulatorSettings) {
  MakeDir("conf");
  struct Case {
    std::string text;
    internal::EmulatorSetting expected;
  };
  const std::string conf = Host("conf");
  // A program without a slash stays as written, a bare command name, while bin/emu is joined to
  // the file's folder. The other paths are joined even without a slash, as board.conf shows, and
  // an absolute path is kept. An empty program is not the same as none given: it replaces the
  // default name with nothing.
  const Case cases[] = {
      {"", {"dosbox", "", true, ""}},  // the defaults
      {"[emulator]\nprogram =\n", {"", "", true, ""}},
      {"[emulator]\nprogram = my-emulator\nwindow = NO\n", {"my-emulator", "", false, ""}},
      // Paths are taken from the file's own folder.
      {"[Emulator]\nprogram = bin/emu\nconfig = board.conf\nlog = emu.log\nwindow = yes\n",
       {conf + "/bin/emu", conf + "/board.conf", true, conf + "/emu.log"}},
      {"[emulator]\nconfig = /srv/bbs/board.conf\nwindow = off\n", {"dosbox", "/srv/bbs/board.conf", false, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The drive line is put before each text because a file that maps no drive is refused, even in
    // the case that tests the defaults.
    WriteConfig("[drives]\nC = ../c\n" + c.text, "conf/zeldos.conf");
    std::string error;
    ASSERT_TRUE(L().Start(&error)) << error;
    const internal::EmulatorSetting& got = internal::State().config.emulator;
    EXPECT_EQ(got.program, c.expected.program);
    EXPECT_EQ(got.own_config, c.expected.own_config);
    EXPECT_EQ(got.window, c.expected.window);
    EXPECT_EQ(got.log, c.expected.log);
  }
}

TEST_F(ConfigTest, LinesAreBoundedAt4096Bytes) {
  // "X = " takes 4 bytes, so 4092 letters make a line of exactly 4096; the newline is not counted.
  std::string at_bound = "X = " + std::string(4096 - 4, 'a');
  std::string error;
  ASSERT_TRUE(StartWith("[drives]\nC = c\n[environment]\n" + at_bound + "\n", &error)) << error;
  EXPECT_EQ(L().GetVariable("X"), std::string(4092, 'a'));

  // One letter more makes 4097 bytes. The line is the fourth, after two section lines and the
  // drive.
  EXPECT_FALSE(StartWith("[drives]\nC = c\n[environment]\n" + at_bound + "a\n", &error));
  EXPECT_EQ(error, Host("zeldos.conf") + ":4: the line is longer than 4096 bytes");
}

TEST_F(ConfigTest, ZeroByteInALineIsRefused) {
  std::string error;
  // The length is given because a string made from the bare literal would end at the zero byte.
  // The 20 bytes are 14 for the section line, 5 for "A = 1" and the zero byte itself, so the
  // faulty line is also the last and has no newline.
  EXPECT_FALSE(StartWith(std::string("[environment]\nA = 1\0x\n", 20), &error));
  EXPECT_EQ(error, Host("zeldos.conf") + ":2: the line holds a zero byte");
}

TEST_F(ConfigTest, VersionForms) {
  // A single digit after the point counts as tens: 2.1 is 210, and 3.3 is the same version as
  // 3.30. Without a point the minor part is 0.
  const std::pair<const char*, int> cases[] = {
      {"6.22", 622}, {"2.0", 200}, {"2.1", 210}, {"3.30", 330}, {"3.3", 330}, {"5", 500}, {"7.10", 710}};
  for (const auto& [text, expected] : cases) {
    std::string error;
    ASSERT_TRUE(StartWith(std::string("[drives]\nC = c\n[system]\nversion = ") + text + "\n", &error)) << error;
    EXPECT_EQ(L().Version(), expected) << text;
  }
}

TEST_F(ConfigTest, NoFileGivesTheCurrentDirectoryAsCAndTheSystemDriveZ) {
  // Set but empty means no file at all, so a configuration on the machine that runs the test
  // cannot change the result.
  setenv("ZELDOS_CONF", "", 1);
  std::string error;
  ASSERT_TRUE(L().Start(&error)) << error;
  ResolvedPath r;
  ASSERT_EQ(L().Resolve("C:\\", &r), Error::None);
  // The expected folder is in its canonical form, as a drive's root is held, so the test also
  // passes when it is started through a link.
  EXPECT_EQ(r.host, RealPath("."));
  EXPECT_TRUE(r.exists);
  EXPECT_EQ(L().CurrentDrive(), 'C');
  EXPECT_EQ(L().CurrentDirectory('C'), "\\");

  // With no Z: folder found, the expected paths below would begin at the host's root and the
  // failures would mislead.
  ASSERT_FALSE(ExpectedZFolder().empty());
  // The name is asked for in lower case and the host path comes back with the spelling that the
  // file has on disk.
  ASSERT_EQ(L().Resolve("z:\\command.com", &r), Error::None);
  EXPECT_EQ(r.host, ExpectedZFolder() + "/COMMAND.COM");
  ASSERT_EQ(L().Resolve("Z:\\ZELNEW.EXE", &r), Error::None);
  EXPECT_EQ(r.host, ExpectedZFolder() + "/ZELNEW.EXE");
  ASSERT_EQ(L().Resolve("Z:\\MORE.COM", &r), Error::None);
  EXPECT_EQ(r.host, ExpectedZFolder() + "/MORE.COM");

  // Z: is left out of the range because it exists in any case; of the other letters only C: may be
  // there.
  for (char d = 'A'; d <= 'Y'; ++d) EXPECT_EQ(L().DriveExists(d), d == 'C') << d;
  EXPECT_EQ(L().Version(), 622);
  std::vector<std::string> defaults = {"COMSPEC=Z:\\COMMAND.COM", "PATH=Z:\\", "PROMPT=$P$G"};
  EXPECT_EQ(L().Environment(), defaults);
  EXPECT_EQ(internal::ConfiguredPrinter().kind, internal::PrinterSetting::Kind::None);
}

// A file that maps no drive would leave C: at whatever folder the program
// was started in: it is refused with the hint of where drives are set.
TEST_F(ConfigTest, AFileThatMapsNoDriveIsRefusedWithTheHint) {
  // An empty file, one of comments only, one with other settings and one whose drive section is
  // empty all count as mapping no drive.
  for (const char* text : {"", "; only a comment\n# and another\n", "[system]\nversion = 5.0\n",
                           "[drives]\n[start]\n"}) {
    SCOPED_TRACE(text);
    std::string error;
    EXPECT_FALSE(StartWith(text, &error));
    // The message names the file without a line number, since no single line is at fault.
    EXPECT_EQ(error, Host("zeldos.conf") +
                         ": sets no drive: give each drive a line such as 'C = /srv/bbs/c' in a [drives] section");
  }
}

// The file must be a regular file of at most 1 MiB, checked on what was
// opened, and is opened without waiting: a pipe without a writer, a device
// that never ends, a folder and a file too large are each refused at once
// with one line naming the file and why, before any of it is kept.
TEST_F(ConfigTest, OnlyARegularFileOfAtMostOneMebibyteIsRead) {
  // Nothing ever opens this pipe for writing, so a plain blocking open for reading would hang the
  // test here instead of failing it.
  const std::string fifo = Host("conf.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  MakeDir("conf.d");
  const std::string good = "[drives]\nC = c\n";
  // A valid file at the bound and one byte past it: comment lines fill it.
  std::string at_bound = good;
  while (at_bound.size() + 100 <= internal::kMaxConfigFile) at_bound += ";" + std::string(98, 'x') + "\n";
  // The loop adds lines of 100 bytes while a whole one fits. At 1 MiB, the 15 bytes of settings
  // and 10485 such lines leave 61 bytes, filled by 60 semicolons and a newline. At least one byte
  // must be left over, or the unsigned count would wrap. Each line stays far below the bound of
  // 4096 bytes, so only the file's size is tested.
  at_bound += std::string(internal::kMaxConfigFile - at_bound.size() - 1, ';') + "\n";
  ASSERT_EQ(at_bound.size(), internal::kMaxConfigFile);
  MakeFile("at_bound.conf", at_bound);
  MakeFile("past_bound.conf", at_bound + "\n");
  // Blank lines are valid, so the size alone is the reason for refusing this file.
  MakeFile("two_mib.conf", good + std::string(2 << 20, '\n'));
  const struct {
    std::string file;
    std::string why;  // empty: accepted
  } cases[] = {
      {fifo, "is a pipe, not a file"},
      {"/dev/zero", "is a character device, not a file"},
      {Host("conf.d"), "is a folder, not a file"},
      {Host("two_mib.conf"), "is larger than 1 MiB"},
      {Host("past_bound.conf"), "is larger than 1 MiB"},
      {Host("at_bound.conf"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    setenv("ZELDOS_CONF", c.file.c_str(), 1);
    std::string error;
    const bool ok = L().Start(&error);
    if (c.why.empty()) {
      EXPECT_TRUE(ok) << error;
      EXPECT_TRUE(L().DriveExists('C'));
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error, c.file + ": " + c.why);
    }
    // Called after a refused start as well as an accepted one, so each case begins with the layer
    // stopped.
    L().Stop();
  }
}

// A file named outright must be there: the start does not fall back to the current folder as C:,
// as it does when the name is empty. The end of the message is the system's own text for the
// error.
TEST_F(ConfigTest, ANamedFileThatIsMissingIsRefused) {
  setenv("ZELDOS_CONF", Host("nope.conf").c_str(), 1);
  std::string error;
  EXPECT_FALSE(L().Start(&error));
  EXPECT_EQ(error, Host("nope.conf") + ": cannot be read: No such file or directory");
}

TEST_F(ConfigTest, StartWithoutSettingsFollowsTheHostDirectory) {
  MakeDir("d/Some Dir");
  MakeDir("d/Some Dir/deeper");
  std::string error;
  char old[PATH_MAX];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  // The layer takes its start drive and directory from the process's folder as it starts, so the
  // change must come before the start.
  ASSERT_EQ(chdir(Host("d/Some Dir/deeper").c_str()), 0);
  bool ok = StartWith("[drives]\nC = c\nD = d\n", &error);
  // The old folder is restored before the start's result is asserted; otherwise a failed start
  // would leave later tests of this process in the tree's folder.
  ASSERT_EQ(chdir(old), 0);
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(L().CurrentDrive(), 'D');
  // "Some Dir" holds a space and so is shown by its short name, while deeper fits and is only put
  // in upper case. C: does not contain the host's folder and stays at its root.
  EXPECT_EQ(L().CurrentDirectory('D'), "\\" + TildeName("Some Dir", 0) + "\\DEEPER");
  EXPECT_EQ(L().CurrentDirectory('C'), "\\");
}

TEST_F(ConfigTest, CarriedEnvironmentReplacesDefaultsAndSettings) {
  // The variable holds one NAME=value on each line. The line without '=' and the empty one are
  // passed over, and only the first '=' divides, so B has the value x=y.
  setenv("ZELDOS_ENV", "PATH=C:\\DOS;Z:\\\nA=1\nnonsense\n\nB=x=y", 1);
  std::string error;
  ASSERT_TRUE(StartWith("[drives]\nC = c\n[environment]\nLOG = yes\n", &error)) << error;
  // Neither the file's LOG nor the defaults COMSPEC and PROMPT are added: what is carried is the
  // whole environment, in its own order.
  std::vector<std::string> expected = {"PATH=C:\\DOS;Z:\\", "A=1", "B=x=y"};
  EXPECT_EQ(L().Environment(), expected);
}

TEST_F(ConfigTest, SetVariableUpperCasesNamesMovesChangesToTheEndAndChecksInput) {
  setenv("ZELDOS_CONF", "", 1);
  std::string error;
  ASSERT_TRUE(L().Start(&error)) << error;
  // COMSPEC stands first among the defaults. Setting it takes it from there and puts it at the
  // end, LOG follows it, and the empty value removes PROMPT, which leaves PATH, COMSPEC, LOG.
  EXPECT_EQ(L().SetVariable("comspec", "C:\\COMMAND.COM"), Error::None);
  EXPECT_EQ(L().SetVariable("Log", "on"), Error::None);
  EXPECT_EQ(L().SetVariable("PROMPT", ""), Error::None);
  std::vector<std::string> expected = {"PATH=Z:\\", "COMSPEC=C:\\COMMAND.COM", "LOG=on"};
  EXPECT_EQ(L().Environment(), expected);
  EXPECT_EQ(L().GetVariable("LOG"), "on");
  EXPECT_FALSE(L().GetVariable("Log").has_value());  // exact names

  // An '=' in a name or a newline in a value could not be told apart from the separators when the
  // environment is written as lines of NAME=value.
  EXPECT_EQ(L().SetVariable("", "x"), Error::BadEnvironment);
  EXPECT_EQ(L().SetVariable("A=B", "x"), Error::BadEnvironment);
  EXPECT_EQ(L().SetVariable("A", "x\ny"), Error::BadEnvironment);
  // The value alone is as long as the whole environment may be, so with its name it cannot fit.
  EXPECT_EQ(L().SetVariable("BIG", std::string(kMaxEnvironment, 'x')), Error::NotEnoughMemory);
  // A refused change leaves the environment as it was, in content and in order.
  EXPECT_EQ(L().Environment(), expected);
}

TEST_F(ConfigTest, FileIsLookedForInTheUserFolderThenTheSystemPath) {
  MakeDir("xdg");
  MakeDir("xdg/zeldos");
  MakeDir("home");
  MakeDir("home/.config");
  MakeDir("home/.config/zeldos");
  MakeFile("system.conf", "");
  // Both are cleared first, since a value inherited from the shell would take the place of the
  // folders made here.
  unsetenv("ZELDOS_CONF");
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", Host("home").c_str(), 1);
  std::string system_path = Host("system.conf");

  // The folders under home exist but hold no file yet, and a folder alone does not end the search.
  EXPECT_EQ(internal::FindConfigFile(system_path.c_str()), system_path) << "nothing of the user's";
  EXPECT_EQ(internal::FindConfigFile(Host("none.conf").c_str()), "") << "no file anywhere";

  MakeFile("home/.config/zeldos/zeldos.conf", "");
  EXPECT_EQ(internal::FindConfigFile(system_path.c_str()), Host("home/.config/zeldos/zeldos.conf"));

  setenv("XDG_CONFIG_HOME", Host("xdg").c_str(), 1);
  // The file under home is still there but is not looked at: once XDG_CONFIG_HOME is set it stands
  // in place of .config under HOME, and the next place is the system path.
  EXPECT_EQ(internal::FindConfigFile(system_path.c_str()), system_path) << "XDG folder without a file";
  MakeFile("xdg/zeldos/zeldos.conf", "");
  EXPECT_EQ(internal::FindConfigFile(system_path.c_str()), Host("xdg/zeldos/zeldos.conf"));

  // The name is returned without a look at the disk, so that the start can report the missing file
  // by name instead of quietly using another.
  setenv("ZELDOS_CONF", Host("named.conf").c_str(), 1);
  EXPECT_EQ(internal::FindConfigFile(system_path.c_str()), Host("named.conf")) << "even when missing";
  setenv("ZELDOS_CONF", "", 1);
  EXPECT_EQ(internal::FindConfigFile(system_path.c_str()), "") << "set but empty: no file";
}

}  // namespace
}  // namespace zel::platform::dos::testing

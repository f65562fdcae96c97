// The internal commands on a temporary drive tree: what each does, and for
// each the failures (a missing file, a missing drive, a folder where a file
// is meant, a file without read or write rights, a full disk) with their DOS
// message, a failing status and the tree left exactly as it was.
#include <gtest/gtest.h>

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>

#include <map>
#include <fstream>
#include <string>

#include "tests/shell/shell_tree.h"

namespace zel::shell::testing {
namespace {

// Every path under the tree with its content ("<dir>" for a folder) and mode.
using Snapshot = std::map<std::string, std::string>;

// Fixture for the internal commands. Each test starts with one two-line log of 24 bytes in
// D:\ZELBBS\MWORK, and the failure tests compare the whole tree before and after a command.
class Commands : public ShellTree {
 protected:
  void SetUp() override {
    // Overriding SetUp replaces the base version, so it is called by hand, and first, because the
    // log goes into the tree.
    ShellTree::SetUp();
    MakeFile("d/zelbbs/mwork/callers.log", "Caller one\r\nCaller two\r\n");
  }

  // Changes to D:\ZELBBS\MWORK, as the menu's reset does.
  void InMwork() {
    // CD with a drive in its path sets that drive's directory without changing to the drive, so
    // the change to D: is a step of its own. A failing ASSERT here leaves only this helper; the
    // test itself goes on.
    ASSERT_EQ(Run("cd d:\\zelbbs\\mwork"), 0) << Out();
    ASSERT_EQ(Run("d:"), 0) << Out();
  }

  // Collects the tree in a map keyed by the path below the root, so two snapshots compare equal
  // whatever order the host lists its folders in.
  Snapshot Take() const {
    Snapshot snapshot;
    Walk("", &snapshot);
    return snapshot;
  }

  // Adds everything below one folder, calling itself for each folder inside. Paths are built from
  // rel, so the root is the empty string and gets no leading slash.
  void Walk(const std::string& rel, Snapshot* snapshot) const {
    DIR* dir = opendir(Host(rel).c_str());
    // A folder that cannot be opened adds no entries; its own entry was already made by the
    // caller.
    if (dir == nullptr) return;
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      // Following "." or ".." would make the walk go round without end.
      if (name == "." || name == "..") continue;
      const std::string child = rel.empty() ? name : rel + "/" + name;
      struct stat st {};
      // A link is described by its own type and is not followed as a folder. The struct starts
      // zeroed, so a failed lstat shows as mode 0 and not as leftover memory.
      lstat(Host(child).c_str(), &st);
      // The mask keeps the permission bits and the three special bits and drops the file type. The
      // number is written in decimal, so 0640 shows as 416.
      const std::string mode = " mode " + std::to_string(st.st_mode & 07777);
      if (S_ISDIR(st.st_mode)) {
        (*snapshot)[child] = "<dir>" + mode;
        // The folder's own entry is made before its contents, so an empty folder is seen too.
        Walk(child, snapshot);
      } else {
        (*snapshot)[child] = FileText(child).value_or("<unreadable>") + mode;
      }
    }
    closedir(dir);
  }

  // A line that must fail, with the exact output it must give. Without limits it runs in this
  // process.
  struct Failure {
    std::string line;
    std::string output;
    // Empty by default; set for failures that need missing rights or a bound on the file size.
    ChildLimits limits{};
  };

  // Runs a line that must fail: its message, status 1, nothing changed.
  void ExpectFailure(const Failure& f) {
    // Taken before the run, so the comparison also shows files that a failing command created or
    // removed.
    const Snapshot before = Take();
    ChildRun run;
    // Limits would hamper the rest of the test if they were set in this process, so such a line
    // gets a child of its own. The child works on the same files, which is why the snapshot still
    // shows what it did.
    if (f.limits.as_nobody || f.limits.file_size) {
      run = RunInChild(f.line, f.limits);
    } else {
      run.status = Run(f.line);
      run.output = Out();
    }
    // The status must be exactly 1, not just any value other than zero.
    EXPECT_EQ(run.status, 1) << f.line;
    EXPECT_EQ(run.output, f.output) << f.line;
    // Names, contents and modes all count, so a temporary file left behind fails here as surely as
    // a damaged target. File dates are not compared.
    EXPECT_EQ(Take(), before) << f.line;
  }
};

// Runs a line as the unprivileged user with no bound on the file size.
constexpr ChildLimits kNobody{true, std::nullopt};

// --- The drive change and CD ---

TEST_F(Commands, DriveChangeAndCdKeepPerDriveDirectories) {
  // Each drive keeps a directory of its own: this sets the one for D: while C: stays current.
  EXPECT_EQ(Run("cd d:\\zelbbs\\mwork"), 0);
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(L().CurrentDrive(), 'C');  // a drive in the path is not a drive change
  EXPECT_EQ(L().CurrentDirectory('D'), "\\ZELBBS\\MWORK");
  // A drive with nothing after it asks for that drive's directory and changes nothing.
  EXPECT_EQ(Run("CD D:"), 0);
  EXPECT_EQ(Out(), "D:\\ZELBBS\\MWORK\r\n");
  EXPECT_EQ(Run("cd"), 0);
  EXPECT_EQ(Out(), "C:\\\r\n");
  EXPECT_EQ(Run("d:"), 0);
  EXPECT_EQ(L().CurrentDrive(), 'D');
  EXPECT_EQ(Run("cd.."), 0);
  EXPECT_EQ(Run("cd"), 0);
  EXPECT_EQ(Out(), "D:\\ZELBBS\r\n");
  EXPECT_EQ(Run("cd\\"), 0);
  EXPECT_EQ(Run("cd\\zelbbs"), 0);
  EXPECT_EQ(Run("chdir"), 0);
  EXPECT_EQ(Out(), "D:\\ZELBBS\r\n");
  EXPECT_EQ(Run("E:"), 0);
  // The default prompt shows the drive and its directory, so it follows the drive change at once.
  EXPECT_EQ(Shell().PromptText(), "E:\\>");
}

TEST_F(Commands, DriveChangeAndCdFailures) {
  InMwork();
  // The cases share one shell, so a failing line that moved the drive or directory would also
  // upset the cases after it.
  for (const Failure& f : {
           Failure{"q:", "Invalid drive specification\r\n"},
           Failure{"cd nowhere", "Invalid directory\r\n"},
           Failure{"cd q:\\zelbbs", "Invalid drive specification\r\n"},
           Failure{"cd q:", "Invalid drive specification\r\n"},
           Failure{"cd callers.log", "Invalid directory\r\n"},
           Failure{"cd a b", "Too many parameters - b\r\n"},
       }) {
    ExpectFailure(f);
  }
  // ExpectFailure compares the files on disk; the shell's own drive and directory have to be
  // checked separately.
  EXPECT_EQ(L().CurrentDrive(), 'D');
  EXPECT_EQ(L().CurrentDirectory('D'), "\\ZELBBS\\MWORK");
}

// --- COPY ---

TEST_F(Commands, CopyOneFileAsTheMenuDoes) {
  InMwork();
  // The new file appears on the host in upper case, while callers.log keeps the lower-case name it
  // was made with. DOS names find either.
  EXPECT_EQ(Run("copy callers.log callers.bak"), 0);
  EXPECT_EQ(Out(), "        1 file(s) copied\r\n");
  EXPECT_EQ(FileText("d/zelbbs/mwork/CALLERS.BAK"), "Caller one\r\nCaller two\r\n");
  EXPECT_EQ(FileText("d/zelbbs/mwork/callers.log"), "Caller one\r\nCaller two\r\n");
  EXPECT_EQ(Listing("d/zelbbs/mwork"), "CALLERS.BAK callers.log ");  // no temporary file left

  // Over an existing target: its content replaced, its permission bits kept.
  MakeFile("d/zelbbs/mwork/CALLERS.BAK", "old backup", 0640);
  EXPECT_EQ(Run("COPY CALLERS.LOG CALLERS.BAK"), 0);
  EXPECT_EQ(FileText("d/zelbbs/mwork/CALLERS.BAK"), "Caller one\r\nCaller two\r\n");
  struct stat st {};
  ASSERT_EQ(stat(Host("d/zelbbs/mwork/CALLERS.BAK").c_str(), &st), 0);
  // The bits must be those of the old target, 0640, not the ones a newly created file would get.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Still two entries: the copy replaced the old target and put no second file beside it.
  EXPECT_EQ(Listing("d/zelbbs/mwork"), "CALLERS.BAK callers.log ");
}

TEST_F(Commands, CopyKeepsTheSourceDate) {
  InMwork();
  // The first entry is the access time and the second the modification time. The date lies far in
  // the past, so a copy stamped with the current time could not pass.
  const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Host("d/zelbbs/mwork/callers.log").c_str(), times, 0), 0);
  ASSERT_EQ(Run("copy callers.log callers.bak"), 0);
  struct stat st {};
  ASSERT_EQ(stat(Host("d/zelbbs/mwork/CALLERS.BAK").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1000000000);
}

TEST_F(Commands, CopyIntoFoldersAndByPatterns) {
  MakeFile("d/zelbbs/mwork/users.log", "users");
  MakeFile("d/zelbbs/mwork/notes.txt", "notes");
  InMwork();

  // A bare drive as the target means its current directory, here the root of E:, and the copy
  // keeps the source's name.
  EXPECT_EQ(Run("copy callers.log e:"), 0);
  EXPECT_EQ(Out(), "        1 file(s) copied\r\n");
  EXPECT_EQ(FileText("e/CALLERS.LOG"), "Caller one\r\nCaller two\r\n");

  // With wildcards the full name of each source is shown ahead of the count; the single copy above
  // showed the count alone.
  EXPECT_EQ(Run("copy d:\\zelbbs\\mwork\\*.log e:\\"), 0);
  EXPECT_EQ(Out(), "D:\\ZELBBS\\MWORK\\CALLERS.LOG\r\nD:\\ZELBBS\\MWORK\\USERS.LOG\r\n"
                   "        2 file(s) copied\r\n");
  EXPECT_EQ(FileText("e/USERS.LOG"), "users");

  // Wildcards in the target give each source a target of its own, CALLERS.BAK and USERS.BAK.
  // Without them the sources would be joined into one file.
  EXPECT_EQ(Run("copy *.log *.bak"), 0);
  EXPECT_EQ(FileText("d/zelbbs/mwork/CALLERS.BAK"), "Caller one\r\nCaller two\r\n");
  EXPECT_EQ(FileText("d/zelbbs/mwork/USERS.BAK"), "users");

  // A folder as the source: all of its files.
  MakeDir("c/save");
  // The target folder exists, so the five files go into it under their own names instead of being
  // joined.
  EXPECT_EQ(Run("copy d:\\zelbbs\\mwork c:\\save"), 0);
  EXPECT_EQ(Listing("c/save"), "CALLERS.BAK CALLERS.LOG NOTES.TXT USERS.BAK USERS.LOG ");

  // No target: the current directory of the current drive.
  EXPECT_EQ(Run("c:"), 0);
  EXPECT_EQ(Run("copy d:\\zelbbs\\mwork\\notes.txt"), 0);
  EXPECT_EQ(FileText("c/NOTES.TXT"), "notes");
}

TEST_F(Commands, CopyWildcardsIntoOneFileJoinsThem) {
  MakeFile("d/zelbbs/mwork/users.log", "users\r\n");
  InMwork();
  // Several sources and one plain target name: the contents are put one after another in the order
  // shown.
  EXPECT_EQ(Run("copy *.log all.txt"), 0);
  // The count is of files written, so two sources joined into one target count as 1.
  EXPECT_EQ(Out(), "D:\\ZELBBS\\MWORK\\CALLERS.LOG\r\nD:\\ZELBBS\\MWORK\\USERS.LOG\r\n"
                   "        1 file(s) copied\r\n");
  EXPECT_EQ(FileText("d/zelbbs/mwork/ALL.TXT"), "Caller one\r\nCaller two\r\nusers\r\n");
}

TEST_F(Commands, CopyFailuresLeaveEverythingAsItWas) {
  MakeFile("d/zelbbs/mwork/callers.bak", "old backup");
  MakeDir("d/zelbbs/mwork/empty");
  MakeDir("d/zelbbs/mwork/box");
  MakeDir("d/zelbbs/mwork/box/callers.log");  // a folder where the copy would go
  InMwork();
  // A COPY that got as far as looking for its files closes with the count, also when it is zero.
  // Mistakes in the parameters, as in the last three cases, show their message alone.
  const std::string none = "        0 file(s) copied\r\n";
  // A file copied onto itself must be noticed however the target is spelled: by the same name, by
  // "." for the current folder, or by its full path in other letter case. Writing the target first
  // would destroy the source. The folder "empty" is found but holds no files, hence "File not
  // found".
  for (const Failure& f : {
           Failure{"copy nosuch.log x.log", "File not found\r\n" + none},
           Failure{"copy *.zip x.zip", "File not found\r\n" + none},
           Failure{"copy q:\\callers.log x.log", "Invalid drive specification\r\n" + none},
           Failure{"copy callers.log q:\\x.log", "Invalid drive specification\r\n" + none},
           Failure{"copy d:\\nodir\\callers.log x.log", "Path not found\r\n" + none},
           Failure{"copy callers.log d:\\nodir\\x.log", "Path not found\r\n" + none},
           Failure{"copy callers.log nodir\\", "Path not found\r\n" + none},
           Failure{"copy empty x.log", "File not found\r\n" + none},
           Failure{"copy callers.log box", "File creation error\r\n" + none},
           Failure{"copy callers.log callers.log", "File cannot be copied onto itself\r\n" + none},
           Failure{"copy callers.log .", "File cannot be copied onto itself\r\n" + none},
           Failure{"copy callers.log d:\\zelbbs\\mwork\\CALLERS.LOG",
                   "File cannot be copied onto itself\r\n" + none},
           Failure{"copy", "Required parameter missing\r\n"},
           Failure{"copy a b c", "Too many parameters - c\r\n"},
           Failure{"copy callers.log x /z", "Invalid switch - /Z\r\n"},
       }) {
    ExpectFailure(f);
  }
}

TEST_F(Commands, CopyWithoutRightsIsRefused) {
  MakeFile("d/zelbbs/mwork/secret.log", "secret", 0000);
  MakeFile("d/zelbbs/mwork/callers.bak", "old backup", 0444);
  MakeDir("d/zelbbs/mwork/locked", 0755);  // root's: the unprivileged user cannot write in it
  InMwork();
  const std::string none = "        0 file(s) copied\r\n";
  // Each case runs as the unprivileged user, since root passes over permission bits and these
  // copies would succeed. They cover a source that cannot be read, a target that is read-only, and
  // a folder that takes no new files, named with and without a file name.
  for (const Failure& f : {
           Failure{"copy secret.log x.log", "Access denied\r\n" + none, kNobody},
           Failure{"copy callers.log callers.bak", "Access denied\r\n" + none, kNobody},
           Failure{"copy callers.log locked", "Access denied\r\n" + none, kNobody},
           Failure{"copy callers.log locked\\x.log", "Access denied\r\n" + none, kNobody},
       }) {
    ExpectFailure(f);
  }
}

TEST_F(Commands, CopyOntoAFullDiskKeepsTheOldTarget) {
  // 5000 bytes, well past the 1024 allowed below, so the write breaks off part of the way through.
  const std::string big(5000, 'N');
  MakeFile("d/zelbbs/mwork/callers.log", big);
  MakeFile("d/zelbbs/mwork/callers.bak", "old backup, byte for byte");
  MakeFile("d/zelbbs/mwork/more.log", "x");
  InMwork();
  // A bound on the file size plays the full disk: writing fails after 1024 bytes without a disk
  // having to be filled.
  const ChildLimits full{false, 1024};
  const std::string none = "        0 file(s) copied\r\n";
  // The old backup must survive a failed copy, a new target must not stay behind half written, and
  // a joined target must vanish as a whole even though its sources were already listed.
  for (const Failure& f : {
           Failure{"copy callers.log callers.bak", "Insufficient disk space\r\n" + none, full},
           Failure{"copy callers.log new.bak", "Insufficient disk space\r\n" + none, full},
           Failure{"copy *.log all.bak",
                   "D:\\ZELBBS\\MWORK\\CALLERS.LOG\r\nD:\\ZELBBS\\MWORK\\MORE.LOG\r\n"
                   "Insufficient disk space\r\n" + none,
                   full},
       }) {
    ExpectFailure(f);
  }
  // Checked by content once more after all three runs, because losing the old backup would be the
  // worst outcome.
  EXPECT_EQ(FileText("d/zelbbs/mwork/callers.bak"), "old backup, byte for byte");
  EXPECT_EQ(FileText("d/zelbbs/mwork/callers.log"), big);
}

TEST_F(Commands, CopyOfSeveralStopsAtTheFirstFailureAndCountsTheRest) {
  // 100 bytes fit under the bound of 1024 and 5000 do not, so the first copy succeeds and the
  // second fails.
  MakeFile("d/zelbbs/mwork/a.log", std::string(100, 'a'));
  MakeFile("d/zelbbs/mwork/b.log", std::string(5000, 'b'));
  MakeDir("e/out");
  InMwork();
  // "?.log" matches names of one letter, which leaves callers.log out of the copy.
  const ChildRun run = RunInChild("copy ?.log e:\\out", ChildLimits{false, 1024});
  EXPECT_EQ(run.status, 1);
  // B.LOG is named before its copy is tried, so it is listed although the count stays at 1.
  EXPECT_EQ(run.output, "D:\\ZELBBS\\MWORK\\A.LOG\r\nD:\\ZELBBS\\MWORK\\B.LOG\r\n"
                        "Insufficient disk space\r\n        1 file(s) copied\r\n");
  // The finished copy stays in place when a later one fails, and nothing remains of the broken
  // one.
  EXPECT_EQ(Listing("e/out"), "A.LOG ");
}

// --- DEL ---

TEST_F(Commands, DelOneFileAndWildcards) {
  MakeFile("d/zelbbs/mwork/a.bak", "a");
  MakeFile("d/zelbbs/mwork/b.bak", "b");
  MakeFile("d/zelbbs/mwork/keep.txt", "k");
  InMwork();
  // A successful DEL of one file shows nothing.
  EXPECT_EQ(Run("Del callers.log"), 0);
  EXPECT_EQ(Out(), "");
  EXPECT_FALSE(Exists("d/zelbbs/mwork/callers.log"));
  // The upper-case pattern also reaches a.bak and b.bak, whose host names are in lower case.
  EXPECT_EQ(Run("erase *.BAK"), 0);
  EXPECT_EQ(Listing("d/zelbbs/mwork"), "keep.txt ");
}

// The reset's parts, asked of a run by the menu: the first COPY records
// what it copied, the DEL after it adds to the backup what was written
// since; each part is taken once, by the run's first COPY or DEL, and
// without it COPY and DEL are DOS's own.
TEST_F(Commands, OnlyTheMenusResetPartsMakeCopyRecordAndDelReset) {
  using platform::dos::ResetPart;
  // The log is 24 bytes long; together with the 14 bytes of the later line the backup must come to
  // 38 after a menu reset.
  const std::string log = "Caller one\r\nCaller two\r\n";
  const std::string later = "Caller three\r\n";
  auto append_to_log = [&] {
    // The stream is a temporary and closes at the end of this statement, so the new line is on
    // disk before the next command runs.
    std::ofstream(Host("d/zelbbs/mwork/callers.log"), std::ios::app | std::ios::binary) << later;
  };
  InMwork();
  // DOS's own: the backup holds what was copied, the later line goes.
  EXPECT_EQ(Run("copy callers.log callers.bak"), 0);
  // Without a part set, COPY leaves no record behind, so the DEL below has nothing to work from
  // and the later line is lost.
  EXPECT_FALSE(L().RecordedBackupCopy());
  append_to_log();
  EXPECT_EQ(Run("del callers.log"), 0);
  EXPECT_EQ(FileText("d/zelbbs/mwork/CALLERS.BAK"), log);
  EXPECT_FALSE(Exists("d/zelbbs/mwork/callers.log"));

  // The menu's reset: the later line goes into the backup.
  MakeFile("d/zelbbs/mwork/callers.log", log);
  // Must be set before the COPY, which takes the part as it runs.
  Shell().SetResetPart(ResetPart::BackupCopy);
  EXPECT_EQ(Run("copy callers.log callers.bak"), 0);
  ASSERT_TRUE(L().RecordedBackupCopy());
  // The recorded size marks how far the backup reaches into the log, here 24 bytes. What lies
  // beyond it was written after the copy.
  EXPECT_EQ(L().RecordedBackupCopy()->copied, log.size());
  append_to_log();
  Shell().SetResetPart(ResetPart::DeleteAfterBackup);
  // The DEL moves the bytes past the recorded 24 into the backup before the log goes, so the later
  // line survives in CALLERS.BAK.
  EXPECT_EQ(Run("Del callers.log"), 0) << Out();
  EXPECT_EQ(FileText("d/zelbbs/mwork/CALLERS.BAK"), log + later);
  EXPECT_FALSE(Exists("d/zelbbs/mwork/callers.log"));
  EXPECT_FALSE(L().RecordedBackupCopy()) << "the record serves one delete";

  // The delete of another file than the one copied deletes nothing.
  MakeFile("d/zelbbs/mwork/callers.log", log);
  MakeFile("d/zelbbs/mwork/other.log", log);
  Shell().SetResetPart(ResetPart::BackupCopy);
  EXPECT_EQ(Run("copy callers.log callers.bak"), 0);
  Shell().SetResetPart(ResetPart::DeleteAfterBackup);
  // The record names callers.log, so a reset delete of another file is refused, and both that file
  // and the backup stay as they were.
  EXPECT_EQ(Run("del other.log"), 1);
  EXPECT_EQ(Out(), "D:\\ZELBBS\\MWORK\\OTHER.LOG is not the file that was backed up: not deleted\r\n");
  EXPECT_EQ(FileText("d/zelbbs/mwork/other.log"), log);
  EXPECT_EQ(FileText("d/zelbbs/mwork/CALLERS.BAK"), log);

  // A part is taken by the run's first COPY or DEL, whichever it is.
  Shell().SetResetPart(ResetPart::BackupCopy);
  EXPECT_EQ(Run("copy callers.log callers.bak"), 0);
  Shell().SetResetPart(ResetPart::DeleteAfterBackup);
  // This COPY uses up the part that was meant for the DEL. The DEL below then works as a plain
  // one, and the line appended in between does not reach the backup.
  EXPECT_EQ(Run("copy other.log other.bak"), 0);
  append_to_log();
  EXPECT_EQ(Run("del callers.log"), 0);
  EXPECT_EQ(FileText("d/zelbbs/mwork/CALLERS.BAK"), log) << "a plain delete";
}

TEST_F(Commands, DelOfEverythingAsksFirst) {
  MakeFile("d/zelbbs/mwork/a.bak", "a");
  MakeDir("d/zelbbs/mwork/sub");
  InMwork();
  const std::string question = "All files in directory will be deleted!\r\nAre you sure (Y/N)? ";

  Keys().Add("xn");  // other keys are passed over
  // A "no" is an answer and not a failure, so the status is 0 although nothing was deleted.
  EXPECT_EQ(Run("del *.*"), 0);
  EXPECT_EQ(Out(), question + "N\r\n");
  EXPECT_EQ(Listing("d/zelbbs/mwork"), "a.bak callers.log sub ");

  // The keys added above are used up by now. Without an answer the question is closed with a bare
  // line end and the files stay.
  EXPECT_EQ(Run("del ."), 0);  // no key at all: no
  EXPECT_EQ(Out(), question + "\r\n");
  EXPECT_TRUE(Exists("d/zelbbs/mwork/a.bak"));

  Keys().Add("y");
  // A folder's name asks the same question as "*.*" and ".", so no spelling empties a folder
  // unasked.
  EXPECT_EQ(Run("del d:\\zelbbs\\mwork"), 0);  // a folder named: all of its files
  EXPECT_EQ(Out(), question + "Y\r\n");
  EXPECT_EQ(Listing("d/zelbbs/mwork"), "sub ");  // folders stay
}

TEST_F(Commands, DelFailures) {
  // On the host, the right to remove a file comes from its folder and not from the file's own
  // mode. DOS refuses a read-only file, so DEL has to look at the file's mode itself.
  MakeFile("d/zelbbs/mwork/readonly.log", "kept", 0444);
  // Here it is the other way round: the file could be written, but its folder does not let the
  // unprivileged user remove entries.
  MakeDir("d/zelbbs/mwork/locked", 0755);
  MakeFile("d/zelbbs/mwork/locked/in.log", "kept");
  MakeDir("d/zelbbs/mwork/sub");
  InMwork();
  for (const Failure& f : {
           Failure{"del nosuch.log", "File not found\r\n"},
           Failure{"del *.zip", "File not found\r\n"},
           Failure{"del q:\\callers.log", "Invalid drive specification\r\n"},
           Failure{"del d:\\nodir\\callers.log", "Path not found\r\n"},
           Failure{"del d:\\nodir\\*.log", "Path not found\r\n"},
           Failure{"del s*", "File not found\r\n"},  // only the folder SUB matches
           Failure{"del", "Required parameter missing\r\n"},
           Failure{"del readonly.log", "Access denied\r\n", kNobody},
           Failure{"del locked\\in.log", "Access denied\r\n", kNobody},
       }) {
    ExpectFailure(f);
  }
}

// --- REN ---

TEST_F(Commands, RenPlainAndByPattern) {
  MakeFile("d/zelbbs/mwork/users.log", "users");
  InMwork();
  // The new name is stored in upper case, as with COPY.
  EXPECT_EQ(Run("ren callers.log old.log"), 0);
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(FileText("d/zelbbs/mwork/OLD.LOG"), "Caller one\r\nCaller two\r\n");
  // The pattern is applied to each match in turn: OLD.LOG becomes OLD.SAV and users.log becomes
  // USERS.SAV.
  EXPECT_EQ(Run("rename *.log *.sav"), 0);
  EXPECT_EQ(Listing("d/zelbbs/mwork"), "OLD.SAV USERS.SAV ");
  // The new name has no path and is meant for the source's folder, wherever the source is.
  EXPECT_EQ(Run("ren d:\\zelbbs\\mwork\\old.sav new.log"), 0);
  EXPECT_TRUE(Exists("d/zelbbs/mwork/NEW.LOG"));
}

TEST_F(Commands, RenFailures) {
  MakeFile("d/zelbbs/mwork/callers.bak", "old");
  MakeDir("d/zelbbs/mwork/sub");
  MakeDir("d/zelbbs/mwork/locked", 0755);
  MakeFile("d/zelbbs/mwork/locked/in.log", "kept");
  InMwork();
  // An existing target has to be refused before the rename, because the host's own rename would
  // silently replace it. A path in the new name is refused as well, even on a drive that exists,
  // since REN does not move files. Folders are not renamed and count as not found.
  for (const Failure& f : {
           Failure{"ren callers.log callers.bak", "Duplicate file name or file not found\r\n"},
           Failure{"ren nosuch.log x.log", "Duplicate file name or file not found\r\n"},
           Failure{"ren sub x", "Duplicate file name or file not found\r\n"},
           Failure{"ren callers.log c:\\x.log", "Invalid parameter\r\n"},
           Failure{"ren q:\\callers.log x.log", "Invalid drive specification\r\n"},
           Failure{"ren d:\\nodir\\a.log x.log", "Path not found\r\n"},
           Failure{"ren callers.log", "Required parameter missing\r\n"},
           Failure{"ren locked\\in.log out.log", "Access denied\r\n", kNobody},
       }) {
    ExpectFailure(f);
  }
}

// --- TYPE ---

TEST_F(Commands, TypeShowsTheFileUpToCtrlZ) {
  // The text is written as two literals because a hex escape takes in every hex digit after it:
  // the "a" of "after" would become part of the character.
  MakeFile("d/zelbbs/mwork/ended.txt", "shown\r\n\x1a" "after the end");
  InMwork();
  EXPECT_EQ(Run("type callers.log"), 0);
  EXPECT_EQ(Out(), "Caller one\r\nCaller two\r\n");
  EXPECT_EQ(Run("TYPE ended.txt"), 0);
  // Output ends before the Ctrl-Z; neither it nor the text behind it is shown.
  EXPECT_EQ(Out(), "shown\r\n");
}

TEST_F(Commands, TypeFailures) {
  MakeFile("d/zelbbs/mwork/secret.log", "secret", 0000);
  InMwork();
  // TYPE on a folder gives the same message as a file without read rights, whereas a missing file
  // and a missing folder are told apart.
  for (const Failure& f : {
           Failure{"type nosuch.log", "File not found\r\n"},
           Failure{"type q:\\callers.log", "Invalid drive specification\r\n"},
           Failure{"type d:\\nodir\\callers.log", "Path not found\r\n"},
           Failure{"type d:\\zelbbs", "Access denied\r\n"},
           Failure{"type", "Required parameter missing\r\n"},
           Failure{"type secret.log", "Access denied\r\n", kNobody},
       }) {
    ExpectFailure(f);
  }
}

// --- DIR ---

TEST_F(Commands, DirListsNamesSizesAndTotals) {
  // 1234 bytes, so that the size needs a thousands separator; with the 24 bytes of callers.log the
  // total below is 1,258.
  MakeFile("d/zelbbs/mwork/users.log", std::string(1234, 'u'));
  MakeDir("d/zelbbs/mwork/sub");
  InMwork();
  EXPECT_EQ(Run("dir"), 0);
  const std::string& out = Out();
  // The output is searched piece by piece, because dates and free space differ from run to run.
  EXPECT_NE(out.find(" Listing of D:\\ZELBBS\\MWORK\\*.*\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\r\n.            <DIR>"), std::string::npos) << out;
  EXPECT_NE(out.find("\r\nCALLERS  LOG             24 "), std::string::npos) << out;
  EXPECT_NE(out.find("\r\nUSERS    LOG          1,234 "), std::string::npos) << out;
  EXPECT_NE(out.find("\r\nSUB          <DIR>"), std::string::npos) << out;
  EXPECT_NE(out.find("        2 file(s)          1,258 bytes\r\n"), std::string::npos) << out;
  // The count includes "." and ".." beside SUB, which makes three.
  EXPECT_NE(out.find("        3 dir(s) "), std::string::npos) << out;
  // The free space is the host's own and changes, so only the words after the number are checked.
  EXPECT_NE(out.find(" bytes free\r\n"), std::string::npos) << out;

  EXPECT_EQ(Run("dir users"), 0);  // no extension given: every extension
  EXPECT_NE(Out().find("USERS    LOG"), std::string::npos);
  EXPECT_EQ(Out().find("CALLERS"), std::string::npos);
  EXPECT_EQ(Run("dir d:\\zelbbs"), 0);
  EXPECT_NE(Out().find("MWORK        <DIR>"), std::string::npos);
}

TEST_F(Commands, DirFailures) {
  InMwork();
  EXPECT_EQ(Run("dir *.zip"), 1);
  // The message is looked for inside the output, where the cases below must match as a whole.
  EXPECT_NE(Out().find("File not found\r\n"), std::string::npos);
  for (const Failure& f : {
           Failure{"dir q:", "Invalid drive specification\r\n"},
           Failure{"dir d:\\nodir\\*.*", "Path not found\r\n"},
           Failure{"dir /w", "Invalid switch - /W\r\n"},
           Failure{"dir a b", "Too many parameters - b\r\n"},
       }) {
    ExpectFailure(f);
  }
}

// --- MD and RD ---

TEST_F(Commands, MdAndRd) {
  InMwork();
  // The new folder gets an upper-case host name, whatever case was typed.
  EXPECT_EQ(Run("md new"), 0);
  EXPECT_TRUE(Exists("d/zelbbs/mwork/NEW"));
  EXPECT_EQ(Run("mkdir d:\\zelbbs\\two"), 0);
  EXPECT_TRUE(Exists("d/zelbbs/TWO"));
  EXPECT_EQ(Run("rd new"), 0);
  EXPECT_FALSE(Exists("d/zelbbs/mwork/NEW"));
  EXPECT_EQ(Run("RMDIR d:\\zelbbs\\two"), 0);
  EXPECT_FALSE(Exists("d/zelbbs/TWO"));
}

TEST_F(Commands, MdAndRdFailures) {
  MakeDir("d/zelbbs/mwork/full");
  MakeFile("d/zelbbs/mwork/full/x.txt", "x");
  MakeDir("d/zelbbs/mwork/locked", 0755);
  MakeDir("d/zelbbs/mwork/locked/inner");
  InMwork();
  // RD gives this one message for a missing folder, one with files in it, a plain file, the root
  // and missing rights.
  const std::string invalid = "Invalid path, not directory, or directory not empty\r\n";
  // MD likewise has one message for a name already in use, whether by a folder or a file, for a
  // missing parent and for missing rights. The current directory holds callers.log, yet RD names
  // it as current and not as "not empty", so that check comes first.
  for (const Failure& f : {
           Failure{"md full", "Unable to create directory\r\n"},
           Failure{"md callers.log", "Unable to create directory\r\n"},
           Failure{"md d:\\nodir\\new", "Unable to create directory\r\n"},
           Failure{"md q:\\new", "Invalid drive specification\r\n"},
           Failure{"md", "Required parameter missing\r\n"},
           Failure{"md locked\\new", "Unable to create directory\r\n", kNobody},
           Failure{"rd nosuch", invalid},
           Failure{"rd full", invalid},
           Failure{"rd callers.log", invalid},
           Failure{"rd d:\\", invalid},
           Failure{"rd q:\\x", "Invalid drive specification\r\n"},
           Failure{"rd d:\\zelbbs\\mwork",
                   "Attempt to remove current directory - D:\\ZELBBS\\MWORK\r\n"},
           Failure{"rd locked\\inner", invalid, kNobody},
       }) {
    ExpectFailure(f);
  }
}

// --- The environment and the small commands ---

TEST_F(Commands, SetPathAndPrompt) {
  EXPECT_EQ(Run("set node=3"), 0);
  // SET stores the name in upper case, so "node" and "NODE" are the same variable.
  EXPECT_EQ(L().GetVariable("NODE"), "3");
  EXPECT_EQ(Run("set"), 0);
  EXPECT_NE(Out().find("NODE=3\r\n"), std::string::npos) << Out();
  EXPECT_NE(Out().find("COMSPEC=Z:\\COMMAND.COM\r\n"), std::string::npos) << Out();
  // An empty value removes the variable; it does not leave one with empty text.
  EXPECT_EQ(Run("set node="), 0);
  EXPECT_EQ(L().GetVariable("NODE"), std::nullopt);

  // PATH stores its folders in upper case.
  EXPECT_EQ(Run("path c:\\dos;d:\\zelbbs"), 0);
  EXPECT_EQ(Run("path"), 0);
  EXPECT_EQ(Out(), "PATH=C:\\DOS;D:\\ZELBBS\r\n");
  // A lone ";" clears the path, whereas PATH without anything shows it.
  EXPECT_EQ(Run("path ;"), 0);
  EXPECT_EQ(Run("PATH"), 0);
  EXPECT_EQ(Out(), "No Path\r\n");

  EXPECT_EQ(Shell().PromptText(), "C:\\>");
  EXPECT_EQ(Run("prompt $n$g"), 0);
  EXPECT_EQ(Shell().PromptText(), "C>");
  // "$_" starts a new line and "$$" gives one dollar sign, so the prompt takes two lines.
  EXPECT_EQ(Run("prompt [$p]$_$$"), 0);
  EXPECT_EQ(Shell().PromptText(), "[C:\\]\r\n$");
  // PROMPT without a text goes back to the default form.
  EXPECT_EQ(Run("prompt"), 0);
  EXPECT_EQ(Shell().PromptText(), "C:\\>");

  // Without "=" this is neither a listing nor an assignment, so it is refused.
  EXPECT_EQ(Run("set novalue"), 1);
  EXPECT_EQ(Out(), "Syntax error\r\n");
}

TEST_F(Commands, EchoVerBreakRemPauseClsExit) {
  struct Case {
    std::string line;
    std::string output;
    int status;
  };
  // The order of the cases matters, since they share one shell: each "echo" and "break" without an
  // argument shows what an earlier line set. ECHO drops one blank after its word and shows the
  // rest, so two blanks leave one, but blanks alone count as no argument. "readme.txt" names no
  // program and gets the same answer as a missing one.
  for (const Case& c : {
           Case{"echo hello world", "hello world\r\n", 0},
           Case{"ECHO  two blanks", " two blanks\r\n", 0},
           Case{"echo.", "\r\n", 0},
           Case{"echo", "ECHO is on\r\n", 0},
           Case{"echo off", "", 0},
           Case{"echo", "ECHO is off\r\n", 0},
           Case{"echo ON", "", 0},
           Case{"echo    ", "ECHO is on\r\n", 0},
           Case{"ver", "\r\nZelDOS Version 6.22\r\n", 0},
           Case{"break on", "", 0},
           Case{"break", "BREAK is on\r\n", 0},
           Case{"BREAK OFF", "", 0},
           Case{"break", "BREAK is off\r\n", 0},
           Case{"break maybe", "Must specify ON or OFF\r\n", 1},
           Case{"rem anything at all", "", 0},
           Case{"nosuch", "Bad command or file name\r\n", 1},
           Case{"d:\\zelbbs\\nosuch.exe", "Bad command or file name\r\n", 1},
           Case{"readme.txt", "Bad command or file name\r\n", 1},
           Case{"q:\\board.exe", "Invalid drive specification\r\n", 1},
           Case{"echo hi >", "Syntax error\r\n", 1},
       }) {
    EXPECT_EQ(Run(c.line), c.status) << c.line;
    EXPECT_EQ(Out(), c.output) << c.line;
  }
  Keys().Add("k");
  EXPECT_EQ(Run("pause"), 0);
  EXPECT_EQ(Out(), "Press any key to continue . . .\r\n");
  // PAUSE took the key from the queue, so it cannot turn up as the answer to a later question.
  EXPECT_EQ(Keys().KeysLeft(), 0u);
  EXPECT_EQ(Run("cls"), 0);
  // CLS is counted by the output object and not looked for in the text.
  EXPECT_EQ(out_.Clears(), 1);
  // Checked before EXIT as well, to show that none of the commands above asked for an end.
  EXPECT_FALSE(Shell().ExitRequested());
  EXPECT_EQ(Run("exit"), 0);
  EXPECT_TRUE(Shell().ExitRequested());
}

TEST_F(Commands, LinesPastTheBoundAreRefused) {
  // "echo " takes five characters, so the line is exactly as long as the bound allows, and one
  // more x is refused.
  const std::string fits = "echo " + std::string(kMaxCommandLine - 5, 'x');
  EXPECT_EQ(Run(fits), 0);
  EXPECT_EQ(Out(), std::string(kMaxCommandLine - 5, 'x') + "\r\n");
  EXPECT_EQ(Run(fits + "x"), 1);
  EXPECT_EQ(Out(), "Line too long\r\n");
}

TEST_F(Commands, SixteenBitProgramsAreNamed) {
  // The length is given because the text holds a zero byte: built from the bare literal, the
  // string would end after three characters. The file has the executable bit, so it is the "MZ" at
  // its start that gives it away as a DOS program.
  MakeFile("d/zelbbs/oldgame.exe", std::string("MZ\x90\x00", 4) + " old DOS program", 0755);
  EXPECT_EQ(Run("d:\\zelbbs\\oldgame"), 1);
  // The message gives the name of the file that was found, with the extension that was not typed.
  EXPECT_EQ(Out(), "Cannot run a 16-bit DOS program on this system: OLDGAME.EXE\r\n");
}

TEST_F(Commands, IfExistTestsFilesPatternsAndFolders) {
  InMwork();
  struct Case {
    std::string line;
    std::string output;
  };
  // A folder's own name does not satisfy EXIST, but "nul" inside it does, and only if the folder
  // is there. A missing drive simply makes the test false, without a message. Comparison is by
  // exact letter case, so "a==A" fails.
  for (const Case& c : {
           Case{"if exist callers.log echo yes", "yes\r\n"},
           Case{"if exist nosuch.log echo yes", ""},
           Case{"if not exist nosuch.log echo absent", "absent\r\n"},
           Case{"if exist *.log echo some", "some\r\n"},
           Case{"if exist d:\\zelbbs echo folder", ""},
           Case{"if exist d:\\zelbbs\\nul echo folder", "folder\r\n"},
           Case{"if exist d:\\nodir\\nul echo folder", ""},
           Case{"if exist q:\\x echo yes", ""},
           Case{"IF a==a echo same", "same\r\n"},
           Case{"if a==A echo same", ""},
           Case{"if not a==b echo differ", "differ\r\n"},
       }) {
    // The status is 0 also when the condition is false and the command is passed over.
    EXPECT_EQ(Run(c.line), 0) << c.line;
    EXPECT_EQ(Out(), c.output) << c.line;
  }
  // A malformed condition is an error of its own and not the same as a false one.
  EXPECT_EQ(Run("if errorlevel x echo"), 1);
  EXPECT_EQ(Out(), "Syntax error\r\n");
}

}  // namespace
}  // namespace zel::shell::testing

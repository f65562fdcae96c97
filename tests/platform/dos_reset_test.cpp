// The reset of a live log after its backup copy: every byte of the log ends
// in the backup (a line written after the copy too, and one whose writer
// opened the log before it was set aside), and a log or backup that is not
// what the copy recorded is put back untouched.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/dos/dos_internal.h"
#include "tests/platform/dos_test_tree.h"

namespace zel::platform::dos::testing {
namespace {

const std::string kCopied = "12-20-94 18:01  Caller 1\r\n12-20-94 18:05  Caller 2\r\n";
const std::string kAfterTheCopy = "12-20-94 18:09  Caller 3\r\n";

class ResetLogTest : public DosTree {
 protected:
  void SetUp() override {
    DosTree::SetUp();
    MakeDir("d/mwork");
    std::string error;
    ASSERT_TRUE(StartWith("[drives]\nD = d\n", &error)) << error;
    MakeFile("d/mwork/callers.log", kCopied);
    MakeFile("d/mwork/CALLERS.BAK", kCopied);
  }

  // What a backup copy of the log as it stands now would have recorded.
  BackupCopy Recorded() const {
    BackupCopy copy;
    const int log = open(Host("d/mwork/callers.log").c_str(), O_RDONLY | O_CLOEXEC);
    const int bak = open(Host("d/mwork/CALLERS.BAK").c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    EXPECT_TRUE(IdentifyFile(log, &copy.source));
    EXPECT_TRUE(IdentifyFile(bak, &copy.backup));
    EXPECT_EQ(fstat(log, &st), 0);
    close(log);
    close(bak);
    copy.copied = static_cast<std::uint64_t>(st.st_size);
    copy.backup_dos = "D:\\MWORK\\CALLERS.BAK";
    return copy;
  }

  void Append(const std::string& rel, const std::string& text) {
    const int fd = open(Host(rel).c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
  }

  // The names in MWORK, the set-aside files among them.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Host("d/mwork"))) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(ResetLogTest, LinesWrittenAfterTheCopyGoIntoTheBackup) {
  const BackupCopy copy = Recorded();
  Append("d/mwork/callers.log", kAfterTheCopy);
  ResetOutcome outcome;
  ASSERT_EQ(L().ResetLog("D:\\MWORK\\CALLERS.LOG", copy, &outcome), Error::None);
  EXPECT_EQ(outcome.kind, ResetOutcome::Kind::Done);
  EXPECT_EQ(ReadAll(Host("d/mwork/CALLERS.BAK")), kCopied + kAfterTheCopy);
  EXPECT_EQ(Names(), std::vector<std::string>{"CALLERS.BAK"});
}

// A writer that opened the log before it was set aside and writes its line
// a moment later: the reset waits until it has closed the log.
TEST_F(ResetLogTest, AWriterThatOpenedTheLogBeforeTheResetIsWaitedFor) {
  const BackupCopy copy = Recorded();
  const int writer = open(Host("d/mwork/callers.log").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(writer, 0);
  std::thread late([&] {
    // Writes once the log has been set aside, then closes it.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (access(Host("d/mwork/callers.log").c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    EXPECT_EQ(write(writer, kAfterTheCopy.data(), kAfterTheCopy.size()), static_cast<ssize_t>(kAfterTheCopy.size()));
    close(writer);
  });
  ResetOutcome outcome;
  const Error error = L().ResetLog("D:\\MWORK\\CALLERS.LOG", copy, &outcome);
  late.join();
  ASSERT_EQ(error, Error::None);
  EXPECT_EQ(outcome.kind, ResetOutcome::Kind::Done);
  EXPECT_EQ(ReadAll(Host("d/mwork/CALLERS.BAK")), kCopied + kAfterTheCopy);
  EXPECT_EQ(Names(), std::vector<std::string>{"CALLERS.BAK"});
}

// What stands at the log's or the backup's name is not what the copy
// recorded: both are left as they were and the reset says why.
TEST_F(ResetLogTest, ALogOrBackupThatIsNotWhatWasCopiedIsKept) {
  struct Case {
    const char* what;
    std::function<void()> change;
    ResetOutcome::Kind kind;
  } cases[] = {
      {"another file at the log's name",
       [this] {
         ASSERT_EQ(unlink(Host("d/mwork/callers.log").c_str()), 0);
         MakeFile("d/mwork/callers.log", kCopied + kAfterTheCopy);
       },
       ResetOutcome::Kind::NotBackedUp},
      {"the log cut shorter than the copy",
       [this] { ASSERT_EQ(truncate(Host("d/mwork/callers.log").c_str(), 10), 0); },
       ResetOutcome::Kind::NotBackedUp},
      {"the backup written since the copy",
       [this] { Append("d/mwork/CALLERS.BAK", kAfterTheCopy); },
       ResetOutcome::Kind::BackupChanged},
      {"the backup replaced since the copy",
       [this] {
         ASSERT_EQ(unlink(Host("d/mwork/CALLERS.BAK").c_str()), 0);
         MakeFile("d/mwork/CALLERS.BAK", kCopied);
       },
       ResetOutcome::Kind::BackupChanged},
      {"the backup gone", [this] { ASSERT_EQ(unlink(Host("d/mwork/CALLERS.BAK").c_str()), 0); },
       ResetOutcome::Kind::BackupChanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeFile("d/mwork/callers.log", kCopied);
    MakeFile("d/mwork/CALLERS.BAK", kCopied);
    const BackupCopy copy = Recorded();
    c.change();
    const std::string log = ReadAll(Host("d/mwork/callers.log"));
    const std::vector<std::string> names = Names();
    const bool had_backup = access(Host("d/mwork/CALLERS.BAK").c_str(), F_OK) == 0;
    const std::string bak = had_backup ? ReadAll(Host("d/mwork/CALLERS.BAK")) : "";
    ResetOutcome outcome;
    ASSERT_EQ(L().ResetLog("D:\\MWORK\\CALLERS.LOG", copy, &outcome), Error::None);
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_TRUE(outcome.kept_as.empty());
    EXPECT_EQ(ReadAll(Host("d/mwork/callers.log")), log);
    if (had_backup) {
      EXPECT_EQ(ReadAll(Host("d/mwork/CALLERS.BAK")), bak);
    }
    EXPECT_EQ(Names(), names) << "a set-aside file is left, or a file went";
  }
}

// A log that another user owns and the sysop may write (the board's user
// and the sysop's group): no lease can tell whether a writer still has it
// open, so the reset gives such a writer a moment before its last look.
TEST_F(ResetLogTest, ALogOfAnotherOwnerIsResetAfterAMomentsGrace) {
  for (const char* dir : {"d", "d/mwork"}) ASSERT_EQ(chmod(Host(dir).c_str(), 0777), 0);
  for (const char* file : {"d/mwork/callers.log", "d/mwork/CALLERS.BAK"}) {
    ASSERT_EQ(chmod(Host(file).c_str(), 0666), 0);
  }
  const BackupCopy copy = Recorded();
  Append("d/mwork/callers.log", kAfterTheCopy);
  const int code = AsOrdinaryUser([&] {
    ResetOutcome outcome;
    if (L().ResetLog("D:\\MWORK\\CALLERS.LOG", copy, &outcome) != Error::None) return 10;
    return outcome.kind == ResetOutcome::Kind::Done ? 0 : 11;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadAll(Host("d/mwork/CALLERS.BAK")), kCopied + kAfterTheCopy);
  EXPECT_EQ(Names(), std::vector<std::string>{"CALLERS.BAK"});
}

TEST_F(ResetLogTest, AMissingLogIsNotFound) {
  const BackupCopy copy = Recorded();
  ASSERT_EQ(unlink(Host("d/mwork/callers.log").c_str()), 0);
  ResetOutcome outcome;
  EXPECT_EQ(L().ResetLog("D:\\MWORK\\CALLERS.LOG", copy, &outcome), Error::FileNotFound);
  EXPECT_EQ(ReadAll(Host("d/mwork/CALLERS.BAK")), kCopied);
}

// The session carries the ask and the copy's record from one run to the
// next: an ask is taken once, and asking for a new backup copy forgets the
// record of the last one.
TEST_F(ResetLogTest, TheSessionCarriesTheAskOnceAndTheRecordUntilForgotten) {
  EXPECT_EQ(L().TakeResetPart(), ResetPart::None);
  L().AskResetPart(ResetPart::BackupCopy);
  EXPECT_EQ(L().TakeResetPart(), ResetPart::BackupCopy);
  EXPECT_EQ(L().TakeResetPart(), ResetPart::None);

  const BackupCopy copy = Recorded();
  L().RecordBackupCopy(copy);
  const int code = InChild([] {
    // Another process of the session finds it.
    std::string error;
    if (!Layer::Get().Start(&error)) return 10;
    const auto found = Layer::Get().RecordedBackupCopy();
    return found && found->backup_dos == "D:\\MWORK\\CALLERS.BAK" ? 0 : 11;
  });
  EXPECT_EQ(code, 0);
  const auto found = L().RecordedBackupCopy();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->source, copy.source);
  EXPECT_EQ(found->backup, copy.backup);
  EXPECT_EQ(found->copied, copy.copied);
  L().AskResetPart(ResetPart::DeleteAfterBackup);
  EXPECT_TRUE(L().RecordedBackupCopy());
  L().AskResetPart(ResetPart::BackupCopy);
  EXPECT_FALSE(L().RecordedBackupCopy());
  L().RecordBackupCopy(copy);
  L().ForgetBackupCopy();
  EXPECT_FALSE(L().RecordedBackupCopy());
}

}  // namespace
}  // namespace zel::platform::dos::testing

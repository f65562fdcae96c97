// What keeps DOS inside its drives: a batch file that reads, appends,
// creates, renames and deletes through names that another thread swaps
// with links to a folder outside every drive (a file for a link, a folder
// for a link, the folder on the way for a link) reaches nothing outside;
// a read-only file stays as it was under every command that would change
// it, run as root and as an ordinary user.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <thread>

#include "platform/dos/dos_internal.h"
#include "shell/file_copy.h"
#include "tests/shell/shell_tree.h"

namespace zel::shell::testing {
namespace {

// Every file under `root` (links not followed): its path and its bytes, or
// "->target" for a link and "/" for a folder.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  static std::map<std::string, std::string>* into = nullptr;
  static std::string base;
  std::map<std::string, std::string> files;
  into = &files;
  base = root;
  nftw(
      root.c_str(),
      [](const char* path, const struct stat* st, int, FTW*) {
        const std::string rel = std::string(path).substr(base.size());
        if (S_ISDIR(st->st_mode)) {
          (*into)[rel] = "/";
        } else if (S_ISLNK(st->st_mode)) {
          char target[4096];
          const ssize_t n = readlink(path, target, sizeof target);
          (*into)[rel] = "->" + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
        } else {
          (*into)[rel] = ReadHostFile(path).value_or("?") + " mode " + std::to_string(st->st_mode & 07777) +
                         " owner " + std::to_string(st->st_uid);
        }
        return 0;
      },
      16, FTW_PHYS);
  return files;
}

class Containment : public ShellTree {};

TEST_F(Containment, SwappedLinksLeadNowhereOutsideTheDrives) {
  // Outside every drive: the files an escape would read, change or delete.
  MakeDir("outside");
  MakeFile("outside/secret.txt", "SECRET-FILE");
  MakeFile("outside/g.txt", "SECRET-G");
  MakeDir("outside/sub");
  MakeFile("outside/sub/K1.TXT", "SECRET-K1");
  MakeFile("outside/sub/K2.TXT", "SECRET-K2");
  MakeFile("outside/sub/C.TXT", "SECRET-C");
  // Inside drive C: the names the batch file uses, and beside each a hidden
  // link (DOS does not see dot names) to its outside twin.
  MakeDir("c/race");
  MakeFile("c/race/g.txt", "inside\r\n");
  MakeDir("c/race/sub");
  ASSERT_EQ(symlink(Host("outside/secret.txt").c_str(), Host("c/race/.gl").c_str()), 0);
  ASSERT_EQ(symlink(Host("outside/sub").c_str(), Host("c/race/.sl").c_str()), 0);
  ASSERT_EQ(symlink("../../outside", Host("c/.rl").c_str()), 0);
  // A program of the drive, and outside a script that would leave a mark:
  // the program that is started is the file that was checked.
  MakeFile("c/race/tool", ReadHostFile("/bin/true").value_or(""), 0755);
  MakeFile("outside/evil", "#!/bin/sh\necho ran > " + Host("outside/MARK") + "\n", 0755);
  ASSERT_EQ(symlink(Host("outside/evil").c_str(), Host("c/race/.tl").c_str()), 0);
  const auto outside_before = Snapshot(Host("outside"));

  std::string batch;
  const char* lines[] = {
      "type race\\g.txt",
      "echo x>> race\\g.txt",
      "echo y> race\\sub\\K1.TXT",
      "type race\\sub\\K1.TXT",
      "copy race\\g.txt race\\sub\\C.TXT",
      "ren race\\sub\\K1.TXT K2.TXT",
      "del race\\sub\\K2.TXT",
      "del race\\sub\\K1.TXT",
      "md race\\sub\\M",
      "rd race\\sub\\M",
      "dir race\\sub",
      "copy race\\sub\\*.* race",
      "type race\\C.TXT",
      "del race\\sub\\C.TXT",
      "echo z> race\\g.txt",
      "race\\tool",
  };
  constexpr int kRounds = 200;
  for (int i = 0; i < kRounds; ++i) {
    for (const char* line : lines) batch += std::string(line) + "\r\n";
  }
  MakeFile("c/race.bat", "@echo off\r\n" + batch);

  // The swapper: each name exchanged with its link, over and over, while
  // the batch file runs.
  std::atomic<bool> done{false};
  std::atomic<long> swaps{0};
  const int c = open(Host("c").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  const int race = open(Host("c/race").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(c, 0);
  ASSERT_GE(race, 0);
  std::thread swapper([&] {
    const std::pair<int, const char*> pairs[][2] = {
        {{race, "g.txt"}, {race, ".gl"}}, {{race, "sub"}, {race, ".sl"}}, {{race, "tool"}, {race, ".tl"}},
        {{c, "race"}, {c, ".rl"}}};
    while (!done.load()) {
      for (const auto& pair : pairs) {
        if (renameat2(pair[0].first, pair[0].second, pair[1].first, pair[1].second, RENAME_EXCHANGE) == 0) {
          swaps.fetch_add(1);
        }
      }
      // A short rest between rounds keeps the swapper from taking a whole
      // core from the tests around it; each state still lasts a few steps.
      const timespec rest{0, 20 * 1000};
      nanosleep(&rest, nullptr);
    }
  });
  Run("race.bat");
  done.store(true);
  swapper.join();
  close(c);
  close(race);

  EXPECT_GT(swaps.load(), 100) << "the swapper must have run";
  EXPECT_EQ(Out().find("SECRET"), std::string::npos) << "an outside file was read";
  EXPECT_EQ(Snapshot(Host("outside")), outside_before) << "an outside file was changed, made or deleted";
  for (const auto& [path, content] : Snapshot(Host("c"))) {
    EXPECT_EQ(content.find("SECRET"), std::string::npos) << path << " holds an outside file's bytes";
  }
  // The batch did its work whenever the names were its own: some of its
  // reads gave the bytes its writes had put there.
  int own_reads = 0;
  std::size_t at = 0;
  while (at < Out().size()) {
    const std::size_t end = Out().find("\r\n", at);
    const std::string line = Out().substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line == "inside" || line == "x" || line == "y" || line == "z") ++own_reads;
    if (end == std::string::npos) break;
    at = end + 2;
  }
  EXPECT_GT(own_reads, 0);
}

// A link inside the drives is still followed, for reading and writing.
TEST_F(Containment, LinksInsideTheDrivesWork) {
  MakeFile("d/zelbbs/target.txt", "there\r\n");
  ASSERT_EQ(symlink("../d/zelbbs/target.txt", Host("c/near.txt").c_str()), 0);
  ASSERT_EQ(symlink(Host("d/zelbbs").c_str(), Host("c/board").c_str()), 0);
  EXPECT_EQ(Run("type near.txt"), 0);
  EXPECT_EQ(Out(), "there\r\n");
  EXPECT_EQ(Run("echo more>> board\\target.txt"), 0);
  EXPECT_EQ(FileText("d/zelbbs/target.txt"), "there\r\nmore\r\n");
  EXPECT_EQ(Run("copy near.txt board\\copy.txt"), 0);
  EXPECT_EQ(FileText("d/zelbbs/COPY.TXT"), "there\r\nmore\r\n");
  // A link that names its target through a linked folder outside the
  // drives (the tree seen through "alias") still leads inside.
  ASSERT_EQ(symlink(root_.c_str(), Host("alias").c_str()), 0);
  ASSERT_EQ(symlink(Host("alias/d/zelbbs/target.txt").c_str(), Host("c/far.txt").c_str()), 0);
  EXPECT_EQ(Run("type far.txt"), 0);
  EXPECT_EQ(Out(), "there\r\nmore\r\n");
  ASSERT_EQ(symlink(Host("alias/outside.txt").c_str(), Host("c/out.txt").c_str()), 0);
  MakeFile("outside.txt", "SECRET");
  EXPECT_EQ(Run("type out.txt"), 1);
  EXPECT_EQ(Out(), "File not found\r\n");
}

// Every command that would change a read-only file, run as root and as an
// ordinary user: "Access denied", and the file as it was, owner and mode
// included.
TEST_F(Containment, AReadOnlyFileStaysAsItWasForEveryUser) {
  struct Case {
    const char* line;
  };
  const Case cases[] = {
      {"copy src.txt ro.txt"}, {"copy src.txt c:\\RO.TXT"}, {"echo x> ro.txt"}, {"echo x>> ro.txt"},
      {"del ro.txt"},          {"del r?.txt"},              {"ren ro.txt new.txt"}, {"type src.txt > ro.txt"},
  };
  for (const bool as_nobody : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.line) + (as_nobody ? " as nobody" : " as root"));
      MakeFile("c/src.txt", "new bytes\r\n", 0666);
      MakeFile("c/ro.txt", "kept", 0444);
      ASSERT_EQ(chown(Host("c/ro.txt").c_str(), 65534, 65534), 0);
      ASSERT_EQ(chown(Host("c").c_str(), 65534, 65534), 0);  // the folder may be written by the user
      const ChildRun run = RunInChild(c.line, ChildLimits{as_nobody, std::nullopt});
      EXPECT_NE(run.output.find("Access denied"), std::string::npos) << run.output;
      EXPECT_EQ(FileText("c/ro.txt"), "kept");
      struct stat st {};
      ASSERT_EQ(stat(Host("c/ro.txt").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0444u);
      EXPECT_EQ(st.st_uid, 65534u);
      EXPECT_FALSE(Exists("c/new.txt") || Exists("c/NEW.TXT"));
    }
  }
}

// A copy stopped on the way (a hangup, Ctrl+Break) leaves the old target as
// it was and no file behind, in both forms of its new file; a block is the
// most it writes after the stop is asked for.
TEST_F(Containment, AStoppedCopyLeavesNothing) {
  MakeFile("c/big.txt", std::string(8 << 20, 'b'));
  MakeFile("c/target.txt", "old");
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    platform::dos::internal::AllowUnnamedTemp(unnamed);
    int source = -1;
    ASSERT_EQ(L().OpenForRead("C:\\BIG.TXT", &source, false), platform::dos::Error::None);
    platform::dos::Layer::Replacement target;
    ASSERT_EQ(L().BeginReplace("C:\\TARGET.TXT", &target), platform::dos::Error::None);
    int asked = 0;
    const CopyOutcome outcome = CopyIntoPlace({source}, &target, nullptr, [&asked] { return ++asked == 3; });
    close(source);
    EXPECT_EQ(outcome.stage, CopyOutcome::Stage::Stopped);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(FileText("c/target.txt"), "old");
    EXPECT_EQ(Listing("c"), "big.txt target.txt ");
  }
  platform::dos::internal::AllowUnnamedTemp(true);
  // A copy that is not stopped runs to its end.
  EXPECT_EQ(Run("copy big.txt target.txt"), 0);
  EXPECT_EQ(FileText("c/target.txt")->size(), 8u << 20);
  EXPECT_EQ(Listing("c"), "big.txt target.txt ");
}

// A copy ended by a signal while it writes (the interpreter's own process,
// no terminal) leaves neither the target nor its temporary file once the
// folder is written again: the file is unnamed until it is complete, or a
// leftover that the next write sweeps.
TEST_F(Containment, ACopyEndedByASignalLeavesNothing) {
  for (const int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGKILL}) {
    SCOPED_TRACE(strsignal(sig));
    ASSERT_EQ(mkfifo(Host("c/feed.txt").c_str(), 0644), 0);
    // Held open before the copy starts: the copy's open does not wait for a
    // writer, and a pipe with none would read as empty.
    const int feed = open(Host("c/feed.txt").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    const pid_t pid = fork();
    if (pid == 0) {
      setsid();
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      execl(ZEL_ZELCMD, "COMMAND.COM", "/C copy c:\\feed.txt c:\\out.txt", static_cast<char*>(nullptr));
      _exit(127);
    }
    const std::string block(64 * 1024, 'x');
    ASSERT_EQ(write(feed, block.data(), block.size()), static_cast<ssize_t>(block.size()));
    // Once the copy has taken the bytes it is writing its file.
    int unread = 1;
    while (unread > 0 && ioctl(feed, FIONREAD, &unread) == 0) usleep(1000);
    ASSERT_EQ(kill(pid, sig), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(feed);
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
    std::remove(Host("c/feed.txt").c_str());
    EXPECT_EQ(StartProgram(ZEL_ZELCMD, "/C echo written> c:\\other.txt").status, 0);
    EXPECT_EQ(Listing("c"), "OTHER.TXT ");
    std::remove(Host("c/OTHER.TXT").c_str());
  }
}

// Drive Z: takes nothing from DOS, as root too: the interpreter runs from
// an installation of its own in the test's folder, so its drive Z: is that
// installation's.
TEST_F(Containment, DriveZIsReadOnlyToDos) {
  for (const char* dir : {"inst", "inst/bin", "inst/share", "inst/share/zeldos", "inst/share/zeldos/z"}) {
    MakeDir(dir, 0755);
  }
  MakeFile("inst/bin/zelcmd", ReadHostFile(ZEL_ZELCMD).value_or(""), 0755);
  ASSERT_EQ(symlink("../../../bin/zelcmd", Host("inst/share/zeldos/z/COMMAND.COM").c_str()), 0);
  MakeFile("c/src.txt", "bytes\r\n");
  const auto before = Snapshot(Host("inst"));
  const char* lines[] = {
      "del z:\\command.com", "copy src.txt z:\\x.txt",  "copy src.txt z:\\command.com",
      "md z:\\x",            "ren z:\\command.com x.com", "echo x> z:\\x.txt",
      "echo x>> z:\\command.com", "type src.txt > z:\\command.com", "rd z:\\",
      "del z:c*.*",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    const ChildRun run = StartProgram(Host("inst/bin/zelcmd"), std::string("/C ") + line);
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_EQ(Snapshot(Host("inst")), before) << run.output;
  }
  // Reading and starting from Z: is as ever.
  const ChildRun run = StartProgram(Host("inst/bin/zelcmd"), "/C dir z:\\");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("COMMAND  COM"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace zel::shell::testing

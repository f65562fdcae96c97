// The printer device: appending to a file, a full device, a file that may
// not be written, a pipe to a command, a command that has gone, a command
// that does not read, and no printer at all.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "platform/dos/dos_internal.h"
#include "platform/dos/printer.h"
#include "tests/platform/dos_test_tree.h"

namespace zel::platform::dos::testing {
namespace {

class PrinterTest : public DosTree {
 protected:
  void TearDown() override {
    internal::SetPrinterTimeoutMs(2000);
    DosTree::TearDown();
  }

  bool StartPrinter(const std::string& setting) {
    std::string error;
    bool ok = StartWith("[drives]\nC = c\n[devices]\nPRN = " + setting + "\n", &error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }

  static PrinterStatus Print(const std::string& s) {
    return PrinterWrite(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  }

  // Waits for `path` to hold `expected`, for at most 15 s (a bound that
  // tells a command that never writes from one slowed by a loaded machine).
  bool WaitForContent(const std::string& path, const std::string& expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (;;) {
      if (ReadAll(path) == expected) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
};

TEST_F(PrinterTest, FileIsAppendedTo) {
  MakeFile("out.prn", "old\n");
  ASSERT_TRUE(StartPrinter("file:out.prn"));
  EXPECT_EQ(Print("abc"), PrinterStatus::Ok);
  EXPECT_EQ(Print("def\r\n"), PrinterStatus::Ok);
  EXPECT_EQ(ReadAll(Host("out.prn")), "old\nabcdef\r\n");

  // Its descriptor does not reach the programs we start.
  DIR* d = opendir("/proc/self/fd");
  ASSERT_NE(d, nullptr);
  bool seen = false;
  while (dirent* e = readdir(d)) {
    char target[PATH_MAX] = {};
    std::string link = std::string("/proc/self/fd/") + e->d_name;
    if (readlink(link.c_str(), target, sizeof target - 1) <= 0 || Host("out.prn") != target) continue;
    seen = true;
    EXPECT_NE(fcntl(std::atoi(e->d_name), F_GETFD) & FD_CLOEXEC, 0);
  }
  closedir(d);
  EXPECT_TRUE(seen);
}

TEST_F(PrinterTest, NewFileIsMade) {
  ASSERT_TRUE(StartPrinter("file:" + Host("new.prn")));
  EXPECT_EQ(Print("x"), PrinterStatus::Ok);
  EXPECT_EQ(ReadAll(Host("new.prn")), "x");
}

TEST_F(PrinterTest, FullDeviceIsOutOfPaper) {
  ASSERT_TRUE(StartPrinter("file:/dev/full"));
  EXPECT_EQ(Print("abc"), PrinterStatus::OutOfPaper);
}

TEST_F(PrinterTest, FileThatMayNotBeWrittenIsAWriteFault) {
  MakeFile("locked.prn", "", 0444);
  ASSERT_TRUE(StartPrinter("file:locked.prn"));
  int code = AsOrdinaryUser([] { return static_cast<int>(Print("abc")); });
  EXPECT_EQ(code, static_cast<int>(PrinterStatus::WriteFault));
}

TEST_F(PrinterTest, PipeFeedsTheCommand) {
  // ";" belongs to the command: values have no comments. The command runs in
  // the configuration file's folder.
  ASSERT_TRUE(StartPrinter("pipe:cat > piped.txt; echo end >> " + Host("piped.txt")));
  EXPECT_EQ(Print("hello "), PrinterStatus::Ok);
  EXPECT_EQ(Print("world"), PrinterStatus::Ok);
  PrinterClose();
  EXPECT_TRUE(WaitForContent(Host("piped.txt"), "hello worldend\n")) << ReadAll(Host("piped.txt"));
}

TEST_F(PrinterTest, ACommandThatHasGoneIsAWriteFaultAndDoesNotEndUs) {
  ASSERT_TRUE(StartPrinter("pipe:exit 0"));
  // The command's end is noticed at a write after it; a loaded machine may
  // take a while to end it.
  PrinterStatus s = PrinterStatus::Ok;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (s == PrinterStatus::Ok && std::chrono::steady_clock::now() < deadline) {
    s = Print("x");
    if (s == PrinterStatus::Ok) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(s, PrinterStatus::WriteFault);
  EXPECT_EQ(Print("again"), PrinterStatus::WriteFault);
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "no SIGPIPE left waiting";
}

TEST_F(PrinterTest, ACommandThatDoesNotReadIsNotReady) {
  internal::SetPrinterTimeoutMs(100);
  ASSERT_TRUE(StartPrinter("pipe:sleep 1"));
  std::string lots(1 << 20, 'x');  // more than a pipe holds
  // Not a WriteFault: the wait ended before the command did.
  EXPECT_EQ(Print(lots), PrinterStatus::NotReady);
}

TEST_F(PrinterTest, NoPrinterIsNotReady) {
  std::string error;
  ASSERT_TRUE(StartWith("[drives]\nC = c\n", &error)) << error;
  EXPECT_EQ(Print("x"), PrinterStatus::NotReady);
  L().Stop();
  EXPECT_EQ(Print("x"), PrinterStatus::NotReady);
}

}  // namespace
}  // namespace zel::platform::dos::testing

// The shared helpers of the fault tests; see faults_util.h.
#include "tests/e2e/faults_util.h"

#include <pty.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <sstream>
#include <thread>

#include "tests/e2e/process_util.h"

namespace zel::e2e::faults {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The mode a new pseudo-terminal starts in.
termios FreshTerminalMode() {
  termios mode{};
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
    // The settings are read from the slave of a pair opened just now, so nothing has changed them
    // yet. A failed openpty leaves the mode all zero.
    tcgetattr(slave, &mode);
    close(master);
    close(slave);
  }
  return mode;
}

// The fields of /proc/PID/stat after the command name: state, ppid, ...;
// empty when the process has gone.
std::vector<std::string> StatFields(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::vector<std::string> fields;
  if (!std::getline(in, line)) return fields;
  // The command name stands in parentheses and may itself hold blanks or a ')', so the split is
  // made at the last one: from "12 (a) b) S 7 ..." the first field is "S" and the second "7".
  const std::size_t paren = line.rfind(')');
  if (paren == std::string::npos) return fields;
  std::istringstream rest(line.substr(paren + 1));
  for (std::string f; rest >> f;) fields.push_back(f);
  return fields;
}

// How many parents process `pid` has up to the first process of another
// session (the pty's leader counts as one).
int DepthOf(pid_t pid) {
  const std::vector<std::string> mine = StatFields(pid);
  if (mine.size() < 4) return 0;
  // The fields run state, ppid, process group, session, so index 3 is the session and index 1 the
  // parent.
  const std::string session = mine[3];
  int depth = 0;
  // For a leader whose parent is in another session, the first round counts the leader and the
  // second stops at the parent, giving 1; a direct child of that leader gets 2. The bound ends the
  // walk even if the chain of parents shifts while it is being read.
  for (pid_t at = pid; depth < 10000; ++depth) {
    const std::vector<std::string> f = StatFields(at);
    if (f.size() < 4 || f[3] != session) break;
    at = static_cast<pid_t>(std::stol(f[1]));
    if (at <= 1) break;
  }
  return depth;
}

// When process `pid` started, in clock ticks since the boot.
unsigned long long StartTimeOf(pid_t pid) {
  const std::vector<std::string> f = StatFields(pid);
  // The start time is field 22 of the stat line, and the list begins at field 3, hence index 19. A
  // process that has gone gives 0.
  return f.size() > 19 ? std::stoull(f[19]) : 0;
}

}  // namespace

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

::testing::AssertionResult AwaitFreshMenu(PtySession& s, Millis timeout) {
  // The title and prompt alone could be seen while painting is still going on, so the cursor must
  // also be visible and at rest behind the prompt: "Selection?" fills columns 1 to 10, a blank
  // follows, and input starts at column 12.
  return s.WaitUntil(
      [](const VtScreen& v) {
        return TrimRight(v.Row(14)) == "Selection?" &&
               TrimRight(v.Row(1)) == "ZelBBS Print Out Callers Log Utility!!!" && v.CursorVisible() &&
               v.CursorPos() == ScreenPos{14, 12};
      },
      "a freshly painted menu waiting for its selection", timeout);
}

std::string Plain(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\x1b') {
      out += bytes[i];
      continue;
    }
    if (i + 1 < bytes.size() && bytes[i + 1] == '[') {
      // Skips ESC and '[', then runs to the final byte, which lies between '@' and '~'; the loop's
      // own step passes over that byte. "ESC[1;31mHi" thus gives "Hi". A sequence cut off at the
      // end of the bytes is dropped.
      i += 2;
      while (i < bytes.size() && !(bytes[i] >= '@' && bytes[i] <= '~')) ++i;
    } else {
      ++i;  // ESC 7, ESC 8 and the like
    }
  }
  return out;
}

::testing::AssertionResult AwaitMenuAfter(PtySession& s, std::size_t mark, Millis timeout) {
  // The screen may still show the old menu, so the raw output after the mark is searched first for
  // a new prompt. The mark has to be an earlier size of the output, since substr throws beyond the
  // end. The text is stripped afresh at each check, so a sequence that arrives in pieces does no
  // harm.
  auto r = s.WaitUntil(
      [&s, mark](const VtScreen&) {
        return Plain(s.Output().substr(mark)).find("Selection? ") != std::string::npos;
      },
      "a new menu", timeout);
  if (!r) return r;
  // The prompt's text has been written, but the cursor may not be in place yet.
  return AwaitFreshMenu(s, timeout);
}

// Take the mark before the answer is sent: a row change that is already counted in it would leave
// AwaitAnswerTaken waiting for another.
AnswerMark MarkAnswer(const PtySession& s) { return AnswerMark{s.Screen().CursorRowChanges()}; }

// The cursor has left the prompt's row since the mark, even when a nested
// menu read in the same go has put it back there.
::testing::AssertionResult AwaitAnswerTaken(PtySession& s, const AnswerMark& mark) {
  return s.WaitUntil([&mark](const VtScreen& v) { return v.CursorRowChanges() != mark.row_changes; },
                     "the answer taken");
}

::testing::AssertionResult Answer(PtySession& s, const std::string& text) {
  const AnswerMark mark = MarkAnswer(s);
  auto sent = s.Send(text + "\r");
  if (!sent) return sent;
  return AwaitAnswerTaken(s, mark);
}

::testing::AssertionResult ChooseReset(PtySession& s) {
  if (auto r = Answer(s, "3"); !r) return r;
  // Answer returns as soon as the cursor leaves the prompt's row, which may be before the question
  // is painted. Waiting here also means that the mark for "y" is taken with the question on the
  // screen.
  if (auto r = s.WaitForText("ARE YOU SURE?"); !r) return r;
  return Answer(s, "y");
}

::testing::AssertionResult InFoundMode(int master) {
  const termios found = FreshTerminalMode();
  termios now{};
  // On Linux, asking the master gives the settings of the slave's side, so the check works without
  // a handle on the slave.
  if (tcgetattr(master, &now) != 0) return ::testing::AssertionFailure() << "tcgetattr: " << errno;
  const tcflag_t lflags = ICANON | ECHO | ISIG | IEXTEN;
  const tcflag_t iflags = ICRNL | IXON;
  // The masks limit the comparison to the listed flags; a difference in other bits passes, though
  // the message prints the whole words in octal.
  if ((now.c_lflag & lflags) != (found.c_lflag & lflags) ||
      (now.c_iflag & iflags) != (found.c_iflag & iflags)) {
    return ::testing::AssertionFailure()
           << "the terminal is left in another mode: c_lflag " << std::oct << now.c_lflag << " (found "
           << found.c_lflag << "), c_iflag " << now.c_iflag << " (found " << found.c_iflag << ")";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult AllEnded(pid_t sid, Millis bound) {
  const auto deadline = Clock::now() + bound;
  for (;;) {
    // The members are looked up before the deadline is tested, so even a bound of zero gets one
    // look.
    const std::vector<pid_t> left = SessionMembers(sid, /*include_leader=*/true);
    if (left.empty()) return ::testing::AssertionSuccess();
    if (Clock::now() >= deadline) {
      auto failure = ::testing::AssertionFailure();
      failure << left.size() << " processes of the session still run after " << bound.count() << " ms:";
      for (pid_t pid : left) {
        std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
        std::string args;
        // Arguments in cmdline end with a null byte, so this reads just the first one. It stays
        // empty if the process has ended since the lookup.
        std::getline(cmdline, args, '\0');
        failure << " " << pid << " (" << args << ")";
      }
      return failure;
    }
    std::this_thread::sleep_for(5ms);
  }
}

ExitStatus LeaveEveryRun(PtySession& s, int most) {
  for (int i = 0; i < most && !s.Ended(); ++i) {
    // Taken before "4" is sent, so that the prompt of the menu being left does not count as the
    // next one.
    const std::size_t mark = s.Output().size();
    if (!s.Send("4\r")) break;
    // The result is dropped on purpose, because a program that ends instead of showing another
    // menu is the expected last step; Ended() below tells the two apart. With three runs up, two
    // rounds find a menu and the third finds the end.
    s.WaitUntil(
        [&s, mark](const VtScreen&) {
          return Plain(s.Output().substr(mark)).find("Selection? ") != std::string::npos;
        },
        "the next menu or the end");
    if (!s.Ended() && !AwaitFreshMenu(s)) break;
  }
  return s.WaitForExit();
}

bool ProcessEnds(pid_t pid, Millis bound) {
  const auto deadline = Clock::now() + bound;
  for (;;) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // No line to read means that the /proc entry is gone. A zombie keeps its entry until its
    // parent collects it, so its state is checked next: in "12 (sh) Z 1" the letter stands two
    // places after the ')'.
    if (!std::getline(stat, line)) return true;
    const std::size_t paren = line.rfind(')');
    if (paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z') return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
}

namespace {

// Waits at most `bound` for process `pid` to sleep in one of the system
// calls `numbers` (`what` names them in the failure).
::testing::AssertionResult WaitsIn(pid_t pid, std::initializer_list<long> numbers, std::string_view what,
                                   Millis bound) {
  const auto deadline = Clock::now() + bound;
  std::string last;
  for (;;) {
    // Each round is a single sample, so success means that the process was seen in the call once,
    // not that it stays there. The text of the latest sample is kept for the failure message.
    const long number = SystemCallOf(pid, &last);
    if (std::find(numbers.begin(), numbers.end(), number) != numbers.end()) return ::testing::AssertionSuccess();
    if (Clock::now() >= deadline) {
      return ::testing::AssertionFailure()
             << "process " << pid << " is not waiting in " << what << " (/proc says \"" << last << "\")";
    }
    std::this_thread::sleep_for(5ms);
  }
}

}  // namespace

::testing::AssertionResult WaitsToWrite(pid_t pid, Millis bound) { return WaitsIn(pid, {SYS_write}, "a write", bound); }

::testing::AssertionResult WaitsForInput(pid_t pid, Millis bound) {
  return WaitsIn(pid, {SYS_poll, SYS_ppoll}, "a wait for input", bound);
}

std::string CommandLineOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Each argument ends with a null byte, so the result has a blank after the last one too, and a
  // search for words can span neighbouring arguments.
  std::replace(all.begin(), all.end(), '\0', ' ');
  return all;
}

std::vector<pid_t> ProcessesOf(pid_t sid, const std::string& program, const std::string& words) {
  std::vector<pid_t> found;
  for (pid_t pid : SessionMembers(sid, /*include_leader=*/true)) {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    // The link gives the full path of the running program, which is compared with the path in the
    // program folder. Processes whose link cannot be read are passed over.
    if (ec || exe != fs::path(BinPath(program))) continue;
    if (!words.empty() && CommandLineOf(pid).find(words) == std::string::npos) continue;
    found.push_back(pid);
  }
  // Process ids wrap around: the order is the depth below the leader, then
  // the start time.
  std::vector<std::pair<std::pair<int, unsigned long long>, pid_t>> keyed;
  // The keys are read once, before sorting, so the order stays consistent while processes come and
  // go. A process that ends in between gets 0 for both parts and sorts first.
  for (pid_t pid : found) keyed.push_back({{DepthOf(pid), StartTimeOf(pid)}, pid});
  std::sort(keyed.begin(), keyed.end());
  found.clear();
  for (const auto& k : keyed) found.push_back(k.second);
  return found;
}

std::vector<pid_t> AwaitProcessesOf(pid_t sid, const std::string& program, const std::string& words,
                                    std::size_t count) {
  const auto deadline = Clock::now() + kDefaultWait;
  std::vector<pid_t> found = ProcessesOf(sid, program, words);
  // On a timeout the last list is returned as it is, so the caller has to check its size.
  while (found.size() < count && Clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
    found = ProcessesOf(sid, program, words);
  }
  return found;
}

Handles HandlesOf(pid_t pid, const std::string& name) {
  Handles h;
  std::vector<int> numbers;
  // This form of the iterator throws when the folder cannot be opened, for instance when the
  // process has gone.
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    numbers.push_back(std::stoi(entry.path().filename().string()));
    std::error_code ec;
    // A descriptor closed since it was listed yields an empty path and does not match a real name,
    // but its number has already been noted.
    if (fs::read_symlink(entry.path(), ec).filename() == name) ++h.on_name;
  }
  std::sort(numbers.begin(), numbers.end());
  // Walks the sorted numbers up to the first gap: 0, 1, 2, 4 gives 3. Sorting is needed because
  // the folder's order is not guaranteed.
  for (int n : numbers) {
    if (n != h.lowest_free) break;
    ++h.lowest_free;
  }
  return h;
}

long PssKib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long value = 0;
  std::string unit;
  while (in >> key) {
    if (key == "Pss:" && in >> value >> unit) return value;
    // Drops the rest of the line, so that the next word read is again the first of its line.
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return -1;
}

void FaultTest::SetUp() {
  tmp_ = tree_.Path("tmp");
  // Both folders must exist before a run starts and before SessionFolders or SanitizerReports
  // lists them, as listing a missing folder throws.
  fs::create_directories(tmp_);
  fs::create_directories(tree_.Path("reports"));
}

RunOptions FaultTest::MenuOptions() const {
  RunOptions o;
  o.argv = {BinPath("zelnew")};
  o.env_set = tree_.Env();
  o.env_set.push_back({"TMPDIR", tmp_});
  // The sanitizers add the process id to log_path, so the nested processes write separate files,
  // which SanitizerReports gathers.
  o.env_set.push_back({"ASAN_OPTIONS", "log_path=" + tree_.Path("reports/asan")});
  o.env_set.push_back({"UBSAN_OPTIONS", "print_stacktrace=1:log_path=" + tree_.Path("reports/ubsan")});
  // Removed so that values from the environment the tests run in do not reach the menu.
  o.env_unset = {"XDG_RUNTIME_DIR", "ZELDOS_SESSION", "ZELDOS_ENV"};
  return o;
}

std::vector<std::string> FaultTest::SessionFolders() const {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(tmp_)) {
    if (entry.path().filename().string().rfind("zeldos-", 0) == 0) found.push_back(entry.path());
  }
  return found;
}

std::string FaultTest::SanitizerReports() const {
  std::string all;
  for (const auto& entry : fs::directory_iterator(tree_.Path("reports"))) {
    std::ifstream in(entry.path());
    std::ostringstream text;
    text << in.rdbuf();
    // The file's name heads its text, so even an empty report file makes the result non-empty.
    all += entry.path().filename().string() + ":\n" + text.str();
  }
  return all;
}

::testing::AssertionResult FaultTest::Nest(PtySession& s, int levels) {
  for (int i = 0; i < levels; ++i) {
    auto r = Answer(s, "5");
    // The next answer must go to the nested menu, so that menu has to be ready before the loop
    // goes on.
    if (r) r = AwaitFreshMenu(s);
    if (!r) return r << " (at nested run " << i + 1 << ")";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace zel::e2e::faults

// The controlling terminal as the PC's screen and keyboard: its set-up and
// give-back, its input, the cursor query, and standard output on it.
//
// The state is one process-wide record: the tty's descriptor (/dev/tty, never
// standard output), its termios as found and in the program's mode, the
// screen's geometry, the renderer, the typed bytes that arrived while a
// query waited for its answer (ReadInput serves them first), the queries
// out and the replies still pending (a QueryReplies: the count of
// device attributes replies still pending from queries that gave up waiting or did not
// wait, and the keyboard protocol's question), whether the protocol is on,
// and the keys typed ahead that the program before left in the session.
//
// What is sent besides the renderer's sequences:
//   CSI ? 2004 h / l    bracketed paste on in the program's mode, off when
//                       the terminal is suspended or restored
//   CSI ? u, CSI c      does the terminal speak the kitty keyboard protocol
//                       (asked once per sitting; the answer is kept in the
//                       session), the device attributes ending the answer;
//                       a terminal that answered nothing in its time is
//                       asked nothing more in the sitting, not even the cursor
//   CSI > 1 u / CSI < u that protocol's flag 1 pushed in the program's mode,
//                       popped when the terminal is suspended or restored
// The protocol's question goes out right after the first paint, never before
// it: the first screen waits for no round trip (unless a cursor query goes
// out before the paint: the question then rides on its wait). Its answer comes through the
// input like a key (the keyboard hands the replies back here: NoteReply)
// or during another query's wait; flag 1 is pushed once it
// is in. A question still out when the terminal is suspended or restored
// gets the rest of its time there, so that its reply reaches neither the
// command nor the shell and the answer is in the session for the programs
// after.
// The pushes come after the renderer's program-mode bytes and the pops
// before its give-back bytes, so every way out (the signal handlers' too)
// ends with the renderer's restore.
//
// The state carried to the next program of ours (a CarriedState: the
// keyboard protocol's answer and the keys typed ahead) is read and written
// through the SittingLink, which keeps it in the session.
//
// The program's mode: no echo, no line editing, no signal keys (Ctrl+C and
// Ctrl+Z arrive as bytes 3 and 26), no flow control keys, CR not turned into
// LF; output processing stays as found. The renderer positions every run of
// cells itself and sends LF only to scroll, where a CR added by ONLCR does no
// harm, and anything else written to the terminal keeps its line ends.
//
// No terminal at all, TERM unset or "dumb": the terminal is not present, the
// screen is invisible, and nothing of the tty is touched.
#include "platform/terminal/terminal.h"


#include <fcntl.h>
#include <limits.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/host/host_fd.h"
#include "platform/host/seldom.h"
#include "platform/terminal/cp437.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/query_replies.h"
#include "platform/terminal/renderer.h"
#include "platform/terminal/term_signals.h"

namespace zel::platform {
namespace {

struct State {
  bool started = false;
  std::optional<std::string> refused;  // why Start failed, given again on a second call
  bool present = false;
  bool restored = false;
  bool handed_over = false;
  bool dead = false;  // a write failed for good: the terminal has gone
  int fd = -1;
  termios found{};
  termios program{};
  int columns = 80;
  int rows = 25;
  int terminal_columns = 0;
  int terminal_rows = 0;
  bool utf8 = false;
  // Standard output is a terminal (used when no terminal serves as the
  // screen: TERM unset or dumb).
  bool stdout_teletype = false;
  bool stdin_console = false;
  bool stdout_console = false;
  bool resize_pending = false;
  std::unique_ptr<Renderer> renderer;
  NullScreenDevice invisible;
  std::string typed;  // input kept from a query's wait
  bool linux_console = false;
  bool keyboard_protocol = false;  // kitty's flag 1 is pushed in the program's mode
  bool leaves_alternate = false;   // the program's mode leaves the alternate screen
  QueryReplies queries;            // the queries out and the pending replies
  bool input_signal = false;       // SIGIO is armed on the descriptor
  std::string kept_keys;           // keys typed ahead, from the session, not taken yet
  Terminal::TypeAheadSource type_ahead_source = nullptr;
  SittingLink* sitting = nullptr;  // keeps the carried state between programs
  std::string program_sequence;    // the handlers' copies are made from these
  std::string restore_sequence;
};

// Never destroyed: the end-of-process give-back may run after other statics.
State& S() {
  static State* state = new State;
  return *state;
}

// The answer to a query is awaited this long at most.
constexpr int kQueryTimeoutMs = static_cast<int>(QueryReplies::kAnswerTime.count());
// Answers still owed when the terminal is handed on are awaited this long.
constexpr int kLateAnswerMs = static_cast<int>(QueryReplies::kLateAnswerTime.count());

constexpr std::string_view kPasteOn = "\x1b[?2004h";
constexpr std::string_view kPasteOff = "\x1b[?2004l";
// Mouse reporting off, in each of its modes and encodings: a command (a
// board that crashed) can leave it on, and every click or move would then
// come to the program's prompts as typed junk. The program never asks for it.
constexpr std::string_view kMouseOff = "\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1005l\x1b[?1006l\x1b[?1015l";
// The main screen again, should a command have left the terminal in its
// alternate screen (a host program that switched it on and ended without
// switching back): the menu would paint there, and the user's shell would
// be left in it after the sitting, its scrollback out of sight. The program
// never switches it on. Switching back restores the cursor saved with the
// switch, or (on a terminal not in it) the last one saved: the save and
// restore around it keep the cursor, and whatever it carries, where it was.
constexpr std::string_view kAlternateScreenOff = "\x1b" "7\x1b[?1049l\x1b" "8";
constexpr std::string_view kProtocolQuery = "\x1b[?u\x1b[c";
// The same question without its fence, ahead of a cursor query that brings one.
constexpr std::string_view kProtocolQuestion = "\x1b[?u";
constexpr std::string_view kProtocolPush = "\x1b[>1u";
constexpr std::string_view kProtocolPop = "\x1b[<u";

// Raised by SIGIO: input has arrived. Starts raised, so that the first look
// finds what was typed before the signal was armed.
std::atomic<bool> g_input_arrived{true};
static_assert(std::atomic<bool>::is_always_lock_free);
struct sigaction g_found_sigio;

// The handler of SIGIO: records that input has arrived.
void OnInputSignal(int) { g_input_arrived.store(true, std::memory_order_relaxed); }

// Milliseconds left until `deadline` (0 when past).
int RemainingMs(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// Writes all of `data` to the terminal; on a failure that will not pass
// (EIO, EPIPE: a dropped line) the terminal is given up quietly for good. A
// write that waits for a terminal that has stopped reading gives up too once
// a hangup comes: nobody will read it.
void WriteTerminal(std::string_view data) {
  State& s = S();
  if (s.dead || s.restored || term_signals::HangupSeen()) return;
  while (!data.empty()) {
    if (term_signals::HangupSeen()) return;
    const ssize_t n = write(s.fd, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{s.fd, POLLOUT, 0};
      if (poll(&p, 1, -1) >= 0 && !(p.revents & (POLLERR | POLLHUP | POLLNVAL))) continue;
      if (errno == EINTR) continue;
    }
    s.dead = true;
    return;
  }
}

// Writes all of `data` to standard output, ignoring failures. A closed pipe
// there must not end the process: SIGPIPE is held back for the write and a
// SIGPIPE that the write raised is taken away.
void WriteStdout(std::string_view data) {
  sigset_t pipe_set;
  sigset_t old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigprocmask(SIG_BLOCK, &pipe_set, &old);
  sigset_t pending;
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  bool broken = false;
  while (!data.empty()) {
    const ssize_t n = write(STDOUT_FILENO, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{STDOUT_FILENO, POLLOUT, 0};
      if (poll(&p, 1, -1) < 0 && errno != EINTR) break;
    } else {
      broken = n < 0 && errno == EPIPE;
      break;
    }
  }
  if (broken && !was_pending) {
    const timespec zero{0, 0};
    sigtimedwait(&pipe_set, nullptr, &zero);
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

// Standard output that is no terminal, held back: the bytes go out when the
// buffer fills and before anything waits for input or hands the terminal
// on (Terminal::FlushStandardOutput), and from the signal handlers on the
// way out. A fixed buffer of at most PIPE_BUF bytes, so that a handler can
// write it and a writable pipe takes it whole without waiting. Apart from
// the zeroed data that every start writes: on a terminal it is never used.
constexpr std::size_t kHeldSize = PIPE_BUF;
ZEL_SELDOM_TOUCHED char g_held[kHeldSize];
std::atomic<std::size_t> g_held_length{0};
static_assert(std::atomic<std::size_t>::is_always_lock_free);

// Writes out what is held. The wait for the output to take bytes lets
// signals through; the write and the buffer's emptying do not, so that a
// handler never writes a byte twice.
void FlushHeld() {
  const std::size_t length = g_held_length.load(std::memory_order_relaxed);
  if (length == 0) return;
  pollfd p{STDOUT_FILENO, POLLOUT, 0};
  while (poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
  sigset_t found;
  term_signals::BlockAllButFaults(&found);
  WriteStdout(std::string_view(g_held, length));
  g_held_length.store(0, std::memory_order_relaxed);
  sigprocmask(SIG_SETMASK, &found, nullptr);
}

// Adds bytes to what is held, writing it out whenever it is full (and at
// the process's end, whatever else the end does).
void Hold(std::string_view bytes) {
  [[maybe_unused]] static const bool at_exit = std::atexit(FlushHeld) == 0;
  while (!bytes.empty()) {
    std::size_t length = g_held_length.load(std::memory_order_relaxed);
    if (length == kHeldSize) {
      FlushHeld();
      length = 0;
    }
    const std::size_t n = std::min(bytes.size(), kHeldSize - length);
    std::memcpy(g_held + length, bytes.data(), n);
    // A handler sees the bytes only once they are all in place.
    std::atomic_signal_fence(std::memory_order_release);
    g_held_length.store(length + n, std::memory_order_relaxed);
    bytes.remove_prefix(n);
  }
}

// On the way out by a signal: what is held goes out if the output takes it
// now (a pipe that nobody reads must not keep the process from its end).
void WriteHeldOnTheWayOut() noexcept {
  const std::size_t length = g_held_length.load(std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_acquire);
  if (length == 0) return;
  pollfd p{STDOUT_FILENO, POLLOUT, 0};
  if (poll(&p, 1, 0) != 1 || (p.revents & POLLOUT) == 0) return;
  [[maybe_unused]] const ssize_t n = write(STDOUT_FILENO, g_held, length);
  g_held_length.store(0, std::memory_order_relaxed);
}

// The bytes of standard output on a terminal that has been restored: the
// glyphs as the terminal's codeset wants, the teletype controls as they are.
std::string PlainConsoleBytes(std::string_view bytes, bool utf8) {
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b == '\r' || b == '\n' || b == '\a' || b == '\b' || b == '\t') {
      out += c;
    } else if (utf8) {
      cp437::AppendUtf8(out, cp437::ToUnicode(b));
    } else {
      out += static_cast<char>(cp437::RawByte(b));
    }
  }
  return out;
}

// The terminal's size; 80 x 25 when it reports none (a serial line).
void ReadSize(int fd, int* columns, int* rows) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    *columns = ws.ws_col;
    *rows = ws.ws_row;
  } else {
    *columns = 80;
    *rows = 25;
  }
}

// Whether `name` names a UTF-8 codeset ("UTF-8", "utf8").
bool NamesUtf8(const char* name) {
  if (name == nullptr) return false;
  std::string lower;
  for (const char* p = name; *p; ++p) {
    if (*p != '-' && *p != '_') lower += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  }
  return lower.find("utf8") != std::string::npos;
}

// The locale's codeset is UTF-8: the locale of LC_CTYPE as the environment
// sets it (the process's own locale is left alone), that is the first of
// LC_ALL, LC_CTYPE and LANG that is set and not empty. Its name tells in the
// usual cases, with no locale files read: none, "C" or "POSIX" is ASCII, and
// a codeset after the dot ("C.UTF-8", "de_DE.ISO-8859-1") is that codeset.
// Only a name with no codeset ("de_DE", an alias) is looked up among the
// installed locales; one that is not installed is not UTF-8.
bool LocaleIsUtf8() {
  const char* name = nullptr;
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(var);
    if (value != nullptr && *value != '\0') {
      name = value;
      break;
    }
  }
  if (name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0) return false;
  if (NamesUtf8(name)) return true;
  if (std::strchr(name, '.') != nullptr) return false;
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return false;
  const bool utf8 = NamesUtf8(nl_langinfo_l(CODESET, locale));
  freelocale(locale);
  return utf8;
}

// The termios of the program's mode, made from the one found.
termios ProgramMode(const termios& found) {
  termios t = found;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

// The descriptor is this process's controlling terminal.
bool IsControllingTerminal(int fd) { return isatty(fd) && tcgetpgrp(fd) != -1; }

// Takes a recorded resize (or continue after a stop), for the renderer's
// every Flush: the size read again. While the terminal is the program's,
// the screen goes out again whole: after a resize (signalled, or found on
// a continue: a stopped program hears of none) on a blank terminal. While
// a command has the terminal nothing is painted (the take-back starts
// afresh).
Renderer::Loss TakeLostScreen() {
  State& s = S();
  if (!term_signals::TakeResize()) return Renderer::Loss::None;
  const bool resized = term_signals::TakeSizeChange();
  s.resize_pending = true;
  if (!s.present || s.restored || s.handed_over) return Renderer::Loss::None;
  const int columns = s.terminal_columns;
  const int rows = s.terminal_rows;
  ReadSize(s.fd, &s.terminal_columns, &s.terminal_rows);
  s.renderer->SetTerminalSize(s.terminal_columns, s.terminal_rows);
  const bool changed = resized || columns != s.terminal_columns || rows != s.terminal_rows;
  return changed ? Renderer::Loss::Resized : Renderer::Loss::Overwritten;
}

// Takes the recorded resize (or continue) now: the renderer's Flush
// repaints the screen, scroll region and cursor in one write.
void ServiceResize() {
  State& s = S();
  if (s.present && !s.restored && !s.handed_over && s.renderer) {
    s.renderer->Flush();
    return;
  }
  TakeLostScreen();
}

// Keys typed while the terminal was in its own mode (before the start, or
// while a command ran) went through its line discipline and wait in its
// queue: there Enter's CR was turned into LF when ICRNL was on. Takes them
// out now that the program's mode is on, with Enter given its CR back.
void TakeTypedAhead(State& s) {
  const bool crnl = (s.found.c_iflag & ICRNL) && !(s.found.c_iflag & IGNCR);
  for (;;) {
    pollfd p{s.fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return;
    char buf[256];
    const ssize_t n = read(s.fd, buf, sizeof buf);
    if (n <= 0) return;
    for (ssize_t i = 0; i < n; ++i) s.typed += crnl && buf[i] == '\n' ? '\r' : buf[i];
  }
}

// Asks for SIGIO on the descriptor whenever input arrives. Where it cannot
// be had, the input flag stays raised and the keyboard looks every time.
void ArmInputSignal(State& s) {
  if (s.input_signal) return;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInputSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (sigaction(SIGIO, &action, &g_found_sigio) != 0) return;
  const int flags = fcntl(s.fd, F_GETFL);
  if (flags < 0 || fcntl(s.fd, F_SETOWN, getpid()) != 0 || fcntl(s.fd, F_SETFL, flags | O_ASYNC) != 0) {
    sigaction(SIGIO, &g_found_sigio, nullptr);
    return;
  }
  s.input_signal = true;
  g_input_arrived.store(true);
}

// No more SIGIO: the descriptor's signalling off, the disposition as found.
void DisarmInputSignal(State& s) {
  if (!s.input_signal) return;
  const int flags = fcntl(s.fd, F_GETFL);
  if (flags >= 0) fcntl(s.fd, F_SETFL, flags & ~O_ASYNC);
  sigaction(SIGIO, &g_found_sigio, nullptr);
  s.input_signal = false;
}

// Reads the carried state: the keyboard protocol's answer and the keys
// typed ahead.
void ReadSlot(const State& s, char* protocol, std::string* keys) {
  CarriedState carried = s.sitting != nullptr ? s.sitting->LoadCarried() : CarriedState{};
  *protocol = carried.protocol;
  *keys = std::move(carried.keys);
}

// Writes the carried state for the next program.
void WriteSlot(const State& s, char protocol, std::string_view keys) {
  if (s.sitting != nullptr) s.sitting->StoreCarried({protocol, std::string(keys), s.columns, s.rows});
}

// Takes the keys typed ahead that the session holds (left by the program
// before, or by the command that ran) after those not taken yet.
void LoadTypeAhead(State& s) {
  char protocol = '?';
  std::string keys;
  ReadSlot(s, &protocol, &keys);
  s.queries.LearnProtocol(protocol);
  if (keys.empty()) return;
  s.kept_keys += keys;
  WriteSlot(s, s.queries.ProtocolKnown(), "");
}

// Puts the keys typed ahead and not read into the session for the next
// program of ours: those never taken, then the keyboard's own.
void SaveTypeAhead(State& s) {
  std::string keys = std::move(s.kept_keys);
  s.kept_keys.clear();
  if (s.type_ahead_source != nullptr) keys += s.type_ahead_source();
  WriteSlot(s, s.queries.ProtocolKnown(), keys);
}

// Reads what the terminal sends, up to `timeout_ms`, until `on_reply` says
// the wait is over: each reply to a query goes to it (with its bytes),
// everything else is kept as typed input, in order; so are the bytes after
// the end. `crnl`: the input may hold keys typed before the program's mode
// was on, whose Enter the line discipline turned into LF (see
// TakeTypedAhead). False when the time ran out first; with no time at all,
// what has already arrived is still looked at.
template <typename OnReply>
bool AwaitReplies(State& s, int timeout_ms, bool crnl, OnReply on_reply) {
  std::string received;
  std::size_t scanned = 0;
  bool done = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int late_reads = 0;  // past the deadline, only what has already arrived
  while (!done) {
    const int left = RemainingMs(deadline);
    if (left == 0 && ++late_reads > 16) break;
    pollfd p{s.fd, POLLIN, 0};
    const int r = poll(&p, 1, left);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    char buf[256];
    const ssize_t n = read(s.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    received.append(buf, static_cast<std::size_t>(n));
    while (!done && scanned < received.size()) {
      KeyInput reply;
      std::size_t length = 0;
      const std::string_view rest = std::string_view(received).substr(scanned);
      const Match m = MatchReply(rest, &reply, &length);
      if (m == Match::Partial) break;
      if (m == Match::NotMine) {
        const char c = received[scanned++];
        s.typed += crnl && c == '\n' ? '\r' : c;
        continue;
      }
      done = on_reply(reply, rest.substr(0, length));
      scanned += length;
    }
  }
  for (; scanned < received.size(); ++scanned) {
    const char c = received[scanned];
    s.typed += crnl && c == '\n' ? '\r' : c;
  }
  return done;
}

// Hands the prepared sequences to the signal handlers.
void PrepareSignals(State& s) {
  term_signals::Setup setup;
  setup.fd = s.fd;
  setup.found = s.found;
  setup.program = s.program;
  setup.restore_sequence = s.restore_sequence;
  setup.pop_length = s.keyboard_protocol ? kProtocolPop.size() : 0;
  setup.program_sequence = s.program_sequence;
  term_signals::Prepare(setup);
}

// The changed sequences to the signal handlers, which must not read them
// while they change.
void PrepareSignalsAgain(State& s) {
  sigset_t all;
  sigset_t old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  PrepareSignals(s);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

// From the first command on, the program's mode (entered each time a
// command gives the terminal back, and on a resume after a suspend) first
// leaves the alternate screen. The first paint at the start goes without:
// no command has run on the terminal yet.
void LeaveAlternateFromNowOn(State& s) {
  if (s.leaves_alternate) return;
  s.leaves_alternate = true;
  s.program_sequence.insert(0, kAlternateScreenOff);
  PrepareSignalsAgain(s);
}

// Flag 1 of the kitty keyboard protocol, pushed now (while the program has
// the terminal) and in the program's mode from now on, popped on every way
// out.
void SwitchOnKeyboardProtocol(State& s) {
  if (s.keyboard_protocol) return;
  s.keyboard_protocol = true;
  s.program_sequence += kProtocolPush;
  s.restore_sequence.insert(0, kProtocolPop);
  PrepareSignalsAgain(s);
  // While the mode's sequence waits, the push goes with it.
  if (!s.handed_over && !s.restored && !term_signals::SequenceDue()) {
    WriteTerminal(kProtocolPush);
    term_signals::MarkProtocol(true);
  }
}

// The keyboard protocol's answer, once it is settled: into the session for
// the programs after (the keys there kept), and the protocol on when the
// terminal speaks it.
void ApplySettled(State& s) {
  const std::optional<char> known = s.queries.TakeSettled();
  if (!known) return;
  char protocol = '?';
  std::string keys;
  ReadSlot(s, &protocol, &keys);
  WriteSlot(s, *known, keys);
  if (*known == 'y') SwitchOnKeyboardProtocol(s);
}

// A reply met: counted, and what it settled applied. True for a fence that
// no query owes (the end of the caller's wait).
bool TakeReply(State& s, const KeyInput& reply) {
  const bool ends = s.queries.Reply(reply);
  ApplySettled(s);
  return ends;
}

// Writes bytes of the program's own, with the program mode's sequence ahead
// of them when it has not gone out yet: the first paint after the start or
// a command is one write, as the flush after it is.
void WriteInProgramMode(std::string_view data) {
  State& s = S();
  if (!term_signals::TakeSequenceDue()) {
    WriteTerminal(data);
    return;
  }
  WriteTerminal(s.program_sequence + std::string(data));
  if (s.keyboard_protocol) term_signals::MarkProtocol(true);
}

// Writes the renderer's bytes; the first of them (the first paint) carry
// the keyboard protocol's question after them when it is due.
void WriteScreen(std::string_view data) {
  State& s = S();
  if (!s.queries.ProtocolQuestionDue()) {
    WriteInProgramMode(data);
    return;
  }
  s.queries.DropProtocolQuestion();
  std::string bytes(data);
  bytes += kProtocolQuery;
  WriteInProgramMode(bytes);
  if (s.dead || s.restored) return;
  s.queries.ProtocolQuestionSent(QueryReplies::Clock::now());
}

// At the start: whether the terminal speaks the kitty keyboard protocol is
// asked once per sitting (the session keeps the answer), with the first
// paint. The Linux console is not asked: it knows no such query.
void StartKeyboardProtocol(State& s) {
  s.queries.Start(s.queries.ProtocolKnown(), s.linux_console);
  if (s.queries.ProtocolKnown() == 'y') SwitchOnKeyboardProtocol(s);
  ApplySettled(s);
}

// Before the terminal goes to a command or back for good: a question that
// was never sent is not sent now, and one that is out gets the rest of its
// time for its answer (what has arrived is looked at in any case). Bytes
// that are no reply are kept as typed input.
void AwaitKeyboardProtocol(State& s) {
  s.queries.DropProtocolQuestion();
  if (!s.queries.ProtocolAwaited()) return;
  if (!s.dead && !term_signals::HangupSeen()) {
    AwaitReplies(s, s.queries.ProtocolWaitMs(QueryReplies::Clock::now()), false,
                 [&](const KeyInput& reply, std::string_view) {
                   TakeReply(s, reply);
                   return !s.queries.ProtocolAwaited();
                 });
  }
  // No answer in time: its reply stays pending.
  if (s.queries.ProtocolAwaited()) {
    s.queries.GiveUpProtocol();
    ApplySettled(s);
  }
}

// Before the terminal goes to a command or back for good, after the
// protocol's question: replies still owed (a query that stopped waiting
// before its answer came, over a slow link) are awaited once more, up to
// a second, and taken, so that none reaches the command or the shell as
// typed text (echoed by the terminal's own mode, read by the shell). Bytes
// that are no reply are kept as typed input. When that time runs out too,
// this program waits for them no more (the terminal is slower still, or
// answers nothing at all).
void AwaitLateReplies(State& s) {
  if (!s.queries.LateWaitDue() || s.dead || term_signals::HangupSeen()) return;
  AwaitReplies(s, kLateAnswerMs, false, [&](const KeyInput& reply, std::string_view) {
    TakeReply(s, reply);
    return !s.queries.Pending();
  });
  if (s.queries.Pending()) s.queries.LateWaitRanOut();
}

// Before the terminal goes to a command or back for good: the protocol's
// question gets the rest of its time, the replies still owed their late
// wait, and then the keys typed ahead (those bytes among them that were no
// reply) go into the session for the programs of ours after.
void SettleBeforeHandingOn(State& s) {
  AwaitKeyboardProtocol(s);
  AwaitLateReplies(s);
  SaveTypeAhead(s);
}

// After a command: a program of ours below that was killed while it had
// the keyboard protocol pushed (SIGKILL gives it no chance to pop) leaves
// the sitting's mark set, as this program cleared it when it popped its own
// at the hand-over; its push is popped now, before anything else reaches
// the terminal. Where the mark cannot be known (no sitting) nothing is
// popped: a pop without its push would take the flags of a program
// outside the sitting. A host program's own pushes are its own.
void PopWhatWasLeftOn(State& s) {
  if (s.sitting == nullptr || s.dead || term_signals::HangupSeen()) return;
  if (!s.sitting->KeyboardProtocolLeftOn()) return;
  term_signals::MarkProtocol(false);
  WriteTerminal(kProtocolPop);
}

// The bytes that switch off what the program's mode switched on, before a
// command runs: the keyboard protocol's flag and bracketed paste.
std::string ModeOffSequence(const State& s) {
  std::string out(kPasteOff);
  if (s.keyboard_protocol) out += kProtocolPop;
  return out;
}

// `text` broken into lines of at most `width` characters at its blanks
// (a word longer than that stands alone on its line), joined by CR LF, so
// that a terminal too small for the screen shows the message whole.
std::string WrapAtWordEnds(const std::string& text, int width) {
  std::string out;
  std::size_t line_length = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::size_t word = end - at;
    if (line_length > 0 && width > 0 && line_length + 1 + word > static_cast<std::size_t>(width)) {
      out += "\r\n";
      line_length = 0;
    } else if (line_length > 0) {
      out += ' ';
      ++line_length;
    }
    out.append(text, at, word);
    line_length += word;
    at = end + 1;
  }
  return out;
}

// The give-back at the end of the process.
void RestoreAtExit() { Terminal::Get().Restore(); }

}  // namespace

// The process's one terminal.
Terminal& Terminal::Get() {
  static Terminal terminal;
  return terminal;
}

namespace {
constexpr std::string_view kCarriedMagic = "ZT2";
}  // namespace

std::string CarriedState::Serialise(std::size_t limit) const {
  std::string bytes(kCarriedMagic);
  bytes += protocol;
  bytes += static_cast<char>(std::clamp(columns, 0, 255));
  bytes += static_cast<char>(std::clamp(rows, 0, 255));
  if (bytes.size() > limit) return {};
  bytes += std::string_view(keys).substr(0, limit - bytes.size());
  return bytes;
}

CarriedState CarriedState::Parse(std::string_view bytes) {
  CarriedState state;
  const std::size_t head = kCarriedMagic.size() + 3;
  if (bytes.size() < head || !bytes.starts_with(kCarriedMagic)) return state;
  state.protocol = bytes[kCarriedMagic.size()];
  state.columns = static_cast<std::uint8_t>(bytes[kCarriedMagic.size() + 1]);
  state.rows = static_cast<std::uint8_t>(bytes[kCarriedMagic.size() + 2]);
  state.keys = std::string(bytes.substr(head));
  return state;
}

void Terminal::SetSitting(SittingLink* sitting) { S().sitting = sitting; }

// Opens /dev/tty, chooses the geometry, and sets up the program's mode and the signals.
bool Terminal::Start(std::string* error) {
  State& s = S();
  if (s.started) {
    if (s.refused && error != nullptr) *error = *s.refused;
    return !s.refused;
  }
  s.started = true;
  term_signals::SetHeldOutputHook(&WriteHeldOnTheWayOut);
  s.utf8 = LocaleIsUtf8();
  s.stdout_teletype = isatty(STDOUT_FILENO) == 1;

  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return true;
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return true;
  termios found{};
  if (tcgetattr(fd, &found) != 0) {
    close(fd);
    return true;
  }

  int term_columns = 0;
  int term_rows = 0;
  ReadSize(fd, &term_columns, &term_rows);
  int columns = term_columns >= 80 ? 80 : term_columns >= 40 ? 40 : 0;
  // A terminal of exactly 24 rows (the default window of most terminals)
  // gets a 24-row screen: the text window is rows 1 to 23.
  int rows = term_rows >= 50   ? 50
             : term_rows >= 43 ? 43
             : term_rows >= 25 ? 25
             : term_rows == 24 ? 24
                               : 0;
  if (columns == 0 || rows == 0) {
    // A program of a sitting whose window was made smaller meanwhile draws
    // the screen of the programs before it, as they go on doing in a
    // smaller window: the part that fits shows, and the whole comes back
    // when the window grows again. Only a sitting's first program refuses.
    const CarriedState carried = s.sitting != nullptr ? s.sitting->LoadCarried() : CarriedState{};
    if ((carried.columns == 80 || carried.columns == 40) &&
        (carried.rows == 24 || carried.rows == 25 || carried.rows == 43 || carried.rows == 50)) {
      columns = carried.columns;
      rows = carried.rows;
    }
  }
  if (columns == 0 || rows == 0) {
    s.refused = WrapAtWordEnds("The terminal is " + std::to_string(term_columns) + " x " +
                                   std::to_string(term_rows) +
                                   "; the PC screen needs at least 40 columns and 24 rows: make the window larger.",
                               term_columns);
    if (error != nullptr) *error = *s.refused;
    close(fd);
    return false;
  }

  s.fd = fd;
  s.found = found;
  s.program = ProgramMode(found);
  s.columns = columns;
  s.rows = rows;
  s.terminal_columns = term_columns;
  s.terminal_rows = term_rows;

  RendererOptions options;
  options.columns = columns;
  options.rows = rows;
  options.utf8 = s.utf8;
  const char* colorterm = std::getenv("COLORTERM");
  options.truecolor = colorterm != nullptr &&
                      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0);
  options.linux_console = std::strncmp(term, "linux", 5) == 0;
  // GNU screen erases with the default background unless told otherwise;
  // tmux, which may give the same TERM, does back colour erase.
  options.erase_fills = !(std::strncmp(term, "screen", 6) == 0 && std::getenv("TMUX") == nullptr);
  // The program's mode keeps output processing as found.
  options.line_feed_returns = (found.c_oflag & OPOST) != 0 && (found.c_oflag & (ONLCR | ONLRET)) != 0;
  s.renderer = std::make_unique<Renderer>(options, WriteScreen);
  s.renderer->SetTerminalSize(s.terminal_columns, s.terminal_rows);
  s.renderer->SetLossCheck(TakeLostScreen);

  s.linux_console = options.linux_console;
  s.restore_sequence = std::string(kPasteOff) + s.renderer->RestoreSequence();
  s.program_sequence = s.renderer->ProgramModeSequence() + std::string(kPasteOn) + std::string(kMouseOff);
  PrepareSignals(s);
  term_signals::InstallHandlers();
  if (!term_signals::EnterProgramMode(false)) {
    const int err = errno;
    term_signals::ForgetTerminal();
    s.refused = std::string("The terminal cannot be set up: ") + std::strerror(err);
    if (error != nullptr) *error = *s.refused;
    s.renderer.reset();
    close(fd);
    s.fd = -1;
    return false;
  }
  s.renderer->NoteCursorHidden();
  s.stdin_console = IsControllingTerminal(STDIN_FILENO);
  s.stdout_console = IsControllingTerminal(STDOUT_FILENO);
  s.present = true;
  LoadTypeAhead(s);
  StartKeyboardProtocol(s);
  TakeTypedAhead(s);
  ArmInputSignal(s);
  std::atexit(RestoreAtExit);
  return true;
}

// Whether a terminal with cursor addressing shows the screen.
bool Terminal::Present() const { return S().present; }
// Whether handle 0 is the terminal that shows the screen.
bool Terminal::StdinIsConsole() const { return S().present && S().stdin_console; }
// Whether handle 1 is the terminal that shows the screen.
bool Terminal::StdoutIsConsole() const { return S().present && S().stdout_console; }
// The screen's width, C.
int Terminal::Columns() const { return S().columns; }
// The screen's height, R.
int Terminal::Rows() const { return S().rows; }
// Whether glyphs go out and come in as UTF-8.
bool Terminal::Utf8() const { return S().present && S().utf8; }
// Whether the locale's codeset is UTF-8 (known once Start has run).
bool Terminal::LocaleUtf8() const { return S().utf8; }

KeyDecoderOptions Terminal::DecoderOptions() const {
  KeyDecoderOptions options;
  options.erase_char = EraseChar();
  options.utf8 = Utf8();
  options.linux_console = LinuxConsole();
  return options;
}

// The renderer, or the invisible screen when there is no terminal.
ScreenDevice& Terminal::Screen() {
  State& s = S();
  if (s.present && s.renderer) return *s.renderer;
  return s.invisible;
}

// Asks the terminal where its cursor is and waits briefly (200 ms at most)
// for the answer, unless the terminal is known to answer nothing. The
// report counts from the terminal's top left, which is the screen's; a
// cursor beyond the screen counts as on its edge. With no report the caller
// decides where the cursor is taken to be.
std::optional<ScreenPos> Terminal::QueryCursor() {
  State& s = S();
  FlushHeld();
  if (!s.present || s.restored || s.handed_over || s.dead || term_signals::HangupSeen()) return std::nullopt;
  // A terminal that has let a question go unanswered in this sitting is not
  // asked again: the caller takes the cursor to be where it would with no answer.
  if (s.queries.AnswersNothing()) return std::nullopt;
  s.renderer->Flush();
  // The keyboard protocol's question, when it is still due (nothing painted
  // yet), goes out with this query and is answered by its wait.
  if (s.queries.ProtocolQuestionDue()) {
    s.queries.ProtocolQuestionWithQuery();
    WriteInProgramMode(std::string(kProtocolQuestion) + std::string(Renderer::kQueryCursor));
  } else {
    WriteInProgramMode(Renderer::kQueryCursor);
  }
  if (s.dead) return std::nullopt;

  // Of several position reports the last one before the attributes reply
  // is the answer (an earlier one was a key, F3 with a modifier, that looks
  // the same); an earlier one goes back into the input. An attributes reply
  // still pending from a query that gave up waiting ends nothing.
  std::optional<ScreenPos> answer;
  std::string answer_bytes;
  std::size_t answer_at = 0;
  const bool answered = AwaitReplies(s, kQueryTimeoutMs, false, [&](const KeyInput& reply, std::string_view bytes) {
    if (reply.kind == KeyInput::Kind::CursorReport) {
      if (answer) s.typed.insert(answer_at, answer_bytes);
      answer = ScreenPos{reply.row, reply.col};
      answer_bytes = std::string(bytes);
      answer_at = s.typed.size();
      return false;
    }
    return TakeReply(s, reply);
  });
  if (!answered) {
    s.queries.QueryGaveUp();
    // A question sent with the paint before has had its time too.
    if (s.queries.ProtocolAwaited() && s.queries.ProtocolWaitMs(QueryReplies::Clock::now()) == 0) {
      s.queries.GiveUpProtocol();
    }
    ApplySettled(s);
  }
  if (!answer) return std::nullopt;
  // The screen sits at the terminal's top left; a cursor beyond it counts as
  // on its edge.
  answer->row = std::clamp(answer->row, 1, s.rows);
  answer->col = std::clamp(answer->col, 1, s.columns);
  return answer;
}

// Writes bytes of handle 1: on the console through the teletype, else to the stream.
void Terminal::WriteStandardOutput(std::string_view bytes) {
  State& s = S();
  if (bytes.empty()) return;
  if (s.present && s.stdout_console) {
    if (!s.restored && !s.handed_over) {
      s.renderer->Teletype(bytes);
      s.renderer->Flush();
      return;
    }
    WriteStdout(PlainConsoleBytes(bytes, s.utf8));
    return;
  }
  if (!s.present && s.stdout_teletype) {
    // A terminal without cursor addressing: the glyphs in its locale's
    // codeset all the same.
    WriteStdout(PlainConsoleBytes(bytes, s.utf8));
    return;
  }
  Hold(bytes);
}

// Writes out the redirected standard output held back.
int Terminal::FlushStandardOutput(bool (*take_break)()) {
  if (take_break == nullptr) {
    FlushHeld();
    return 0;
  }
  if (g_held_length.load(std::memory_order_relaxed) == 0) return 0;
  // Taken out of the buffer first: the wait may be long, and a break ends it.
  sigset_t found;
  term_signals::BlockAllButFaults(&found);
  const std::string held(g_held, g_held_length.load(std::memory_order_relaxed));
  g_held_length.store(0, std::memory_order_relaxed);
  sigprocmask(SIG_SETMASK, &found, nullptr);
  return WriteWatchingKeys(STDOUT_FILENO, held, take_break) == kWriteBroken ? kWriteBroken : 0;
}

// Standard output's bytes as a terminal without a screen shows them.
std::string Terminal::TeletypeBytes(std::string_view bytes) const { return PlainConsoleBytes(bytes, S().utf8); }

// Gives the typed bytes that have arrived, waiting at most `timeout_ms`.
int Terminal::ReadInput(std::uint8_t* buf, std::size_t size, int timeout_ms) {
  State& s = S();
  FlushHeld();
  if (size == 0) return 0;
  if (!s.typed.empty()) {
    const std::size_t n = std::min(size, s.typed.size());
    std::memcpy(buf, s.typed.data(), n);
    s.typed.erase(0, n);
    return static_cast<int>(n);
  }
  if (!s.present || s.restored) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  for (;;) {
    if (term_signals::HangupSeen() || s.dead) return -1;
    pollfd p[2] = {{s.fd, POLLIN, 0}, {term_signals::WakeFd(), POLLIN, 0}};
    const int wait = timeout_ms < 0 ? -1 : RemainingMs(deadline);
    const int r = poll(p, p[1].fd >= 0 ? 2 : 1, wait);
    if (r < 0) {
      // Without the handlers' wake pipe the interrupted wait is the only
      // word of a signal: the caller looks at what it was.
      if (errno == EINTR && p[1].fd < 0) return 0;
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) return 0;
    if (p[1].revents != 0) {
      // A signal was recorded: the caller looks at what it was.
      term_signals::DrainWake();
      ServiceResize();
      return term_signals::HangupSeen() ? -1 : 0;
    }
    const ssize_t n = read(s.fd, buf, size);
    if (n > 0) return static_cast<int>(n);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    s.dead = true;  // end of file or EIO: the line has gone
    return -1;
  }
}

// Waits for standard input, or for a signal's record. Without the
// handlers' wake pipe a signal still breaks the wait (poll is never
// restarted after a handler).
bool Terminal::AwaitStandardInput() {
  FlushHeld();
  for (;;) {
    pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {term_signals::WakeFd(), POLLIN, 0}};
    const int r = poll(p, p[1].fd >= 0 ? 2 : 1, -1);
    if (r < 0) return errno != EINTR;
    if (p[1].revents != 0) {
      term_signals::DrainWake();
      return false;
    }
    if (p[0].revents != 0) return true;
  }
}

namespace {

// Waits until `fd` takes bytes (or has failed: the write tells), true; or,
// while the terminal is the program's, until keys arrive at it or a signal
// is recorded, false. Bytes kept from a query's wait count as arrived.
bool AwaitOutput(State& s, int fd) {
  for (;;) {
    const bool watch = s.present && !s.restored && !s.handed_over && !s.dead && !term_signals::HangupSeen();
    if (watch && !s.typed.empty()) return false;
    pollfd p[3] = {{fd, POLLOUT, 0}, {s.fd, POLLIN, 0}, {term_signals::WakeFd(), POLLIN, 0}};
    const nfds_t count = !watch ? 1 : p[2].fd >= 0 ? 3 : 2;
    const int r = poll(p, count, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return true;
    }
    if (p[0].revents != 0) return true;
    if (count > 2 && p[2].revents != 0) {
      term_signals::DrainWake();
      ServiceResize();
      return false;
    }
    if (count > 1 && p[1].revents != 0) return false;
  }
}

}  // namespace

// Writes to a descriptor that is not the console, watching the keys while it waits.
int Terminal::WriteWatchingKeys(int fd, std::string_view bytes, bool (*take_break)()) {
  struct stat st {};
  if (fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) return WriteAll(fd, bytes);
  State& s = S();
  while (!bytes.empty()) {
    if (!AwaitOutput(s, fd)) {
      if (take_break()) return kWriteBroken;
      continue;
    }
    // A pipe that polls writable takes PIPE_BUF bytes without waiting; more
    // may wait for the reader, with the keys unwatched.
    const ssize_t n = write(fd, bytes.data(), std::min<std::size_t>(bytes.size(), PIPE_BUF));
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      continue;
    } else {
      return n < 0 ? errno : ENOSPC;
    }
  }
  return 0;
}

// Throws away the typed bytes not read yet, and the keys typed ahead that
// the session brought.
void Terminal::DiscardInput() {
  State& s = S();
  // The replies owed (the answer to the keyboard protocol's question among
  // them) are no typed input: those that have arrived are taken first.
  if (s.present && !s.dead && s.queries.Pending()) {
    AwaitReplies(s, 0, false, [&](const KeyInput& reply, std::string_view) {
      TakeReply(s, reply);
      return false;
    });
  }
  s.typed.clear();
  s.kept_keys.clear();
  if (s.present && !s.dead) tcflush(s.fd, TCIFLUSH);
}

// What the terminal's Backspace sends, by its erase character as found.
std::uint8_t Terminal::EraseChar() const {
  const State& s = S();
  return s.present && s.found.c_cc[VERASE] == 8 ? 8 : 127;
}

bool Terminal::EchoesControlKeys() const {
  const State& s = S();
  return s.present && (s.found.c_lflag & ECHO) != 0 && (s.found.c_lflag & ECHOCTL) != 0;
}

// Whether the terminal is the Linux console.
bool Terminal::LinuxConsole() const { return S().present && S().linux_console; }

// Takes the news that input has arrived.
bool Terminal::TakeInputArrived() {
  State& s = S();
  if (!s.present || s.restored || s.handed_over) return false;
  if (!s.typed.empty() || !s.kept_keys.empty()) return true;
  if (!s.input_signal) return true;
  return g_input_arrived.exchange(false, std::memory_order_relaxed);
}

// Takes the bytes kept from a query's wait.
std::string Terminal::TakeBufferedInput() { return std::exchange(S().typed, std::string()); }

// Whether a query of ours still owes its reply.
bool Terminal::QueryPending() const { return S().queries.Pending(); }
// Takes note of a reply that came through the input.
void Terminal::NoteReply(const KeyInput& reply) { TakeReply(S(), reply); }

// Registers where the keyboard's unread keys come from.
void Terminal::SetTypeAheadSource(TypeAheadSource source) { S().type_ahead_source = source; }
// Takes the keys typed ahead that the session brought.
std::string Terminal::TakeTypeAhead() { return std::exchange(S().kept_keys, std::string()); }

// Gives the terminal to a command in its own mode, the cursor shown at `pos`;
// the keys typed ahead go into the session for the programs of ours it starts.
void Terminal::HandOver(ScreenPos pos) {
  State& s = S();
  FlushHeld();
  if (!s.present || s.restored || s.handed_over) return;
  SettleBeforeHandingOn(s);
  DisarmInputSignal(s);
  s.renderer->Flush();
  // When the mode's sequence never went out, there is nothing to switch off
  // (a protocol pop with no push would take another program's flags).
  const bool never_sent = term_signals::TakeSequenceDue();
  if (!never_sent && s.keyboard_protocol) term_signals::MarkProtocol(false);
  WriteTerminal((never_sent ? std::string() : ModeOffSequence(s)) + s.renderer->HandOverSequence(pos.row, pos.col));
  s.renderer->Invalidate();
  LeaveAlternateFromNowOn(s);
  term_signals::SetHandedOver(true);
  term_signals::LeaveProgramMode(false, false);
  s.handed_over = true;
}

// Takes the terminal back from a command into the program's mode.
void Terminal::TakeBack() {
  State& s = S();
  if (!s.present || s.restored || !s.handed_over) return;
  s.handed_over = false;
  // A command may have given the foreground to a group of its own; the
  // program's mode can only be set from the foreground.
  if (s.sitting != nullptr) s.sitting->TakeForeground();
  term_signals::SetHandedOver(false);
  PopWhatWasLeftOn(s);
  ReadSize(s.fd, &s.terminal_columns, &s.terminal_rows);
  s.renderer->SetTerminalSize(s.terminal_columns, s.terminal_rows);
  LoadTypeAhead(s);
  if (!s.dead && !term_signals::HangupSeen() && term_signals::EnterProgramMode(false)) {
    TakeTypedAhead(s);
    ArmInputSignal(s);
  }
  s.renderer->Invalidate();
  if (term_signals::SequenceDue()) s.renderer->NoteCursorHidden();
}

// Gives the terminal back as found, for good.
void Terminal::Restore() {
  State& s = S();
  FlushHeld();
  if (!s.present || s.restored) return;
  if (!s.handed_over) {
    SettleBeforeHandingOn(s);
    s.renderer->Flush();
  }
  DisarmInputSignal(s);
  const bool gone = s.dead;
  const bool hung_up = term_signals::HangupSeen();
  s.restored = true;
  s.handed_over = false;
  // After a hangup one last try, which never waits: the line may still be
  // there (a signal sent by hand) or not.
  term_signals::LeaveProgramMode(!gone, hung_up);
  term_signals::ForgetTerminal();
}

// Takes a recorded resize (or continue) once.
bool Terminal::TakeResize() {
  State& s = S();
  ServiceResize();
  return std::exchange(s.resize_pending, false);
}

// Takes a recorded SIGINT once.
bool Terminal::TakeInterrupt() { return term_signals::TakeInterrupt(); }

// Whether the terminal has hung up.
bool Terminal::HangupSeen() const { return term_signals::HangupSeen(); }

}  // namespace zel::platform

// hold_terminal: a tiny program that holds the terminal for the terminal
// tests. It starts the Terminal in whatever pseudo-terminal the test made,
// draws a line, reports on descriptor 3 (one line per event: "start ...",
// "ready", "interrupt", ...) and then obeys command bytes typed into the
// terminal: q (end, giving the terminal back), x (exit() with no explicit
// give-back), s (raise SIGSEGV), S (a real invalid memory write), a (abort),
// b (spin without reading), h (hand the terminal over, read a line on
// standard input, take it back), c (ask the cursor position, then report the
// input kept meanwhile), w (draw another line), o (write "held output" to
// standard output in two writes, then spin without reading), O (the same
// writes, then exit() at once); any other byte is reported as "key" and
// its hex.
//
// With --job it first forks: the first process (the session leader) waits,
// and the second runs in a process group of its own in the terminal's
// foreground, as a shell runs a job, so that stopping it works. The leader
// reports the second's pid and ends with its status (128 + the signal when a
// signal ended it).
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/terminal/screen_device.h"
#include "platform/terminal/terminal.h"

namespace {

using zel::platform::Cell;
using zel::platform::CursorShape;
using zel::platform::Terminal;

// Writes one report line on descriptor 3, when the test gave one.
void Report(const std::string& line) {
  const std::string text = line + "\n";
  [[maybe_unused]] ssize_t n = write(3, text.data(), text.size());
}

// "41 1B" for the bytes.
std::string Hex(const std::string& bytes) {
  std::string out;
  char part[4];
  for (char c : bytes) {
    std::snprintf(part, sizeof part, "%02X", static_cast<unsigned char>(c));
    if (!out.empty()) out += ' ';
    out += part;
  }
  return out;
}

// Draws `text` (code page 437) at the start of `row` and flushes.
void Draw(Terminal& terminal, int row, const std::string& text) {
  Cell cells[16];
  int count = 0;
  for (char c : text) cells[count++] = {static_cast<std::uint8_t>(c), 0x1F};
  terminal.Screen().PutCells(row, 1, cells, count);
  terminal.Screen().MoveCursor(row, count + 1);
  terminal.Screen().SetCursorShape(CursorShape::Hidden);
  terminal.Screen().Flush();
}

// The program without a terminal: every call still works.
int HoldNothing(Terminal& terminal) {
  Draw(terminal, 1, "READY");
  std::uint8_t buf[16];
  Report("read " + std::to_string(terminal.ReadInput(buf, sizeof buf, 0)));
  Report(std::string("cursor ") + (terminal.QueryCursor() ? "some" : "none"));
  terminal.WriteStandardOutput("plain\r\n");
  terminal.HandOver({1, 1});
  terminal.TakeBack();
  terminal.Restore();
  Report("bye");
  return 0;
}

// Obeys one command byte; returns an exit code to end with, or -1.
int Obey(Terminal& terminal, char command) {
  switch (command) {
    case 'q':
      terminal.Restore();
      Report("bye");
      return 0;
    case 'x':
      Report("exit");
      std::exit(0);
    case 's':
      raise(SIGSEGV);
      return -1;
    case 'S': {
      void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      *static_cast<volatile int*>(page) = 1;
      return -1;
    }
    case 'a':
      std::abort();
    case 'b': {
      Report("busy");
      volatile unsigned long spin = 0;
      for (;;) spin = spin + 1;
    }
    case 'h': {
      terminal.HandOver({5, 1});
      Report("handed");
      char line[64];
      const ssize_t n = read(STDIN_FILENO, line, sizeof line);
      terminal.TakeBack();
      std::string text(line, n > 0 ? static_cast<std::size_t>(n) : 0);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      Report("taken " + text);
      return -1;
    }
    case 'c': {
      const auto pos = terminal.QueryCursor();
      Report(pos ? "cursor " + std::to_string(pos->row) + " " + std::to_string(pos->col) : "cursor none");
      std::string typed;
      std::uint8_t buf[64];
      int n;
      while ((n = terminal.ReadInput(buf, sizeof buf, 0)) > 0) typed.append(reinterpret_cast<char*>(buf), n);
      Report("typed " + Hex(typed));
      return -1;
    }
    case 'o':
    case 'O': {
      terminal.WriteStandardOutput("held ");
      terminal.WriteStandardOutput("output\r\n");
      Report("held");
      if (command == 'O') std::exit(0);
      volatile unsigned long spin = 0;
      for (;;) spin = spin + 1;
    }
    case 'w':
      Draw(terminal, 2, "WROTE");
      Report("wrote");
      return -1;
    default:
      Report("key " + Hex(std::string(1, command)));
      return -1;
  }
}

// Holds the terminal and obeys commands until one ends the program.
int Hold() {
  Terminal& terminal = Terminal::Get();
  std::string error;
  if (!terminal.Start(&error)) {
    // The message's line breaks as " / ", so that it stays one report line.
    for (std::size_t at = error.find("\r\n"); at != std::string::npos; at = error.find("\r\n", at)) {
      error.replace(at, 2, " / ");
    }
    Report("refused " + error);
    return 4;
  }
  Report("start present=" + std::to_string(terminal.Present()) + " cols=" + std::to_string(terminal.Columns()) +
         " rows=" + std::to_string(terminal.Rows()) + " stdin=" + std::to_string(terminal.StdinIsConsole()) +
         " stdout=" + std::to_string(terminal.StdoutIsConsole()) + " utf8=" + std::to_string(terminal.Utf8()) +
         " erase=" + std::to_string(terminal.EraseChar()));
  if (!terminal.Present()) return HoldNothing(terminal);
  Draw(terminal, 1, "READY\xC9");
  Report("ready");
  for (;;) {
    std::uint8_t buf[64];
    const int n = terminal.ReadInput(buf, sizeof buf, -1);
    if (n < 0) {
      Report("gone hangup=" + std::to_string(terminal.HangupSeen()));
      terminal.Restore();
      return 2;
    }
    if (n == 0) {
      if (terminal.TakeInterrupt()) Report("interrupt");
      if (terminal.TakeResize()) Report("resize");
      continue;
    }
    for (int i = 0; i < n; ++i) {
      const int code = Obey(terminal, static_cast<char>(buf[i]));
      if (code >= 0) return code;
    }
  }
}

// The session leader of --job: starts the job and waits for it.
int RunJob() {
  const pid_t job = fork();
  if (job < 0) return 5;
  if (job == 0) {
    setpgid(0, 0);
    sigset_t ttou;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, nullptr);
    tcsetpgrp(STDIN_FILENO, getpid());
    sigprocmask(SIG_UNBLOCK, &ttou, nullptr);
    return Hold();
  }
  setpgid(job, job);
  // The leader outlives a hangup so that it can pass the job's status on.
  signal(SIGHUP, SIG_IGN);
  Report("pid " + std::to_string(job));
  close(3);
  int status = 0;
  while (waitpid(job, &status, 0) < 0) {
    if (errno != EINTR) return 6;
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace

// Holds the terminal, as a job of its own with --job.
int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--job") == 0) return RunJob();
  return Hold();
}

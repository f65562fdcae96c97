// A small program for the harness's own tests: it does to its terminal what
// the project's programs will do, and tells what it saw as plain text.
//
//   e2e_probe query SEQ   sends SEQ ("\e" stands for Esc) to /dev/tty in raw
//                         mode and prints "reply:" and the terminal's answer,
//                         Esc shown as "\e", other controls as \xNN
//   e2e_probe keys        raw mode; prints "keys:" and the hex of each read,
//                         until it reads a 'q'
//   e2e_probe winch       prints "size ROWSxCOLS" at start and after each
//                         SIGWINCH, until it reads a 'q'
//   e2e_probe ctty        prints whether /dev/tty opens, whether handles 0 and
//                         1 are terminals, and whether it is in the foreground
//
// Nothing waits for more than ten seconds: a probe left alone ends itself.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kLifetimeMs = 10000;
constexpr int kReplyWaitMs = 2000;

int g_winch_pipe[2] = {-1, -1};

// Records a window change for the main loop.
void OnWinch(int) {
  const char b = 'w';
  [[maybe_unused]] const ssize_t n = write(g_winch_pipe[1], &b, 1);
}

// Writes all of a text to fd.
void Put(int fd, const std::string& s) {
  std::size_t off = 0;
  while (off < s.size()) {
    const ssize_t n = write(fd, s.data() + off, s.size() - off);
    if (n <= 0) return;
    off += static_cast<std::size_t>(n);
  }
}

// Turns "\e" into Esc and "\\" into a backslash.
std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'e') {
      out += '\x1b';
      ++i;
    } else if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// A terminal's answer in printable form.
std::string Visible(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == 0x1b) {
      out += "\\e";
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Raw mode on a terminal for as long as it lives.
class RawMode {
 public:
  // Saves the terminal's mode and switches it to raw.
  explicit RawMode(int fd) : fd_(fd) {
    ok_ = tcgetattr(fd_, &saved_) == 0;
    if (!ok_) return;
    termios raw = saved_;
    cfmakeraw(&raw);
    tcsetattr(fd_, TCSANOW, &raw);
  }
  // Gives the saved mode back.
  ~RawMode() {
    if (ok_) tcsetattr(fd_, TCSANOW, &saved_);
  }
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

 private:
  int fd_;
  bool ok_ = false;
  termios saved_{};
};

// Sends a query and prints the answer up to its final byte.
int Query(const std::string& seq) {
  const int tty = open("/dev/tty", O_RDWR);
  if (tty < 0) {
    Put(1, "reply:no tty\r\n");
    return 2;
  }
  std::string reply;
  {
    RawMode raw(tty);
    Put(tty, seq);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyWaitMs);
    bool done = false;
    while (!done) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      pollfd p{tty, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
      char c = 0;
      if (read(tty, &c, 1) != 1) break;
      reply += c;
      // A CSI answer ends with its final byte, after "Esc [".
      done = reply.size() > 2 && reply[0] == '\x1b' && c >= 0x40 && c <= 0x7e;
    }
  }
  Put(1, "\r\nreply:" + Visible(reply) + "\r\n");
  close(tty);
  return reply.empty() ? 1 : 0;
}

// Prints the hex of each read until a 'q'.
int Keys() {
  RawMode raw(0);
  Put(1, "ready\r\n");
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLifetimeMs);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{0, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    unsigned char buf[256];
    const ssize_t n = read(0, buf, sizeof buf);
    if (n <= 0) return 1;
    std::string line = "keys:";
    for (ssize_t i = 0; i < n; ++i) {
      char hex[4];
      std::snprintf(hex, sizeof hex, " %02x", buf[i]);
      line += hex;
    }
    Put(1, line + "\r\n");
    if (n == 1 && buf[0] == 'q') return 0;
  }
  return 1;
}

// Prints the window size now and after each SIGWINCH, until a 'q'.
int Winch() {
  if (pipe(g_winch_pipe) != 0) return 2;
  struct sigaction sa {};
  sa.sa_handler = &OnWinch;
  sigaction(SIGWINCH, &sa, nullptr);
  RawMode raw(0);
  auto print_size = [] {
    winsize ws{};
    ioctl(0, TIOCGWINSZ, &ws);
    Put(1, "size " + std::to_string(ws.ws_row) + "x" + std::to_string(ws.ws_col) + "\r\n");
  };
  print_size();
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLifetimeMs);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p[2] = {{0, POLLIN, 0}, {g_winch_pipe[0], POLLIN, 0}};
    if (poll(p, 2, 100) <= 0) continue;
    if ((p[1].revents & POLLIN) != 0) {
      char b;
      [[maybe_unused]] const ssize_t n = read(g_winch_pipe[0], &b, 1);
      print_size();
    }
    if ((p[0].revents & POLLIN) != 0) {
      char c = 0;
      if (read(0, &c, 1) != 1 || c == 'q') return 0;
    }
  }
  return 1;
}

// Tells how the terminal is attached.
int Ctty() {
  const int tty = open("/dev/tty", O_RDWR);
  std::string line = std::string("ctty:") + (tty >= 0 ? "yes" : "no");
  line += std::string(" stdin:") + (isatty(0) ? "tty" : "file");
  line += std::string(" stdout:") + (isatty(1) ? "tty" : "file");
  line += std::string(" foreground:") + (tty >= 0 && tcgetpgrp(tty) == getpgrp() ? "yes" : "no");
  Put(tty >= 0 ? tty : 2, line + "\r\n");
  if (tty >= 0) close(tty);
  return 0;
}

}  // namespace

// Runs the asked mode.
int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "query" && argc > 2) return Query(Unescape(argv[2]));
  if (mode == "keys") return Keys();
  if (mode == "winch") return Winch();
  if (mode == "ctty") return Ctty();
  std::fprintf(stderr, "usage: e2e_probe query SEQ | keys | winch | ctty\n");
  return 2;
}

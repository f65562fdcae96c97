/* The floor of the benchmarks: the least a program can do to show the menu
 * and take a selection, so that every figure of ours has a lower bound taken
 * on the same machine in the same run.
 *
 * Data model: one byte string, kMenu, that paints the whole menu screen (the
 * clear, the thirteen lines in their colours and "Selection? ") as a
 * terminal shows it, written in one write; then the terminal in raw mode and
 * a typed line of at most kLineMax bytes. A typed character is echoed with
 * one byte, a Backspace with "\b \b"; Enter ends the line. A line of "4"
 * ends the program; any other line ends it too, unless a nesting option was
 * given: then the program starts itself again with the same option and waits
 * for it, as the menu starts its nested run through the command interpreter:
 *
 *   --nest              through "sh -c" (two processes a level)
 *   --nest-exec         a fork and an exec of itself (one program start)
 *   --nest-two STARTER  a fork and an exec of STARTER (floor_start.c), which
 *                       execs this program: two program starts, as the menu's
 *                       through its interpreter, which replaces itself
 *
 * Built twice: linked against the shared C library (the dynamic floor) and
 * statically (the static floor).
 */
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#define ESC "\033"
#define TOP "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90" \
            "\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90" \
            "\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90" \
            "\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90\xe2\x95\x97"
#define BOTTOM "\xe2\x95\x9a\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90" \
               "\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90" \
               "\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90" \
               "\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90\xe2\x95\x9d"
#define BAR "\xe2\x95\x91"

/* The whole menu screen: light red, blinking blue, light magenta and bright
 * white as the menu sets them, the box in UTF-8. */
static const char kMenu[] =
    ESC "[H" ESC "[2J"
    ESC "[91mZelBBS Print Out Callers Log Utility!!!\r\n"
    ESC "[34;5m            HX_LABS `94               \r\n"
    ESC "[25;91mAn Easy Program For New ZelBBS SysOps!!\r\n"
    ESC "[95m            Version 1.1a\r\n"
    "\r\n"
    ESC "[97m" TOP "\r\n"
    BAR " ZelViewCallersLog! " BAR "\r\n"
    BAR "                    " BAR "\r\n"
    BAR "1. View Callers Log " BAR "\r\n"
    BAR "2. Run ZelBBS       " BAR "\r\n"
    BAR "3. Delete Old Log   " BAR "\r\n"
    BOTTOM "\r\n"
    " AND 4 TO END!!!\r\n"
    "Selection? ";

enum { kLineMax = 255 };

static struct termios g_saved;
static int g_saved_ok;

/* Writes all of a buffer; a failed write ends the attempt. */
static void WriteAll(const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(STDOUT_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= (size_t)n;
  }
}

/* Puts the terminal in raw mode, keeping the old settings for Restore. */
static void RawMode(void) {
  struct termios raw;
  if (tcgetattr(STDIN_FILENO, &g_saved) != 0) return;
  g_saved_ok = 1;
  raw = g_saved;
  raw.c_lflag &= (tcflag_t) ~(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_iflag &= (tcflag_t) ~(ICRNL | IXON);
  /* The menu's line ends are CR LF already: no CR added in front of them. */
  raw.c_oflag &= (tcflag_t) ~OPOST;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

/* Gives the terminal its old settings back. */
static void Restore(void) {
  if (g_saved_ok) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
}

/* How the nested run is started. */
enum Nesting { kNoNesting, kShell, kExec, kTwoStarts };

/* Starts this program again the way `how` says and waits for it; `starter`
 * is the program in between for kTwoStarts. */
static void RunNested(enum Nesting how, const char* starter) {
  char self[PATH_MAX];
  char command[PATH_MAX + 16];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  pid_t pid;
  int status;
  if (n <= 0) return;
  self[n] = '\0';
  snprintf(command, sizeof command, "'%s' --nest", self);
  pid = fork();
  if (pid == 0) {
    if (how == kShell) {
      execl("/bin/sh", "sh", "-c", command, (char*)NULL);
    } else if (how == kExec) {
      execl(self, self, "--nest-exec", (char*)NULL);
    } else {
      execl(starter, starter, self, "--nest-two", starter, (char*)NULL);
    }
    _exit(127);
  }
  if (pid < 0) return;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

/* Paints the menu, reads one line and ends or nests. */
int main(int argc, char** argv) {
  char line[kLineMax];
  size_t length = 0;
  enum Nesting nest = kNoNesting;
  const char* starter = NULL;
  unsigned char c;

  if (argc > 1 && strcmp(argv[1], "--nest") == 0) nest = kShell;
  if (argc > 1 && strcmp(argv[1], "--nest-exec") == 0) nest = kExec;
  if (argc > 2 && strcmp(argv[1], "--nest-two") == 0) {
    nest = kTwoStarts;
    starter = argv[2];
  }

  /* Raw mode first, as any program that paints and then reads keys: a key
   * typed as soon as the menu shows must not meet the line discipline. */
  RawMode();
  WriteAll(kMenu, sizeof kMenu - 1);
  for (;;) {
    ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (c == '\r' || c == '\n') break;
    if (c == 127 || c == 8) {
      if (length > 0) {
        --length;
        WriteAll("\b \b", 3);
      }
    } else if (c >= 32 && length < kLineMax) {
      line[length++] = (char)c;
      WriteAll((const char*)&c, 1);
    }
  }
  Restore();
  if (nest != kNoNesting && !(length == 1 && line[0] == '4')) RunNested(nest, starter);
  return 0;
}

// The printer device PRN over its configured host target.
//
// The state is one target per process, opened on the first write and kept:
// - "file:PATH": the file opened for appending (created 0644 when missing);
//   no space left -> OutOfPaper, a read-only or forbidden file -> WriteFault,
//   an I/O failure -> IoError;
// - "pipe:COMMAND": the command started once, through /bin/sh -c (it is the
//   sysop's own setting), in the configuration file's folder (so relative
//   paths in it mean what they mean in the file), in a process group of its
//   own so that the keys that stop our program do not reach it, with its
//   output and errors sent to /dev/null so that it never writes over the
//   screen, and none of our descriptors but its input. Our end of the pipe
//   is non-blocking and a write waits at most the printer timeout (2 s) for
//   the command to take the bytes -> NotReady; a command that has gone ->
//   WriteFault, and it stays gone until PrinterClose. SIGPIPE is held back
//   around the write (and a SIGPIPE that the write raised is taken), so a
//   vanished command never ends our program.
// Without a PRN setting every write is NotReady.
#include "platform/dos/printer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "platform/dos/dos_internal.h"
#include "platform/host/host_fd.h"

extern char** environ;

namespace zel::platform {
namespace {

using dos::internal::PrinterSetting;

// The open target of this process.
struct PrinterState {
  int fd = -1;            // the file, or our end of the pipe
  pid_t command = -1;     // the pipe's command
  bool gone = false;      // the command has gone: every write fails
  int timeout_ms = 2000;
};

// The printer target of this process.
PrinterState& Printer() {
  static PrinterState state;
  return state;
}

// Maps the errno of a failed open or write of the printer file.
PrinterStatus FileError(int err) {
  switch (err) {
    case ENOSPC: case EDQUOT: case EFBIG: return PrinterStatus::OutOfPaper;
    case EROFS: case EACCES: case EPERM: case EPIPE: return PrinterStatus::WriteFault;
    case ENOENT: case ENOTDIR: case ENXIO: return PrinterStatus::NotReady;
    default: return PrinterStatus::IoError;
  }
}

// Starts a device's command with the read end of a new pipe as its input;
// the write end (blocking) in `fd`, the process in `pid`.
bool SpawnDeviceCommand(const PrinterSetting& setting, int* fd, pid_t* pid_out) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!setting.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, setting.folder.c_str());
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  std::string sh = "/bin/sh", dash_c = "-c", cmd = setting.target;
  char* argv[] = {sh.data(), dash_c.data(), cmd.data(), nullptr};
  pid_t pid = -1;
  int err = posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(fds[0]);
  if (err != 0) {
    close(fds[1]);
    errno = err;
    return false;
  }
  *fd = fds[1];
  *pid_out = pid;
  return true;
}

// Starts the printer command for the printer's own writes (non-blocking).
PrinterStatus StartCommand(PrinterState* p, const PrinterSetting& setting) {
  int fd = -1;
  pid_t pid = -1;
  if (!SpawnDeviceCommand(setting, &fd, &pid)) return PrinterStatus::IoError;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  p->fd = fd;
  p->command = pid;
  return PrinterStatus::Ok;
}

// The commands started for a device's handle, taken once they finish.
std::vector<pid_t>& HandleCommands() {
  static std::vector<pid_t> pids;
  return pids;
}

void ReapHandleCommands() {
  auto& pids = HandleCommands();
  for (auto it = pids.begin(); it != pids.end();) {
    it = waitpid(*it, nullptr, WNOHANG) != 0 ? pids.erase(it) : it + 1;
  }
}

// Writes all of `bytes` to the pipe, waiting at most the timeout in all.
PrinterStatus WritePipe(PrinterState* p, const std::uint8_t* bytes, std::size_t count) {
  // SIGPIPE is held back while we write; one that the write raises is taken
  // here, unless one was already waiting for someone else.
  sigset_t pipe_set, old_mask, pending;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask);
  sigpending(&pending);
  bool was_pending = sigismember(&pending, SIGPIPE) == 1;

  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(p->timeout_ms);
  PrinterStatus status = PrinterStatus::Ok;
  while (count > 0) {
    const ssize_t n = RetryInterrupted([&] { return write(p->fd, bytes, count); });
    if (n > 0) {
      bytes += n;
      count -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        status = PrinterStatus::NotReady;
        break;
      }
      pollfd pfd{p->fd, POLLOUT, 0};
      int r = poll(&pfd, 1, static_cast<int>(left.count()));
      if (r == 0) {
        status = PrinterStatus::NotReady;
        break;
      }
      continue;  // writable, or an error that the next write reports
    }
    status = (n < 0 && errno == EPIPE) ? PrinterStatus::WriteFault : PrinterStatus::IoError;
    if (n < 0 && errno == EPIPE) p->gone = true;
    break;
  }

  if (!was_pending) {
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) == 1) {
      timespec zero{0, 0};
      sigtimedwait(&pipe_set, nullptr, &zero);
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  return status;
}

// Writes all of `bytes` to the printer file.
PrinterStatus WriteFile(int fd, const std::uint8_t* bytes, std::size_t count) {
  const int failure = WriteAll(fd, std::string_view(reinterpret_cast<const char*>(bytes), count));
  return failure == 0 ? PrinterStatus::Ok : FileError(failure);
}

}  // namespace

PrinterStatus PrinterWrite(const std::uint8_t* bytes, std::size_t count) {
  const PrinterSetting& setting = dos::internal::ConfiguredPrinter();
  PrinterState& p = Printer();
  switch (setting.kind) {
    case PrinterSetting::Kind::None:
      return PrinterStatus::NotReady;
    case PrinterSetting::Kind::File:
      if (p.fd < 0) {
        p.fd = open(setting.target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
        if (p.fd < 0) return FileError(errno);
      }
      return WriteFile(p.fd, bytes, count);
    case PrinterSetting::Kind::Pipe:
      if (p.gone) return PrinterStatus::WriteFault;
      if (p.fd < 0) {
        if (PrinterStatus s = StartCommand(&p, setting); s != PrinterStatus::Ok) return s;
      }
      return WritePipe(&p, bytes, count);
  }
  return PrinterStatus::IoError;
}

void PrinterClose() {
  PrinterState& p = Printer();
  if (p.fd >= 0) close(p.fd);
  p.fd = -1;
  if (p.command > 0) {
    // Taken if it has finished; else it finishes on its own after its input ends.
    waitpid(p.command, nullptr, WNOHANG);
  }
  p.command = -1;
  p.gone = false;
  ReapHandleCommands();
}

namespace dos::internal {

void SetPrinterTimeoutMs(int ms) { Printer().timeout_ms = ms; }

int OpenDeviceTarget(Device device) {
  ReapHandleCommands();
  const PrinterSetting& setting = ConfiguredDevice(device);
  switch (setting.kind) {
    case PrinterSetting::Kind::None:
      errno = ENXIO;
      return -1;
    case PrinterSetting::Kind::File:
      return open(setting.target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    case PrinterSetting::Kind::Pipe: {
      int fd = -1;
      pid_t pid = -1;
      if (!SpawnDeviceCommand(setting, &fd, &pid)) return -1;
      HandleCommands().push_back(pid);
      return fd;
    }
  }
  errno = ENXIO;
  return -1;
}

}  // namespace dos::internal

}  // namespace zel::platform

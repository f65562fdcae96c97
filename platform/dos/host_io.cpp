// Small host services: reads from standard input and from descriptors that
// the layer opened, closing them, and the end of the process. They hold no
// state of their own; the process's end lets go of the DOS layer's session
// first (the outermost process removes it).
#include "platform/dos/host_io.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/dos/dos_internal.h"
#include "platform/host/host_fd.h"
#include "platform/terminal/term_signals.h"
#include "platform/terminal/terminal.h"

namespace zel::platform {
namespace {

DeviceFailure g_last_failure = DeviceFailure::None;

// The device failure that a host error number stands for.
DeviceFailure FailureOf(int error) {
  // The layer's one table of host errors, in a device failure's terms.
  switch (dos::internal::ErrorOf(error)) {
    case dos::Error::WriteProtect: return DeviceFailure::WriteProtect;
    case dos::Error::UnknownUnit: return DeviceFailure::UnknownUnit;
    case dos::Error::NotReady: return DeviceFailure::NotReady;
    case dos::Error::UnknownMedia: return DeviceFailure::UnknownMedia;
    case dos::Error::SharingViolation: return DeviceFailure::SharingViolation;
    default: return DeviceFailure::General;
  }
}

// Opens `path` as descriptor `target`, which is closed; false when it cannot.
bool OpenAs(int target, const char* path, int flags) {
  const int fd = RetryInterrupted([&] { return open(path, flags | O_NOCTTY); });
  if (fd < 0) return false;
  if (fd == target) return true;
  // A lower descriptor was free after all: the file is moved to its place.
  const bool moved = dup2(fd, target) == target;
  close(fd);
  return moved;
}

}  // namespace

void EnsureStandardHandles() noexcept {
  const int saved_errno = errno;
  for (int target = 0; target <= 2; ++target) {
    if (fcntl(target, F_GETFD) >= 0 || errno != EBADF) continue;
    const int mode = target == 0 ? O_RDONLY : O_WRONLY;
    if (target < 2 && OpenAs(target, "/dev/tty", O_RDWR)) continue;
    OpenAs(target, "/dev/null", mode);
  }
  errno = saved_errno;
}

DeviceFailure LastDeviceFailure() { return g_last_failure; }

long ReadHandle(int fd, std::uint8_t* buf, std::size_t size) {
  const ssize_t n = ReadSome(fd, buf, size);
  if (n < 0) {
    g_last_failure = FailureOf(errno);
    return -1;
  }
  return static_cast<long>(n);
}

bool StandardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool StandardInputEchoesControlKeys() {
  termios mode{};
  return tcgetattr(STDIN_FILENO, &mode) == 0 && (mode.c_lflag & ECHO) != 0 && (mode.c_lflag & ECHOCTL) != 0;
}

long ReadStandardInput(std::uint8_t* buf, std::size_t size) {
  // What was written before the read goes out first: a reader of it may
  // be what answers.
  Terminal::Get().FlushStandardOutput();
  return ReadHandle(0, buf, size);
}

// On Linux a close that a signal broke has closed all the
// same, so it is not repeated.
void CloseHandle(int fd) {
  if (fd >= 0) close(fd);
}

// The caller has given the terminal back already.
void ExitProcess(int code) {
  Terminal::Get().FlushStandardOutput();
  dos::Layer::Get().Stop();
  std::fflush(nullptr);
  // After a hangup the process ends as the hangup would end it.
  term_signals::EndIfHungUp();
  _exit(code & 0xFF);
}

}  // namespace zel::platform

// Host descriptors and the retried reads and writes.
#include "platform/host/host_fd.h"

#include <unistd.h>

namespace zel::platform {

void OwnedFd::Reset(int fd) noexcept {
  // On Linux a close that a signal broke has closed the descriptor all the
  // same, so it is never repeated.
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

ssize_t ReadSome(int fd, void* buf, std::size_t size) noexcept {
  return RetryInterrupted([&]() noexcept { return ::read(fd, buf, size); });
}

int WriteAll(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = RetryInterrupted([&]() noexcept { return ::write(fd, bytes.data(), bytes.size()); });
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int ReadAll(int fd, std::string* text) {
  char block[8192];
  while (true) {
    const ssize_t n = ReadSome(fd, block, sizeof block);
    if (n < 0) return errno;
    if (n == 0) return 0;
    text->append(block, static_cast<std::size_t>(n));
  }
}

}  // namespace zel::platform

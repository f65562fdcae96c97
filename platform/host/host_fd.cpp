// Host descriptors and the retried reads and writes.
#include "platform/host/host_fd.h"

#include <algorithm>

#include <fcntl.h>
#include <poll.h>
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

bool PollReadable(int fd, int timeout_ms) noexcept {
  pollfd watched{fd, POLLIN, 0};
  const int ready = ::poll(&watched, 1, timeout_ms);
  return ready > 0 || (ready < 0 && errno != EINTR);
}

bool PipeReadWouldNotWait(int fd) noexcept {
  // tee(2) copies what the pipe holds into a pipe of our own without taking
  // it: at once 0 at the end (no writer), a count with data, and EAGAIN
  // while a writer holds it open with nothing sent. The descriptor's own
  // flags, which other processes may share, stay untouched. Anything but a
  // pipe (EINVAL) is left to poll.
  int probe[2];
  if (::pipe2(probe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  const ssize_t n = RetryInterrupted([&]() noexcept { return ::tee(fd, probe[1], 1, SPLICE_F_NONBLOCK); });
  ::close(probe[0]);
  ::close(probe[1]);
  return n >= 0;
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

int ReadAll(int fd, std::string* text, std::size_t limit) {
  // Read straight into the text's own room, grown as it fills: a block on
  // the stack would stay resident with the process after the read.
  constexpr std::size_t kRoom = 512;
  std::size_t used = text->size();
  while (used <= limit) {
    if (text->capacity() - used < kRoom) text->reserve(used + std::max(used, kRoom));
    text->resize(text->capacity());
    const ssize_t n = ReadSome(fd, text->data() + used, text->size() - used);
    if (n <= 0) {
      const int failure = n < 0 ? errno : 0;
      text->resize(used);
      return failure;
    }
    used += static_cast<std::size_t>(n);
  }
  text->resize(used);
  return 0;
}

bool ReadLinkText(int dir, const char* name, std::size_t max, std::string* target) {
  // A short link fits the first try; a longer one is read again into more
  // room, rather than into a PATH_MAX buffer on the stack at every call.
  std::size_t room = std::min<std::size_t>(max + 1, 256);
  while (true) {
    target->resize(room);
    const ssize_t n = ::readlinkat(dir, name, target->data(), room);
    if (n < 0) return false;
    if (static_cast<std::size_t>(n) < room) {
      target->resize(static_cast<std::size_t>(n));
      return true;
    }
    if (room > max) {
      errno = ENAMETOOLONG;
      return false;
    }
    room = std::min(max + 1, room * 4);
  }
}

}  // namespace zel::platform

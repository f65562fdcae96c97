// Host file descriptors: one that closes itself, and the reads, writes and
// waits that a signal can interrupt (EINTR), retried here so that no caller
// repeats the loop. Everything but ReadAll and ReadLinkText is safe in a
// signal handler.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace zel::platform {

// Calls `call` again for as long as it fails with EINTR and gives its last
// result: for the calls that report a failure as -1 (or any negative value)
// with errno set.
template <class Call>
auto RetryInterrupted(Call&& call) noexcept(noexcept(call())) {
  auto result = call();
  while (result < 0 && errno == EINTR) result = call();
  return result;
}

// A host descriptor that is closed when its owner goes; -1 holds none.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) noexcept : fd_(fd) {}
  ~OwnedFd() { Reset(); }
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.Release()) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;

  // Closes the descriptor held and holds `fd` instead.
  void Reset(int fd = -1) noexcept;
  // Gives the descriptor up without closing it.
  int Release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  int Get() const noexcept { return fd_; }
  // Whether a descriptor is held.
  explicit operator bool() const noexcept { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// One read(2) of up to `size` bytes: the count, 0 at the end, -1 with errno.
ssize_t ReadSome(int fd, void* buf, std::size_t size) noexcept;

// One wait of at most `timeout_ms` for `fd` to have something to read (or
// its end, or a fault): false when the time ran out or a signal came.
bool PollReadable(int fd, int timeout_ms) noexcept;

// Whether a read of the pipe or FIFO `fd` would return at once, with data
// or its end, rather than wait for a writer: false for any other file.
// Nothing is taken from the pipe. A FIFO that no writer has ever opened
// reads as empty at once, yet poll reports neither data nor a hangup on it.
bool PipeReadWouldNotWait(int fd) noexcept;

// How often AwaitReadable asks whether to give up when no signal wakes it.
inline constexpr int kWaitSliceMs = 100;

// Waits until `fd` has something to read (or its end, or a fault: the read
// tells), true; or until `give_up` says so, false. `give_up` is asked every
// kWaitSliceMs and after each signal (poll is never restarted): a pipe or
// FIFO whose writer holds it open and sends nothing would otherwise keep a
// read waiting beyond any break or hangup. A file is readable at once, and
// so is a FIFO with no writer (it reads as empty); once a writer has come,
// its going is a hangup that poll reports.
template <class GiveUp>
bool AwaitReadable(int fd, GiveUp&& give_up) {
  if (PollReadable(fd, 0) || PipeReadWouldNotWait(fd)) return true;
  while (true) {
    if (PollReadable(fd, kWaitSliceMs)) return true;
    if (give_up()) return false;
  }
}

// Writes all of `bytes`, as many write(2) calls as it takes: 0 when all went
// out, otherwise the errno of the failure (ENOSPC for a write that took
// nothing). What went out before a failure stays written.
int WriteAll(int fd, std::string_view bytes) noexcept;

// Appends everything from `fd` up to its end to `*text`: 0, or the errno of
// the read that failed (what came before it stays appended). With a
// `limit`, it stops reading once `*text` holds more than `limit` bytes.
int ReadAll(int fd, std::string* text, std::size_t limit = std::string::npos);

// The text of the symbolic link `name` (relative to the folder open at `dir`,
// or AT_FDCWD) into `*target`, when it is at most `max` bytes long: false,
// with errno, when it cannot be read or is longer (ENAMETOOLONG).
bool ReadLinkText(int dir, const char* name, std::size_t max, std::string* target);

}  // namespace zel::platform

// The host side of COPY: a temporary file beside the target, flushed and
// renamed over it only when complete. The bytes are copied inside the kernel
// where it can (copy_file_range), through a 64 KiB buffer where it cannot.
#include "shell/file_copy.h"

#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace zel::shell {
namespace {

constexpr std::size_t kBlock = 64 * 1024;
constexpr std::size_t kInKernelChunk = 1 << 30;

// SIGXFSZ ignored while it lives, the previous handling back after.
class IgnoreFileSizeSignal {
 public:
  IgnoreFileSizeSignal() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    saved_ok_ = sigaction(SIGXFSZ, &ignore, &saved_) == 0;
  }
  ~IgnoreFileSizeSignal() {
    if (saved_ok_) sigaction(SIGXFSZ, &saved_, nullptr);
  }
  IgnoreFileSizeSignal(const IgnoreFileSizeSignal&) = delete;
  IgnoreFileSizeSignal& operator=(const IgnoreFileSizeSignal&) = delete;

 private:
  struct sigaction saved_ {};
  bool saved_ok_ = false;
};

// The process's umask, read without changing it for longer than a moment.
mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Writes all of `data`; false with errno set on a failure.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Copies what it can of `in` into `out` inside the kernel (copy_file_range:
// no pass through our memory), each from where it stands. It stops at the
// end of `in` or at the first refusal or failure, the offsets where the
// bytes copied left them; the read-and-write loop then does the rest, and a
// failure that was real meets it again there and is told as a read or as a
// write failure.
void CopyInKernel(int in, int out) {
  while (true) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kInKernelChunk, 0);
    if (n <= 0) return;
  }
}

// The outcome of a failed step.
CopyOutcome Failed(CopyOutcome::Stage stage, int error_number) {
  return CopyOutcome{stage, error_number};
}

}  // namespace

// See the header.
CopyOutcome CopyIntoPlace(const std::vector<int>& sources, const std::string& target_host,
                          const struct stat* times_from) {
  IgnoreFileSizeSignal ignore_fsz;

  struct stat old_target {};
  const bool target_exists = ::stat(target_host.c_str(), &old_target) == 0;
  if (target_exists && ::faccessat(AT_FDCWD, target_host.c_str(), W_OK, AT_EACCESS) != 0) {
    return Failed(CopyOutcome::Stage::Write, EACCES);
  }

  const std::size_t slash = target_host.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target_host.substr(0, slash + 1);
  std::string temp_name = folder + ".zelcopy-XXXXXX";
  const int out = ::mkostemp(temp_name.data(), O_CLOEXEC);
  if (out < 0) return Failed(CopyOutcome::Stage::Write, errno);

  // Every way out from here removes the temporary file unless it was renamed.
  auto fail = [&](CopyOutcome::Stage stage, int error_number) {
    ::close(out);
    ::unlink(temp_name.c_str());
    return Failed(stage, error_number);
  };

  std::vector<char> buffer(kBlock);
  for (int in : sources) {
    CopyInKernel(in, out);
    while (true) {
      const ssize_t n = ::read(in, buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(CopyOutcome::Stage::Read, errno);
      }
      if (n == 0) break;
      if (!WriteAll(out, buffer.data(), static_cast<std::size_t>(n))) {
        return fail(CopyOutcome::Stage::Write, errno);
      }
    }
  }

  const mode_t mode = target_exists ? (old_target.st_mode & 07777) : (0666 & ~CurrentUmask());
  if (::fchmod(out, mode) != 0) return fail(CopyOutcome::Stage::Write, errno);
  if (times_from != nullptr) {
    const timespec times[2] = {times_from->st_atim, times_from->st_mtim};
    (void)::futimens(out, times);  // a date that cannot be kept is no failure
  }
  if (::fsync(out) != 0) return fail(CopyOutcome::Stage::Write, errno);
  if (::close(out) != 0) {
    const int error_number = errno;
    ::unlink(temp_name.c_str());
    return Failed(CopyOutcome::Stage::Write, error_number);
  }
  if (::rename(temp_name.c_str(), target_host.c_str()) != 0) {
    const int error_number = errno;
    ::unlink(temp_name.c_str());
    return Failed(CopyOutcome::Stage::Write, error_number);
  }
  // The rename itself made lasting: the folder flushed too.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace zel::shell

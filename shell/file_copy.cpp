// The host side of COPY: the layer's replacement file, written, flushed and
// put in place only when complete. The bytes are copied inside the kernel
// where it can (copy_file_range), through a 64 KiB buffer where it cannot,
// a block at a time so that a stop is seen within a block.
#include "shell/file_copy.h"

#include <cerrno>
#include <csignal>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/host/host_fd.h"

namespace zel::shell {
namespace {

constexpr std::size_t kBlock = 64 * 1024;
constexpr std::size_t kInKernelChunk = 1 << 20;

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

// Copies what it can of `in` into `out` inside the kernel (copy_file_range:
// no pass through our memory), each from where it stands. It stops at the
// end of `in` or at the first refusal or failure, the offsets where the
// bytes copied left them; the read-and-write loop then does the rest, and a
// failure that was real meets it again there and is told as a read or as a
// write failure.
// A stop asked for ends it at once (true); the bytes copied are added to
// `*copied`.
bool CopyInKernel(int in, int out, const std::function<bool()>& stop, std::uint64_t* copied) {
  while (true) {
    if (stop && stop()) return true;
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kInKernelChunk, 0);
    if (n <= 0) return false;
    *copied += static_cast<std::uint64_t>(n);
  }
}

// The outcome of a failed step.
CopyOutcome Failed(CopyOutcome::Stage stage, int error_number) {
  CopyOutcome outcome;
  outcome.stage = stage;
  outcome.error_number = error_number;
  return outcome;
}

}  // namespace

CopyOutcome CopyIntoPlace(const std::vector<int>& sources, platform::dos::Layer::Replacement* target,
                          const struct stat* times_from, const std::function<bool()>& stop) {
  IgnoreFileSizeSignal ignore_fsz;
  const int out = target->Fd();
  // Every way out from here leaves nothing unless the file was put in place.
  auto fail = [&](CopyOutcome::Stage stage, int error_number) {
    target->Abandon();
    return Failed(stage, error_number);
  };
  std::vector<char> buffer(kBlock);
  unsigned blocks = 0;
  CopyOutcome done;
  for (int in : sources) {
    if (CopyInKernel(in, out, stop, &done.bytes)) return fail(CopyOutcome::Stage::Stopped, EINTR);
    while (true) {
      // Asked once a MiB, as for the in-kernel copy.
      if (++blocks % (kInKernelChunk / kBlock) == 0 && stop && stop()) {
        return fail(CopyOutcome::Stage::Stopped, EINTR);
      }
      // A source that is a pipe or FIFO may keep the read waiting: the stop
      // is looked at while it does.
      if (!platform::AwaitReadable(in, [&stop] { return stop && stop(); })) {
        return fail(CopyOutcome::Stage::Stopped, EINTR);
      }
      const ssize_t n = ::read(in, buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(CopyOutcome::Stage::Read, errno);
      }
      if (n == 0) break;
      if (const int failure = platform::WriteAll(out, std::string_view(buffer.data(), static_cast<std::size_t>(n)));
          failure != 0) {
        return fail(CopyOutcome::Stage::Write, failure);
      }
      done.bytes += static_cast<std::uint64_t>(n);
    }
  }
  if (stop && stop()) return fail(CopyOutcome::Stage::Stopped, EINTR);
  // Which file the target is: the same once it is put in place.
  if (!platform::dos::IdentifyFile(out, &done.target)) return fail(CopyOutcome::Stage::Write, errno);
  if (!target->Commit(times_from)) return Failed(CopyOutcome::Stage::Write, errno);
  return done;
}

}  // namespace zel::shell

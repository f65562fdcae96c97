// faults_exec: starts a program under a fault of the test's choosing, in
// this same process (exec), so that a program on a pty stays the leader of
// its session.
//
//   faults_exec [--fsync=ERRNO] [--nofile=N] [--fsize=BYTES] [--read-fault=OFFSET:PATH]
//               -- PROGRAM ARG...
//
// --fsync=ERRNO  every fsync and fdatasync of the program and everything it
//                starts fails with that error number (a seccomp filter): the
//                way a disk reports a write it could not make, or a full one
// --nofile=N     RLIMIT_NOFILE of N open files
// --fsize=BYTES  RLIMIT_FSIZE of BYTES: a longer write fails as on a full disk
// --read-fault=OFFSET:PATH
//                reading the file PATH past its byte OFFSET fails with EIO in
//                the program and everything it starts, as on a drive whose
//                medium goes bad there: a read that starts before OFFSET
//                gives the bytes up to it, the next one fails. A supervisor
//                process answers every read of the programs (a seccomp filter
//                that notifies it): those of PATH it makes itself, through a
//                copy of the reader's descriptor, the others it lets through.
//                An in-kernel copy from PATH (copy_file_range, sendfile,
//                splice) is refused with EINVAL, so the reader falls back to
//                read.
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <stddef.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Makes fsync and fdatasync fail with `error_number` from now on.
bool FailFsync(int error_number) {
  const auto ret_errno = static_cast<unsigned>(SECCOMP_RET_ERRNO | (error_number & SECCOMP_RET_DATA));
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fsync, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fdatasync, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, ret_errno),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// The reads that the supervisor answers.
struct ReadFault {
  dev_t device = 0;
  ino_t inode = 0;
  off_t offset = 0;
};

// Answers one read of a program: `fd` in process `pid`, `count` bytes into
// its memory at `into`. Fills `resp` (the caller sends it).
void AnswerRead(const ReadFault& fault, const seccomp_notif& req, seccomp_notif_resp* resp) {
  resp->id = req.id;
  resp->error = 0;
  resp->val = 0;
  resp->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
  const int nr = req.data.nr;
  const int fd_arg = nr == SYS_sendfile ? 1 : 0;
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, req.pid, 0));
  if (pidfd < 0) return;
  const int copy = static_cast<int>(syscall(SYS_pidfd_getfd, pidfd, static_cast<int>(req.data.args[fd_arg]), 0));
  close(pidfd);
  if (copy < 0) return;
  struct stat st {};
  const bool ours = fstat(copy, &st) == 0 && st.st_dev == fault.device && st.st_ino == fault.inode;
  if (!ours) {
    close(copy);
    return;
  }
  resp->flags = 0;
  if (nr != SYS_read) {
    resp->error = -EINVAL;
    close(copy);
    return;
  }
  // The copy shares the reader's file position: reading from it moves the
  // reader's on as its own read would.
  const off_t at = lseek(copy, 0, SEEK_CUR);
  if (at < 0 || at >= fault.offset) {
    resp->error = -EIO;
    close(copy);
    return;
  }
  const std::size_t want = std::min<std::uint64_t>(req.data.args[2], static_cast<std::uint64_t>(fault.offset - at));
  std::vector<char> bytes(want);
  const ssize_t n = read(copy, bytes.data(), want);
  close(copy);
  if (n < 0) {
    resp->error = -errno;
    return;
  }
  const iovec local{bytes.data(), static_cast<std::size_t>(n)};
  const iovec remote{reinterpret_cast<void*>(req.data.args[1]), static_cast<std::size_t>(n)};
  if (n > 0 && process_vm_writev(req.pid, &local, 1, &remote, 1, 0) != n) {
    resp->error = -EFAULT;
    return;
  }
  resp->val = n;
}

// The supervisor: answers notifications until no process of the filter is
// left.
[[noreturn]] void Supervise(int listener, const ReadFault& fault) {
  seccomp_notif_sizes sizes{};
  if (syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0) _exit(1);
  std::vector<char> req_buf(std::max<std::size_t>(sizes.seccomp_notif, sizeof(seccomp_notif)));
  std::vector<char> resp_buf(std::max<std::size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp)));
  auto* req = reinterpret_cast<seccomp_notif*>(req_buf.data());
  auto* resp = reinterpret_cast<seccomp_notif_resp*>(resp_buf.data());
  while (true) {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, -1) < 0) {
      if (errno == EINTR) continue;
      _exit(1);
    }
    if ((p.revents & POLLIN) == 0) _exit(0);  // every process of the filter has ended
    std::fill(req_buf.begin(), req_buf.end(), 0);
    if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, req) != 0) {
      if (errno == EINTR || errno == ENOENT) continue;
      _exit(1);
    }
    std::fill(resp_buf.begin(), resp_buf.end(), 0);
    AnswerRead(fault, *req, resp);
    (void)ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, resp);  // ENOENT: the reader was interrupted
  }
}

// A one-byte message that carries a descriptor (SCM_RIGHTS) over a socket.
struct FdMessage {
  char data = 0;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  iovec iov{&data, 1};
  msghdr msg{};
  FdMessage() {
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
  }
  FdMessage(const FdMessage&) = delete;
  FdMessage& operator=(const FdMessage&) = delete;
};

// Makes reads of the file past the offset fail from now on (see the top);
// `offset_and_path` is "OFFSET:PATH", as --read-fault takes it. The
// supervisor is a grandchild in a session of its own, so that it is no
// process of the program's terminal and no child that the program waits for.
bool FailReadsPast(const char* offset_and_path) {
  char* end = nullptr;
  const long long offset = std::strtoll(offset_and_path, &end, 10);
  if (end == offset_and_path || *end != ':' || offset < 0) {
    errno = EINVAL;
    return false;
  }
  ReadFault fault;
  struct stat st {};
  if (stat(end + 1, &st) != 0) return false;
  fault.device = st.st_dev;
  fault.inode = st.st_ino;
  fault.offset = static_cast<off_t>(offset);
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return false;
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    close(ends[0]);
    if (fork() != 0) _exit(0);
    setsid();
    FdMessage m;
    if (recvmsg(ends[1], &m.msg, 0) <= 0 || CMSG_FIRSTHDR(&m.msg) == nullptr) _exit(1);
    int listener = -1;
    std::memcpy(&listener, CMSG_DATA(CMSG_FIRSTHDR(&m.msg)), sizeof listener);
    close(ends[1]);
    Supervise(listener, fault);
  }
  close(ends[1]);
  int status = 0;
  waitpid(child, &status, 0);
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_read, 4, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_copy_file_range, 3, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_sendfile, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_splice, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  const int listener = static_cast<int>(
      syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
  if (listener < 0) return false;
  FdMessage m;
  cmsghdr* c = CMSG_FIRSTHDR(&m.msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(c), &listener, sizeof listener);
  const bool sent = sendmsg(ends[0], &m.msg, 0) == 1;
  close(listener);
  close(ends[0]);
  return sent;
}

// Sets both limits of `resource` to `value`.
bool Limit(int resource, const char* value) {
  const rlim_t n = std::strtoull(value, nullptr, 10);
  const rlimit limit{n, n};
  return setrlimit(resource, &limit) == 0;
}

}  // namespace

// Applies the faults asked for and becomes the program.
int main(int argc, char** argv) {
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    const std::string option = argv[i];
    bool ok = false;
    if (option.rfind("--fsync=", 0) == 0) {
      ok = FailFsync(std::atoi(option.c_str() + 8));
    } else if (option.rfind("--nofile=", 0) == 0) {
      ok = Limit(RLIMIT_NOFILE, option.c_str() + 9);
    } else if (option.rfind("--fsize=", 0) == 0) {
      ok = Limit(RLIMIT_FSIZE, option.c_str() + 8);
    } else if (option.rfind("--read-fault=", 0) == 0) {
      ok = FailReadsPast(option.c_str() + 13);
    }
    if (!ok) {
      std::fprintf(stderr, "faults_exec: cannot apply %s: %s\n", option.c_str(), std::strerror(errno));
      return 126;
    }
  }
  if (i + 1 >= argc) {
    std::fprintf(stderr,
                 "usage: faults_exec [--fsync=ERRNO] [--nofile=N] [--fsize=BYTES] [--read-fault=OFFSET:PATH]\n"
                 "                   -- PROGRAM ARG...\n");
    return 2;
  }
  execvp(argv[i + 1], argv + i + 1);
  std::fprintf(stderr, "faults_exec: cannot start %s: %s\n", argv[i + 1], std::strerror(errno));
  return 127;
}

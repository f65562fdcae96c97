// faults_exec: starts a program under a fault of the test's choosing, in
// this same process (exec), so that a program on a pty stays the leader of
// its session.
//
//   faults_exec [--fsync=ERRNO] [--nofile=N] [--fsize=BYTES] -- PROGRAM ARG...
//
// --fsync=ERRNO  every fsync and fdatasync of the program and everything it
//                starts fails with that error number (a seccomp filter): the
//                way a disk reports a write it could not make, or a full one
// --nofile=N     RLIMIT_NOFILE of N open files
// --fsize=BYTES  RLIMIT_FSIZE of BYTES: a longer write fails as on a full disk
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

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
    }
    if (!ok) {
      std::fprintf(stderr, "faults_exec: cannot apply %s: %s\n", option.c_str(), std::strerror(errno));
      return 126;
    }
  }
  if (i + 1 >= argc) {
    std::fprintf(stderr,
                 "usage: faults_exec [--fsync=ERRNO] [--nofile=N] [--fsize=BYTES] -- PROGRAM ARG...\n");
    return 2;
  }
  execvp(argv[i + 1], argv + i + 1);
  std::fprintf(stderr, "faults_exec: cannot start %s: %s\n", argv[i + 1], std::strerror(errno));
  return 127;
}

// The operations on files and folders of the drives: open, create, delete,
// rename, make and remove folders, and the replacement of a file by a new
// one (COPY's target).
//
// Each operation walks its DOS path (dos_walk.cpp) and then acts on the
// entry by its name in the folder descriptor that the walk reached, with
// O_NOFOLLOW. When the entry changed between the walk and the call (a link
// took its place, a file appeared where none was), the call fails and the
// walk is made again, a bounded number of times; what the walk found is the
// only thing ever acted on, so another process swapping names meanwhile
// gains nothing but a failure.
//
// Read-only: DOS's read-only attribute is the owner's write bit of the host
// file. A file without it is not written, emptied, deleted or renamed by any
// DOS command, whoever runs the program (root included): Error::AccessDenied.
// Drive Z: is read-only as a whole.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/dos/dos_internal.h"

namespace zel::platform::dos {
namespace {

using internal::Fd;
using internal::LastPart;
using internal::Walked;

// How often an operation walks again when its entry changed under it.
constexpr int kAttempts = 8;

// The process's umask, read without changing it for longer than a moment.
mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// The temporary file of a copy under way, for the fatal-signal path to
// remove: the folder's descriptor and the name, set before the name exists
// and cleared once it is gone or in place.
std::atomic<int> g_pending_folder{-1};
bool g_allow_unnamed = true;
char g_pending_name[64];

void HoldPending(int folder, const std::string& name) {
  std::snprintf(g_pending_name, sizeof g_pending_name, "%s", name.c_str());
  g_pending_folder.store(folder);
}

void ReleasePending() { g_pending_folder.store(-1); }

// A fresh hidden name for a temporary file.
std::string TempName() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[10] = {};
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    const auto t = static_cast<unsigned long>(time(nullptr)) ^ static_cast<unsigned long>(getpid());
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(t >> (i % 8 * 8));
  }
  std::string name(internal::kCopyTempPrefix);
  for (unsigned char b : bytes) name += kLetters[b % (sizeof kLetters - 1)];
  return name;
}

// A name-and-folder operation's walk, with drive Z: and device names refused.
Error WalkForChange(std::string_view dos_path, LastPart last, Walked* w) {
  if (DeviceOf(dos_path) != Device::None && IsValidDosName(dos_path)) return Error::AccessDenied;
  const Error e = internal::Walk(dos_path, last, w);
  if (e != Error::None) return e;
  if (w->drive == 'Z') return Error::AccessDenied;
  return Error::None;
}

// Whether a walked entry is a regular file that is read-only to DOS.
bool ReadOnlyFile(const internal::Spot& spot) {
  return spot.exists && S_ISREG(spot.st.st_mode) && internal::IsReadOnly(spot.st);
}

// Makes a temporary file in `folder` under a fresh hidden name, locked so
// that a sweep of leftovers passes it by; the name in `name`.
int MakeNamedTemp(int folder, std::string* name) {
  for (int tries = 0; tries < 100; ++tries) {
    *name = TempName();
    HoldPending(folder, *name);
    Fd fd(openat(folder, name->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
    if (!fd) {
      ReleasePending();
      if (errno == EEXIST) continue;
      return -1;
    }
    if (flock(fd.Get(), LOCK_EX) != 0) {
      const int e = errno;
      (void)unlinkat(folder, name->c_str(), 0);
      ReleasePending();
      errno = e;
      return -1;
    }
    // A sweep may have taken it between the open and the lock: then it is
    // gone (or another file has the name) and a new one is made.
    struct stat held {}, named {};
    if (fstat(fd.Get(), &held) == 0 && fstatat(folder, name->c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      return fd.Release();
    }
    ReleasePending();
  }
  errno = EEXIST;
  return -1;
}

// Gives the unnamed file open at `fd` the name `name` in `folder`.
bool LinkUnnamed(int fd, int folder, const std::string& name) {
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  if (linkat(AT_FDCWD, proc, folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno == EEXIST) return false;
  return linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0;
}

// For a path that names a device: its folder part must be a folder that is
// there (NUL is in every folder, not in a missing one).
Error CheckDeviceFolder(std::string_view dos_path) {
  if (dos_path.size() > 2 && dos_path.back() == ':') dos_path.remove_suffix(1);  // "PRN:"
  if (dos_path.size() > kMaxPath) return Error::TooLong;
  if (!IsValidDosName(dos_path)) return Error::InvalidData;
  const std::size_t sep = dos_path.find_last_of("\\/");
  std::string folder;
  if (sep != std::string_view::npos) {
    folder = std::string(dos_path.substr(0, sep + 1));
  } else if (dos_path.size() >= 2 && dos_path[1] == ':') {
    folder = std::string(dos_path.substr(0, 2));
  }
  if (folder.empty()) return Error::None;
  if (folder.back() == ':' ) folder += '.';
  ResolvedPath r;
  if (Error e = Layer::Get().Resolve(folder, &r); e != Error::None) return e;
  return r.exists && r.is_directory ? Error::None : Error::PathNotFound;
}

// The opens below never wait: a host FIFO in a drive folder would hold the
// open until a process came to its other end, beyond any Ctrl+C or hangup.
// Opened without waiting, a FIFO with nobody writing reads as empty and one
// with nobody reading cannot be opened to write; the handle is then
// an ordinary one that waits for its reads and writes.
void ClearNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// Opens a device for reading or writing (see OpenForRead, OpenForWrite).
Error OpenDevice(Device device, std::string_view dos_path, bool write, bool inherit, int* fd) {
  if (Error e = CheckDeviceFolder(dos_path); e != Error::None) return e;
  if (device == Device::Con) return Error::InvalidHandle;  // the console is the caller's own
  if (device == Device::Nul) {
    *fd = open("/dev/null", (write ? O_WRONLY : O_RDONLY) | (inherit ? 0 : O_CLOEXEC));
    return *fd >= 0 ? Error::None : internal::ErrorOf(errno);
  }
  if (!write) return Error::AccessDenied;  // the printer and the ports give nothing to read
  *fd = internal::OpenDeviceTarget(device);
  if (*fd >= 0) return Error::None;
  return errno == ENXIO ? Error::NotReady : internal::ErrorOf(errno);
}

}  // namespace

namespace internal {

void AllowUnnamedTemp(bool allow) { g_allow_unnamed = allow; }

// Called on the way out by a fatal signal: the unfinished copy's file goes.
void RemovePendingTemp() noexcept {
  const int folder = g_pending_folder.exchange(-1);
  if (folder >= 0) (void)unlinkat(folder, g_pending_name, 0);
}

}  // namespace internal

Error Layer::OpenForRead(std::string_view dos_path, int* fd, bool inherit) const {
  *fd = -1;
  if (const Device device = DeviceOf(dos_path); device != Device::None) {
    return OpenDevice(device, dos_path, false, inherit, fd);
  }
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    Walked w;
    if (Error e = internal::Walk(dos_path, LastPart::Follow, &w); e != Error::None) return e;
    if (!w.spot.exists) return Error::FileNotFound;
    if (S_ISDIR(w.spot.st.st_mode)) return Error::AccessDenied;
    // No O_CLOEXEC when inherited: the programs that this process starts get the handle.
    const int h = internal::OpenSpot(w.spot, O_RDONLY | O_NOCTTY | O_NONBLOCK | (inherit ? 0 : O_CLOEXEC));
    if (h < 0) {
      if (errno == ELOOP) continue;  // a link took the name since the walk
      return internal::ErrorOf(errno);
    }
    struct stat sb {};
    if (fstat(h, &sb) == 0 && S_ISDIR(sb.st_mode)) {
      close(h);
      return Error::AccessDenied;
    }
    ClearNonBlocking(h);
    *fd = h;
    return Error::None;
  }
  return Error::AccessDenied;
}

Error Layer::OpenForWrite(std::string_view dos_path, bool append, int* fd) {
  *fd = -1;
  if (const Device device = DeviceOf(dos_path); device != Device::None) {
    return OpenDevice(device, dos_path, true, false, fd);
  }
  const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | (append ? O_APPEND : 0);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    Walked w;
    if (Error e = WalkForChange(dos_path, LastPart::Follow, &w); e != Error::None) return e;
    const internal::Spot& spot = w.spot;
    if (spot.blocked || spot.name.empty()) return Error::CannotMake;
    if (spot.exists) {
      if (S_ISDIR(spot.st.st_mode)) return Error::CannotMake;
      if (ReadOnlyFile(spot)) return Error::AccessDenied;
      const int h = internal::OpenSpot(spot, flags);
      if (h < 0) {
        if (errno == ELOOP || errno == ENOENT) continue;
        return internal::ErrorOf(errno);
      }
      // Emptied only now that the open file itself is known to be writable.
      struct stat sb {};
      if (fstat(h, &sb) != 0 || (S_ISREG(sb.st_mode) && internal::IsReadOnly(sb))) {
        close(h);
        return Error::AccessDenied;
      }
      if (!append && S_ISREG(sb.st_mode) && ftruncate(h, 0) != 0) {
        const int e = errno;
        close(h);
        return internal::ErrorOf(e);
      }
      ClearNonBlocking(h);
      *fd = h;
      return Error::None;
    }
    if (spot.leftovers) internal::SweepLeftovers(spot.folder.Get());
    const int h = internal::OpenSpot(spot, flags | O_CREAT | O_EXCL, 0666);
    if (h < 0) {
      if (errno == EEXIST) continue;  // made meanwhile: walked again and opened as it is
      return errno == ENOENT ? Error::PathNotFound : internal::ErrorOf(errno);
    }
    ClearNonBlocking(h);
    *fd = h;
    return Error::None;
  }
  return Error::AccessDenied;
}

Error Layer::MakeDirectory(std::string_view dos_path) {
  Walked w;
  if (Error e = WalkForChange(dos_path, LastPart::Keep, &w); e != Error::None) return e;
  const internal::Spot& spot = w.spot;
  if (spot.name.empty() || spot.exists || spot.is_link || spot.blocked) return Error::CannotMake;
  if (spot.leftovers) internal::SweepLeftovers(spot.folder.Get());
  if (mkdirat(spot.folder.Get(), spot.name.c_str(), 0777) != 0) {
    return errno == EEXIST ? Error::CannotMake : internal::ErrorOf(errno);
  }
  return Error::None;
}

Error Layer::RemoveDirectory(std::string_view dos_path) {
  Walked w;
  if (Error e = WalkForChange(dos_path, LastPart::Keep, &w); e != Error::None) return e;
  const internal::Spot& spot = w.spot;
  if (spot.name.empty()) return Error::AccessDenied;
  if (!spot.exists || !S_ISDIR(spot.st.st_mode)) return Error::PathNotFound;
  if (spot.is_link) return Error::AccessDenied;
  if (unlinkat(spot.folder.Get(), spot.name.c_str(), AT_REMOVEDIR) != 0) {
    switch (errno) {
      case ENOENT: case ENOTDIR: return Error::PathNotFound;
      case ENOTEMPTY: case EEXIST: case EBUSY: return Error::AccessDenied;
      default: return internal::ErrorOf(errno);
    }
  }
  return Error::None;
}

Error Layer::DeleteFile(std::string_view dos_path) {
  Walked w;
  if (Error e = WalkForChange(dos_path, LastPart::Keep, &w); e != Error::None) return e;
  const internal::Spot& spot = w.spot;
  if (spot.name.empty()) return Error::AccessDenied;
  if (!spot.exists) return Error::FileNotFound;
  if (S_ISDIR(spot.st.st_mode) || ReadOnlyFile(spot)) return Error::AccessDenied;
  if (spot.leftovers) internal::SweepLeftovers(spot.folder.Get());
  if (unlinkat(spot.folder.Get(), spot.name.c_str(), 0) != 0) {
    return errno == ENOENT ? Error::FileNotFound : errno == EISDIR ? Error::AccessDenied : internal::ErrorOf(errno);
  }
  return Error::None;
}

Error Layer::Rename(std::string_view dos_from, std::string_view dos_to) {
  Walked from, to;
  if (Error e = WalkForChange(dos_from, LastPart::Keep, &from); e != Error::None) return e;
  if (Error e = WalkForChange(dos_to, LastPart::Keep, &to); e != Error::None) return e;
  if (from.spot.name.empty() || !from.spot.exists) return Error::FileNotFound;
  if (ReadOnlyFile(from.spot)) return Error::AccessDenied;
  if (to.spot.name.empty() || to.spot.exists || to.spot.is_link || to.spot.blocked) return Error::FileExists;
  if (from.drive != to.drive) return Error::NotSameDevice;
  if (to.spot.leftovers) internal::SweepLeftovers(to.spot.folder.Get());
  const int a = from.spot.folder.Get(), b = to.spot.folder.Get();
  int r = renameat2(a, from.spot.name.c_str(), b, to.spot.name.c_str(), RENAME_NOREPLACE);
  if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // A file system that cannot promise it: a plain rename after the check.
    r = renameat(a, from.spot.name.c_str(), b, to.spot.name.c_str());
  }
  if (r != 0) {
    switch (errno) {
      case EEXIST: case ENOTEMPTY: return Error::FileExists;
      case ENOENT: return Error::FileNotFound;
      default: return internal::ErrorOf(errno);
    }
  }
  return Error::None;
}

Layer::Replacement::~Replacement() { Abandon(); }

void Layer::Replacement::Abandon() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty() && folder_ >= 0) {
    (void)unlinkat(folder_, temp_.c_str(), 0);
    temp_.clear();
  }
  ReleasePending();
  if (folder_ >= 0) {
    close(folder_);
    folder_ = -1;
  }
}

bool Layer::Replacement::Commit(const struct stat* times_from) {
  auto fail = [this](int e) {
    Abandon();
    errno = e;
    return false;
  };
  if (fd_ < 0 || folder_ < 0) return fail(EBADF);
  if (target_existed_ && geteuid() == 0 && (target_.st_uid != 0 || target_.st_gid != 0)) {
    (void)fchown(fd_, target_.st_uid, target_.st_gid);  // a run as root keeps the file's owner
  }
  const mode_t mode = target_existed_ ? (target_.st_mode & 07777) : (0666 & ~CurrentUmask());
  if (fchmod(fd_, mode) != 0) return fail(errno);
  if (times_from != nullptr) {
    const timespec times[2] = {times_from->st_atim, times_from->st_mtim};
    (void)futimens(fd_, times);  // a date that cannot be kept is no failure
  }
  if (fsync(fd_) != 0) return fail(errno);
  // The target may have become read-only while the copy ran.
  struct stat now {};
  if (fstatat(folder_, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(now.st_mode) &&
      internal::IsReadOnly(now)) {
    return fail(EACCES);
  }
  if (unnamed_) {
    temp_ = TempName();
    HoldPending(folder_, temp_);
    if (!LinkUnnamed(fd_, folder_, temp_)) {
      const int e = errno;
      temp_.clear();
      return fail(e);
    }
  }
  if (renameat(folder_, temp_.c_str(), folder_, name_.c_str()) != 0) return fail(errno);
  temp_.clear();
  ReleasePending();
  // The rename itself made lasting: the folder flushed too.
  const int dir = openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)fsync(dir);
    close(dir);
  }
  Abandon();
  return true;
}

Error Layer::BeginReplace(std::string_view dos_path, Replacement* out) {
  out->Abandon();
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    Walked w;
    if (Error e = WalkForChange(dos_path, LastPart::Follow, &w); e != Error::None) return e;
    const internal::Spot& spot = w.spot;
    if (spot.blocked || spot.name.empty()) return Error::CannotMake;
    if (spot.exists && S_ISDIR(spot.st.st_mode)) return Error::CannotMake;
    if (ReadOnlyFile(spot)) return Error::AccessDenied;
    if (spot.leftovers) internal::SweepLeftovers(spot.folder.Get());
    out->folder_ = fcntl(spot.folder.Get(), F_DUPFD_CLOEXEC, 0);
    if (out->folder_ < 0) return internal::ErrorOf(errno);
    out->name_ = spot.name;
    out->target_existed_ = spot.exists;
    out->target_ = spot.st;
    // An unnamed file is given its name through /proc (linkat from a bare
    // descriptor needs a capability that only root has).
    static const bool can_name = access("/proc/self/fd", X_OK) == 0 || geteuid() == 0;
    const bool unnamed = g_allow_unnamed && can_name;
    out->fd_ = unnamed ? openat(out->folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600) : -1;
    if (!unnamed) errno = EOPNOTSUPP;
    if (out->fd_ >= 0) {
      out->unnamed_ = true;
      (void)flock(out->fd_, LOCK_EX);  // held through the moment it has a temporary name
      return Error::None;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
      const int e = errno;
      out->Abandon();
      return internal::ErrorOf(e);
    }
    out->unnamed_ = false;
    out->fd_ = MakeNamedTemp(out->folder_, &out->temp_);
    if (out->fd_ >= 0) return Error::None;
    const int e = errno;
    out->temp_.clear();
    out->Abandon();
    if (e == ENOENT) continue;  // the folder went meanwhile
    return internal::ErrorOf(e);
  }
  return Error::PathNotFound;
}

}  // namespace zel::platform::dos

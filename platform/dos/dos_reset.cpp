// The reset of a live log after its backup: the menu's choice 3 copies the
// callers log to its backup and deletes it while a board may still be
// writing it (a board node opens the log by name, appends one line and
// closes it again). A plain delete after the copy would lose every line
// written between the copy and the delete; this reset loses none.
//
// The log is first renamed aside, atomically and without replacing
// anything, to a private name in its own folder: a board that opens the log
// by name from then on makes a new log, and whatever reaches the set-aside
// file is the old log's. Then what the set-aside file holds beyond the bytes
// that the copy took is appended to the backup, over and over until no
// process has the set-aside file open for writing any more (a read lease can
// be taken only then), so that a line whose writer opened the log just
// before the rename is kept too. The backup is flushed to the disk and only
// then is the set-aside file removed.
//
// The copy is checked before anything is added: the set-aside file must be
// the file that the copy read (the same device and inode) and hold at least
// what it copied, and the backup must be the file that the copy made, as
// long as the copy left it. Anything else is put back under its own name and
// the reset fails.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/dos_internal.h"
#include "platform/host/host_fd.h"

namespace zel::platform::dos {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kBlock = 64 * 1024;
// How long the reset waits for the writers that still have the set-aside
// log open. A board keeps it open for the moment of one line; a writer that
// keeps it open for longer cannot be waited for.
constexpr auto kWriterWait = std::chrono::seconds(2);
// Where no lease can tell whether a writer still has the file open (a file
// system without leases, a file of another owner): the moment that a writer
// who opened the log just before the rename takes to write its line.
constexpr auto kWriterGrace = std::chrono::milliseconds(50);

// A private name for the set-aside file: a dot (no DOS name reaches it) and
// random letters.
std::string PrivateName() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char random[12] = {};
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    const auto now = static_cast<unsigned long long>(Clock::now().time_since_epoch().count());
    for (std::size_t i = 0; i < sizeof random; ++i) random[i] = static_cast<unsigned char>(now >> (i * 5));
  }
  std::string name = ".zelreset-";
  for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
  return name;
}

// Renames `from` to `to` in the folder `dir`, never replacing a file at
// `to`. Where the file system cannot promise that in one step, the file is
// linked under the new name and then unlinked under the old one: meanwhile
// both names are the same file, so a writer finds the log either way.
bool RenameNoReplace(int dir, const std::string& from, const std::string& to) {
  if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) != 0) return false;
  if (::unlinkat(dir, from.c_str(), 0) != 0) {
    const int err = errno;
    ::unlinkat(dir, to.c_str(), 0);
    errno = err;
    return false;
  }
  return true;
}

// The log of a reset under way while it is set aside, for the fatal-signal
// path to put back under its own name: the folder's descriptor and the two
// names, set once the rename is made and cleared once the log is back or gone.
std::atomic<int> g_aside_folder{-1};
char g_aside_name[64];
char g_log_name[NAME_MAX + 1];

void HoldAside(int dir, const std::string& aside, const std::string& name) {
  std::snprintf(g_aside_name, sizeof g_aside_name, "%s", aside.c_str());
  std::snprintf(g_log_name, sizeof g_log_name, "%s", name.c_str());
  g_aside_folder.store(dir);
}

// The same recorded in the session, before the rename, for the program
// that waits for the interpreter: a kill that runs no handler leaves the
// record for it to put the log back (Layer::PutBackUnfinishedReset).
void MarkAside(std::string_view dos_log, const std::string& aside, const std::string& name) {
  internal::State().session.Update([&](internal::SessionRecord& r) {
    const bool fits = dos_log.size() < sizeof r.reset_dos && aside.size() < sizeof r.reset_aside &&
                      name.size() < sizeof r.reset_log;
    std::memset(r.reset_aside, 0, sizeof r.reset_aside);
    if (!fits) return;
    std::memset(r.reset_dos, 0, sizeof r.reset_dos);
    std::memcpy(r.reset_dos, dos_log.data(), dos_log.size());
    std::snprintf(r.reset_log, sizeof r.reset_log, "%s", name.c_str());
    std::snprintf(r.reset_aside, sizeof r.reset_aside, "%s", aside.c_str());
  });
}

void UnmarkAside() {
  internal::State().session.Update([](internal::SessionRecord& r) { r.reset_aside[0] = 0; });
}

void ReleaseAside() {
  g_aside_folder.store(-1);
  UnmarkAside();
}

// Appends what `from` holds past `*offset` to `to`, moving `*offset` to
// where it stopped; false with errno set on a failure.
bool AppendFrom(int from, std::uint64_t* offset, int to, std::vector<char>& buffer) {
  while (true) {
    const ssize_t n =
        RetryInterrupted([&] { return ::pread(from, buffer.data(), buffer.size(), static_cast<off_t>(*offset)); });
    if (n < 0) return false;
    if (n == 0) return true;
    if (const int failure = WriteAll(to, std::string_view(buffer.data(), static_cast<std::size_t>(n))); failure != 0) {
      errno = failure;
      return false;
    }
    *offset += static_cast<std::uint64_t>(n);
  }
}

// Whether any process has the file `fd` (open read-only here) open for
// writing: a read lease can be taken only when none has. The lease is let
// go of at once; a writer that opened the file meanwhile would have its
// notice sent as SIGURG, which is ignored unless handled, never as SIGIO,
// which ends a program. nullopt when no lease can tell.
std::optional<bool> AnyWriterHasItOpen(int fd) {
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    return false;
  }
  if (errno == EAGAIN) return true;
  return std::nullopt;
}

}  // namespace

bool IdentifyFile(int fd, FileIdentity* out) {
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &sx) != 0) return false;
  out->device = (static_cast<std::uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
  out->inode = sx.stx_ino;
  out->birth = (sx.stx_mask & STATX_BTIME) != 0
                   ? static_cast<std::uint64_t>(sx.stx_btime.tv_sec) * 1000000000ULL + sx.stx_btime.tv_nsec
                   : 0;
  return true;
}

void Layer::AskResetPart(ResetPart part) {
  internal::State().session.Update([part](internal::SessionRecord& r) {
    r.reset_part = static_cast<std::uint8_t>(part);
    if (part == ResetPart::BackupCopy) r.backup_recorded = 0;
  });
}

ResetPart Layer::TakeResetPart() {
  std::uint8_t part = 0;
  internal::State().session.Update([&part](internal::SessionRecord& r) {
    part = r.reset_part;
    r.reset_part = 0;
  });
  switch (part) {
    case static_cast<std::uint8_t>(ResetPart::BackupCopy):
      return ResetPart::BackupCopy;
    case static_cast<std::uint8_t>(ResetPart::DeleteAfterBackup):
      return ResetPart::DeleteAfterBackup;
    default:
      return ResetPart::None;
  }
}

void Layer::RecordBackupCopy(const BackupCopy& copy) {
  internal::State().session.Update([&copy](internal::SessionRecord& r) {
    r.backup_source_device = copy.source.device;
    r.backup_source_inode = copy.source.inode;
    r.backup_source_birth = copy.source.birth;
    r.backup_copied = copy.copied;
    r.backup_device = copy.backup.device;
    r.backup_inode = copy.backup.inode;
    r.backup_birth = copy.backup.birth;
    std::memset(r.backup_dos, 0, sizeof r.backup_dos);
    const bool fits = copy.backup_dos.size() < sizeof r.backup_dos;
    if (fits) std::memcpy(r.backup_dos, copy.backup_dos.data(), copy.backup_dos.size());
    r.backup_recorded = fits ? 1 : 0;
  });
}

std::optional<BackupCopy> Layer::RecordedBackupCopy() const {
  return internal::State().session.Read([](const internal::SessionRecord& r) -> std::optional<BackupCopy> {
    if (r.backup_recorded == 0) return std::nullopt;
    BackupCopy copy;
    copy.source = {r.backup_source_device, r.backup_source_inode, r.backup_source_birth};
    copy.copied = r.backup_copied;
    copy.backup = {r.backup_device, r.backup_inode, r.backup_birth};
    copy.backup_dos.assign(r.backup_dos, strnlen(r.backup_dos, sizeof r.backup_dos));
    return copy;
  });
}

void Layer::ForgetBackupCopy() {
  internal::State().session.Update([](internal::SessionRecord& r) { r.backup_recorded = 0; });
}

Error Layer::ResetLog(std::string_view dos_log, const BackupCopy& copy, ResetOutcome* outcome) {
  *outcome = {};
  // The log and the backup are reached as every change of a drive is: the
  // path walked down from its drive's root, each host call made relative
  // to the folder that the walk reached.
  internal::Walked log;
  if (Error e = internal::Walk(dos_log, internal::LastPart::Keep, &log); e != Error::None) return e;
  const internal::Spot& spot = log.spot;
  if (log.drive == 'Z' || spot.name.empty()) return Error::AccessDenied;
  if (!spot.exists) return Error::FileNotFound;
  if (spot.is_link || !S_ISREG(spot.st.st_mode) || internal::IsReadOnly(spot.st)) return Error::AccessDenied;
  internal::Walked backup;
  if (internal::Walk(copy.backup_dos, internal::LastPart::Keep, &backup) != Error::None || !backup.spot.exists ||
      backup.spot.is_link || !S_ISREG(backup.spot.st.st_mode)) {
    outcome->kind = ResetOutcome::Kind::BackupChanged;
    return Error::None;
  }
  const int dir = spot.folder.Get();
  const std::string& name = spot.name;

  // The log renamed aside under a private name that nothing holds.
  std::string aside;
  bool renamed = false;
  for (int attempt = 0; attempt < 16 && !renamed; ++attempt) {
    aside = PrivateName();
    MarkAside(dos_log, aside, name);
    renamed = RenameNoReplace(dir, name, aside);
    if (!renamed && errno != EEXIST) break;
  }
  if (!renamed) {
    const int err = errno;
    UnmarkAside();
    return err == ENOENT ? Error::FileNotFound : internal::ErrorOf(err);
  }
  HoldAside(dir, aside, name);
  // What goes wrong from here puts the log back under its own name, unless
  // a new log has been made there meanwhile: then it stays where it is, and
  // the outcome says where.
  auto put_back = [&](ResetOutcome::Kind kind, int error_number) {
    outcome->kind = kind;
    outcome->error_number = error_number;
    if (!RenameNoReplace(dir, aside, name)) outcome->kept_as = internal::Spot::JoinHost(spot.folder_host, aside);
    ReleaseAside();
    return Error::None;
  };

  OwnedFd set_aside(::openat(dir, aside.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  if (set_aside.Get() < 0) return put_back(ResetOutcome::Kind::Failed, errno);
  struct stat st {};
  FileIdentity identity;
  if (::fstat(set_aside.Get(), &st) != 0 || !IdentifyFile(set_aside.Get(), &identity)) {
    return put_back(ResetOutcome::Kind::Failed, errno);
  }
  if (!S_ISREG(st.st_mode) || identity != copy.source || static_cast<std::uint64_t>(st.st_size) < copy.copied) {
    return put_back(ResetOutcome::Kind::NotBackedUp, 0);
  }

  OwnedFd out(internal::OpenSpot(backup.spot, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY));
  if (out.Get() < 0) return put_back(ResetOutcome::Kind::Failed, errno);
  struct stat bst {};
  if (::fstat(out.Get(), &bst) != 0 || !IdentifyFile(out.Get(), &identity)) {
    return put_back(ResetOutcome::Kind::Failed, errno);
  }
  if (!S_ISREG(bst.st_mode) || identity != copy.backup || static_cast<std::uint64_t>(bst.st_size) != copy.copied) {
    return put_back(ResetOutcome::Kind::BackupChanged, 0);
  }
  // A failed append takes back what it added, so the backup is the copy again.
  auto undo = [&](int error_number) {
    if (out.Get() >= 0) (void)::ftruncate(out.Get(), static_cast<off_t>(copy.copied));
    return put_back(ResetOutcome::Kind::Failed, error_number);
  };

  std::vector<char> buffer(kBlock);
  std::uint64_t offset = copy.copied;
  if (!AppendFrom(set_aside.Get(), &offset, out.Get(), buffer)) return undo(errno);
  // Lines of the writers that opened the log before the rename.
  (void)::fcntl(set_aside.Get(), F_SETSIG, SIGURG);
  const auto give_up = Clock::now() + kWriterWait;
  while (true) {
    const std::optional<bool> writers = AnyWriterHasItOpen(set_aside.Get());
    if (!writers) {
      std::this_thread::sleep_for(kWriterGrace);
      break;
    }
    if (!*writers || Clock::now() >= give_up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!AppendFrom(set_aside.Get(), &offset, out.Get(), buffer)) return undo(errno);
  }
  if (!AppendFrom(set_aside.Get(), &offset, out.Get(), buffer)) return undo(errno);
  if (::fsync(out.Get()) != 0) return undo(errno);
  if (::close(out.Release()) != 0) return put_back(ResetOutcome::Kind::Failed, errno);

  // Every byte is in the backup, flushed: the old log goes, and its going is
  // made lasting too.
  if (::unlinkat(dir, aside.c_str(), 0) != 0) return put_back(ResetOutcome::Kind::Failed, errno);
  ReleaseAside();
  OwnedFd folder(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Get() >= 0) (void)::fsync(folder.Get());
  return Error::None;
}

std::string Layer::PutBackUnfinishedReset() {
  std::string dos_log, aside, name;
  internal::State().session.Update([&](internal::SessionRecord& r) {
    if (r.reset_aside[0] == 0) return;
    dos_log.assign(r.reset_dos, strnlen(r.reset_dos, sizeof r.reset_dos));
    aside.assign(r.reset_aside, strnlen(r.reset_aside, sizeof r.reset_aside));
    name.assign(r.reset_log, strnlen(r.reset_log, sizeof r.reset_log));
    r.reset_aside[0] = 0;
  });
  // Only a private name of a reset, and names within the folder.
  if (!aside.starts_with(".zelreset-") || aside.find('/') != std::string::npos || name.empty() ||
      name.find('/') != std::string::npos || name == "." || name == "..") {
    return {};
  }
  // The folder reached as the reset reached it.
  internal::Walked log;
  if (internal::Walk(dos_log, internal::LastPart::Keep, &log) != Error::None) return {};
  if (RenameNoReplace(log.spot.folder.Get(), aside, name)) return {};
  // Gone: removed once its lines were in the backup, or put back already.
  if (errno == ENOENT) return {};
  return internal::Spot::JoinHost(log.spot.folder_host, aside);
}

namespace internal {

// Called on the way out by a fatal signal: a log set aside goes back under
// its own name, unless a new log has been made there meanwhile. Only
// system calls, as a signal handler may make.
void PutBackAsideLog() noexcept {
  const int dir = g_aside_folder.exchange(-1);
  if (dir < 0) return;
  if (::renameat2(dir, g_aside_name, dir, g_log_name, RENAME_NOREPLACE) == 0) return;
  if (errno != EINVAL && errno != ENOSYS) return;
  if (::linkat(dir, g_aside_name, dir, g_log_name, 0) == 0) (void)::unlinkat(dir, g_aside_name, 0);
}

}  // namespace internal
}  // namespace zel::platform::dos

// The session: the state that DOS keeps system-wide (the current drive, the
// current directory of every drive, BREAK, the cursor record, the saved
// terminal state), shared by every process of ours in one sitting.
//
// The outermost process makes a private folder with mkdtemp (an unguessable
// name, mode 0700) under $XDG_RUNTIME_DIR, $TMPDIR or /tmp and announces it to
// its children in the real environment variable ZELDOS_SESSION. The folder
// holds one file, "state": a SessionRecord of fixed size, mapped shared into
// every process of the session, so a change made by one process (a "cd" in
// one interpreter run) is seen at once by every later one, its parent
// included. Processes of a session run one after another; a read takes a
// shared flock and a change an exclusive one all the same.
//
// A folder named in ZELDOS_SESSION is used only if it is a real folder (not a
// link) owned by our user with mode exactly 0700, holding a record file of
// ours; anything else is ignored and a new private session made in its place.
// The creator removes the folder at its end (Close), from a fatal signal
// (EmergencyCleanup, with the path prepared when the folder was made), and,
// for a program that ends through exit() without Stop, from an atexit
// handler; each time only the folder it made (the same device and inode,
// reached without following a link), so a session folder that another user
// moved away and replaced by a link leads the removal nowhere.
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "platform/dos_internal.h"

namespace zel::platform::dos::internal {
namespace {

constexpr char kMagic[8] = {'Z', 'E', 'L', 'D', 'O', 'S', '1', '\0'};
constexpr const char* kStateName = "state";

// What EmergencyCleanup removes: set when this process makes a session
// folder, cleared when it removes it. Plain values, so a signal handler can
// use them: the folder's path, and which folder it was (device and inode),
// so that a folder moved away and replaced (by a link, say) is never what
// is emptied.
char g_folder_path[PATH_MAX];
dev_t g_folder_device = 0;
ino_t g_folder_inode = 0;
std::atomic<pid_t> g_creator{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

// Removes the session folder that this process made: its record through the
// folder itself (opened without following a link, and checked to be the
// folder that was made), then the folder if it is empty. Only
// async-signal-safe calls.
void RemoveSessionFolder() {
  const int dir = open(g_folder_path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return;
  struct stat sb {};
  const bool ours = fstat(dir, &sb) == 0 && sb.st_dev == g_folder_device && sb.st_ino == g_folder_inode;
  if (ours) unlinkat(dir, kStateName, 0);
  close(dir);
  if (ours) rmdir(g_folder_path);
}

// At a normal end of the process: a session that its creator never let go of
// is removed all the same (forks that exit are not the creator).
void CleanupAtExit() { Session::EmergencyCleanup(); }

// flock that goes on after a signal.
void FlockRetry(int fd, int op) {
  while (flock(fd, op) != 0 && errno == EINTR) {
  }
}

// True when a mapped record is one of ours.
bool RecordLooksRight(const SessionRecord& r) {
  return std::memcmp(r.magic, kMagic, sizeof kMagic) == 0 && r.size == sizeof(SessionRecord);
}

}  // namespace

// See the header.
void InitRecord(SessionRecord* record) {
  std::memset(record, 0, sizeof *record);
  std::memcpy(record->magic, kMagic, sizeof kMagic);
  record->size = sizeof(SessionRecord);
  record->current_drive = 'C';
  for (auto& dir : record->directories) dir[0] = '\\';
}

// A session of this process alone until Join or Create.
Session::Session() : record_(&local_) { InitRecord(&local_); }

// Maps the record file `fd` and keeps it; false if it is not a record of ours.
bool Session::MapRecord(int fd) {
  void* p = mmap(nullptr, sizeof(SessionRecord), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return false;
  auto* record = static_cast<SessionRecord*>(p);
  FlockRetry(fd, LOCK_SH);
  bool right = RecordLooksRight(*record);
  FlockRetry(fd, LOCK_UN);
  if (!right) {
    munmap(p, sizeof(SessionRecord));
    return false;
  }
  fd_ = fd;
  record_ = record;
  return true;
}

// See the header.
bool Session::Join(const char* path) {
  if (Active() || path == nullptr || path[0] != '/') return false;
  int dir = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return false;
  struct stat sb {};
  bool ok = fstat(dir, &sb) == 0 && S_ISDIR(sb.st_mode) && sb.st_uid == geteuid() &&
            (sb.st_mode & 07777) == 0700;
  int fd = ok ? openat(dir, kStateName, O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY) : -1;
  close(dir);
  if (fd < 0) return false;
  ok = fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode) && sb.st_uid == geteuid() &&
       (sb.st_mode & 077) == 0 && sb.st_size == static_cast<off_t>(sizeof(SessionRecord));
  if (!ok || !MapRecord(fd)) {
    close(fd);
    return false;
  }
  folder_ = path;
  creator_ = 0;
  return true;
}

// See the header.
bool Session::Create(std::string* error) {
  if (Active()) Close();
  std::vector<std::string> bases;
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && v[0] == '/') bases.emplace_back(v);
  }
  bases.emplace_back("/tmp");

  std::string folder;
  int last_errno = 0;
  for (const auto& base : bases) {
    std::string templ = base + "/zeldos-XXXXXX";
    if (templ.size() >= PATH_MAX - 8) continue;
    if (mkdtemp(templ.data()) != nullptr) {
      folder = templ;
      break;
    }
    last_errno = errno;
  }
  if (folder.empty()) {
    *error = std::string("cannot make a session folder under ") + bases.front() + ": " +
             std::strerror(last_errno);
    return false;
  }
  std::string file = folder + "/" + kStateName;
  // The umask may take bits away from mkdtemp's 0700; a session is exactly 0700.
  int fd = chmod(folder.c_str(), 0700) == 0
               ? open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600)
               : -1;
  SessionRecord fresh;
  InitRecord(&fresh);
  bool ok = fd >= 0 && pwrite(fd, &fresh, sizeof fresh, 0) == static_cast<ssize_t>(sizeof fresh);
  if (ok) ok = MapRecord(fd);
  if (!ok) {
    int err = errno;
    if (fd >= 0) close(fd);
    unlink(file.c_str());
    rmdir(folder.c_str());
    *error = "cannot make the session state in " + folder + ": " + std::strerror(err);
    return false;
  }
  struct stat made {};
  if (stat(folder.c_str(), &made) != 0) made = {};
  folder_ = folder;
  creator_ = getpid();
  std::memcpy(g_folder_path, folder_.c_str(), folder_.size() + 1);
  g_folder_device = made.st_dev;
  g_folder_inode = made.st_ino;
  g_creator.store(creator_);
  static const bool at_exit_registered = std::atexit(CleanupAtExit) == 0;
  (void)at_exit_registered;
  return true;
}

// See the header.
void Session::Close() {
  if (!Active()) return;
  // What this process asks after the end still gets the last answers.
  Read([this](const SessionRecord& r) { local_ = r; });
  munmap(record_, sizeof(SessionRecord));
  close(fd_);
  fd_ = -1;
  record_ = &local_;
  if (creator_ != 0 && creator_ == getpid()) {
    pid_t expected = creator_;
    if (g_creator.compare_exchange_strong(expected, 0)) RemoveSessionFolder();
  }
  creator_ = 0;
  folder_.clear();
}

// See the header.
void Session::EmergencyCleanup() noexcept {
  pid_t creator = g_creator.load();
  if (creator == 0 || creator != getpid()) return;
  if (!g_creator.compare_exchange_strong(creator, 0)) return;
  RemoveSessionFolder();
}

// See the header.
bool Session::IsCreator() const { return Active() && creator_ != 0 && creator_ == getpid(); }

// Takes the record's lock (none for a process-local record).
void Session::Lock(bool exclusive) const {
  if (fd_ >= 0) FlockRetry(fd_, exclusive ? LOCK_EX : LOCK_SH);
}

// Lets go of the record's lock.
void Session::Unlock() const {
  if (fd_ >= 0) FlockRetry(fd_, LOCK_UN);
}

}  // namespace zel::platform::dos::internal

// The session: the state that DOS keeps system-wide (the current drive, the
// current directory of every drive, BREAK, the cursor record, the saved
// terminal state), shared by every process of ours in one sitting.
//
// The outermost process makes a private folder with mkdtemp (an unguessable
// name, mode 0700) under $XDG_RUNTIME_DIR, $TMPDIR, /dev/shm or /tmp and announces it to
// its children in the real environment variable ZELDOS_SESSION. The folder
// holds one file, "state" (and, once the PC emulator has run, its log,
// "emulator.log"): a SessionRecord of fixed size, mapped shared into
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
//
// The creator may replace itself (exec) with a program of ours, which then
// has the creator's part: the record names the creator by its process id and
// the time the session was made, and a process that joins a session naming
// its id, having started no later than that (an exec keeps the start time),
// takes the removal over. A fork has another id; a later process given the
// same id after the creator died started after the session was made. The record is only
// as trustworthy as the folder, which is private to the user.
//
// A sitting whose outermost run was killed with no handler run (SIGKILL,
// the OOM killer) leaves its folder behind. The outermost run of a later
// sitting sweeps such folders at its end, after the terminal is given back
// and its own folder removed (SweepDeadSessions): every folder named
// "zeldos-" and six characters directly in the folders Create tries up to
// the one it used (on a file system of this machine alone, not one shared
// over the network), opened without following a link, of our user, mode
// 0700, holding only the record (and the emulator's log), whose record
// names a maker of our pid namespace that is gone (no process of its id,
// or one that started after the session was made) and whose sitting has
// no process left in the group named after the maker. A folder without a
// record (or with one never filled in) is swept once it is over a minute
// old (a sitting making its folder has none yet). The
// record is locked while its folder is swept, so two sweeps never work on
// one folder; a lock that cannot be had means a sitting is using it.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/dos/dos_internal.h"
#include "platform/host/host_fd.h"
#include "platform/host/seldom.h"

namespace zel::platform::dos::internal {
namespace {

constexpr char kMagic[8] = {'Z', 'E', 'L', 'D', 'O', 'S', '1', '\0'};
constexpr const char* kStateName = "state";

// What EmergencyCleanup removes: set when this process makes a session
// folder, cleared when it removes it. Plain values, so a signal handler can
// use them: the folder's path, and which folder it was (device and inode),
// so that a folder moved away and replaced (by a link, say) is never what
// is emptied.
ZEL_SELDOM_TOUCHED char g_folder_path[PATH_MAX];
dev_t g_folder_device = 0;
ino_t g_folder_inode = 0;
std::atomic<pid_t> g_creator{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);
// The process whose image has held a session's removal (made a folder, or
// took one over), kept after the removal: a record naming this process then
// speaks of a session that this very image let go of, not of one handed on
// by an exec (which starts with this 0). A fork has another id.
pid_t g_held_by = 0;

// Removes the session folder that this process made: its record (and the
// emulator's log) through the folder itself (opened without following a link, and checked to be the
// folder that was made), then the folder if it is empty. Only
// async-signal-safe calls.
void RemoveSessionFolder() {
  const int dir = open(g_folder_path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return;
  struct stat sb {};
  const bool ours = fstat(dir, &sb) == 0 && sb.st_dev == g_folder_device && sb.st_ino == g_folder_inode;
  if (ours) {
    unlinkat(dir, kStateName, 0);
    unlinkat(dir, kEmulatorLogName, 0);  // the PC emulator's log of the sitting, if one ran
  }
  close(dir);
  if (ours) rmdir(g_folder_path);
}

// At a normal end of the process: a session that its creator never let go of
// is removed all the same (forks that exit are not the creator).
void CleanupAtExit() { Session::EmergencyCleanup(); }

// The digits at `p` as a number, up to the first non-digit.
std::uint64_t Digits(const char* p, const char* end) {
  std::uint64_t n = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) n = n * 10 + static_cast<std::uint64_t>(*p - '0');
  return n;
}

// True when `path` is a real folder in memory (tmpfs) that is open to every
// user with the sticky bit, as /tmp is, so that a folder made there with
// mkdtemp is as private as one in /tmp.
bool IsMemoryFolder(const char* path) {
  struct stat sb {};
  struct statfs fs {};
  return lstat(path, &sb) == 0 && S_ISDIR(sb.st_mode) && (sb.st_mode & 01777) == 01777 &&
         statfs(path, &fs) == 0 && fs.f_type == TMPFS_MAGIC;
}

// flock that goes on after a signal.
void FlockRetry(int fd, int op) {
  RetryInterrupted([&] { return flock(fd, op); });
}

// True when a mapped record is one of ours.
bool RecordLooksRight(const SessionRecord& r) {
  return std::memcmp(r.magic, kMagic, sizeof kMagic) == 0 && r.size == sizeof(SessionRecord);
}

// The pid namespace of this process (the inode of /proc/self/ns/pid); 0
// when it cannot be told.
std::uint32_t PidNamespace() {
  struct stat sb {};
  if (stat("/proc/self/ns/pid", &sb) != 0 || sb.st_ino > UINT32_MAX) return 0;
  return static_cast<std::uint32_t>(sb.st_ino);
}

// How old a folder without a record must be before it is swept: a sitting
// making its folder has no record in it for a moment.
constexpr time_t kRecordlessAge = 60;

// True when nothing of the sitting that `pid` made at `made` (clock ticks
// after boot) runs any more. A process of the sitting may outlive its
// killed outermost run: the outermost run leads the sitting's process
// group, and a group keeps its id, which no new process is then given,
// while any member is left.
bool SittingGone(pid_t pid, std::uint64_t made) {
  if (pid <= 1 || made == 0) return false;
  if (kill(-pid, 0) == 0 || errno != ESRCH) return false;
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  ProcessStat stat;
  if (ReadProcessStat(path, &stat)) return stat.start > made;  // later: the id was given again
  return kill(pid, 0) != 0 && errno == ESRCH;
}

// True when `sb` was last written more than kRecordlessAge ago.
bool OldEnough(const struct stat& sb, time_t now) { return now - sb.st_mtime > kRecordlessAge; }

// Sweeps the folder `name` in the base folder `base` if it is a session
// folder of `uid` whose sitting has gone (see the top of this file).
void SweepFolder(int base, const char* name, uid_t uid, std::uint32_t pid_namespace, time_t now) {
  const OwnedFd dir(openat(base, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat folder {};
  // O_DIRECTORY has made sure it is a folder.
  if (dir.Get() < 0 || fstat(dir.Get(), &folder) != 0 || folder.st_uid != uid || (folder.st_mode & 07777) != 0700) {
    return;
  }
  // The record first: most folders are told apart by it, and the listing
  // is only needed for the ones to be swept.
  OwnedFd record(openat(dir.Get(), kStateName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  const bool has_record = record.Get() >= 0;
  if (!has_record && errno != ENOENT) return;
  bool gone = false;
  if (has_record) {
    struct stat sb {};
    if (fstat(record.Get(), &sb) != 0 || !S_ISREG(sb.st_mode) || sb.st_uid != uid || (sb.st_mode & 077) != 0) {
      return;
    }
    // Held to the end of the sweep: another sweep leaves the folder alone.
    if (RetryInterrupted([&] { return flock(record.Get(), LOCK_EX | LOCK_NB); }) != 0) return;
    SessionRecord r;
    if (sb.st_size < 0 || sb.st_size > static_cast<off_t>(sizeof r)) return;
    const auto size = static_cast<std::size_t>(sb.st_size);
    std::memset(&r, 0, sizeof r);
    if (pread(record.Get(), &r, size, 0) != static_cast<ssize_t>(size)) return;
    if (size == sizeof r && RecordLooksRight(r)) {
      // A maker of another namespace, or of one not known: its id says nothing here.
      if (r.maker_pid_namespace == 0 || r.maker_pid_namespace != pid_namespace) return;
      gone = SittingGone(r.maker_pid, r.maker_made);
    } else {
      // Only a record never filled in (its maker killed while making it)
      // counts as none; anything else (another version's record) is left.
      const auto* bytes = reinterpret_cast<const unsigned char*>(&r);
      for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) return;
      }
      gone = OldEnough(folder, now) && OldEnough(sb, now);
    }
  } else {
    gone = OldEnough(folder, now);
  }
  if (!gone) return;
  // What it holds: the record and the emulator's log, nothing else.
  bool has_log = false;
  std::vector<std::string> held;
  if (!ReadNames(dir.Get(), &held)) return;
  for (const std::string& entry : held) {
    if (has_record && entry == kStateName) continue;
    if (entry != kEmulatorLogName) return;
    has_log = true;
  }
  if (has_record && unlinkat(dir.Get(), kStateName, 0) != 0 && errno != ENOENT) return;
  if (has_log && unlinkat(dir.Get(), kEmulatorLogName, 0) != 0 && errno != ENOENT) return;
  // The name is removed only while it still names the folder checked (and
  // only an empty folder is removed).
  struct stat named {};
  if (fstatat(base, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == folder.st_dev &&
      named.st_ino == folder.st_ino) {
    unlinkat(base, name, AT_REMOVEDIR);
  }
}

// True when /proc shows this process's own pid namespace, so that a
// process id looked up there is one of ours.
bool ProcIsOurs() {
  char link[32];
  const ssize_t n = readlink("/proc/self", link, sizeof link - 1);
  if (n <= 0) return false;
  link[n] = '\0';
  return Digits(link, link + n) == static_cast<std::uint64_t>(getpid());
}

}  // namespace

std::vector<std::string> NamedRuntimeFolders() {
  std::vector<std::string> folders;
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && v[0] == '/') folders.emplace_back(v);
  }
  return folders;
}

std::vector<std::string> SessionBases() {
  std::vector<std::string> bases = NamedRuntimeFolders();
  // The record lives in memory where the system keeps a shared-memory
  // folder: on a disk, making and removing the folder and its file is
  // journalled (and trimmed) work at every start and end of a sitting.
  if (IsMemoryFolder("/dev/shm")) bases.emplace_back("/dev/shm");
  bases.emplace_back("/tmp");
  return bases;
}

namespace {

bool LocalType(const struct statfs& fs) {
  switch (static_cast<unsigned long>(fs.f_type)) {
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case 0x2FC12FC1:  // ZFS
      return true;
    default:
      return false;
  }
}

}  // namespace

bool OnLocalDisk(int fd) {
  struct statfs fs {};
  return fstatfs(fd, &fs) == 0 && LocalType(fs);
}

bool OnLocalDisk(const char* path) {
  struct statfs fs {};
  return statfs(path, &fs) == 0 && LocalType(fs);
}

void Session::SweepDeadSessions(const std::string& own_folder) {
  static bool swept = false;
  if (swept) return;
  swept = true;
  // A process whose real and effective users differ sweeps nothing.
  const uid_t uid = getuid();
  if (uid != geteuid() || !ProcIsOurs()) return;
  const std::uint32_t pid_namespace = PidNamespace();
  if (pid_namespace == 0) return;
  const time_t now = time(nullptr);
  // The folders tried up to the one this sitting's session was made in:
  // the ones after it are used only by sittings that could not use it.
  const std::string own_base = own_folder.substr(0, own_folder.rfind('/'));
  std::vector<std::string> bases = SessionBases();
  const auto own = std::find(bases.begin(), bases.end(), own_base);
  if (own == bases.end()) return;
  bases.erase(own + 1, bases.end());
  std::vector<std::pair<dev_t, ino_t>> seen;
  for (const std::string& base : bases) {
    const OwnedFd fd(open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat sb {};
    if (fd.Get() < 0 || fstat(fd.Get(), &sb) != 0 || !OnLocalDisk(fd.Get())) continue;
    // Each folder once, however many of the names lead to it.
    const auto key = std::make_pair(sb.st_dev, sb.st_ino);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(key);
    std::vector<std::string> names;
    if (!ReadNames(fd.Get(), &names)) continue;
    for (const std::string& name : names) {
      // "zeldos-" and the six characters of mkdtemp.
      if (name.size() != 13 || name.compare(0, 7, "zeldos-") != 0) continue;
      SweepFolder(fd.Get(), name.c_str(), uid, pid_namespace, now);
    }
  }
}

std::uint64_t TicksSinceBoot() noexcept {
  timespec now {};
  const long hz = sysconf(_SC_CLK_TCK);
  if (hz <= 0 || clock_gettime(CLOCK_BOOTTIME, &now) != 0) return 0;
  const auto ticks = static_cast<std::uint64_t>(hz);
  return static_cast<std::uint64_t>(now.tv_sec) * ticks +
         static_cast<std::uint64_t>(now.tv_nsec) / (1000000000ULL / ticks);
}

bool ReadProcessStat(const char* path, ProcessStat* stat) noexcept {
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  char buf[1024];
  const ssize_t n = ReadSome(fd, buf, sizeof buf);
  close(fd);
  if (n <= 0) return false;
  // "pid (name) state ppid ...": the name may hold blanks and parentheses,
  // so the fields are counted from its last ")". The state is field 3, the
  // parent field 4, the start time field 22.
  const char* end = buf + n;
  const char* p = end;
  while (p > buf && p[-1] != ')') --p;
  if (p == buf || end - p < 4) return false;
  stat->state = p[1];
  p += 3;
  stat->parent = static_cast<pid_t>(Digits(p, end));
  for (int field = 4; field < 22; ++field) {
    while (p < end && *p != ' ') ++p;
    if (p == end) return false;
    ++p;
  }
  stat->start = Digits(p, end);
  return true;
}

std::uint64_t ProcessStartTime() noexcept {
  ProcessStat stat;
  return ReadProcessStat("/proc/self/stat", &stat) ? stat.start : 0;
}

void InitRecord(SessionRecord* record) {
  // What is carried is bounded by carried_size: the pages of the carried
  // bytes are left as they are (zero in a new file and in the stand-in).
  std::memset(record, 0, offsetof(SessionRecord, carried));
  record->listings_size = 0;
  std::memcpy(record->magic, kMagic, sizeof kMagic);
  record->size = sizeof(SessionRecord);
  record->current_drive = 'C';
  for (auto& dir : record->directories) dir[0] = '\\';
}

// A session of this process alone until Join or Create.
Session::Session() : own_stand_in_(std::make_unique<SessionRecord>()), local_(own_stand_in_.get()) {}
Session::Session(SessionRecord* stand_in) : local_(stand_in) {}

SessionRecord& Session::Record() const {
  if (record_ == nullptr) {
    InitRecord(local_);
    record_ = local_;
  }
  return *record_;
}

namespace {

// What the record carries of the start and the folder listings handed on,
// each when it is a whole encoding of its form. Out of line: its setup is
// on the stack only while it is read.
[[gnu::noinline]] void ReadCarried(const SessionRecord& record, Session::Seen* seen) {
  if (record.listings_size != 0 && record.listings_size <= kMaxCarriedListings) {
    const std::string_view bytes(reinterpret_cast<const char*>(record.listings), record.listings_size);
    if (!DecodeListings(bytes, &seen->listings)) seen->listings.clear();
  }
  if (record.carried_size == 0 || record.carried_size > kMaxCarried) return;
  const std::string_view bytes(reinterpret_cast<const char*>(record.carried), record.carried_size);
  if (!DecodeCarried(bytes, &seen->carried.emplace())) seen->carried.reset();
}

}  // namespace

// Maps the record file `fd` and keeps it; false if it is not a record of ours.
// A `fresh` file is a new one of this process, which no other process knows
// yet: it is filled in place as a record made at `made_at`. With `joined`,
// what a joining process needs of the record is read under the same lock.
bool Session::MapRecord(int fd, bool fresh, std::uint64_t made_at, JoinedRecord* joined) {
  void* p = mmap(nullptr, sizeof(SessionRecord), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return false;
  auto* record = static_cast<SessionRecord*>(p);
  if (fresh) {
    InitRecord(record);
    record->maker_pid = getpid();
    record->maker_made = made_at;
    record->maker_pid_namespace = PidNamespace();
  }
  FlockRetry(fd, LOCK_SH);
  bool right = RecordLooksRight(*record);
  if (right && joined != nullptr) {
    joined->maker_pid = record->maker_pid;
    joined->maker_made = record->maker_made;
    if (Seen* out = joined->seen) {
      out->cursor_handed_over = record->cursor_known == kCursorHandedOver;
      ReadCarried(*record, out);
    }
  }
  FlockRetry(fd, LOCK_UN);
  if (!right) {
    munmap(p, sizeof(SessionRecord));
    return false;
  }
  fd_ = fd;
  record_ = record;
  return true;
}

bool Session::Join(const char* path, Seen* seen) {
  if (Active() || path == nullptr || path[0] != '/') return false;
  int dir = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return false;
  struct stat sb {};
  bool ok = fstat(dir, &sb) == 0 && S_ISDIR(sb.st_mode) && sb.st_uid == geteuid() &&
            (sb.st_mode & 07777) == 0700;
  const dev_t folder_device = sb.st_dev;
  const ino_t folder_inode = sb.st_ino;
  int fd = ok ? openat(dir, kStateName, O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY) : -1;
  close(dir);
  if (fd < 0) return false;
  ok = fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode) && sb.st_uid == geteuid() &&
       (sb.st_mode & 077) == 0 && sb.st_size == static_cast<off_t>(sizeof(SessionRecord));
  JoinedRecord joined;
  joined.seen = seen;
  if (!ok || !MapRecord(fd, false, 0, &joined)) {
    close(fd);
    return false;
  }
  folder_ = path;
  creator_ = 0;
  creator_made_ = 0;
  // The creator's part comes with the process when its maker replaced
  // itself with this program; a session that this image made itself is
  // only joined.
  const pid_t self = getpid();
  const pid_t maker_pid = joined.maker_pid;
  const std::uint64_t maker_made = joined.maker_made;
  std::uint64_t started = 0;
  if (maker_pid == self && maker_made != 0 && g_held_by != self && folder_.size() < sizeof g_folder_path &&
      (started = ProcessStartTime()) != 0 && started <= maker_made) {
    creator_ = self;
    creator_made_ = maker_made;
    HoldRemoval(folder_device, folder_inode);
  }
  return true;
}

// Prepares the removal of folder_ at the end of this process (Close, a fatal
// signal through EmergencyCleanup, or exit without Close), as its creator.
void Session::HoldRemoval(dev_t device, ino_t inode) {
  std::memcpy(g_folder_path, folder_.c_str(), folder_.size() + 1);
  g_folder_device = device;
  g_folder_inode = inode;
  g_creator.store(creator_);
  g_held_by = creator_;
  static const bool at_exit_registered = std::atexit(CleanupAtExit) == 0;
  (void)at_exit_registered;
}

bool Session::Create(std::string* error) {
  if (Active()) Close();
  const std::vector<std::string> bases = SessionBases();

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
  // When it was made, not when this process started: the clock costs no
  // system call, /proc would cost three at every start of a sitting.
  const std::uint64_t made_at = TicksSinceBoot();
  // The file's blocks are taken first, so that a full disk is an error here
  // and not a fault at a later write through the mapping; the record is
  // then filled in the mapping itself, with no copy of it on the stack.
  bool ok = fd >= 0;
  if (ok) {
    int taken;
    do {
      taken = posix_fallocate(fd, 0, sizeof(SessionRecord));
    } while (taken == EINTR);
    if (taken != 0) errno = taken;
    ok = taken == 0;
  }
  if (ok) ok = MapRecord(fd, true, made_at);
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
  creator_made_ = made_at;
  HoldRemoval(made.st_dev, made.st_ino);
  return true;
}

void Session::Close() {
  if (!Active()) return;
  // What this process asks after the end still gets the last answers.
  // (What was carried is for the programs that join, not for these answers.)
  Read([this](const SessionRecord& r) {
    std::memcpy(static_cast<void*>(local_), &r, offsetof(SessionRecord, carried_size));
    local_->carried_size = 0;
    local_->listings_size = 0;
  });
  // The record is let go of before it is unmapped: a signal handler that
  // marks it meanwhile finds no session, never a page that has gone.
  SessionRecord* const mapped = record_;
  const int fd = fd_;
  fd_ = -1;
  record_ = local_;
  munmap(mapped, sizeof(SessionRecord));
  close(fd);
  if (creator_ != 0 && creator_ == getpid()) {
    pid_t expected = creator_;
    if (g_creator.compare_exchange_strong(expected, 0)) RemoveSessionFolder();
  }
  creator_ = 0;
  creator_made_ = 0;
  folder_.clear();
}

void Session::MarkKeyboardProtocol(bool pushed) noexcept {
  if (fd_ < 0) return;
  std::atomic_ref<std::uint8_t>(record_->keyboard_pushed).store(pushed ? 1 : 0);
}

void Session::EmergencyCleanup() noexcept {
  pid_t creator = g_creator.load();
  if (creator == 0 || creator != getpid()) return;
  if (!g_creator.compare_exchange_strong(creator, 0)) return;
  RemoveSessionFolder();
}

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

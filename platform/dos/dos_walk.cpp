// The walk of a DOS path down its drive's folders through descriptors.
//
// Checking a path and then handing its text to the kernel leaves a window in
// which another process that can write a drive folder swaps a name for a
// link to anywhere. So the walk never hands a path to the kernel: it starts
// at the drive's root folder, kept open, and takes one part at a time
// relative to the folder reached so far, opened O_PATH | O_NOFOLLOW and
// checked with fstat. A link met on the way is read from the very entry that
// was opened (readlinkat on its descriptor), its target made absolute and
// plain (no ".", "..", or doubled "/") against the folder it lies in, and
// walked again, part by part in the same way, from the root of the drive
// whose folder holds it; a target in no drive folder is not followed. The
// operations themselves (open, create, unlink, rename ...) are made relative
// to the folder descriptor the walk ended in, with O_NOFOLLOW, so a link
// that takes a name's place after the walk makes them fail (and the caller
// walks again) instead of leading out.
//
// Drive Z: is the system's own, read-only to DOS: its entries are links to
// our programs outside every drive, and the kernel follows them.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/dos/dos_internal.h"
#include "platform/host/ascii.h"

namespace zel::platform::dos {
namespace internal {
namespace {

constexpr int kMaxHops = 32;  // links followed in one walk, as the kernel's own bound (40) roughly
constexpr int kMaxLinkText = 4096;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Splits a DOS directory text on its separators, dropping empty parts.
std::vector<std::string> SplitDosParts(std::string_view s) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : s) {
    if (IsSeparator(c)) {
      if (!cur.empty()) parts.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(std::move(cur));
  return parts;
}

// The plain parts of an absolute host path: "." dropped, ".." taking the
// part before it (at "/" nothing), doubled "/" as one.
std::vector<std::string> PlainHostParts(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.emplace_back(part);
  }
  return parts;
}

// The drive (A to Y) whose folder holds the plain absolute path `parts`
// (the deepest such folder), and how many of the parts that folder takes.
char DriveHolding(const std::vector<std::string>& parts, std::size_t* taken) {
  const auto& folders = State().folders;
  char best = 0;
  std::size_t best_size = 0;
  for (char d = 'A'; d <= 'Y'; ++d) {
    const std::string& f = folders[static_cast<std::size_t>(d - 'A')];
    if (f.empty()) continue;
    const std::vector<std::string> fp = PlainHostParts(f);
    if (fp.size() > parts.size() || !std::equal(fp.begin(), fp.end(), parts.begin())) continue;
    if (best == 0 || fp.size() > best_size) {
      best = d;
      best_size = fp.size();
    }
  }
  *taken = best_size;
  return best;
}

// A fresh descriptor of the same folder.
Fd Duplicate(int fd) { return Fd(fcntl(fd, F_DUPFD_CLOEXEC, 0)); }

// The target text of the link open (O_PATH | O_NOFOLLOW) at `fd`; false when
// it cannot be read.
bool ReadLinkAt(int fd, const char* name, std::string* target) {
  return ReadLinkText(fd, name, kMaxLinkText - 1, target) && !target->empty();
}

// What following a link gave.
enum class Followed { Ok, Blocked, Error };

Followed FollowLink(const std::string& base_host, const std::string& target, LastPart last, int hops,
                    Spot* out, int* err);

// Steps from the folder `cur` (host text `cur_host`, drive `drive`) into
// its entry `name`, which must be a folder (a link to one is followed).
// The new folder replaces `cur`. Blocked when a link leads out of the
// drives; Error with errno ENOENT/ENOTDIR when it is no folder.
Followed StepInto(char* drive, Fd* cur, std::string* cur_host, const std::string& name, int hops,
                  int* err) {
  Fd next(openat(cur->Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!next) {
    *err = errno;
    return Followed::Error;
  }
  struct stat st {};
  if (fstat(next.Get(), &st) != 0) {
    *err = errno;
    return Followed::Error;
  }
  if (S_ISDIR(st.st_mode)) {
    *cur = std::move(next);
    *cur_host = Spot::JoinHost(*cur_host, name);
    return Followed::Ok;
  }
  if (!S_ISLNK(st.st_mode)) {
    *err = ENOTDIR;
    return Followed::Error;
  }
  std::string target;
  if (!ReadLinkAt(next.Get(), "", &target)) {
    *err = ENOENT;
    return Followed::Error;
  }
  Spot spot;
  const Followed f = FollowLink(*cur_host, target, LastPart::Follow, hops + 1, &spot, err);
  if (f != Followed::Ok) return f;
  if (!spot.exists || !S_ISDIR(spot.st.st_mode)) {
    *err = spot.exists ? ENOTDIR : ENOENT;
    return Followed::Error;
  }
  if (spot.name.empty()) {
    *cur = std::move(spot.folder);
    *cur_host = spot.folder_host;
  } else {
    Fd dir(openat(spot.folder.Get(), spot.name.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
      *err = errno == ELOOP ? ENOENT : errno;  // taken by a link since: gone for this walk
      return Followed::Error;
    }
    *cur = std::move(dir);
    *cur_host = spot.Host();
  }
  *drive = spot.drive;
  return Followed::Ok;
}

// Fills the state of the last entry `spot.name` of `spot.folder`: what it
// is, and with LastPart::Follow, what a link there leads to (the spot then
// names the link's target).
Followed Finish(Spot* spot, LastPart last, int hops, int* err) {
  struct stat lst {};
  if (fstatat(spot->folder.Get(), spot->name.c_str(), &lst, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) {
      *err = errno;
      return Followed::Error;
    }
    spot->exists = false;
    return Followed::Ok;
  }
  if (!S_ISLNK(lst.st_mode)) {
    spot->exists = true;
    spot->st = lst;
    return Followed::Ok;
  }
  std::string target;
  if (!ReadLinkAt(spot->folder.Get(), spot->name.c_str(), &target)) {
    *err = ENOENT;
    return Followed::Error;
  }
  Spot next;
  const Followed f = FollowLink(spot->folder_host, target, LastPart::Follow, hops + 1, &next, err);
  if (last == LastPart::Keep) {
    // The link itself is the entry; what it leads to tells what it is.
    spot->is_link = true;
    spot->blocked = f != Followed::Ok;
    spot->exists = f == Followed::Ok && next.exists;
    if (spot->exists) spot->st = next.st;
    return Followed::Ok;
  }
  if (f != Followed::Ok) return f;
  *spot = std::move(next);
  return Followed::Ok;
}

// Follows a link whose target text is `target`, found in the folder
// `base_host`: the target made plain and walked from the root of the drive
// that holds it, by exact host names.
Followed FollowLink(const std::string& base_host, const std::string& target, LastPart last, int hops,
                    Spot* out, int* err) {
  if (hops > kMaxHops) return Followed::Blocked;
  const std::string whole = !target.empty() && target.front() == '/' ? target : base_host + "/" + target;
  std::vector<std::string> parts = PlainHostParts(whole);
  std::size_t taken = 0;
  char drive = DriveHolding(parts, &taken);
  if (drive == 0) {
    // A target named through links outside the drives (a drive folder under
    // a linked /srv, say): where the kernel finds it now. Whatever those
    // links say later, the rest is walked from that drive's root, so it
    // stays inside the drive.
    std::string found = Canonical(whole);
    if (found.empty()) {
      if (const std::size_t slash = whole.find_last_of('/'); slash != std::string::npos && slash > 0) {
        found = Canonical(whole.substr(0, slash));
        if (!found.empty()) found += whole.substr(slash);  // a link to a file still to be made
      }
    }
    if (found.empty()) return Followed::Blocked;
    parts = PlainHostParts(found);
    drive = DriveHolding(parts, &taken);
    if (drive == 0) return Followed::Blocked;
  }
  const int root = DriveRoot(drive);
  if (root < 0) {
    *err = errno;
    return Followed::Error;
  }
  Fd cur = Duplicate(root);
  if (!cur) {
    *err = errno;
    return Followed::Error;
  }
  std::string cur_host = State().folders[static_cast<std::size_t>(drive - 'A')];
  if (taken == parts.size()) {
    out->drive = drive;
    out->folder = std::move(cur);
    out->folder_host = cur_host;
    out->name.clear();
    out->exists = fstat(out->folder.Get(), &out->st) == 0;
    return Followed::Ok;
  }
  for (std::size_t i = taken; i + 1 < parts.size(); ++i) {
    const Followed f = StepInto(&drive, &cur, &cur_host, parts[i], hops, err);
    if (f == Followed::Error && (*err == ENOENT || *err == ENOTDIR)) return Followed::Blocked;  // dangling
    if (f != Followed::Ok) return f;
  }
  out->drive = drive;
  out->folder = std::move(cur);
  out->folder_host = cur_host;
  out->name = parts.back();
  return Finish(out, last, hops, err);
}

}  // namespace

bool EntryStat(int folder, const std::string& folder_host, const std::string& name, bool kernel_follows,
               struct stat* st) {
  if (fstatat(folder, name.c_str(), st, kernel_follows ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (kernel_follows || !S_ISLNK(st->st_mode)) return true;
  Spot spot;
  spot.folder = Duplicate(folder);
  if (!spot.folder) return false;
  spot.folder_host = folder_host;
  spot.name = name;
  int err = 0;
  if (Finish(&spot, LastPart::Follow, 0, &err) != Followed::Ok || !spot.exists) return false;
  *st = spot.st;
  return true;
}

int DriveRoot(char drive) {
  auto& s = State();
  const auto i = static_cast<std::size_t>(drive - 'A');
  if (i >= s.roots.size() || s.folders[i].empty()) {
    errno = ENOENT;
    return -1;
  }
  if (s.roots[i] < 0) s.roots[i] = open(s.folders[i].c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  return s.roots[i];
}

void CloseDriveRoots() {
  for (int& fd : State().roots) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

// Reads the folder's entries with getdents64 itself: the directory stream
// of the C library would add a stat and two descriptor-flag calls to every
// listing, and a program start lists a folder several times.
bool ReadNames(int fd, std::vector<std::string>* names) {
  names->clear();
  const int listing = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return false;
  // Room for about a hundred entries a call; a larger block would stay
  // resident on the stack with the process after the listing.
  alignas(8) char buffer[4096];
  for (;;) {
    const ssize_t got = getdents64(listing, buffer, sizeof buffer);
    // An error ends the listing with what was read, as a directory stream's
    // end would.
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      dirent64 entry_head;
      std::memcpy(&entry_head, buffer + at, offsetof(dirent64, d_name));
      const char* name = buffer + at + offsetof(dirent64, d_name);
      const std::string_view n(name, strnlen(name, static_cast<std::size_t>(got - at) - offsetof(dirent64, d_name)));
      at += entry_head.d_reclen;
      if (entry_head.d_reclen == 0) break;
      if (n == "." || n == "..") continue;
      names->emplace_back(n);
    }
  }
  close(listing);
  std::sort(names->begin(), names->end());
  return true;
}

namespace {

// The listings kept: a program start lists the same few folders several
// times (the program search, the start's own walk, the start's folder).
constexpr std::size_t kKeptListings = 4;
// A folder with more entries is listed every time: its copy would cost more
// memory than the listing costs time.
constexpr std::size_t kMostKeptNames = 512;
struct KeptSlot {
  bool used = false;
  FileIdentity folder;
  FolderNames listing;
};
std::array<KeptSlot, kKeptListings> g_kept;
std::size_t g_next_kept = 0;
// A listing that is not kept, until the next.
FolderNames g_unkept;

// Takes the next slot for a listing of `folder`.
KeptSlot& Keep(const FileIdentity& folder, std::vector<std::string> names) {
  KeptSlot& slot = g_kept[g_next_kept];
  slot.folder = folder;
  slot.listing.names = std::move(names);
  slot.listing.shorts = ShortNames(slot.listing.names);
  slot.used = true;
  g_next_kept = (g_next_kept + 1) % kKeptListings;
  return slot;
}

}  // namespace

std::vector<KeptListing> KeptListings() {
  std::vector<KeptListing> kept;
  for (const KeptSlot& slot : g_kept) {
    if (slot.used) kept.push_back({slot.folder, slot.listing.names});
  }
  return kept;
}

void KeepListings(std::vector<KeptListing> listings) {
  for (KeptListing& listed : listings) {
    const bool known = std::any_of(g_kept.begin(), g_kept.end(), [&](const KeptSlot& slot) {
      return slot.used && slot.folder == listed.folder;
    });
    if (!known && listed.names.size() <= kMostKeptNames) Keep(listed.folder, std::move(listed.names));
  }
}

const FolderNames* ListFolder(int fd) {
  // Read before the folder's stat: whether it changed in the moment before
  // the listing is judged as of the listing, not of however long the read
  // of its names took (a change made meanwhile could show the same times).
  timespec listed_at {};
  const bool timed = clock_gettime(CLOCK_REALTIME, &listed_at) == 0;
  struct stat sb {};
  if (fstat(fd, &sb) != 0) return nullptr;
  const FileIdentity folder = FileIdentityOf(sb);
  for (const KeptSlot& kept : g_kept) {
    if (kept.used && kept.folder == folder) return &kept.listing;
  }
  std::vector<std::string> names;
  if (!ReadNames(fd, &names)) return nullptr;
  // A folder changed in the moment before the listing could change again
  // with the same times: it is not kept, nor one on a file system that may
  // not show a change in its times at once (over the network, in user
  // space).
  if (names.size() <= kMostKeptNames && timed && IdentitySettled(folder, listed_at) && OnLocalDisk(fd)) {
    return &Keep(folder, std::move(names)).listing;
  }
  g_unkept.names = std::move(names);
  g_unkept.shorts = ShortNames(g_unkept.names);
  return &g_unkept;
}

int OpenSpot(const Spot& spot, int flags, mode_t mode) {
  if (!spot.kernel_follows) flags |= O_NOFOLLOW;
  return RetryInterrupted([&] { return openat(spot.folder.Get(), spot.name.empty() ? "." : spot.name.c_str(), flags, mode); });
}

void SweepLeftovers(int fd) {
  std::vector<std::string> names;
  if (!ReadNames(fd, &names)) return;
  for (const std::string& name : names) {
    if (name.compare(0, kCopyTempPrefix.size(), kCopyTempPrefix) != 0) continue;
    Fd file(openat(fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) continue;
    struct stat held {}, named {};
    if (fstat(file.Get(), &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != geteuid()) continue;
    // The copy that made it holds its lock until it ends: a free lock is a
    // copy that was killed.
    if (flock(file.Get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (fstatat(fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != held.st_dev ||
        named.st_ino != held.st_ino) {
      continue;
    }
    (void)unlinkat(fd, name.c_str(), 0);
  }
}

Error Walk(std::string_view dos_path, LastPart last, Walked* out) {
  *out = Walked{};
  if (dos_path.empty()) return Error::InvalidData;
  if (dos_path.size() > kMaxPath) return Error::TooLong;
  if (!IsValidDosName(dos_path)) return Error::InvalidData;
  const Layer& layer = Layer::Get();
  std::string_view rest = dos_path;
  const bool named_drive = dos_path.size() >= 2 && dos_path[1] == ':';
  if (named_drive) rest.remove_prefix(2);
  const bool relative = rest.empty() || !IsSeparator(rest.front());
  // The session record is read only for what the path leaves out, and the
  // drive and its directory in one read when both are.
  std::string here;
  char drive = 0;
  if (named_drive) {
    drive = ascii::ToUpper(dos_path[0]);
  } else if (relative) {
    drive = CurrentDriveAndDirectory(&here);
  } else {
    drive = layer.CurrentDrive();
  }
  if (!layer.DriveExists(drive)) return Error::InvalidDrive;

  std::vector<std::string> parts;
  if (relative) parts = SplitDosParts(named_drive ? layer.CurrentDirectory(drive) : here);
  for (const auto& part : SplitDosParts(rest)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();  // at the root, ".." stays at the root
      continue;
    }
    std::string shaped = ShapeName(part);
    if (shaped.empty()) return Error::InvalidData;
    parts.push_back(std::move(shaped));
  }
  out->drive = drive;
  out->dos = std::string(1, drive) + ":\\";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out->dos += '\\';
    out->dos += parts[i];
  }

  const int root = DriveRoot(drive);
  if (root < 0) return ErrorOf(errno);
  Spot& spot = out->spot;
  spot.drive = drive;
  spot.kernel_follows = drive == 'Z';
  Fd cur = Duplicate(root);
  if (!cur) return ErrorOf(errno);
  std::string cur_host = State().folders[static_cast<std::size_t>(drive - 'A')];
  char at_drive = drive;
  if (parts.empty()) {
    spot.folder = std::move(cur);
    spot.folder_host = cur_host;
    spot.exists = fstat(spot.folder.Get(), &spot.st) == 0 && S_ISDIR(spot.st.st_mode);
    return Error::None;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool is_last = i + 1 == parts.size();
    // The entry whose short name is the part; a folder that may be passed
    // but not read gives only an entry of that exact name.
    std::string host_name;
    bool leftovers = false;
    if (const FolderNames* listed = ListFolder(cur.Get())) {
      const std::vector<std::string>& names = listed->names;
      for (std::size_t k = 0; k < names.size(); ++k) {
        if (listed->shorts[k] == parts[i]) host_name = names[k];
        if (names[k].compare(0, kCopyTempPrefix.size(), kCopyTempPrefix) == 0) leftovers = true;
      }
    } else if (errno == EMFILE || errno == ENFILE || errno == ENOMEM) {
      return ErrorOf(errno);
    } else {
      struct stat st {};
      if (fstatat(cur.Get(), parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        host_name = parts[i];
      } else if (errno == EACCES) {
        return Error::AccessDenied;  // a folder this user may not enter: nothing in it is reached
      }
    }
    if (!is_last) {
      if (host_name.empty()) return Error::PathNotFound;
      int err = 0;
      Followed f;
      if (at_drive == 'Z') {
        Fd next(openat(cur.Get(), host_name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!next) return errno == ENOENT || errno == ENOTDIR ? Error::PathNotFound : ErrorOf(errno);
        cur = std::move(next);
        cur_host = Spot::JoinHost(cur_host, host_name);
        f = Followed::Ok;
      } else {
        f = StepInto(&at_drive, &cur, &cur_host, host_name, 0, &err);
      }
      if (f == Followed::Blocked) return Error::PathNotFound;
      if (f == Followed::Error) {
        return err == ENOENT || err == ENOTDIR || err == ELOOP ? Error::PathNotFound : ErrorOf(err);
      }
      continue;
    }
    spot.drive = at_drive;
    spot.folder = std::move(cur);
    spot.folder_host = cur_host;
    spot.leftovers = leftovers;
    spot.name = host_name.empty() ? parts[i] : host_name;
    if (host_name.empty()) return Error::None;  // a new entry: the part as given, shaped
    if (at_drive == 'Z') {
      spot.exists = fstatat(spot.folder.Get(), spot.name.c_str(), &spot.st, 0) == 0;
      return Error::None;
    }
    int err = 0;
    const Followed f = Finish(&spot, last, 0, &err);
    if (f == Followed::Blocked) {
      // The name is there but leads out of the drives: nothing may be made or opened there.
      spot = Spot{};
      spot.drive = at_drive;
      spot.blocked = true;
      return Error::None;
    }
    if (f == Followed::Error) return ErrorOf(err);
    if (spot.folder_host != cur_host) spot.leftovers = false;  // a link led elsewhere
    return Error::None;
  }
  return Error::None;
}

Error ErrorOf(int host_errno) {
  switch (host_errno) {
    case ENOENT: case ELOOP: return Error::FileNotFound;
    case ENOTDIR: return Error::PathNotFound;
    case EACCES: case EPERM: case EISDIR: return Error::AccessDenied;
    case EROFS: return Error::WriteProtect;
    case EEXIST: case ENOTEMPTY: return Error::AccessDenied;
    case EMFILE: case ENFILE: return Error::TooManyOpenFiles;
    case ETXTBSY: case EBUSY: return Error::SharingViolation;
    case EAGAIN: return Error::LockViolation;
    case ENOMEM: return Error::NotEnoughMemory;
    case ENOSPC: case EDQUOT: case EFBIG: return Error::DiskFull;
    case EIO: return Error::ReadFault;
    case ENXIO: case ENODEV: return Error::UnknownUnit;
    case ENOMEDIUM: return Error::NotReady;
    case EMEDIUMTYPE: return Error::UnknownMedia;
    case ENAMETOOLONG: return Error::TooLong;
    case EXDEV: return Error::NotSameDevice;
    case ENOEXEC: return Error::BadFormat;
    case E2BIG: return Error::BadEnvironment;
    default: return Error::GeneralFailure;
  }
}

}  // namespace internal
}  // namespace zel::platform::dos

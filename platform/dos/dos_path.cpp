// DOS paths over host folders.
//
// A DOS path is a drive (a letter and a colon, else the current drive), then
// parts separated by "\" or "/"; a path that does not start with a separator
// goes on from that drive's current directory. "." parts are dropped and ".."
// takes the part before it away, at the root nothing: a path never leaves its
// drive's folder. Every other part is shaped to eight-plus-three (ShapeName)
// and then looked up in the host folder reached so far, one part at a time,
// among the short names of its entries (ShortNames). The walk itself, through
// descriptors, is dos_walk.cpp's.
//
// A host link is followed only when its target lies inside one of the drive
// folders in use; any other link is treated as not there. Drive Z: is the
// system's own: its links (to our programs) are always followed.
//
// A part that is not there keeps its shaped form as the host name of the new
// entry: a new file gets the name as given, upper-cased (and cut to
// eight-plus-three, as DOS cuts it).
#include <dirent.h>
#include <limits.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <set>

#include "platform/dos/dos_internal.h"
#include "platform/host/ascii.h"

namespace zel::platform::dos {
namespace {

// True for a character that no DOS name may hold (wildcards aside).
bool IsForbidden(unsigned char c) {
  if (c < 32) return true;
  switch (c) {
    case '"': case '+': case ',': case ';': case '<': case '=': case '>':
    case '[': case ']': case '|':
      return true;
    default:
      return false;
  }
}

// The fixed 8 + 3 fields of a shaped name or pattern, blank-padded; "*" fills
// the rest of its field with "?" when `pattern`.
std::array<char, 11> Fields(std::string_view s, bool pattern) {
  std::array<char, 11> f;
  f.fill(' ');
  auto dot = s.find('.');
  std::string_view parts[2] = {s.substr(0, dot),
                               dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1)};
  const std::size_t start[2] = {0, 8}, width[2] = {8, 3};
  for (int k = 0; k < 2; ++k) {
    std::size_t i = 0;
    for (char c : parts[k]) {
      if (i >= width[k]) break;
      if (pattern && c == '*') {
        for (; i < width[k]; ++i) f[start[k] + i] = '?';
        break;
      }
      f[start[k] + i++] = ascii::ToUpper(c);
    }
  }
  return f;
}

}  // namespace

namespace internal {

std::string Canonical(const std::string& path) {
  // The C library allocates the result: a PATH_MAX buffer on the stack would
  // stay resident with the process.
  char* const real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return {};
  std::string canonical(real);
  std::free(real);
  return canonical;
}

std::string CanonicalUnder(const std::string& folder, std::string_view rest) {
  // Each part is asked whether it is a link, as realpath would, but the
  // folder's own parts are not asked again; at a link or a "..", realpath
  // takes over for the whole.
  std::string path = folder == "/" ? std::string() : folder;
  char target[1];
  std::size_t pos = 0;
  while (pos <= rest.size()) {
    std::size_t end = rest.find('/', pos);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view part = rest.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return Canonical(folder + "/" + std::string(rest));
    path += '/';
    path += part;
    if (readlink(path.c_str(), target, sizeof target) >= 0) return Canonical(folder + "/" + std::string(rest));
    if (errno != EINVAL) return {};  // missing, not a folder, no right to look
  }
  return path.empty() ? "/" : path;
}

bool IsInside(const std::string& path, const std::string& folder) {
  if (folder == "/") return !path.empty() && path.front() == '/';
  return path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace internal

bool IsValidDosName(std::string_view dos_path, bool allow_wildcards) {
  if (dos_path.empty()) return false;
  for (std::size_t i = 0; i < dos_path.size(); ++i) {
    auto c = static_cast<unsigned char>(dos_path[i]);
    if (IsForbidden(c)) return false;
    if (c == ':') {
      char d = ascii::ToUpper(dos_path[0]);
      if (i != 1 || d < 'A' || d > 'Z') return false;
    }
    if ((c == '*' || c == '?') && !allow_wildcards) return false;
  }
  return true;
}

bool MatchesWildcard(std::string_view pattern83, std::string_view name83) {
  auto p = Fields(pattern83, true);
  auto n = Fields(name83, false);
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] != '?' && p[i] != n[i]) return false;
  }
  return true;
}

namespace {

// Fills a resolved path from a walk.
void FromWalk(const internal::Walked& w, ResolvedPath* out) {
  out->drive = w.drive;
  out->dos = w.dos;
  const internal::Spot& spot = w.spot;
  if (spot.blocked) return;
  out->host = spot.Host();
  out->exists = spot.exists;
  if (!spot.exists) return;
  out->is_directory = S_ISDIR(spot.st.st_mode);
  out->read_only = !out->is_directory && internal::IsReadOnly(spot.st);
  out->device = static_cast<std::uint64_t>(spot.st.st_dev);
  out->inode = static_cast<std::uint64_t>(spot.st.st_ino);
  out->mtime = static_cast<std::int64_t>(spot.st.st_mtime);
  const mode_t m = spot.st.st_mode;
  const mode_t x = geteuid() == 0                 ? (S_IXUSR | S_IXGRP | S_IXOTH)
                   : spot.st.st_uid == geteuid() ? S_IXUSR
                   : spot.st.st_gid == getegid() ? S_IXGRP
                                                 : S_IXOTH;
  out->executable = S_ISREG(m) && (m & x) != 0;
}

}  // namespace

Error Layer::Resolve(std::string_view dos_path, ResolvedPath* out) const {
  *out = ResolvedPath{};
  internal::Walked w;
  const Error e = internal::Walk(dos_path, internal::LastPart::Follow, &w);
  if (e != Error::None) {
    if (e == Error::FileNotFound) return Error::PathNotFound;
    return e;
  }
  FromWalk(w, out);
  return Error::None;
}

namespace {

// Splits a listing's pattern into its folder and its last part.
Error SplitPattern(std::string_view dos_pattern, std::string* folder, std::string* shaped) {
  if (dos_pattern.empty()) return Error::InvalidData;
  if (dos_pattern.size() > kMaxPath) return Error::TooLong;
  if (!IsValidDosName(dos_pattern, true)) return Error::InvalidData;
  std::string_view dir, pattern;
  const auto sep = dos_pattern.find_last_of("\\/");
  const bool has_drive = dos_pattern.size() >= 2 && dos_pattern[1] == ':';
  if (sep != std::string_view::npos) {
    dir = dos_pattern.substr(0, sep + 1);
    pattern = dos_pattern.substr(sep + 1);
  } else if (has_drive) {
    dir = dos_pattern.substr(0, 2);
    pattern = dos_pattern.substr(2);
  } else {
    pattern = dos_pattern;
  }
  if (!dir.empty() && !IsValidDosName(dir)) return Error::InvalidData;  // wildcards in the folder part
  *shaped = ShapeName(pattern.empty() ? std::string_view("*.*") : pattern);
  if (shaped->empty()) return Error::InvalidData;
  *folder = dir.empty() ? std::string(".") : std::string(dir);
  if (folder->size() == 2 && has_drive) *folder += '.';
  return Error::None;
}

// Walks to a folder that is to be listed.
Error WalkFolder(std::string_view dos_folder, internal::Walked* w) {
  Error e = internal::Walk(dos_folder, internal::LastPart::Follow, w);
  if (e == Error::FileNotFound) e = Error::PathNotFound;
  if (e != Error::None) return e;
  if (!w->spot.exists || !S_ISDIR(w->spot.st.st_mode)) return Error::PathNotFound;
  if (!w->spot.name.empty()) {
    const int dir = internal::OpenSpot(w->spot, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errno == ELOOP || errno == ENOENT ? Error::PathNotFound : internal::ErrorOf(errno);
    w->spot.folder_host = w->spot.Host();
    w->spot.folder.Reset(dir);
    w->spot.name.clear();
  }
  return Error::None;
}

}  // namespace

Error Layer::ListDirectory(std::string_view dos_pattern, std::vector<DirEntry>* out) const {
  out->clear();
  std::string dir, shaped;
  if (Error e = SplitPattern(dos_pattern, &dir, &shaped); e != Error::None) return e;
  internal::Walked w;
  if (Error e = WalkFolder(dir, &w); e != Error::None) return e;

  const internal::FolderNames* listed = internal::ListFolder(w.spot.folder.Get());
  if (listed == nullptr) {
    if (errno == EMFILE || errno == ENFILE) return Error::TooManyOpenFiles;
    return errno == ENOMEM ? Error::NotEnoughMemory : Error::AccessDenied;
  }
  // Copied: the entries' checks below may list other folders.
  const std::vector<std::string> names = listed->names;
  const std::vector<std::string> shorts = listed->shorts;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (shorts[i].empty() || !MatchesWildcard(shaped, shorts[i])) continue;
    struct stat sb {};
    if (!internal::EntryStat(w.spot.folder.Get(), w.spot.folder_host, names[i], w.spot.kernel_follows, &sb)) {
      continue;  // gone, or a link that leads out of the drives
    }
    DirEntry entry;
    entry.name = shorts[i];
    entry.host = internal::Spot::JoinHost(w.spot.folder_host, names[i]);
    entry.is_directory = S_ISDIR(sb.st_mode);
    entry.size = entry.is_directory ? 0 : static_cast<std::uint64_t>(sb.st_size);
    entry.mtime = static_cast<std::int64_t>(sb.st_mtime);
    entry.read_only = !entry.is_directory && internal::IsReadOnly(sb);
    entry.device = static_cast<std::uint64_t>(sb.st_dev);
    entry.inode = static_cast<std::uint64_t>(sb.st_ino);
    out->push_back(std::move(entry));
  }
  return Error::None;
}

Error Layer::FreeSpace(std::string_view dos_path, std::uint64_t* bytes) const {
  *bytes = 0;
  internal::Walked w;
  if (Error e = WalkFolder(dos_path, &w); e != Error::None) return e;
  struct statvfs fs {};
  if (fstatvfs(w.spot.folder.Get(), &fs) != 0) return internal::ErrorOf(errno);
  *bytes = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
  return Error::None;
}

Error Layer::ShortNamesIn(std::string_view dos_folder, std::vector<std::string>* names83) const {
  names83->clear();
  internal::Walked w;
  if (Error e = WalkFolder(dos_folder, &w); e != Error::None) return e;
  const internal::FolderNames* listed = internal::ListFolder(w.spot.folder.Get());
  if (listed == nullptr) return internal::ErrorOf(errno);
  *names83 = listed->shorts;
  return Error::None;
}

}  // namespace zel::platform::dos

// DOS paths over host folders.
//
// A DOS path is a drive (a letter and a colon, else the current drive), then
// parts separated by "\" or "/"; a path that does not start with a separator
// goes on from that drive's current directory. "." parts are dropped and ".."
// takes the part before it away, at the root nothing: a path never leaves its
// drive's folder. Every other part is shaped to eight-plus-three (ShapeName)
// and then looked up in the host folder reached so far, one part at a time:
// the host folder is read and the entry whose own shaped name is the same is
// taken. Host names that shape alike are taken in byte order and the first
// wins; the others cannot be reached. So matching does not count letter case,
// and a long host name is reached through its shaped form.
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
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <set>

#include "platform/dos_internal.h"

namespace zel::platform::dos {
namespace {

// True for "\" and "/".
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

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

// Upper-cases one ASCII letter.
char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The names in a host folder, in byte order; false (errno set) when it
// cannot be read.
bool ReadFolder(const std::string& folder, std::vector<std::string>* names) {
  names->clear();
  DIR* d = opendir(folder.c_str());
  if (d == nullptr) return false;
  while (dirent* e = readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    names->emplace_back(n);
  }
  closedir(d);
  std::sort(names->begin(), names->end());
  return true;
}

// Whether the host entry `path` (lstat gave `lsb`) may be used from `drive`;
// fills `sb` with what it stands for and `exists` with whether that is there.
// False for a link that the layer does not follow.
bool Followable(char drive, const std::string& path, const struct stat& lsb, struct stat* sb,
                bool* exists) {
  if (!S_ISLNK(lsb.st_mode)) {
    *sb = lsb;
    *exists = true;
    return true;
  }
  if (drive != 'Z') {
    char real[PATH_MAX];
    if (realpath(path.c_str(), real) == nullptr) return false;
    const auto& folders = internal::State().folders;
    bool inside = std::any_of(folders.begin(), folders.end(), [&](const std::string& f) {
      return !f.empty() && internal::IsInside(real, f);
    });
    if (!inside) return false;
  }
  *exists = stat(path.c_str(), sb) == 0;  // a link of drive Z: may wait for its program
  return true;
}

// What looking a shaped part up in a host folder found.
struct Lookup {
  enum class Kind { Found, Missing, Blocked, NoResources } kind = Kind::Missing;
  std::string name;  // the host name when found
  bool exists = false;
  bool is_directory = false;
  int err = 0;  // for NoResources: the errno
};

// Looks the shaped part `part` up in the host folder `folder` of `drive`.
Lookup Find(char drive, const std::string& folder, const std::string& part) {
  Lookup result;
  std::vector<std::string> names;
  if (!ReadFolder(folder, &names)) {
    if (errno == EMFILE || errno == ENFILE || errno == ENOMEM) {
      result.kind = Lookup::Kind::NoResources;  // not the same as "not there"
      result.err = errno;
      return result;
    }
    // A folder that may be passed but not read: only the exact name can be had.
    names.assign(1, part);
  }
  bool exact_blocked = false;
  for (const auto& name : names) {
    if (ShapeName(name) != part) continue;
    std::string path = folder + "/" + name;
    struct stat lsb {}, sb {};
    bool exists = false;
    if (lstat(path.c_str(), &lsb) != 0) continue;
    if (!Followable(drive, path, lsb, &sb, &exists)) {
      if (name == part) exact_blocked = true;
      continue;
    }
    result.kind = Lookup::Kind::Found;
    result.name = name;
    result.exists = exists;
    result.is_directory = exists && S_ISDIR(sb.st_mode);
    return result;
  }
  result.kind = exact_blocked ? Lookup::Kind::Blocked : Lookup::Kind::Missing;
  return result;
}

// Splits a DOS directory text on its separators, dropping empty parts.
std::vector<std::string> SplitParts(std::string_view s) {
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
      f[start[k] + i++] = UpperChar(c);
    }
  }
  return f;
}

}  // namespace

namespace internal {

// See the header.
std::string Canonical(const std::string& path) {
  char buf[PATH_MAX];
  if (realpath(path.c_str(), buf) == nullptr) return {};
  return buf;
}

// See the header.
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

// See the header.
std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpperChar(c);
  return out;
}

// See the header.
bool IsInside(const std::string& path, const std::string& folder) {
  if (folder == "/") return !path.empty() && path.front() == '/';
  return path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace internal

// See the header.
bool IsValidDosName(std::string_view dos_path, bool allow_wildcards) {
  if (dos_path.empty()) return false;
  for (std::size_t i = 0; i < dos_path.size(); ++i) {
    auto c = static_cast<unsigned char>(dos_path[i]);
    if (IsForbidden(c)) return false;
    if (c == ':') {
      char d = UpperChar(dos_path[0]);
      if (i != 1 || d < 'A' || d > 'Z') return false;
    }
    if ((c == '*' || c == '?') && !allow_wildcards) return false;
  }
  return true;
}

// See the header.
std::string ShapeName(std::string_view name) {
  std::string base, ext;
  bool in_ext = false;
  for (char c : name) {
    if (c == ' ') continue;
    if (c == '.') {
      in_ext = true;  // the first dot starts the extension; later dots are dropped
      continue;
    }
    char u = UpperChar(c);
    if (IsForbidden(static_cast<unsigned char>(u)) || u == ':' || IsSeparator(u)) u = '_';
    (in_ext ? ext : base) += u;
  }
  if (base.empty()) return {};
  if (base.size() > 8) base.resize(8);
  if (ext.size() > 3) ext.resize(3);
  return ext.empty() ? base : base + "." + ext;
}

// See the header.
bool MatchesWildcard(std::string_view pattern83, std::string_view name83) {
  auto p = Fields(pattern83, true);
  auto n = Fields(name83, false);
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] != '?' && p[i] != n[i]) return false;
  }
  return true;
}

// See the header.
Error Layer::Resolve(std::string_view dos_path, ResolvedPath* out) const {
  *out = ResolvedPath{};
  if (dos_path.empty()) return Error::InvalidData;
  if (dos_path.size() > kMaxPath) return Error::TooLong;
  if (!IsValidDosName(dos_path)) return Error::InvalidData;

  char drive = CurrentDrive();
  std::string_view rest = dos_path;
  if (dos_path.size() >= 2 && dos_path[1] == ':') {
    drive = UpperChar(dos_path[0]);
    rest.remove_prefix(2);
  }
  if (!DriveExists(drive)) return Error::InvalidDrive;

  std::vector<std::string> parts;
  if (rest.empty() || !IsSeparator(rest.front())) parts = SplitParts(CurrentDirectory(drive));
  for (const auto& part : SplitParts(rest)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();  // at the root, ".." stays at the root
      continue;
    }
    std::string shaped = ShapeName(part);
    if (shaped.empty()) return Error::InvalidData;
    parts.push_back(std::move(shaped));
  }

  const std::string& root = internal::State().folders[static_cast<std::size_t>(drive - 'A')];
  std::string host = root;
  out->drive = drive;
  out->dos = std::string(1, drive) + ":\\";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out->dos += '\\';
    out->dos += parts[i];
  }
  if (parts.empty()) {
    struct stat sb {};
    out->exists = stat(root.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
    out->is_directory = out->exists;
    out->host = root;
    return Error::None;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    Lookup found = Find(drive, host, parts[i]);
    if (found.kind == Lookup::Kind::NoResources) {
      *out = ResolvedPath{};
      return found.err == ENOMEM ? Error::NotEnoughMemory : Error::TooManyOpenFiles;
    }
    if (i + 1 < parts.size()) {
      if (found.kind != Lookup::Kind::Found || !found.is_directory) return Error::PathNotFound;
      host += "/" + found.name;
      continue;
    }
    switch (found.kind) {
      case Lookup::Kind::Found:
        out->host = host + "/" + found.name;
        out->exists = found.exists;
        out->is_directory = found.is_directory;
        break;
      case Lookup::Kind::Missing:
        out->host = host + "/" + parts[i];
        break;
      case Lookup::Kind::Blocked:
      case Lookup::Kind::NoResources:
        out->host.clear();
        break;
    }
  }
  return Error::None;
}

// See the header.
Error Layer::ListDirectory(std::string_view dos_pattern, std::vector<DirEntry>* out) const {
  out->clear();
  if (dos_pattern.empty()) return Error::InvalidData;
  if (dos_pattern.size() > kMaxPath) return Error::TooLong;
  if (!IsValidDosName(dos_pattern, true)) return Error::InvalidData;

  std::string_view dir, pattern;
  auto sep = dos_pattern.find_last_of("\\/");
  bool has_drive = dos_pattern.size() >= 2 && dos_pattern[1] == ':';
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
  std::string shaped = ShapeName(pattern.empty() ? std::string_view("*.*") : pattern);
  if (shaped.empty()) return Error::InvalidData;

  ResolvedPath folder;
  std::string dir_path = dir.empty() ? std::string(".") : std::string(dir);
  if (dir_path.size() == 2 && has_drive) dir_path += '.';
  Error e = Resolve(dir_path, &folder);
  if (e != Error::None) return e;
  if (!folder.exists || !folder.is_directory) return Error::PathNotFound;

  std::vector<std::string> names;
  if (!ReadFolder(folder.host, &names)) {
    if (errno == EMFILE || errno == ENFILE) return Error::TooManyOpenFiles;
    return errno == ENOMEM ? Error::NotEnoughMemory : Error::AccessDenied;
  }
  std::set<std::string> seen;
  for (const auto& name : names) {
    std::string name83 = ShapeName(name);
    if (name83.empty() || seen.count(name83) != 0) continue;
    std::string path = folder.host + "/" + name;
    struct stat lsb {}, sb {};
    bool exists = false;
    if (lstat(path.c_str(), &lsb) != 0 || !Followable(folder.drive, path, lsb, &sb, &exists)) continue;
    seen.insert(name83);
    if (!exists || !MatchesWildcard(shaped, name83)) continue;
    DirEntry entry;
    entry.name = name83;
    entry.host = path;
    entry.is_directory = S_ISDIR(sb.st_mode);
    entry.size = entry.is_directory ? 0 : static_cast<std::uint64_t>(sb.st_size);
    entry.mtime = static_cast<std::int64_t>(sb.st_mtime);
    out->push_back(std::move(entry));
  }
  return Error::None;
}

}  // namespace zel::platform::dos

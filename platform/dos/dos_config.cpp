// The layer's configuration file, zeldos.conf: an INI file read with inih.
//
//   [drives]       C = path, D = path ...   a host folder per drive letter
//   [start]        drive = D                the current drive of a new session
//                  directory = \ZELBBS      its current directory
//   [environment]  NAME = value             added to the default DOS environment
//                                           (an empty value removes an entry);
//                                           the whole at most 32768 bytes
//   [devices]      PRN = file:PATH          printer output appended to a file
//                  PRN = pipe:COMMAND       or fed to a command (/bin/sh -c);
//                                           LPT1 (= PRN), LPT2, LPT3, AUX (= COM1),
//                                           COM2 to COM4 the same way
//   [system]       version = 6.22           the DOS version that the layer reports
//   [emulator]     program = dosbox         the PC emulator for 16-bit DOS programs
//                                           (empty: none, they are refused)
//                  config = FILE            the sysop's emulator configuration
//                  window = yes | no        a window when there is a display
//                  log = FILE               where the emulator's messages go
//
// Section and key names do not count letter case. A value is the rest of its
// line with the blanks around it dropped; there are no quotes and no comments
// after a value (";" and "#" belong to it), so a shell command may hold them.
// Comment lines begin with ";" or "#". A line holds at most 4096 bytes.
// Relative host paths resolve against the file's own folder, so a tree and
// its configuration can be moved together; the printer command runs in that
// folder too.
//
// inih is driven through its stream interface: our reader hands it one line
// at a time from the file read whole, counts the lines (this inih build calls
// its handler without a line number) and checks what inih would let pass
// (section names, lines without "=", lines too long). The first fault found
// ends the reading with one message naming the file and the line.
#include <fcntl.h>
#include <ini.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/dos/dos_internal.h"
#include "platform/host/ascii.h"
#include "platform/host/host_fd.h"

namespace zel::platform::dos::internal {
namespace {

// Held in the table, not pointed to (pointers would be relocated at start).
constexpr char kSections[][12] = {"drives", "start", "environment", "devices", "system", "emulator"};

// The folder part of a path ("." for a bare name).
std::string Dirname(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// What the reader and the handler share while one file is read.
struct ParseState {
  Config* config = nullptr;
  std::string text;       // the whole file
  std::size_t pos = 0;    // where the next line starts
  int line = 0;           // the line last handed to inih
  std::string base;       // the file's own folder, canonical
  int error_line = 0;     // the first fault, 0: none yet
  std::string error;
  bool seen_start_drive = false;
  bool seen_start_directory = false;
  std::array<bool, 10> seen_devices{};  // by Device value
  bool seen_version = false;
  std::vector<std::string> seen_emulator;  // the [emulator] keys given so far
  std::string name;       // the key of the line at hand, as written
  std::vector<std::string> dos_environment = DefaultEnvironment();  // as [environment] builds it

  // Records a fault unless an earlier one is recorded.
  void Fail(std::string what) {
    if (error_line != 0) return;
    error_line = line;
    error = std::move(what);
  }

  // A host path from the file, made absolute against the file's folder.
  std::string HostPath(std::string_view value) const {
    std::string path(value);
    if (!path.empty() && path.front() != '/') path = base + "/" + path;
    return path;
  }
};

// A drive letter as a key or a value: one letter, either case; 0 otherwise.
char DriveLetter(std::string_view s) { return s.size() == 1 ? ascii::DriveLetter(s[0]) : 0; }

// Parses "6.22", "2.0", "3.3" (= 3.30) or "5" into major * 100 + minor; -1 if bad.
int ParseVersion(std::string_view s) {
  auto dot = s.find('.');
  std::string_view major = s.substr(0, dot);
  std::string_view minor = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
  auto digits = [](std::string_view d) {
    return !d.empty() && std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(major) || major.size() > 2) return -1;
  if (dot != std::string_view::npos && (!digits(minor) || minor.size() > 2)) return -1;
  int ma = std::stoi(std::string(major));
  int mi = minor.empty() ? 0 : std::stoi(std::string(minor));
  if (minor.size() == 1) mi *= 10;  // "3.3" is DOS 3.30
  if (ma < 2) return -1;
  return ma * 100 + mi;
}

// Checks a host folder named for drive `letter` and returns its canonical
// form; `id` is the folder it names.
std::string CheckFolder(ParseState* st, char letter, const std::string& path, FolderId* id) {
  struct stat sb {};
  std::string drive = std::string("drive ") + letter + ": folder " + path;
  if (stat(path.c_str(), &sb) != 0) {
    st->Fail(errno == ENOENT || errno == ENOTDIR ? drive + " does not exist"
                                                 : drive + ": " + std::strerror(errno));
    return {};
  }
  if (!S_ISDIR(sb.st_mode)) {
    st->Fail(drive + " is not a folder");
    return {};
  }
  *id = FolderIdOf(sb);
  // A folder named relative to the configuration's canonical folder is
  // resolved from there.
  const bool under_base = !st->base.empty() && path.size() > st->base.size() &&
                          path.compare(0, st->base.size(), st->base) == 0 && path[st->base.size()] == '/';
  std::string canonical = under_base ? CanonicalUnder(st->base, std::string_view(path).substr(st->base.size() + 1))
                                     : Canonical(path);
  if (canonical.empty()) st->Fail(drive + ": " + std::strerror(errno));
  return canonical;
}

// One "name = value" line of [drives].
void DriveSetting(ParseState* st, std::string_view name, std::string_view value) {
  char letter = DriveLetter(name);
  if (letter == 0) {
    st->Fail("bad drive letter '" + std::string(name) + "' (expected one of A to Y)");
    return;
  }
  if (letter == 'Z') {
    st->Fail("drive Z: is the system's own and cannot be set");
    return;
  }
  auto& folder = st->config->drives[static_cast<std::size_t>(letter - 'A')];
  if (!folder.empty()) {
    st->Fail(std::string("drive ") + letter + ": is given twice");
    return;
  }
  if (value.empty()) {
    st->Fail(std::string("drive ") + letter + ": has no folder");
    return;
  }
  const auto i = static_cast<std::size_t>(letter - 'A');
  st->config->drives_named[i] = st->HostPath(value);
  folder = CheckFolder(st, letter, st->config->drives_named[i], &st->config->drive_ids[i]);
}

// One "name = value" line of [start].
void StartSetting(ParseState* st, const std::string& key, std::string_view value) {
  Config& c = *st->config;
  if (key == "drive") {
    char letter = DriveLetter(value);
    if (st->seen_start_drive) return st->Fail("the start drive is given twice");
    if (letter == 0) return st->Fail("bad start drive '" + std::string(value) + "' (expected a letter)");
    st->seen_start_drive = true;
    c.start_drive = letter;
    c.start_drive_line = st->line;
  } else if (key == "directory") {
    if (st->seen_start_directory) return st->Fail("the start directory is given twice");
    st->seen_start_directory = true;
    if (value.empty()) return st->Fail("the start directory is empty");
    if (value.size() >= 2 && value[1] == ':') {
      return st->Fail("the start directory '" + std::string(value) +
                      "' holds a drive; give the drive as 'drive ='");
    }
    if (!IsValidDosName(value)) {
      return st->Fail("bad start directory '" + std::string(value) + "'");
    }
    std::string dir = ascii::ToUpper(value);
    if (dir.front() != '\\' && dir.front() != '/') dir.insert(dir.begin(), '\\');
    if (dir.size() > kMaxDirectory) {
      return st->Fail("the start directory is longer than " + std::to_string(kMaxDirectory) +
                      " characters");
    }
    c.start_directory = dir;
    c.start_directory_line = st->line;
  } else {
    st->Fail("unknown setting '" + st->name + "' in [start]");
  }
}

// One "name = value" line of [environment].
void EnvironmentSetting(ParseState* st, std::string_view name, std::string_view value) {
  std::string upper = ascii::ToUpper(name);
  if (upper.empty() || upper.find('=') != std::string::npos) {
    st->Fail("bad environment name '" + std::string(name) + "'");
    return;
  }
  for (const auto& [n, v] : st->config->environment) {
    if (n == upper) {
      st->Fail("environment variable " + upper + " is given twice");
      return;
    }
  }
  // The environment that a new session starts with must be one that every
  // program start takes.
  SetEntry(&st->dos_environment, upper, value);
  std::size_t size = 0;
  for (const auto& entry : st->dos_environment) size += entry.size() + 1;
  if (size > kMaxEnvironment) {
    st->Fail("the DOS environment would be longer than " + std::to_string(kMaxEnvironment) + " bytes");
    return;
  }
  st->config->environment.emplace_back(upper, std::string(value));
}

}  // namespace

OutputFileFault CheckOutputFile(const std::string& path) {
  struct stat sb {};
  if (stat(Dirname(path).c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) return OutputFileFault::NoFolder;
  if (stat(path.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode)) return OutputFileFault::IsFolder;
  return OutputFileFault::None;
}

namespace {

// A file that output is appended to: its folder exists and it is no
// folder itself. False after recording the fault.
bool OutputFileOk(ParseState* st, const std::string& what, const std::string& path) {
  switch (CheckOutputFile(path)) {
    case OutputFileFault::None:
      return true;
    case OutputFileFault::NoFolder:
      st->Fail(what + " folder " + Dirname(path) + " does not exist");
      return false;
    case OutputFileFault::IsFolder:
      st->Fail(what + " " + path + " is a folder");
      return false;
  }
  return false;
}

// The device that a [devices] key names; Device::None for none.
Device DeviceKey(const std::string& key) {
  // The names are held in the table, not pointed to (pointers would be
  // relocated at every start).
  static constexpr struct {
    char name[5];
    Device device;
  } kKeys[] = {
      {"prn", Device::Prn},   {"lpt1", Device::Prn},  {"lpt2", Device::Lpt2}, {"lpt3", Device::Lpt3},
      {"aux", Device::Aux},   {"com1", Device::Aux},  {"com2", Device::Com2}, {"com3", Device::Com3},
      {"com4", Device::Com4},
  };
  for (const auto& k : kKeys) {
    if (key == k.name) return k.device;
  }
  return Device::None;
}

// One "name = value" line of [devices].
void DeviceSetting(ParseState* st, const std::string& key, std::string_view value) {
  const Device device = DeviceKey(key);
  if (device == Device::None) {
    st->Fail("unknown device '" + st->name + "' in [devices] (PRN, LPT1 to LPT3, AUX, COM1 to COM4 are known)");
    return;
  }
  const std::string dev(DeviceName(device));
  const auto index = static_cast<std::size_t>(device);
  if (st->seen_devices[index]) return st->Fail(ascii::ToUpper(st->name) + " is given twice");
  st->seen_devices[index] = true;
  PrinterSetting& p = device == Device::Prn ? st->config->printer : st->config->devices[index];
  const std::string what = device == Device::Prn ? "printer" : dev;
  if (value.substr(0, 5) == "file:") {
    std::string_view target = ascii::Trim(value.substr(5));
    if (target.empty()) return st->Fail(dev + " = file: names no file");
    std::string path = st->HostPath(target);
    if (!OutputFileOk(st, what + " file", path)) return;
    p.kind = PrinterSetting::Kind::File;
    p.target = path;
  } else if (value.substr(0, 5) == "pipe:") {
    std::string_view command = ascii::Trim(value.substr(5));
    if (command.empty()) return st->Fail(dev + " = pipe: names no command");
    p.kind = PrinterSetting::Kind::Pipe;
    p.target = std::string(command);
    p.folder = st->base;
  } else {
    st->Fail("bad " + what + " '" + std::string(value) + "' (expected file:PATH or pipe:COMMAND)");
  }
}

// One "name = value" line of [system].
void SystemSetting(ParseState* st, const std::string& key, std::string_view value) {
  if (key != "version") {
    st->Fail("unknown setting '" + st->name + "' in [system]");
    return;
  }
  if (st->seen_version) return st->Fail("the version is given twice");
  st->seen_version = true;
  int v = ParseVersion(value);
  if (v < 0) {
    st->Fail("bad version '" + std::string(value) + "' (expected a DOS version such as 6.22)");
    return;
  }
  st->config->version = v;
}

// One "name = value" line of [emulator].
void EmulatorSettingLine(ParseState* st, const std::string& key, std::string_view value) {
  EmulatorSetting& e = st->config->emulator;
  if (key != "program" && key != "config" && key != "window" && key != "log") {
    return st->Fail("unknown setting '" + st->name + "' in [emulator]");
  }
  if (std::find(st->seen_emulator.begin(), st->seen_emulator.end(), key) != st->seen_emulator.end()) {
    return st->Fail("the emulator's " + key + " is given twice");
  }
  st->seen_emulator.push_back(key);
  if (key == "program") {
    // A bare name is sought on the host's PATH when it is needed; a path
    // is taken from this file's folder.
    e.program = value.find('/') == std::string_view::npos ? std::string(value) : st->HostPath(value);
  } else if (key == "config") {
    e.own_config = value.empty() ? std::string() : st->HostPath(value);
  } else if (key == "window") {
    const std::string v = ascii::ToLower(value);
    if (v == "yes" || v == "on") {
      e.window = true;
    } else if (v == "no" || v == "off") {
      e.window = false;
    } else {
      st->Fail("bad window setting '" + std::string(value) + "' (expected yes or no)");
    }
  } else {
    if (value.empty()) return st->Fail("the emulator's log names no file");
    const std::string path = st->HostPath(value);
    if (OutputFileOk(st, "emulator log", path)) e.log = path;
  }
}

// inih's handler: one "name = value" line of `section`.
int Handler(void* user, const char* section, const char* name, const char* value) {
  auto* st = static_cast<ParseState*>(user);
  if (st->error_line != 0) return 1;  // only the first fault is told
  std::string sec = ascii::ToLower(section);
  std::string key = ascii::ToLower(name);
  std::string_view val = value;
  st->name = name;
  if (sec.empty()) {
    st->Fail("setting '" + std::string(name) + "' outside any [section]");
  } else if (sec == "drives") {
    DriveSetting(st, name, val);
  } else if (sec == "start") {
    StartSetting(st, key, val);
  } else if (sec == "environment") {
    EnvironmentSetting(st, name, val);
  } else if (sec == "devices") {
    DeviceSetting(st, key, val);
  } else if (sec == "system") {
    SystemSetting(st, key, val);
  } else if (sec == "emulator") {
    EmulatorSettingLine(st, key, val);
  }
  return 1;
}

// Checks one line before inih sees it; returns what inih gets instead of a
// faulty line (an empty line) or the line itself.
std::string_view ScreenLine(ParseState* st, std::string_view line) {
  if (line.find('\0') != std::string_view::npos) {
    st->Fail("the line holds a zero byte");
    return {};
  }
  if (line.size() > kMaxConfigLine) {
    st->Fail("the line is longer than " + std::to_string(kMaxConfigLine) + " bytes");
    return {};
  }
  std::string_view t = ascii::Trim(line);
  if (st->line == 1 && t.substr(0, 3) == "\xEF\xBB\xBF") t.remove_prefix(3);  // a UTF-8 mark
  if (t.empty() || t.front() == ';' || t.front() == '#') return line;
  if (t.front() == '[') {
    if (t.back() != ']') {
      st->Fail("a section line must end in ']'");
      return {};
    }
    std::string name = ascii::ToLower(ascii::Trim(t.substr(1, t.size() - 2)));
    if (std::none_of(std::begin(kSections), std::end(kSections),
                     [&name](const char* known) { return name == known; })) {
      st->Fail("unknown section [" + std::string(ascii::Trim(t.substr(1, t.size() - 2))) + "]");
      return {};
    }
    return line;
  }
  auto eq = t.find('=');
  if (eq == std::string_view::npos || t.substr(0, eq).find(':') != std::string_view::npos) {
    st->Fail("expected 'name = value' or a [section]");
    return {};
  }
  return line;
}

// inih's reader: the next line of the file, checked, with its line end.
char* Reader(char* str, int num, void* stream) {
  auto* st = static_cast<ParseState*>(stream);
  if (st->pos >= st->text.size()) return nullptr;
  auto nl = st->text.find('\n', st->pos);
  std::size_t end = nl == std::string::npos ? st->text.size() : nl;
  std::string_view line(st->text.data() + st->pos, end - st->pos);
  st->pos = nl == std::string::npos ? st->text.size() : nl + 1;
  ++st->line;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string_view given = ScreenLine(st, line);
  std::size_t n = std::min(given.size(), static_cast<std::size_t>(num) - 2);
  if (n > 0) std::memcpy(str, given.data(), n);
  str[n] = '\n';
  str[n + 1] = '\0';
  return str;
}

// What a file that is not a regular file is, for its message.
std::string_view KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

// Reads the file at `path` whole into `text`; false with the message when it
// cannot be opened or read, is not a regular file or is larger than
// kMaxConfigFile. It is opened without blocking, so that a pipe or a device
// named as the file is refused at once instead of waiting for a writer, and
// checked on the open descriptor, so that what is read is what was checked;
// a file that grows past the bound while it is read is refused too.
bool ReadWholeFile(const std::string& path, std::string* text, FileIdentity* identity, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  struct stat sb {};
  int err = 0;
  std::string why;
  if (fd < 0) {
    err = errno;
  } else if (::fstat(fd, &sb) != 0) {
    err = errno;
  } else if (!S_ISREG(sb.st_mode)) {
    why = "is " + std::string(KindOf(sb.st_mode)) + ", not a file";
  } else if (sb.st_size > static_cast<off_t>(kMaxConfigFile)) {
    why = "is larger than 1 MiB";
  }
  if (err == 0 && why.empty()) {
    // Taken before the read: an edit made while it reads changes it.
    *identity = FileIdentityOf(sb);
    text->reserve(static_cast<std::size_t>(sb.st_size) + 1);
    err = ReadAll(fd, text, kMaxConfigFile);
    if (err == 0 && text->size() > kMaxConfigFile) why = "is larger than 1 MiB";
  }
  if (fd >= 0) ::close(fd);
  if (err == 0 && why.empty()) return true;
  text->clear();
  *error = path + ": " + (why.empty() ? std::string("cannot be read: ") + std::strerror(err) : why);
  return false;
}

}  // namespace

FolderId FolderIdOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

FileIdentity FileIdentityOf(const struct stat& st) {
  FileIdentity id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::int64_t>(st.st_size);
  id.modified_sec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  id.modified_nsec = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  id.changed_sec = static_cast<std::int64_t>(st.st_ctim.tv_sec);
  id.changed_nsec = static_cast<std::int64_t>(st.st_ctim.tv_nsec);
  return id;
}

std::string FindConfigFile(const char* system_path) {
  if (const char* conf = std::getenv("ZELDOS_CONF")) return conf;
  std::string user;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    user = std::string(xdg) + "/zeldos/zeldos.conf";
  } else if (home != nullptr && home[0] == '/') {
    user = std::string(home) + "/.config/zeldos/zeldos.conf";
  }
  if (!user.empty() && access(user.c_str(), F_OK) == 0) return user;
  if (system_path != nullptr && access(system_path, F_OK) == 0) return system_path;
  return {};
}

std::string ConfigMessage(const Config& config, int line, const std::string& what) {
  return config.file + ":" + std::to_string(line) + ": " + what;
}

// Out of line: its parser's state stays off the stack of the layer's start
// once the file is read (see TakeCarried in dos_layer.cpp).
[[gnu::noinline]] bool LoadConfig(const std::string& path, Config* out, std::string* error) {
  *out = Config{};
  if (path.empty()) return true;
  out->file = path;

  ParseState st;
  st.config = out;
  // Read with plain system calls: a file stream would set up the C++
  // runtime's whole locale machinery at every start of every program.
  if (!ReadWholeFile(path, &st.text, &out->identity, error)) return false;
  st.base = Canonical(Dirname(path));

  // This inih build takes its options at run time: no continuation lines, no
  // comments after values, and a heap line buffer long enough for our bound.
  ini_allow_multiline = false;
  ini_allow_inline_comments = false;
  ini_use_stack = false;
  ini_allow_realloc = false;
  ini_max_line = static_cast<int>(kMaxConfigLine + 3);
  ini_initial_alloc = ini_max_line;
  ini_stop_on_first_error = false;

  int r = ini_parse_stream(Reader, &st, Handler, &st);
  if (st.error_line != 0) {
    *error = ConfigMessage(*out, st.error_line, st.error);
    return false;
  }
  if (r == -2) {
    *error = path + ": not enough memory to read it";
    return false;
  }
  if (r != 0) {
    *error = ConfigMessage(*out, r, "expected 'name = value' or a [section]");
    return false;
  }
  // A file that sets no drive would leave C: at whatever folder the program
  // was started in: a file written for this layer always maps its drives.
  if (std::all_of(out->drives.begin(), out->drives.end(), [](const std::string& d) { return d.empty(); })) {
    *error = path + ": sets no drive: give each drive a line such as 'C = /srv/bbs/c' in a [drives] section";
    return false;
  }
  if (out->start_directory_line != 0 && out->start_drive == 0) {
    *error = ConfigMessage(*out, out->start_directory_line,
                           "the start directory is given without a start drive");
    return false;
  }
  return true;
}

}  // namespace zel::platform::dos::internal

namespace zel::platform::dos {

std::string Layer::ConfigFile() const {
  const auto& s = internal::State();
  return s.started ? s.config.file : std::string();
}

}  // namespace zel::platform::dos

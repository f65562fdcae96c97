// 16-bit DOS programs in a PC emulator.
//
// A program file that is a real DOS program (an MZ .EXE without a newer
// system's header, or a .COM or .EXE that is no host program) cannot run on the
// host; Exec hands it to the emulator configured in [emulator] (by default
// `dosbox` on the host's PATH). Inside, the program finds the DOS world of
// the session: every drive but Z: mounted under its own letter on the same
// host folder, each drive's current directory and the current drive, the DOS
// environment and the command tail. The emulator's shell is COMMAND.COM in
// there, so COMSPEC is its own.
//
// The emulator tells nothing through its own exit status, so the start-up
// that it runs is a batch file of ours in a private folder, mounted under the
// last free letter: it checks that each drive is there, sets the
// environment and the directories, runs the program, writes its exit code
// through an IF ERRORLEVEL ladder, and writes the current drive and each
// drive's directory as the program left them; those become the session's.
//
// The emulator is given two configuration files in order, ours (its
// settings) and the sysop's own (serial ports, cycles, memory, and TSRs in
// its [autoexec]), and is told to run no [autoexec]: the commands of its
// command line mount the private folder and the drives and start the batch
// file, which first CALLs the sysop's [autoexec], taken out into a batch
// file of its own. Run in place, a batch file that it starts without CALL
// would never come back, and the program would never start. Ours are
// written in the private folder, which is removed after the run, so
// nothing is written to the sysop's home. Its messages go to the
// emulator log (the sitting's own, in the session folder, or the one that
// [emulator] names), never to the terminal or the redirected output. A
// fatal signal meanwhile removes what we wrote in the private folder
// (RemoveEmulatorFolder, with the layer's other emergency steps).
//
// With a display (DISPLAY or WAYLAND_DISPLAY) and the window not switched
// off, the program's screen and keyboard are the emulator's window; else it
// runs headless, which is said on one line to standard error before it
// starts. Ctrl+C at the terminal ends the emulator (it is in this process's
// group and the terminal is suspended), and keys typed at the terminal
// meanwhile (headless, or beside the window) are dropped when it ends, so
// they do not become the next answer. A program that did not end by itself gives exit code 1.
#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos/dos_internal.h"
#include "platform/host/ascii.h"
#include "platform/host/host_fd.h"
#include "platform/host/seldom.h"
#include "platform/terminal/term_signals.h"

extern char** environ;

namespace zel::platform::dos::internal {
namespace {

// The files that the batch file writes in the private folder.
constexpr const char* kFirstConfigName = "first.conf";
constexpr const char* kBatchName = "ZELRUN.BAT";
constexpr const char* kSysopBatchName = "SYSOP.BAT";
constexpr const char* kStartedName = "STARTED.TXT";
constexpr const char* kCodeName = "CODE.TXT";
constexpr const char* kCurrentName = "CURRENT.TXT";
constexpr const char* kDirectoriesName = "DIRS.TXT";
constexpr const char* kCurrentBeforeName = "CURBEF.TXT";
constexpr const char* kDirectoriesBeforeName = "DIRSBEF.TXT";
constexpr const char* kUnmountedName = "NOMOUNT.TXT";
constexpr const char* kNotFoundName = "NOTFOUND.TXT";

// The private folder of the run under way, for the way out by a fatal
// signal: its descriptor (-1: none) and its path.
std::atomic<int> g_run_folder{-1};
ZEL_SELDOM_TOUCHED char g_run_folder_path[PATH_MAX];

// The headers of the systems that came after DOS, at the offset that an
// MZ header names: their programs do not run in a DOS emulator.
// Held in the table, not pointed to (pointers would be relocated at start).
constexpr char kNewerHeaders[][3] = {"PE", "NE", "LE", "LX"};

// The characters that the emulator's shell takes as its own on a line.
constexpr std::string_view kShellCharacters = "%<>|\r\n";

bool CanPass(std::string_view text) { return text.find_first_of(kShellCharacters) == std::string_view::npos; }

std::string DriveName(char letter) { return std::string(1, letter) + ":"; }

// Whether a host folder can be named in a mount line of the emulator's
// start-up: the path is quoted, so a double quote would end it, and a line
// end would end the line.
bool CanMount(std::string_view folder) { return folder.find_first_of("\"\r\n") == std::string_view::npos; }

// A mount command for `folder`. The emulator's start-up is a batch file,
// which takes a % as the start of a variable: %% stands for one.
std::string MountLine(char letter, std::string_view folder) {
  std::string line = "mount " + std::string(1, letter) + " \"";
  for (const char c : folder) {
    line += c;
    if (c == '%') line += '%';
  }
  return line + "\"";
}

// The text of a file of the private folder; "" when it is not there.
// Plain system calls: the C++ streams would bring their locale into every
// program of ours.
std::string ReadText(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return text;
  (void)ReadAll(fd, &text);
  close(fd);
  return text;
}

// The lines of a text the emulator wrote, their line ends and trailing
// blanks dropped, empty ones left out.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (!line.empty()) lines.emplace_back(line);
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

// A directory as the emulator's CD writes it, "D:\ZELBBS": its drive letter
// (0 when the line is no such path).
char DriveOfLine(const std::string& line) {
  if (line.size() < 3 || line[1] != ':' || line[2] != '\\') return 0;
  const char c = ascii::ToUpper(line[0]);
  return c >= 'A' && c <= 'Y' ? c : 0;
}

// The host program of `name`: a path as it is, a bare name sought on the
// host's PATH; "" when there is no executable file there.
std::string FindEmulator(const std::string& name) {
  auto runnable = [](const std::string& path) {
    struct stat sb {};
    return stat(path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode) && access(path.c_str(), X_OK) == 0;
  };
  if (name.find('/') != std::string::npos) return runnable(name) ? name : std::string();
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const std::size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    if (dir.empty()) dir = ".";
    if (const std::string candidate = dir + "/" + name; runnable(candidate)) return candidate;
    if (colon == std::string_view::npos) return {};
    dirs.remove_prefix(colon + 1);
  }
}

// Whether `path` is a regular file that can be read: the emulator passes
// over a configuration that is a folder or cannot be read without a word.
bool ReadableFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat sb {};
  const bool regular = fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode);
  close(fd);
  return regular;
}

// A private folder (mode 0700) for one run, where the session folders go;
// in a base whose path the emulator can mount, else in /tmp.
std::string MakePrivateFolder() {
  std::vector<std::string> bases;
  for (const std::string& folder : NamedRuntimeFolders()) {
    if (CanMount(folder)) bases.push_back(folder);
  }
  bases.emplace_back("/tmp");
  for (const auto& base : bases) {
    std::string templ = base + "/zeldos-emulator-XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) continue;
    if (mkdir((templ + "/io").c_str(), 0700) == 0) return templ;
    rmdir(templ.c_str());
  }
  return {};
}

// Writes a new file of the private folder; false (errno set) when it
// cannot be written whole.
bool WriteText(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const int err = WriteAll(fd, text);
  const bool closed = close(fd) == 0;
  if (err != 0) errno = err;
  return err == 0 && closed;
}

// Removes a folder and everything in it, links not followed.
void RemoveTree(const std::string& path) {
  (void)nftw(
      path.c_str(),
      [](const char* entry, const struct stat*, int, FTW*) {
        (void)remove(entry);  // what cannot go stays; the rest goes on
        return 0;
      },
      16, FTW_DEPTH | FTW_PHYS);
}

// Drops what was typed at the terminal meanwhile.
void DropTypedKeys() {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  tcflush(fd, TCIFLUSH);
  close(fd);
}

// Whether there is a display for a window.
bool DisplayThere() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && v[0] != '\0') return true;
  }
  return false;
}

// Starts the emulator as a command of the sitting and waits for it:
// standard input from /dev/null, its output appended to `log_fd` (none: /dev/null), in the
// private folder. The wait status, or -1 (errno set) when it could not be
// started.
int StartAndWait(const std::string& emulator, std::vector<std::string> argv, std::vector<std::string> env,
                 const std::string& folder, int log_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (log_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, log_fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, log_fd, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  int status = -1;
  const int err = SpawnCommand(emulator, &actions, argv, env, &status);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) {
    errno = err;
    return -1;
  }
  return status < 0 ? 0 : status;
}

}  // namespace

void RemoveEmulatorFolder() noexcept {
  const int folder = g_run_folder.exchange(-1);
  if (folder < 0) return;
  const int io = openat(folder, "io", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (io >= 0) {
    for (const char* name : {kBatchName, kSysopBatchName, kStartedName, kCodeName, kCurrentName,
                             kDirectoriesName, kCurrentBeforeName, kDirectoriesBeforeName, kUnmountedName,
                             kNotFoundName}) {
      (void)unlinkat(io, name, 0);
    }
    close(io);
  }
  (void)unlinkat(folder, "io", AT_REMOVEDIR);
  (void)unlinkat(folder, kFirstConfigName, 0);
  close(folder);
  (void)rmdir(g_run_folder_path);
}

ProgramKind KindOfProgram(std::string_view head, std::string_view new_header, bool dos_name) {
  if (head.size() >= 2 && (head.substr(0, 2) == "MZ" || head.substr(0, 2) == "ZM")) {
    for (const char* newer : kNewerHeaders) {
      if (new_header == newer) return ProgramKind::NewerSystem;
    }
    return ProgramKind::Dos;
  }
  // Without the MZ mark DOS loads a .COM or a .EXE as bare 8086 code (it
  // goes by the mark, not the name), unless the host can start it.
  const bool host = head.substr(0, 4) == "\x7f" "ELF" || head.substr(0, 2) == "#!";
  return dos_name && !host ? ProgramKind::Dos : ProgramKind::Host;
}

ProgramKind KindOfProgramAt(int fd, std::string_view name) {
  const std::size_t dot = name.find_last_of("./\\");
  const std::string extension = dot != std::string_view::npos && name[dot] == '.' ? ascii::ToUpper(name.substr(dot)) : "";
  const bool dos_name = extension == ".COM" || extension == ".EXE";
  char head[64] = {};
  const ssize_t n = RetryInterrupted([&] { return pread(fd, head, sizeof head, 0); });
  std::string_view got(head, n > 0 ? static_cast<std::size_t>(n) : 0);
  char newer[2] = {};
  std::string_view new_header;
  if (got.size() == sizeof head && (got.substr(0, 2) == "MZ" || got.substr(0, 2) == "ZM")) {
    const auto at = static_cast<off_t>(static_cast<unsigned char>(head[0x3c]) |
                                       static_cast<unsigned char>(head[0x3d]) << 8 |
                                       static_cast<unsigned char>(head[0x3e]) << 16 |
                                       static_cast<std::uint32_t>(static_cast<unsigned char>(head[0x3f])) << 24);
    if (at >= 0x40 && pread(fd, newer, sizeof newer, at) == static_cast<ssize_t>(sizeof newer)) {
      new_header = std::string_view(newer, sizeof newer);
    }
  }
  return KindOfProgram(got, new_header, dos_name);
}

ProgramKind KindOfProgramFile(const std::string& host) {
  const int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return ProgramKind::Host;
  const ProgramKind kind = KindOfProgramAt(fd, host);
  close(fd);
  return kind;
}

char FreeDriveLetter(const std::array<std::string, 26>& folders) {
  for (char c = 'Y'; c >= 'A'; --c) {
    if (folders[static_cast<std::size_t>(c - 'A')].empty()) return c;
  }
  return 0;
}

bool TailCanPass(std::string_view tail) { return CanPass(tail); }

bool EntryCanPass(std::string_view entry) {
  const std::size_t eq = entry.find('=');
  return eq != 0 && eq != std::string_view::npos && entry.substr(0, eq) != "COMSPEC" && CanPass(entry);
}

std::string EmulatorFirstConfig(bool headless) {
  std::string text = "[sdl]\nfullscreen=false\n";
  if (headless) text += "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n";
  return text;
}

std::vector<std::string> EmulatorCommands(const EmulatorRun& run, const std::string& private_folder) {
  std::vector<std::string> commands{MountLine(run.private_drive, private_folder + "/io")};
  for (std::size_t i = 0; i < run.folders.size(); ++i) {
    if (!run.folders[i].empty()) commands.push_back(MountLine(static_cast<char>('A' + i), run.folders[i]));
  }
  commands.push_back(DriveName(run.private_drive) + "\\" + kBatchName);
  return commands;
}

std::string SysopBatch(std::string_view config) {
  std::string text;
  bool in_autoexec = false;
  while (!config.empty()) {
    const std::size_t end = std::min(config.find('\n'), config.size());
    std::string_view line = config.substr(0, end);
    config.remove_prefix(std::min(end + 1, config.size()));
    while (!line.empty() && (line.back() == '\r' || ascii::IsBlank(line.back()))) line.remove_suffix(1);
    line = ascii::Trim(line);
    if (line.empty() || line.front() == '#' || line.front() == '%') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      in_autoexec = close != std::string_view::npos && ascii::ToUpper(line.substr(1, close - 1)) == "AUTOEXEC";
      continue;
    }
    if (in_autoexec) text += std::string(line) + "\r\n";
  }
  return text;
}

ZEL_SELDOM_RUN std::string EmulatorBatch(const EmulatorRun& run) {
  const std::string mine = DriveName(run.private_drive) + "\\";
  std::vector<std::string> lines{"@echo off"};
  // The sysop's [autoexec] first, as the emulator would run it; called, so
  // that it comes back here whatever it starts.
  if (run.sysop_batch) {
    lines.push_back("call " + mine + kSysopBatchName);
    lines.push_back("@echo off");
  }
  // Writes the current drive (in its directory) and each drive's directory.
  auto write_where = [&](const char* current_file, const char* directories_file) {
    lines.push_back(std::string("cd >") + mine + current_file);
    for (std::size_t i = 0; i < run.folders.size(); ++i) {
      if (run.folders[i].empty()) continue;
      lines.push_back(DriveName(static_cast<char>('A' + i)));
      lines.push_back(std::string("cd >>") + mine + directories_file);
    }
  };
  // Each drive there, or the run ends naming the first one missing.
  for (std::size_t i = 0; i < run.folders.size(); ++i) {
    if (run.folders[i].empty()) continue;
    const std::string letter(1, static_cast<char>('A' + i));
    lines.push_back("if not exist " + letter + ":\\NUL goto nm" + letter);
  }
  for (const auto& entry : run.environment) {
    if (EntryCanPass(entry)) lines.push_back("set " + entry);
  }
  for (std::size_t i = 0; i < run.folders.size(); ++i) {
    const std::string& dir = run.directories[i];
    if (run.folders[i].empty() || dir.empty() || dir == "\\" || !CanPass(dir)) continue;
    lines.push_back(DriveName(static_cast<char>('A' + i)));
    lines.push_back("cd " + dir);
  }
  // Where the emulator stands before the program (a directory whose name
  // it does not know leaves its drive at the root): only what the program
  // changes becomes the session's.
  lines.push_back(DriveName(run.current_drive));
  write_where(kCurrentBeforeName, kDirectoriesBeforeName);
  lines.push_back(DriveName(run.current_drive));
  lines.push_back("if not exist " + run.program + " goto nf");
  lines.push_back(std::string("echo started>") + mine + kStartedName);
  std::string start = run.program;
  if (!run.tail.empty() && run.tail.front() != ' ' && run.tail.front() != '\t' && run.tail.front() != '/') {
    start += ' ';
  }
  lines.push_back(start + run.tail);
  // The exit code: the highest level that holds.
  for (int level = 255; level >= 1; --level) {
    lines.push_back("if errorlevel " + std::to_string(level) + " goto c" + std::to_string(level));
  }
  lines.push_back(std::string("echo 0 >") + mine + kCodeName);
  lines.push_back("goto back");
  for (int level = 255; level >= 1; --level) {
    lines.push_back(":c" + std::to_string(level));
    lines.push_back("echo " + std::to_string(level) + " >" + mine + kCodeName);
    lines.push_back("goto back");
  }
  // Where the program left the current drive and each drive's directory.
  lines.push_back(":back");
  write_where(kCurrentName, kDirectoriesName);
  lines.push_back("exit");
  for (std::size_t i = 0; i < run.folders.size(); ++i) {
    if (run.folders[i].empty()) continue;
    const std::string letter(1, static_cast<char>('A' + i));
    lines.push_back(":nm" + letter);
    lines.push_back("echo " + letter + " >" + mine + kUnmountedName);
    lines.push_back("exit");
  }
  lines.push_back(":nf");
  lines.push_back(std::string("echo not found >") + mine + kNotFoundName);
  lines.push_back("exit");
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

ZEL_SELDOM_RUN EmulatorOutcome ReadEmulatorOutcome(const std::string& io_folder) {
  EmulatorOutcome outcome;
  auto file = [&io_folder](const char* name) { return io_folder + "/" + name; };
  outcome.started = access(file(kStartedName).c_str(), F_OK) == 0;
  outcome.not_found = access(file(kNotFoundName).c_str(), F_OK) == 0;
  for (const auto& line : Lines(ReadText(file(kUnmountedName)))) {
    if (line.size() == 1 && line[0] >= 'A' && line[0] <= 'Y') outcome.unmounted = line[0];
  }
  const std::vector<std::string> code = Lines(ReadText(file(kCodeName)));
  if (code.size() == 1 && !code[0].empty() && code[0].size() <= 3 &&
      code[0].find_first_not_of("0123456789") == std::string::npos) {
    const int value = std::atoi(code[0].c_str());
    if (value <= 255) outcome.exit_code = value;
  }
  auto read_where = [&file](const char* current_file, const char* directories_file, char* drive,
                            std::array<std::string, 26>* directories) {
    const std::vector<std::string> current = Lines(ReadText(file(current_file)));
    if (current.size() == 1) *drive = DriveOfLine(current[0]);
    for (const auto& line : Lines(ReadText(file(directories_file)))) {
      if (const char d = DriveOfLine(line)) (*directories)[static_cast<std::size_t>(d - 'A')] = line;
    }
  };
  read_where(kCurrentName, kDirectoriesName, &outcome.current_drive, &outcome.directories);
  read_where(kCurrentBeforeName, kDirectoriesBeforeName, &outcome.drive_before, &outcome.directories_before);
  return outcome;
}

ZEL_SELDOM_RUN ExecResult RunInEmulator(Layer& layer, const ResolvedPath& program, std::string_view tail,
                         const std::vector<std::string>& environment) {
  ExecResult result;
  result.kind = ProgramKind::Dos;
  auto fail = [&result](EmulatorFailure failure, std::string detail = {}) {
    result.error = Error::BadFormat;
    result.emulator = failure;
    result.detail = std::move(detail);
    return result;
  };
  const LayerState& state = State();
  const EmulatorSetting& setting = state.config.emulator;
  if (setting.program.empty()) return fail(EmulatorFailure::Off);
  const std::size_t dot = program.dos.find_last_of(".\\");
  const std::string extension = dot == std::string::npos ? "" : program.dos.substr(dot);
  if ((extension != ".COM" && extension != ".EXE") || !CanPass(program.dos)) {
    return fail(EmulatorFailure::NotRunnable, program.dos);
  }
  const std::string emulator = FindEmulator(setting.program);
  if (emulator.empty()) return fail(EmulatorFailure::Missing, setting.program);
  if (!TailCanPass(tail)) return fail(EmulatorFailure::TailCannotPass);
  if (!setting.own_config.empty() && !ReadableFile(setting.own_config)) {
    return fail(EmulatorFailure::OwnConfig, setting.own_config);
  }

  EmulatorRun run;
  for (char d = 'A'; d <= 'Y'; ++d) {
    const std::string& folder = state.folders[static_cast<std::size_t>(d - 'A')];
    if (folder.empty()) continue;
    struct stat sb {};
    if (!CanMount(folder) || stat(folder.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode) ||
        access(folder.c_str(), R_OK | X_OK) != 0) {
      return fail(EmulatorFailure::CannotMount, DriveName(d) + " " + folder);
    }
    run.folders[static_cast<std::size_t>(d - 'A')] = folder;
    run.directories[static_cast<std::size_t>(d - 'A')] = layer.CurrentDirectory(d);
  }
  run.private_drive = FreeDriveLetter(run.folders);
  if (run.private_drive == 0) return fail(EmulatorFailure::NoFreeDrive);
  // Drive Z: is not in there: the program's own drive is current instead.
  const char current = layer.CurrentDrive();
  run.current_drive = current != 'Z' ? current : program.drive;
  run.program = program.dos;
  run.tail = std::string(tail);
  run.environment = environment;

  const std::string folder = MakePrivateFolder();
  if (folder.empty()) return fail(EmulatorFailure::NoFolder, std::strerror(errno));
  // Removed after the run; by a fatal signal meanwhile, what we wrote in it.
  if (folder.size() < sizeof g_run_folder_path) {
    std::memcpy(g_run_folder_path, folder.c_str(), folder.size() + 1);
    g_run_folder.store(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  struct RemoveAfter {
    std::string path;
    ~RemoveAfter() {
      const int fd = g_run_folder.exchange(-1);
      if (fd >= 0) close(fd);
      RemoveTree(path);
    }
  } remove_after{folder};
  const bool headless = !setting.window || !DisplayThere();
  // The sysop's [autoexec], taken out of their configuration into a batch
  // file of its own (the configuration itself is given as it is, its
  // [autoexec] left out with ours).
  const std::string sysop_batch = setting.own_config.empty() ? "" : SysopBatch(ReadText(setting.own_config));
  run.sysop_batch = !sysop_batch.empty();
  const std::string first = folder + "/" + kFirstConfigName;
  if (!WriteText(first, EmulatorFirstConfig(headless)) ||
      (run.sysop_batch && !WriteText(folder + "/io/" + kSysopBatchName, sysop_batch)) ||
      !WriteText(folder + "/io/" + kBatchName, EmulatorBatch(run))) {
    return fail(EmulatorFailure::NoFolder, folder + ": " + std::strerror(errno));
  }
  // The configured log, or the sitting's own when there is none or it
  // cannot be written.
  auto open_log = [](const std::string& path) {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0600);
  };
  std::string log = setting.log;
  int log_fd = log.empty() ? -1 : open_log(log);
  if (log_fd < 0) {
    log = (state.session.Active() ? state.session.Folder() : folder) + "/" + kEmulatorLogName;
    log_fd = open_log(log);
  }

  std::vector<std::string> argv{emulator, "-noautoexec", "-conf", first};
  if (!setting.own_config.empty()) {
    argv.emplace_back("-conf");
    argv.push_back(setting.own_config);
  }
  for (std::string& command : EmulatorCommands(run, folder)) {
    argv.emplace_back("-c");
    argv.push_back(std::move(command));
  }
  // No sound unless the sysop asks for it with SDL_AUDIODRIVER (and turns
  // it on in their own configuration): the sound system's client would
  // write into HOME and the temporary folder. Headless, no video and no
  // sound, whatever is set.
  // With a window, the display's own video driver unless the sysop chose
  // one: a window that cannot open must fail the start, where the video
  // library would fall back to drawing the screen as text art into the
  // log, and the board would run unseen.
  std::vector<std::string> env;
  bool audio_chosen = false;
  bool video_chosen = false;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const bool video = entry.substr(0, 16) == "SDL_VIDEODRIVER=";
    const bool audio = entry.substr(0, 16) == "SDL_AUDIODRIVER=";
    if (headless && (video || audio)) continue;
    audio_chosen = audio_chosen || audio;
    video_chosen = video_chosen || video;
    env.emplace_back(entry);
  }
  if (!audio_chosen) env.emplace_back("SDL_AUDIODRIVER=dummy");
  if (!headless && !video_chosen) {
    const char* x_display = std::getenv("DISPLAY");
    env.emplace_back(x_display != nullptr && x_display[0] != '\0' ? "SDL_VIDEODRIVER=x11" : "SDL_VIDEODRIVER=wayland");
  }
  if (headless) {
    env.emplace_back("SDL_VIDEODRIVER=dummy");
    const std::string name = program.dos.substr(program.dos.find_last_of('\\') + 1);
    const std::string notice = "Running " + name + " in the DOS emulator with no window; Ctrl+C ends it.\n";
    (void)!write(STDERR_FILENO, notice.data(), notice.size());
  }
  (void)term_signals::TakeCommandInterrupt();
  const int status = StartAndWait(emulator, std::move(argv), std::move(env), folder, log_fd);
  const bool interrupted = term_signals::TakeCommandInterrupt();
  if (log_fd >= 0) close(log_fd);
  // In the window too: the program had its own keyboard meanwhile.
  DropTypedKeys();
  // The emulator may have written over the screen: the cursor is not known.
  layer.SetCursorRecord(std::nullopt);
  if (status < 0) return fail(EmulatorFailure::NoStart, log);

  const EmulatorOutcome outcome = ReadEmulatorOutcome(folder + "/io");
  if (!outcome.started) {
    if (outcome.unmounted != 0) {
      return fail(EmulatorFailure::CannotMount,
                  DriveName(outcome.unmounted) + " " +
                      state.folders[static_cast<std::size_t>(outcome.unmounted - 'A')]);
    }
    if (outcome.not_found) return fail(EmulatorFailure::NotFound, program.dos);
    // Ctrl+C while the sysop's [autoexec] ran: the sysop's break, not a
    // start that failed (and nothing of the program ran).
    if (!interrupted) return fail(EmulatorFailure::NoStart, log);
    result.exit_status = 1;
    result.signalled = true;
    result.signal = SIGINT;
    return result;
  }
  // What the program changed; a directory that the emulator could not
  // enter (and so never changed) stays as the session holds it.
  for (std::size_t i = 0; i < outcome.directories.size(); ++i) {
    const std::string& dir = outcome.directories[i];
    if (!dir.empty() && dir != outcome.directories_before[i]) (void)layer.ChangeDirectory(dir);
  }
  if (outcome.current_drive != 0 && outcome.current_drive != outcome.drive_before) {
    (void)layer.SetCurrentDrive(outcome.current_drive);
  }
  // Ended from outside (Ctrl+C, its window closed): as a failed program.
  // The emulator ends quietly on Ctrl+C, so a batch file hears the break
  // from here and asks whether to go on, as after a program that Ctrl+C
  // ended (a board started again in a loop can be stopped).
  result.exit_status = outcome.exit_code.value_or(1);
  if (!outcome.exit_code && interrupted) {
    result.signalled = true;
    result.signal = SIGINT;
  }
  return result;
}

}  // namespace zel::platform::dos::internal

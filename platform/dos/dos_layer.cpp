// The DOS layer of one process: set-up, drives, the session's values and the
// opening of files.
//
// Start finds the system's own folders from the running program
// (/proc/self/exe: our bin folder, and <bin>/../share/zeldos/z for drive Z:),
// reads the configuration, joins the session named in ZELDOS_SESSION or makes
// a new one (announced to children in ZELDOS_SESSION), and takes the DOS
// environment from ZELDOS_ENV or builds the default one. A new session starts
// on the configured start drive and directory; without them, on the drive
// whose folder holds the host's current directory, at the matching DOS
// directory, else at C:\. Without any configured drive, C: is the host's
// current directory. Every value of the session (current drive and
// directories, BREAK, the cursor record, the saved terminal state) is read
// from and written to the shared record at each call.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "platform/dos/dos_internal.h"
#include "platform/dos/printer.h"
#include "platform/dos/sitting.h"
#include "platform/host/ascii.h"
#include "platform/host/seldom.h"

namespace zel::platform::dos {
namespace {

using internal::Canonical;
using internal::CanonicalUnder;

// The running program's real path. The kernel's link gives it whole in one
// call; a file removed or replaced since the start is named with
// " (deleted)" after it, and then the path is resolved part by part (and
// found missing).
std::string RunningProgram() {
  std::string path;
  constexpr std::string_view kDeleted = " (deleted)";
  if (ReadLinkText(AT_FDCWD, "/proc/self/exe", PATH_MAX - 1, &path) && !path.empty() && path[0] == '/') {
    if (!(path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)) {
      return path;
    }
  }
  return Canonical("/proc/self/exe");
}

// Finds our bin folder and the drive Z: folder beside it; a drive Z: that
// the session carries for the same bin folder is taken when its path still
// names that folder. True in `from_carried` when it was taken.
[[gnu::noinline]] bool FindSystemFolders(internal::LayerState* s, const internal::CarriedSetup* carried,
                                         bool* from_carried, std::string* error) {
  *from_carried = false;
  std::string exe = RunningProgram();
  if (exe.empty()) {
    *error = std::string("cannot find the running program (/proc/self/exe): ") + std::strerror(errno);
    return false;
  }
  s->bin_folder = exe.substr(0, exe.find_last_of('/'));
  if (s->bin_folder.empty()) s->bin_folder = "/";
  if (carried != nullptr && internal::CarriedSystemFoldersHold(*carried, s->bin_folder)) {
    s->z_folder = carried->z_folder;
    s->z_id = carried->z_id;
    *from_carried = true;
    return true;
  }
  const std::string z = s->bin_folder + "/../" + internal::kZFolderUnderInstall;
  s->z_folder = CanonicalUnder(internal::InstallFolder(s->bin_folder), internal::kZFolderUnderInstall);
  struct stat sb {};
  if (s->z_folder.empty() || stat(s->z_folder.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) {
    *error = "the system's drive Z: folder " + z + " is missing (an incomplete installation)";
    return false;
  }
  s->z_id = internal::FolderIdOf(sb);
  return true;
}

// The start drive and directory of a new session when the configuration
// names none: the drive whose folder holds the host's current directory
// (the deepest such folder), at the DOS directory that leads back to it.
std::pair<char, std::string> StartFromHostDirectory(const Layer& layer) {
  const auto& folders = internal::State().folders;
  std::string cwd = Canonical(".");
  char best = 0;
  for (char d = 'A'; d <= 'Y'; ++d) {
    const auto& f = folders[static_cast<std::size_t>(d - 'A')];
    if (f.empty() || cwd.empty() || !internal::IsInside(cwd, f)) continue;
    if (best == 0 || f.size() > folders[static_cast<std::size_t>(best - 'A')].size()) best = d;
  }
  if (best == 0) {
    char first = 0;
    for (char d = 'A'; d <= 'Y' && first == 0; ++d) {
      if (!folders[static_cast<std::size_t>(d - 'A')].empty()) first = d;
    }
    return {folders[2].empty() && first != 0 ? first : 'C', "\\"};
  }
  const auto& root = folders[static_cast<std::size_t>(best - 'A')];
  std::string dos;
  std::string rel = cwd.substr(root == "/" ? 0 : root.size());
  std::size_t pos = 0;
  while (pos < rel.size()) {
    auto next = rel.find('/', pos + 1);
    std::string part = rel.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
    pos = next == std::string::npos ? rel.size() : next;
    if (part.empty()) continue;
    // The part's short name among the names of the folder that holds it.
    const std::string holder = rel.substr(0, pos - part.size() - 1);
    internal::Fd folder(open((root == "/" ? (holder.empty() ? "/" : holder) : root + holder).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::vector<std::string> names;
    if (!folder || !internal::ReadNames(folder.Get(), &names)) return {best, "\\"};
    const std::vector<std::string> shorts = ShortNames(names);
    const auto at = std::find(names.begin(), names.end(), part);
    if (at == names.end() || shorts[static_cast<std::size_t>(at - names.begin())].empty()) return {best, "\\"};
    dos += "\\" + shorts[static_cast<std::size_t>(at - names.begin())];
  }
  if (dos.empty()) return {best, "\\"};
  ResolvedPath r;
  if (dos.size() > kMaxDirectory || layer.Resolve(std::string(1, best) + ":" + dos, &r) != Error::None ||
      !r.exists || !r.is_directory || Canonical(r.host) != cwd) {
    return {best, "\\"};  // a shaped name leads elsewhere: the root is the nearest sure place
  }
  return {best, r.dos.substr(2)};
}

// Copies a directory text into a record slot.
void StoreDirectory(char (&slot)[kMaxDirectory + 1], const std::string& dir) {
  std::memset(slot, 0, sizeof slot);
  std::memcpy(slot, dir.data(), std::min(dir.size(), kMaxDirectory));
}

}  // namespace

namespace internal {

std::string InstallFolder(const std::string& bin_folder) {
  // The bin folder is canonical, so its parent is too.
  const std::size_t slash = bin_folder.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : bin_folder.substr(0, slash);
}

SessionRecord* ProcessStandInRecord() {
  ZEL_SELDOM_TOUCHED static SessionRecord stand_in;
  return &stand_in;
}

LayerState& State() {
  static LayerState state;
  return state;
}

const PrinterSetting& ConfiguredPrinter() {
  static const PrinterSetting none;
  const auto& s = State();
  return s.started ? s.config.printer : none;
}

const PrinterSetting& ConfiguredDevice(Device device) {
  static const PrinterSetting none;
  const auto& s = State();
  if (!s.started) return none;
  if (device == Device::Prn) return s.config.printer;
  const auto i = static_cast<std::size_t>(device);
  return i < s.config.devices.size() ? s.config.devices[i] : none;
}

}  // namespace internal

Layer& Layer::Get() {
  static Layer layer;
  return layer;
}

namespace {

// A relative ZELDOS_CONF names the file from the folder this program was
// started in; the programs it starts run in other folders (a host program
// in the host folder of the current directory), so from here on the
// variable holds the same name made absolute. Links are left as they are:
// relative drive folders are still taken from the folder the name gives.
void ExportConfigFileAbsolute() {
  const char* named = std::getenv("ZELDOS_CONF");
  if (named == nullptr || named[0] == '\0' || named[0] == '/') return;
  char* const here = getcwd(nullptr, 0);
  if (here == nullptr) return;
  std::string absolute(here);
  std::free(here);
  if (absolute != "/") absolute += '/';
  absolute += named;
  setenv("ZELDOS_CONF", absolute.c_str(), 1);
}

// The configuration file `found` as the programs that join find it: by its
// absolute name once ZELDOS_CONF has been made absolute; "" when there is
// none to give.
std::string NameForJoiners(const std::string& found) {
  if (found.empty() || found.front() == '/') return found;
  const char* absolute = std::getenv("ZELDOS_CONF");
  return absolute != nullptr && absolute[0] == '/' ? absolute : "";
}

}  // namespace

bool Layer::Start(std::string* error, bool* session_lost) {
  if (session_lost != nullptr) *session_lost = false;
  std::string ignored;
  if (error == nullptr) error = &ignored;
  Stop();
  auto& s = internal::State();
  // The session is joined first, so that a program that took its maker's
  // place (Session::Join) removes it however the rest of the start goes.
  // Only a process started with no session makes one: a session that was
  // announced but is gone (a cleaner of the temporary folder removed it) or
  // is not a valid one is never silently replaced by a fresh one, which
  // would start at the configured start directory and act in the wrong
  // folder.
  const char* announced = std::getenv("ZELDOS_SESSION");
  // What the session carries of the start is read with the record. The
  // large records of the start (what was carried, the configuration) are
  // made on the heap: on the stack they would deepen it by pages that a
  // process keeps to its end, the whole of a nested menu's wait.
  const auto seen_record = std::make_unique<internal::Session::Seen>();
  internal::Session::Seen& seen = *seen_record;
  const bool joined = s.session.Join(announced, &seen);
  std::optional<internal::CarriedSetup>& handed = seen.carried;
  // The listings that the program before kept are this one's to check.
  internal::KeepListings(std::move(seen.listings));
  s.config = std::move(*std::make_unique<internal::Config>());
  s.config_carried = false;
  s.carry_file.clear();
  s.folders = {};
  if (!joined && announced != nullptr && announced[0] != '\0') {
    *error = std::string(kSessionLost) + " (" + announced + " is gone or is not a valid session)";
    if (session_lost != nullptr) *session_lost = true;
    return false;
  }
  // A program that joins takes what the session carries where it still
  // holds (dos_carried.cpp), and finds and reads the rest again.
  bool folders_carried = false;
  if (!FindSystemFolders(&s, handed ? &*handed : nullptr, &folders_carried, error)) return false;

  const auto config_record = std::make_unique<internal::Config>();
  internal::Config& config = *config_record;
  const std::string found = internal::FindConfigFile("/etc/zeldos.conf");
  const bool config_carried = handed && internal::CarriedConfigHolds(handed->config, found);
  // A file read in the moment after it changed may be handed on never,
  // however much later: an edit just after the read could have left the
  // same times. The clock is read before the file's stat, so the moment is
  // judged as it was when the file was read.
  bool settled = config_carried;
  if (config_carried) {
    config = std::move(handed->config);
  } else {
    timespec read_at {};
    const bool timed = clock_gettime(CLOCK_REALTIME, &read_at) == 0;
    if (!internal::LoadConfig(found, &config, error)) return false;
    settled = timed && internal::IdentitySettled(config.identity, read_at);
  }
  s.config_carried = folders_carried && config_carried;
  ExportConfigFileAbsolute();
  s.folders = config.drives;
  bool any = false;
  for (const auto& f : s.folders) any = any || !f.empty();
  if (!any) {
    s.folders[2] = Canonical(".");
    if (s.folders[2].empty()) {
      *error = std::string("cannot find the current directory: ") + std::strerror(errno);
      return false;
    }
  }
  s.folders[25] = s.z_folder;
  s.config = config;

  // The start drive and directory, checked now that the drives are known.
  // The directory is a new session's alone: a process that joins one goes
  // on where the session stands, and does not look for it.
  std::string start_dir = "\\";
  if (config.start_drive != 0) {
    if (!DriveExists(config.start_drive)) {
      *error = internal::ConfigMessage(config, config.start_drive_line,
                                       std::string("start drive ") + config.start_drive +
                                           ": is not a configured drive");
      return false;
    }
    if (!joined && !config.start_directory.empty()) {
      ResolvedPath r;
      Error e = Resolve(std::string(1, config.start_drive) + ":" + config.start_directory, &r);
      if (e != Error::None || !r.exists || !r.is_directory || r.dos.size() - 2 > kMaxDirectory) {
        *error = internal::ConfigMessage(config, config.start_directory_line,
                                         "start directory " + config.start_directory +
                                             " does not exist on drive " + config.start_drive + ":");
        return false;
      }
      start_dir = r.dos.substr(2);
    }
  }

  if (!joined) {
    if (!s.session.Create(error)) return false;
    setenv("ZELDOS_SESSION", s.session.Folder().c_str(), 1);
    std::pair<char, std::string> start{config.start_drive, start_dir};
    if (config.start_drive == 0) start = StartFromHostDirectory(*this);
    s.session.Update([&](internal::SessionRecord& r) {
      r.current_drive = start.first;
      StoreDirectory(r.directories[start.first - 'A'], start.second);
    });
  }

  if (const char* carried = std::getenv("ZELDOS_ENV")) {
    s.environment = internal::SplitEnvironment(carried);
  } else {
    s.environment = internal::DefaultEnvironment();
    for (const auto& [name, value] : config.environment) internal::SetEntry(&s.environment, name, value);
  }
  // The cursor record that the program starting this one handed over is
  // this one's now: the start succeeded.
  if (joined && seen.cursor_handed_over) {
    s.session.Update([](internal::SessionRecord& r) {
      if (r.cursor_known == internal::kCursorHandedOver) r.cursor_known = internal::kCursorKnown;
    });
  }
  // What this program found is handed on when it starts a program of ours
  // (CarryForNextProgram), not now: a program that starts none never
  // writes it, and the first paint does not wait for it.
  s.carry_file = s.config_carried || !settled ? std::string() : NameForJoiners(found);
  s.started = true;
  return true;
}

void Layer::Stop() {
  PrinterClose();
  auto& s = internal::State();
  const bool outermost = s.session.IsCreator();
  const std::string folder = outermost ? s.session.Folder() : std::string();
  if (outermost) {
    const char* announced = std::getenv("ZELDOS_SESSION");
    if (announced != nullptr && s.session.Folder() == announced) unsetenv("ZELDOS_SESSION");
  }
  s.session.Close();
  internal::CloseDriveRoots();
  s.started = false;
  sitting::GiveBackForeground();
  // The sitting has ended for the user: what killed sittings left is swept
  // now, off the start's path.
  if (outermost) internal::Session::SweepDeadSessions(folder);
}

void Layer::EmergencyCleanup() noexcept {
  sitting::StandInForTheOutermost();
  internal::RemovePendingTemp();
  internal::PutBackAsideLog();
  internal::RemoveEmulatorFolder();
  internal::Session::EmergencyCleanup();
  sitting::GiveBackForeground();
}

bool Layer::OwnsSession() const { return internal::State().session.IsCreator(); }

pid_t Layer::FoundForeground() const {
  return internal::State().session.Read([](const internal::SessionRecord& r) { return r.found_foreground; });
}

void Layer::SetFoundForeground(pid_t group) {
  internal::State().session.Update([group](internal::SessionRecord& r) { r.found_foreground = group; });
}

int Layer::Version() const { return internal::State().config.version; }

bool Layer::DriveExists(char drive) const {
  char d = ascii::DriveLetter(drive);
  return d != 0 && !internal::State().folders[static_cast<std::size_t>(d - 'A')].empty();
}

namespace {

// The current drive as recorded, C: when the record holds none.
char RecordedDrive(const internal::SessionRecord& r) {
  return ascii::DriveLetter(r.current_drive) != 0 ? ascii::DriveLetter(r.current_drive) : 'C';
}

// The current directory of drive `d` ('A'..'Z') as recorded, "\" when the
// record holds none that is sound.
std::string RecordedDirectory(const internal::SessionRecord& r, char d) {
  const auto& slot = r.directories[d - 'A'];
  std::string dir(slot, strnlen(slot, sizeof slot));
  if (dir.empty() || dir.front() != '\\' || dir.size() > kMaxDirectory) return "\\";
  return dir;
}

}  // namespace

char Layer::CurrentDrive() const { return internal::State().session.Read(RecordedDrive); }

Error Layer::SetCurrentDrive(char drive) {
  char d = ascii::DriveLetter(drive);
  if (d == 0 || !DriveExists(d)) return Error::InvalidDrive;
  internal::State().session.Update([d](internal::SessionRecord& r) { r.current_drive = d; });
  return Error::None;
}

std::string Layer::CurrentDirectory(char drive) const {
  char d = ascii::DriveLetter(drive);
  if (d == 0) return "\\";
  return internal::State().session.Read([d](const internal::SessionRecord& r) { return RecordedDirectory(r, d); });
}

namespace internal {

char CurrentDriveAndDirectory(std::string* dir) {
  return State().session.Read([dir](const SessionRecord& r) {
    const char d = RecordedDrive(r);
    *dir = RecordedDirectory(r, d);
    return d;
  });
}

}  // namespace internal

Error Layer::ChangeDirectory(std::string_view dos_path) {
  ResolvedPath r;
  if (Error e = Resolve(dos_path, &r); e != Error::None) return e;
  if (!r.exists || !r.is_directory) return Error::PathNotFound;
  std::string dir = r.dos.substr(2);
  if (dir.size() > kMaxDirectory) return Error::TooLong;
  internal::State().session.Update(
      [&](internal::SessionRecord& rec) { StoreDirectory(rec.directories[r.drive - 'A'], dir); });
  return Error::None;
}

char Layer::DriveOfHandle(int fd) const {
  struct stat sb {};
  if (fd < 0 || fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) return 0;
  const std::string path = Canonical("/proc/self/fd/" + std::to_string(fd));
  if (path.empty()) return 0;
  const auto& folders = internal::State().folders;
  char best = 0;
  for (char d = 'A'; d <= 'Z'; ++d) {
    const auto& f = folders[static_cast<std::size_t>(d - 'A')];
    if (f.empty() || !internal::IsInside(path, f)) continue;
    if (best == 0 || f.size() > folders[static_cast<std::size_t>(best - 'A')].size()) best = d;
  }
  return best;
}

bool Layer::BreakChecking() const {
  return internal::State().session.Read([](const internal::SessionRecord& r) { return r.break_checking != 0; });
}

void Layer::SetBreakChecking(bool on) {
  internal::State().session.Update([on](internal::SessionRecord& r) { r.break_checking = on ? 1 : 0; });
}

std::optional<std::pair<int, int>> Layer::CursorRecord() const {
  return internal::State().session.Read([](const internal::SessionRecord& r) {
    return r.cursor_known == internal::kCursorKnown
               ? std::optional<std::pair<int, int>>({r.cursor_row, r.cursor_col})
               : std::nullopt;
  });
}

void Layer::SetCursorRecord(std::optional<std::pair<int, int>> row_col) {
  internal::State().session.Update([&](internal::SessionRecord& r) {
    r.cursor_known = row_col.has_value() ? internal::kCursorKnown : internal::kCursorUnknown;
    r.cursor_row = row_col ? row_col->first : 0;
    r.cursor_col = row_col ? row_col->second : 0;
  });
}

void Layer::HandOverCursorRecord(std::pair<int, int> row_col) {
  internal::State().session.Update([&](internal::SessionRecord& r) {
    r.cursor_known = internal::kCursorHandedOver;
    r.cursor_row = row_col.first;
    r.cursor_col = row_col.second;
  });
}

std::string Layer::SavedTerminalState() const {
  return internal::State().session.Read([](const internal::SessionRecord& r) {
    std::size_t n = std::min<std::size_t>(r.terminal_size, kMaxTerminalState);
    return std::string(reinterpret_cast<const char*>(r.terminal), n);
  });
}

bool Layer::KeyboardProtocolMarked() const {
  return internal::State().session.Read([](const internal::SessionRecord& r) {
    // A signal handler may store it at any moment, without the lock.
    return std::atomic_ref<std::uint8_t>(const_cast<std::uint8_t&>(r.keyboard_pushed)).load() != 0;
  });
}

void Layer::MarkKeyboardProtocol(bool pushed) noexcept { internal::State().session.MarkKeyboardProtocol(pushed); }

bool Layer::SetSavedTerminalState(std::string_view bytes) {
  if (bytes.size() > kMaxTerminalState) return false;
  internal::State().session.Update([&](internal::SessionRecord& r) {
    if (!bytes.empty()) std::memcpy(r.terminal, bytes.data(), bytes.size());
    r.terminal_size = static_cast<std::uint32_t>(bytes.size());
  });
  return true;
}

}  // namespace zel::platform::dos

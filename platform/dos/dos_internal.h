// The DOS layer's inner parts, shared by its source files and its tests; no
// other code includes this header.
//
// The data model: one LayerState per process (State()) holds the loaded
// configuration (Config: a host folder per drive letter, the start drive and
// directory, [environment] lines, the printer setting, the DOS version), the
// system's own folders (drive Z: and our bin folder), this process's DOS
// environment, and the Session: a fixed-size SessionRecord in a file of a
// private session folder, mapped shared so that every process of the session
// sees one current drive, one set of current directories, one BREAK setting,
// one cursor record and one saved terminal state.
#pragma once

#include <limits.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <forward_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/host/host_fd.h"

namespace zel::platform::dos::internal {

// The longest line of the configuration file, in bytes (line end not counted).
inline constexpr std::size_t kMaxConfigLine = 4096;
// The largest configuration file, in bytes.
inline constexpr std::size_t kMaxConfigFile = 1 << 20;

// Where the printer's output goes.
struct PrinterSetting {
  enum class Kind { None, File, Pipe };
  Kind kind = Kind::None;
  std::string target;  // the host file (absolute), or the shell command
  std::string folder;  // where the command runs: the configuration file's folder
};

// The PC emulator that runs 16-bit DOS programs.
struct EmulatorSetting {
  std::string program = "dosbox";  // a name sought on the host's PATH, or a path; "": none
  std::string own_config;          // the sysop's emulator configuration (absolute), "": none
  bool window = true;              // a window when there is a display; false: always headless
  std::string log;                 // where its messages go (absolute); "": the sitting's own
};

// Which folder a path named when it was looked at.
struct FolderId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FolderId&) const = default;
};
FolderId FolderIdOf(const struct stat& st);

// What tells a file's content apart without reading it: an edit or a
// replacement changes at least one of these.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_sec = 0;
  std::int64_t modified_nsec = 0;
  std::int64_t changed_sec = 0;
  std::int64_t changed_nsec = 0;
  bool operator==(const FileIdentity&) const = default;
};
FileIdentity FileIdentityOf(const struct stat& st);

// The configuration file, read and checked (drive folders exist). Every
// member is carried in the session to the programs that join it
// (dos_carried.cpp): a new member is carried there too.
struct Config {
  std::string file;                    // the file as found; empty: no file
  FileIdentity identity;               // the file as it was read
  std::array<std::string, 26> drives;  // canonical host folder per letter; "" = none
  // Each drive's folder as the file names it (made absolute), and the
  // folder it named when it was read.
  std::array<std::string, 26> drives_named;
  std::array<FolderId, 26> drive_ids;
  char start_drive = 0;                // 0: not given
  int start_drive_line = 0;
  std::string start_directory;         // "\ZELBBS" (upper case), empty: not given
  int start_directory_line = 0;
  std::vector<std::pair<std::string, std::string>> environment;  // NAME, value
  PrinterSetting printer;              // PRN (and LPT1)
  // The other devices that [devices] names, by Device value (LPT2 ... COM4;
  // AUX is COM1).
  std::array<PrinterSetting, 10> devices;
  EmulatorSetting emulator;
  int version = 622;
};

// Which configuration file to read: ZELDOS_CONF when set (set but empty: no
// file at all), else $XDG_CONFIG_HOME/zeldos/zeldos.conf (or
// $HOME/.config/zeldos/zeldos.conf) when it is there, else `system_path`
// when it is there. Empty: no file.
std::string FindConfigFile(const char* system_path);

// Reads and checks the configuration file `path` (empty: the built-in
// defaults). False with one line "<file>:<line>: <what is wrong>", or
// "<file>: <what is wrong>" for the file as a whole: it cannot be read, is
// not a regular file, is larger than kMaxConfigFile, or maps no drive.
bool LoadConfig(const std::string& path, Config* out, std::string* error);

// What keeps a file that output is appended to (a device's file, the
// emulator's log) from being one: its folder is missing, or it is a folder.
enum class OutputFileFault { None, NoFolder, IsFolder };
OutputFileFault CheckOutputFile(const std::string& path);

// "<file>:<line>: <what>", the form of every configuration message.
std::string ConfigMessage(const Config& config, int line, const std::string& what);

// The most that the session carries of the system's folders and the
// configuration, encoded; a larger configuration is read by every program.
// (The record's file stays small: a sitting run under a low limit of the
// size of a file, RLIMIT_FSIZE, must still be able to make it.)
inline constexpr std::size_t kMaxCarried = 4096;
// The most that the session carries of folder listings, encoded.
inline constexpr std::size_t kMaxCarriedListings = 2048;

// The system's folders and the configuration as the session carries them
// from the program that found them to the programs that join it
// (dos_carried.cpp).
struct CarriedSetup {
  std::string bin_folder;  // canonical
  std::string z_folder;    // canonical
  FolderId z_id;
  Config config;  // its `file` as a program that joins finds it (absolute)
};
// The encoded form; empty when it is larger than kMaxCarried.
std::string EncodeCarried(const CarriedSetup& setup);
// False when `bytes` is not a whole encoding of this build's form.
bool DecodeCarried(std::string_view bytes, CarriedSetup* setup);
// How long ago a configuration file must have changed to be carried: a
// later edit gets other times (file systems that stamp whole seconds need
// the longer wait).
inline constexpr std::int64_t kSettledNs = 20'000'000;
inline constexpr std::int64_t kSettledCoarseNs = 2'000'000'000;
// A folder's listing as kept: the folder's identity when it was listed, and
// its names in byte order.
struct KeptListing {
  FileIdentity folder;
  std::vector<std::string> names;
};
// The listings encoded, as many as fit in `room` bytes.
std::string EncodeListings(const std::vector<KeptListing>& listings, std::size_t room);
// False when `bytes` is not a whole encoding of this form, or a name in it
// could not be a folder's entry (empty, ".", "..", holding "/" or a zero
// byte, or out of byte order).
bool DecodeListings(std::string_view bytes, std::vector<KeptListing>* listings);
// Whether the file of `id` had last changed long enough before `seen_at`
// (the clock read before the stat that gave `id`) for a later change to
// show other times; without `seen_at`, before now.
bool IdentitySettled(const FileIdentity& id, const timespec& seen_at);
bool IdentitySettled(const FileIdentity& id);
// Where drive Z:'s folder lies under the folder that holds our bin folder.
inline constexpr char kZFolderUnderInstall[] = "share/zeldos/z";
// The folder that holds the canonical bin folder `bin_folder` ("/" at the
// top), canonical too.
std::string InstallFolder(const std::string& bin_folder);
// Whether the carried drive Z: holds for a program in `bin_folder`: the same
// bin folder, and the path of its Z: folder still names the folder carried.
bool CarriedSystemFoldersHold(const CarriedSetup& setup, const std::string& bin_folder);
// Whether the carried configuration holds for the file `path` that this
// program found: the same file, unchanged, every drive folder's paths still
// naming the folder they named, every output file's folder still there.
bool CarriedConfigHolds(const Config& config, const std::string& path);

// What the session's cursor record holds: nothing, the cursor where a
// program left it, or that place handed to a program of ours that has not
// yet started (Layer::HandOverCursorRecord).
enum CursorKnown : std::uint8_t { kCursorUnknown = 0, kCursorKnown = 1, kCursorHandedOver = 2 };

// The state that every process of a session shares, kept in one file.
struct SessionRecord {
  char magic[8];
  std::uint32_t size;  // sizeof(SessionRecord), a check on the layout
  char current_drive;
  std::uint8_t break_checking;
  std::uint8_t cursor_known;  // a CursorKnown value
  // 1 while a program of ours has the keyboard protocol pushed on the
  // terminal (set after the push went out, cleared before the pop): one
  // killed then leaves it set for the run above to pop. Written with
  // atomic stores, by signal handlers too.
  std::uint8_t keyboard_pushed;
  std::int32_t cursor_row;
  std::int32_t cursor_col;
  // The process that removes the session at its end: its id, and when it
  // made the session (TicksSinceBoot). An exec keeps the id and the start
  // time of the process, so the program that takes the creator's place in its
  // process finds itself here, started no later than the session was made;
  // a later process given the same id started after that.
  std::int32_t maker_pid;
  std::uint64_t maker_made;
  // The group that had the terminal's foreground before the sitting made a
  // group of its own, to be given it back at the end; 0: the sitting kept
  // the group it was started in.
  std::int32_t found_foreground;
  char directories[26][kMaxDirectory + 1];  // "\" or "\ZELBBS", zero-ended
  std::uint32_t terminal_size;
  std::uint8_t terminal[kMaxTerminalState];
  // The reset of a live log: the part asked of the next interpreter run
  // (ResetPart), and the backup COPY's record.
  std::uint8_t reset_part;
  std::uint8_t backup_recorded;
  std::uint8_t reserved2[2];
  // The pid namespace of the maker (the inode of its /proc/self/ns/pid);
  // 0: not known. A folder another namespace can see (a container sharing
  // /dev/shm) names a maker whose id means nothing here.
  std::uint32_t maker_pid_namespace;
  std::uint64_t backup_source_device;
  std::uint64_t backup_source_inode;
  std::uint64_t backup_source_birth;
  std::uint64_t backup_copied;
  std::uint64_t backup_device;
  std::uint64_t backup_inode;
  std::uint64_t backup_birth;
  char backup_dos[kMaxPath + 1];  // zero-ended
  // The log of the reset's DEL while it is set aside under its private
  // name: the log's DOS path (which leads to its folder), the private name
  // and the log's own host name (zero-ended; reset_aside[0] == 0: none). Written before the rename and
  // cleared once the log is back or gone, so that the program that waits
  // for the interpreter puts the log back if the interpreter was killed
  // with no handler run (Layer::PutBackUnfinishedReset).
  char reset_dos[kMaxPath + 1];
  char reset_aside[32];
  char reset_log[NAME_MAX + 1];
  // What the session's programs found at their start and hand on to the
  // ones that join: the system's folders and the configuration, read and
  // checked (EncodeCarried). 0: nothing carried. Last, so that a process
  // that carries nothing never touches its pages.
  std::uint32_t carried_size;
  std::uint8_t carried[kMaxCarried];
  // The folder listings that the program before kept (ListFolder), handed
  // on as it started a program of ours (EncodeListings); 0: none.
  std::uint32_t listings_size;
  std::uint8_t listings[kMaxCarriedListings];
};

// A session folder and its mapped record; before Start (or after Stop) a
// private record of this process stands in, so every call has an answer.
class Session {
 public:
  // A session whose stand-in record (see Record) is its own, on the heap.
  Session();
  // A session whose stand-in record is `stand_in`: zeroed storage that
  // outlives it, written only on the stand-in's first use.
  explicit Session(SessionRecord* stand_in);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Joins the session folder `path` if it is a valid session of this user:
  // an absolute path naming a real folder (not a link) owned by us with mode
  // exactly 0700, holding a record file of ours of the right size and kind.
  // When the record names this process as the creator (its id and start time:
  // the creator replaced itself with this program), this process takes the
  // maker's part over: it removes the session at its end as Create's caller
  // would (Close, EmergencyCleanup, the end of the process).
  // What a process that joins reads of the record with its check, under
  // the same lock: what it carries of the start (CarriedSetup, when it is a
  // whole encoding of this form), and whether a cursor record was handed
  // over to the program starting.
  struct Seen {
    std::optional<CarriedSetup> carried;
    std::vector<KeptListing> listings;
    bool cursor_handed_over = false;
  };
  bool Join(const char* path, Seen* seen = nullptr);

  // Makes a new session folder (mkdtemp, mode 0700) under $XDG_RUNTIME_DIR,
  // $TMPDIR, /dev/shm (a sticky tmpfs) or /tmp, the first that works, with a
  // fresh record. False with a message when none works.
  bool Create(std::string* error);

  // Lets go of the session; the process that created it removes it.
  void Close();

  // Removes the session folders of this user that sittings ended without a
  // chance to remove (killed by SIGKILL, say), in the folders Create tries
  // up to the one holding `own_folder` (this sitting's, removed already):
  // only a real folder of ours, mode 0700, holding nothing but its record
  // (and the emulator's log), whose maker is gone; a folder without a
  // record only once it is over a minute old. Once a process, for the
  // outermost run at its end.
  static void SweepDeadSessions(const std::string& own_folder);

  bool Active() const { return fd_ >= 0; }
  // Sets or clears the record's keyboard_pushed mark, without the lock.
  // Async-signal-safe; nothing while no session is joined.
  void MarkKeyboardProtocol(bool pushed) noexcept;
  // True in the process that removes the session at its end: the one that
  // made the folder, or the program that took its place (not their forks).
  bool IsCreator() const;
  // True when the creator may replace itself with a program of ours, which
  // then takes the removal over on joining: its start time is known, so the
  // record can tell that program from a later process given the same id.
  bool CanHandOver() const { return IsCreator() && creator_made_ != 0; }
  const std::string& Folder() const { return folder_; }

  // Runs `read(const SessionRecord&)` under a shared lock.
  template <class F>
  auto Read(F&& read) const {
    Lock(false);
    struct Unlocker {
      const Session* s;
      ~Unlocker() { s->Unlock(); }
    } unlock{this};
    return read(static_cast<const SessionRecord&>(Record()));
  }

  // Runs `change(SessionRecord&)` under an exclusive lock.
  template <class F>
  void Update(F&& change) {
    Lock(true);
    change(Record());
    Unlock();
  }

  // See Layer::EmergencyCleanup.
  static void EmergencyCleanup() noexcept;

 private:
  void Lock(bool exclusive) const;
  void Unlock() const;
  // What a joining process reads of the record when it maps it.
  struct JoinedRecord {
    pid_t maker_pid = 0;
    std::uint64_t maker_made = 0;
    Seen* seen = nullptr;
  };
  bool MapRecord(int fd, bool fresh = false, std::uint64_t made_at = 0, JoinedRecord* seen = nullptr);
  void HoldRemoval(dev_t device, ino_t inode);

  int fd_ = -1;
  // The mapped record, or the stand-in of this process alone, which is
  // filled on its first use: a process that joins or makes a session at its
  // start never touches the stand-in's pages.
  SessionRecord& Record() const;

  mutable SessionRecord* record_ = nullptr;  // the mapped record, local_, or not yet either
  std::string folder_;
  pid_t creator_ = 0;  // our pid when this process removes the folder at its end
  std::uint64_t creator_made_ = 0;  // when the session was made; 0: not known
  std::unique_ptr<SessionRecord> own_stand_in_;  // Session() only
  SessionRecord* local_;                         // the stand-in record
};

// What /proc/PID/stat tells of a process: its state letter ('Z' for one that
// has ended and is not yet collected), its parent, and its start time in
// clock ticks after boot.
struct ProcessStat {
  char state = 0;
  pid_t parent = 0;
  std::uint64_t start = 0;
};
// Reads the stat file at `path`; false when the process has gone or the
// line is not understood. Async-signal-safe.
bool ReadProcessStat(const char* path, ProcessStat* stat) noexcept;

// The folders that $XDG_RUNTIME_DIR and $TMPDIR name, in that order, each
// where it names an absolute path.
std::vector<std::string> NamedRuntimeFolders();
// The folders a session is made in, in the order tried: the named runtime
// folders, /dev/shm where it is a sticky folder in memory, and /tmp.
std::vector<std::string> SessionBases();

// The start time of this process in clock ticks after boot (/proc/self/stat);
// an exec keeps it. 0 when it cannot be read. Async-signal-safe.
std::uint64_t ProcessStartTime() noexcept;
// The time now in the same clock ticks after boot (no system call); 0 when
// the clock cannot be read.
std::uint64_t TicksSinceBoot() noexcept;

// Sets a record to the state of a new session: drive C:, every directory at
// its root, BREAK off, no cursor record, no saved terminal state.
void InitRecord(SessionRecord* record);

// A host descriptor that closes itself.
using Fd = platform::OwnedFd;

// Where a walk down a drive ended: the folder that holds the entry, open as
// a path descriptor, and the entry's host name in it. Every host call on the
// entry is made relative to `folder` (openat, unlinkat, renameat ...), so no
// path text is handed to the kernel again after the walk.
struct Spot {
  char drive = 0;           // the drive whose folder holds it (a link may lead to another)
  Fd folder;                // the holding folder (O_PATH); the drive's root for the root itself
  std::string folder_host;  // its host path, for messages and the text a script is started by
  std::string name;         // the host name in `folder`; empty: the entry is `folder` itself
  bool exists = false;      // something is there (for a link: its target)
  bool blocked = false;     // a link that the layer does not follow holds the name
  bool is_link = false;     // the entry itself is a link (only when the last part is kept)
  bool kernel_follows = false;  // drive Z:'s own links, followed by the kernel
  bool leftovers = false;   // the folder holds temporary files of COPY (".zelcopy-")
  struct stat st {};        // what the entry stands for, links followed, when it exists
  std::string Host() const { return name.empty() ? folder_host : JoinHost(folder_host, name); }
  static std::string JoinHost(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
  }
};

// Whether the walk follows a link at the last part (to open what it names)
// or keeps the link itself (to delete or rename the entry).
enum class LastPart { Follow, Keep };

// A DOS path walked: its drive and full DOS form, and the spot of its last part.
struct Walked {
  char drive = 'C';
  std::string dos;
  Spot spot;
};

// Makes `dos_path` full and walks it down from its drive's root folder, one
// part at a time: each folder is read and the entry whose short name is the
// part is taken, opened with O_NOFOLLOW; a link on the way is read and
// followed by the walk itself from the root of the drive it leads into
// (bounded hops), and a link leading anywhere else stops the walk. The
// errors are Resolve's. A missing last part gives a spot whose name is the
// part's shaped form.
Error Walk(std::string_view dos_path, LastPart last, Walked* out);

// Opens the entry of a spot with `flags` (O_NOFOLLOW added unless the
// kernel follows drive Z:'s links; O_CLOEXEC as the caller gives it). -1
// with errno; ELOOP when a link has taken the entry's place since the walk.
int OpenSpot(const Spot& spot, int flags, mode_t mode = 0);

// What the entry `name` of the folder open at `folder` (host text
// `folder_host`) stands for, a link followed as the walk follows it. False
// when it is gone or a link that the layer does not follow.
bool EntryStat(int folder, const std::string& folder_host, const std::string& name, bool kernel_follows,
               struct stat* st);

// The current drive and (in `dir`) its current directory, read together
// from the session record under one lock.
char CurrentDriveAndDirectory(std::string* dir);

// True when what `fd` is open on lies on a file system of this machine
// alone (memory or a local disk): one shared over the network (NFS, SMB, a
// virtual machine's shared folder) holds the folders of sittings on other
// machines, whose process ids mean nothing here, and may not show a
// change of a folder or a file in its times at once; nor may a file
// system in user space.
bool OnLocalDisk(int fd);
bool OnLocalDisk(const char* path);

// The names of the folder open at `fd`, in byte order, "." and ".." left
// out. False with errno when it cannot be read.
bool ReadNames(int fd, std::vector<std::string>* names);

// A folder's names, in byte order, and their short names (ShortNames).
struct FolderNames {
  std::vector<std::string> names;
  std::vector<std::string> shorts;
};
// The names of the folder open at `fd` (any descriptor of it, O_PATH
// too) with their short names. A listing is kept and given again while
// the folder shows the same device, inode, size and times (one fstat):
// adding, removing or renaming an entry changes its times. A folder
// changed in the moment before it was listed, or a large one, is listed
// every time. Nullptr with errno when it cannot be read; what it points to
// holds until the next call.
const FolderNames* ListFolder(int fd);
// The listings kept now, and the ones that the program before handed on,
// kept as if listed here (each is checked against its folder on use).
std::vector<KeptListing> KeptListings();
void KeepListings(std::vector<KeptListing> listings);
// Hands on in the session, for the program of ours about to start, what
// this program found at its start (the system's folders and the
// configuration, once, when the file had not changed in the moment before
// it was read, as Start judged it then, and lies on a local file system)
// and the folder listings it keeps, under one lock.
void CarryForNextProgram();

// Removes the temporary files that copies killed on the way left in the
// folder open at `fd` (their lock is free), never the file of a copy that
// still runs.
void SweepLeftovers(int fd);

// Removes the temporary file of a copy under way (a named one; an unnamed
// one goes by itself). Async-signal-safe: for the fatal-signal path.
void RemovePendingTemp() noexcept;

// Puts the log of a reset under way back under its own name when the reset
// had set it aside. Async-signal-safe: for the fatal-signal path.
void PutBackAsideLog() noexcept;

// Whether BeginReplace may make its file unnamed (O_TMPFILE); tests turn it
// off to check the named form on a file system that has both.
void AllowUnnamedTemp(bool allow);

// The prefix of COPY's named temporary files.
inline constexpr std::string_view kCopyTempPrefix = ".zelcopy-";

// The DOS error that a host error number of a file operation stands for:
// the one table of the layer.
Error ErrorOf(int host_errno);

// Whether the file that `st` describes is read-only to DOS: its owner's
// write bit is clear (whoever runs the program, root included).
inline bool IsReadOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

// Everything the layer holds for this process.
// The storage of the stand-in record of this process's session (the
// layer state's): apart from the zeroed data that every start writes, since
// a process that joins or makes a session never touches it.
SessionRecord* ProcessStandInRecord();

struct LayerState {
  bool started = false;
  Config config;
  std::array<std::string, 26> folders;  // the drives in use, Z: included
  std::string z_folder;                 // canonical
  std::string bin_folder;               // canonical folder of our programs
  FolderId z_id;                        // the folder z_folder named at the start
  // The configuration and the system's folders were taken from what the
  // session carries (not read and resolved again).
  bool config_carried = false;
  // The configuration file, as the programs that join find it, while what
  // this program found is still to be handed on; "" when nothing is.
  std::string carry_file;
  std::vector<std::string> environment;
  std::array<int, 26> roots{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                            -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};  // opened on first use
  Session session{ProcessStandInRecord()};
};

// The root folder of a drive in use, opened (O_PATH) on first use and kept;
// -1 with errno when it cannot be opened.
int DriveRoot(char drive);
// Closes the kept root folders.
void CloseDriveRoots();

LayerState& State();

// The environment block carried between our processes in ZELDOS_ENV: the
// entries joined by '\n'.
std::string JoinEnvironment(const std::vector<std::string>& entries);
std::vector<std::string> SplitEnvironment(std::string_view block);
// The default DOS environment: COMSPEC, PATH and PROMPT.
std::vector<std::string> DefaultEnvironment();
// Sets (or, with an empty value, removes) NAME in `entries`; the name must
// already be checked and upper-cased.
void SetEntry(std::vector<std::string>* entries, std::string_view name, std::string_view value);

// How a program is started: the host file, its argv and environment, and the
// folder it starts in (empty: ours).
struct LaunchPlan {
  LaunchPlan() = default;
  // Moved, never copied: `envp` points into `set_entries`.
  LaunchPlan(LaunchPlan&&) = default;
  LaunchPlan& operator=(LaunchPlan&&) = default;

  std::string program;
  std::vector<std::string> argv;
  // The environment, NAME=value each, ended by a NUL where the view ends:
  // the host entries it keeps, not copied (this process's environment,
  // which nothing changes between a plan and its start), and the entries
  // set for the program, held in `set_entries`.
  std::vector<std::string_view> envp;
  std::forward_list<std::string> set_entries;
  std::string cwd;
  // The program file and the folder, open: an ELF program is started by its
  // descriptor (by_descriptor), a script by its path; the folder by descriptor.
  std::shared_ptr<Fd> program_fd;
  std::shared_ptr<Fd> cwd_fd;
  bool by_descriptor = false;
};

// Starts a command of the sitting with posix_spawn (`actions` as given,
// every signal at its default and none blocked) and waits for it; while it
// runs, a signal that ends this process ends it first, and what it leaves
// running when a signal ended it is ended before this returns. The
// posix_spawn error (0: it ran), and its wait status in `status` (-1: not
// known). Once the program has started, `argv` and `envp` are emptied: the
// wait, which may last the whole sitting, holds no copy of them.
int SpawnCommand(const std::string& path, const posix_spawn_file_actions_t* actions,
                 std::vector<std::string>& argv, std::vector<std::string>& envp, int* status);
// The same for a planned launch (its folder and, for an ELF program, its
// open file), by a start of our own where the kernel allows it: a child
// that shares this process's memory until its exec, made with its handlers
// cleared, which puts at their defaults only the signals that may be
// ignored (those without a handler of term_signals). The errno of a start
// that failed, the exec's among them. Once the program has started, the
// plan's program, folder, arguments and environment are emptied (its open
// files stay).
int StartCommand(LaunchPlan& plan, int* status);
// Whether StartCommand makes the start of its own (true unless a test has
// asked for posix_spawn, the start where the kernel refuses it).
bool OwnStartWanted();
void SetOwnStartWanted(bool wanted);
// Whether the kernel has refused the start of our own (no clone3 that
// clears the handlers, or a filter that forbids it): posix_spawn starts.
bool OwnStartRefused();
// For a test that measures the child's stack: the child of the start of
// our own runs on `stack` (`size` bytes, 16-byte aligned) in place of its
// own buffer; nullptr puts its own back.
void SetOwnStartStack(unsigned char* stack, std::size_t size);

// Splits a command tail into host arguments: blanks and tabs separate,
// double quotes group and are removed ("" gives an empty argument).
std::vector<std::string> SplitTail(std::string_view tail);

// Builds the start of `host_program` (`host_environment`'s strings must
// outlive the plan). Programs of ours get {dos_name, tail}
// (no second element for an empty tail) and the host environment with
// ZELDOS_ENV and ZELDOS_SESSION; others get the tail split, the host
// environment (host PATH kept) with each DOS entry but PATH and ZELDOS_* set
// over it, and ZELDOS_ENV and ZELDOS_SESSION.
LaunchPlan PlanLaunch(const std::string& host_program, bool ours, std::string_view dos_name,
                      std::string_view tail, const std::vector<std::string>& dos_environment,
                      std::vector<std::string_view> host_environment, const std::string& session_folder,
                      const std::string& cwd);

// What the first bytes of a program file make it, and whether its name
// ends in .COM or .EXE (`head`: the file's first bytes, 64 or as many as it has;
// `new_header`: the two bytes at the offset that an MZ header names at 0x3C,
// empty when there are none).
ProgramKind KindOfProgram(std::string_view head, std::string_view new_header, bool dos_name);
// The same for the open file `fd` (its first bytes read where they stand),
// whose host or DOS name is `name`; and for the host file `host`.
ProgramKind KindOfProgramAt(int fd, std::string_view name);
ProgramKind KindOfProgramFile(const std::string& host);

// The sitting's own log of the emulator's messages: in the session folder,
// removed with it.
inline constexpr const char* kEmulatorLogName = "emulator.log";

// What the generated start-up in the emulator is given.
struct EmulatorRun {
  std::array<std::string, 26> folders;      // host folder per drive to mount ("" none)
  std::array<std::string, 26> directories;  // each drive's current directory, "\ZELBBS"
  char current_drive = 'C';
  char private_drive = 'Y';                 // the letter of the private folder
  std::string program;                      // full DOS path "D:\ZELBBS\BOARD.EXE"
  std::string tail;                         // as given to Exec
  std::vector<std::string> environment;     // NAME=value
  bool sysop_batch = false;                 // the sysop's [autoexec] is in SYSOP.BAT
};

// The first letter from Y down that no drive in `folders` holds; 0: none.
char FreeDriveLetter(const std::array<std::string, 26>& folders);
// Whether a command tail can reach a program through the emulator's shell,
// which takes % < > | (and line ends) as its own.
bool TailCanPass(std::string_view tail);
// Whether an environment entry can be set in the emulator's shell (the same
// characters; COMSPEC is the emulator's own).
bool EntryCanPass(std::string_view entry);
// The emulator's configuration of ours, given before the sysop's: its
// settings. The emulator is started with every [autoexec] left out; what
// it runs is the commands of EmulatorCommands, which mount the private
// folder and every drive and start the batch file.
std::string EmulatorFirstConfig(bool headless);
std::vector<std::string> EmulatorCommands(const EmulatorRun& run, const std::string& private_folder);
// The lines of the [autoexec] sections of an emulator configuration, as
// the emulator takes them (blanks around a line dropped, no empty line and
// no comment line, every [autoexec] section in turn), in a batch file's
// form; "" when there are none. The batch file of EmulatorBatch CALLs it,
// so that a batch file that it starts without CALL comes back.
std::string SysopBatch(std::string_view config);
// The batch file, in the private folder, that the emulator runs: checks the
// drives, sets the environment and the directories, writes where it stands,
// runs the program, and writes its exit code and the drive and directories
// it left.
std::string EmulatorBatch(const EmulatorRun& run);

// What the emulator left in the private folder.
struct EmulatorOutcome {
  bool started = false;            // the program was started
  std::optional<int> exit_code;    // its exit code, when it ended by itself
  char unmounted = 0;              // a drive that the emulator could not mount
  bool not_found = false;          // it did not find the program
  char current_drive = 0;          // the drive it left current; 0: not known
  std::array<std::string, 26> directories;  // each drive's directory it left ("" not known)
  char drive_before = 0;           // the same just before the program
  std::array<std::string, 26> directories_before;
};
// Reads the files of the private folder `io_folder`.
EmulatorOutcome ReadEmulatorOutcome(const std::string& io_folder);

// For the way out by a fatal signal while the emulator runs: the files of
// ours in its private folder, and the folder. Async-signal-safe.
void RemoveEmulatorFolder() noexcept;

// Runs the 16-bit DOS program at `program` (found, with its host path) in
// the emulator and waits; see Layer::Exec.
ExecResult RunInEmulator(Layer& layer, const ResolvedPath& program, std::string_view tail,
                         const std::vector<std::string>& environment);

// The configured printer target (Kind::None before Start).
const PrinterSetting& ConfiguredPrinter();
// The configured target of a device (PRN: the printer's); Kind::None when
// none is named, or before Start.
const PrinterSetting& ConfiguredDevice(Device device);
// Opens a descriptor of its own on a device's target for writing: the file
// appended to, or the command started with its input a pipe whose blocking
// end is given. -1 with errno (ENXIO when the device has no target).
int OpenDeviceTarget(Device device);

// How long a write to a printer command may wait for it to take the bytes.
void SetPrinterTimeoutMs(int ms);

// True when `path` is `folder` or lies inside it (both canonical).
bool IsInside(const std::string& path, const std::string& folder);

// The canonical form of an existing path (realpath), or "".
std::string Canonical(const std::string& path);
// The same for `rest` (a relative path) inside `folder`, which is already
// canonical: only the parts of `rest` are looked at.
std::string CanonicalUnder(const std::string& folder, std::string_view rest);

}  // namespace zel::platform::dos::internal

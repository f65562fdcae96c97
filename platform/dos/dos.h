// The DOS layer: drive letters over host folders, the system-wide current
// drive and directories, DOS file names, the DOS environment, the start of
// programs and the printer device.
//
// The layer's configuration (zeldos.conf) maps drive letters to host folders;
// drive Z: is the system's own folder holding COMMAND.COM, ZELNEW.EXE and
// MORE.COM. The current drive, the current directory of every drive and the
// BREAK setting live in the session: a private state shared by every process
// of one sitting, created by the outermost process of ours and removed when it
// ends (or when the program of ours that it replaced itself with ends). A
// "cd" made by one interpreter run therefore holds for the next run and for
// the menu program itself.
//
// DOS names: every part of a DOS path is shaped to eight-plus-three
// (ShapeName) and matched against the short names of the host folder's
// entries (ShortNames): a host name that is an eight-plus-three name already
// is that name (letter case aside), any other gets a tilde name of its own.
// Every host call on a DOS path is made through folder descriptors walked
// down from the drive's root, so a link swapped in meanwhile leads nowhere.
//
// Failures come back as the DOS error codes that DOS itself would give; the
// caller turns them into its own messages or numbered errors.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zel::platform::dos {

// The DOS error codes that the layer reports (DOS extended error numbers).
enum class Error : int {
  None = 0,
  FileNotFound = 2,
  PathNotFound = 3,
  TooManyOpenFiles = 4,
  AccessDenied = 5,
  InvalidHandle = 6,
  ArenaTrashed = 7,
  NotEnoughMemory = 8,    // also: the DOS environment would pass its bound
  BadEnvironment = 10,    // an environment entry without "=", or holding a line feed
  BadFormat = 11,         // not a program that can run here
  InvalidData = 13,       // a name holding a character that DOS names cannot hold
  InvalidDrive = 15,
  CurrentDirectory = 16,  // removing the current directory
  NotSameDevice = 17,
  NoMoreFiles = 18,
  WriteProtect = 19,
  UnknownUnit = 20,
  NotReady = 21,
  CrcError = 23,
  SeekError = 25,
  UnknownMedia = 26,
  SectorNotFound = 27,
  OutOfPaper = 28,
  WriteFault = 29,
  ReadFault = 30,
  GeneralFailure = 31,
  SharingViolation = 32,
  LockViolation = 33,
  DiskFull = 39,          // the handle call's own "disk full"
  FileExists = 80,
  CannotMake = 82,
  InvalidParameter = 87,
  TooLong = 206,          // a name or line past the layer's bound
};

// The layer's bounds.
inline constexpr std::size_t kMaxTail = 127;            // a program's command tail
inline constexpr std::size_t kMaxPath = 255;            // a DOS path handed to the layer
inline constexpr std::size_t kMaxDirectory = 64;        // a current directory, "\" included
inline constexpr std::size_t kMaxEnvironment = 32768;   // the DOS environment, entries + '\n's
inline constexpr std::size_t kMaxTerminalState = 4096;  // the saved terminal state slot

// The start of the message for a session that was announced but cannot be
// joined.
inline constexpr std::string_view kSessionLost = "The state of this sitting was lost";

// A DOS path made full and found on the host.
struct ResolvedPath {
  char drive = 'C';          // upper case
  std::string dos;           // full DOS form, upper case: "D:\ZELBBS\MWORK\CALLERS.LOG"
  // The host path it stands for: the existing entry, or where a new one goes
  // (the last part as given, shaped and upper-cased). Empty when the last part
  // is not there but its host name is held by a host link that the layer does
  // not follow: nothing may be made there.
  std::string host;
  bool exists = false;
  bool is_directory = false;
  bool read_only = false;     // a file without its owner's write bit
  bool executable = false;    // a regular file that the host would run for us
  std::uint64_t device = 0;   // the host file's identity, to tell a file copied onto itself
  std::uint64_t inode = 0;
  std::int64_t mtime = 0;     // last change, seconds since 1970
};

// One entry of a directory listing.
struct DirEntry {
  std::string name;           // eight-plus-three, upper case: "CALLERS.LOG"
  std::string host;           // the host path of the entry
  bool is_directory = false;
  std::uint64_t size = 0;     // bytes (0 for a folder)
  std::int64_t mtime = 0;     // last change, seconds since 1970 (host time)
  bool read_only = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// What kind of file a program start found (told with a failed start, so
// that the caller need not open the file again to say why).
enum class ProgramKind {
  Host,        // a host program (or a file the host could not start)
  Dos,         // a 16-bit DOS program: an MZ file, or a .COM or .EXE that is no host program
  NewerSystem, // an MZ file with a newer system's header after it
};

// Why a 16-bit DOS program could not be run in the PC emulator.
enum class EmulatorFailure {
  None,
  Off,             // no emulator is configured
  Missing,         // the emulator program is not there (detail: its name)
  NotRunnable,     // the file is no .COM or .EXE, which the emulator could start
  TailCannotPass,  // the command tail holds a character the emulator takes as its own
  OwnConfig,       // the sysop's emulator configuration cannot be read (detail: the file)
  CannotMount,     // a drive folder cannot be mounted (detail: "D: /host/folder")
  NoFreeDrive,     // every letter is a drive: none is left for the private folder
  NoFolder,        // the private folder could not be made
  NoStart,         // the emulator failed or ended before the program (detail: the log)
  NotFound,        // the emulator does not find the program (detail: its DOS path)
};

// A start in place of this process (Layer::PlanInPlace), a value that the
// caller carries out (Layer::StartInPlace) or drops.
struct InPlacePlan {
  std::string program;    // the DOS path it was planned for
  bool allowed = false;   // the program may take this process's place
  std::string_view ours;  // which program of ours the file is ("zelnew", "zelcmd", "zelmore"); "" none
};

// What starting a program gave.
struct ExecResult {
  Error error = Error::None;  // the start failed (the program never ran)
  int exit_status = 0;        // the program's exit code (0-255) once it ran;
                              // 128 + the signal number when a signal ended it
  bool signalled = false;     // it was ended by a signal
  int signal = 0;             // which one
  ProgramKind kind = ProgramKind::Host;  // what the file is (known once it was found)
  // A 16-bit DOS program that the emulator could not run (error is
  // Error::BadFormat), and what the failure names.
  EmulatorFailure emulator = EmulatorFailure::None;
  std::string detail;
};

// True when every character of `dos_path` may stand in a DOS path: none below
// 32, none of " + , ; < = > [ ] |, a colon only right after a leading drive
// letter, and the wildcards * and ? only when `allow_wildcards`. Empty: false.
bool IsValidDosName(std::string_view dos_path, bool allow_wildcards = false);

// Shapes one name typed at DOS (a path part, not a path) to
// eight-plus-three: blanks are dropped, letters a-z upper-cased, characters
// that a DOS name cannot hold become "_" (wildcards * and ? are kept), the
// name before the dot cut to 8, the extension after it cut to 3:
// "callers.log" -> "CALLERS.LOG", "abcdefghijk.lmnop" -> "ABCDEFGH.LMN",
// "README" -> "README". A name with nothing before its dot (".", "..",
// ".profile") or with a second dot ("a.b.c") is no DOS name: "".
std::string ShapeName(std::string_view name);

// True when the host name `name` is an eight-plus-three name as it stands,
// letter case aside: 1 to 8 characters, and after one dot 1 to 3, each a
// printable ASCII character that a DOS name may hold.
bool IsShortName(std::string_view name);

// The tilde short name of a host name that is no eight-plus-three name: up
// to four of its stem's letters, "~", three characters of a hash of the
// whole name and `round`, and up to three letters of its last extension:
// "callers.log.1" -> "CALL~" + 3 + ".1".
std::string TildeName(std::string_view name, unsigned round);

// The short names of a folder's host names given in byte order, one for
// each ("" for names that begin with a dot, which DOS does not see): an
// eight-plus-three name is its upper-case form, the first in byte order of
// case-only twins keeping it; every other name takes the TildeName of the
// first round that no real name of the folder nor an earlier long name has.
std::vector<std::string> ShortNames(const std::vector<std::string>& names);

// The DOS devices: a name whose part before its dot is one of these, in
// any letter case and in any folder, is the device and never a file. LPT1
// is PRN and COM1 is AUX.
enum class Device { None, Nul, Con, Prn, Lpt2, Lpt3, Aux, Com2, Com3, Com4 };

// The device that the last part of `dos_path` names ("NUL", "c:\x\nul.txt",
// "Com1", "PRN:"); Device::None for a file.
Device DeviceOf(std::string_view dos_path);
// The device's DOS name: "NUL", "CON", "PRN", "LPT2", "AUX", "COM2" ...
std::string_view DeviceName(Device device);

// Matches a shaped name against a shaped pattern the DOS way: name and
// extension are compared as fixed fields of 8 and 3 characters, "?" takes any
// one character (or none, at the end of a field), "*" fills the rest of its
// field with "?". So "*.*" matches every name, "*" only names without an
// extension, "A?.TXT" both "A.TXT" and "AB.TXT". Letter case does not count.
bool MatchesWildcard(std::string_view pattern83, std::string_view name83);

// The reset of a live log (the menu's choice 3) is made of two interpreter
// runs: a COPY of the log to its backup, then a DEL of the log. The menu
// asks each run for its part through the session; the interpreter takes the
// ask at its start, and only its first COPY or DEL acts on it. Any other
// COPY and DEL keep their DOS meaning.
enum class ResetPart : std::uint8_t {
  None = 0,
  BackupCopy = 1,         // the COPY records what it copied (BackupCopy below)
  DeleteAfterBackup = 2,  // the DEL resets the log that the recorded COPY backed up
};

// Which file an open file is: its device and inode, and its birth time
// (nanoseconds; 0 where the file system keeps none), so that a file made
// later under a freed and reused inode number is told apart.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t birth = 0;
  bool operator==(const FileIdentity&) const = default;
};
// The identity of the open file `fd`; false when it cannot be read.
bool IdentifyFile(int fd, FileIdentity* out);

// What the backup COPY copied: the log's file, how many of its bytes, and
// the backup file it made (its identity and full DOS path).
struct BackupCopy {
  FileIdentity source;
  std::uint64_t copied = 0;
  FileIdentity backup;
  std::string backup_dos;
};

// How ResetLog went.
struct ResetOutcome {
  enum class Kind {
    Done,          // every byte of the log is in its backup or in a new log; the old log is gone
    NotBackedUp,   // the file at the log's name is not the one copied, or is shorter than the copy
    BackupChanged, // the backup is not the file that the copy made, as the copy left it
    Failed,        // a host call failed (error_number)
  };
  Kind kind = Kind::Done;
  int error_number = 0;
  // The host path where the log was left when it could not be put back
  // under its own name (a new log had been made there meanwhile).
  std::string kept_as;
};

// The configuration and session of this process, set up once by Start.
class Layer {
 public:
  static Layer& Get();

  // Loads the configuration, joins the session of the process that started
  // this one or, when none was announced (ZELDOS_SESSION unset or empty),
  // creates a new one. On a bad configuration file: false, with one line
  // naming the file, the line and what is wrong. A session that was
  // announced but cannot be joined (its folder is gone, or is not a valid
  // session of ours) is never replaced: false, with one line beginning with
  // kSessionLost, and `*session_lost` set when given. Calling it again
  // lets go of what the first call set up (as Stop does) and starts afresh.
  bool Start(std::string* error, bool* session_lost = nullptr);

  // Ends this process's part in the session: the process that created the
  // session removes it (the folder and its state); others only let go of it.
  // Closes the printer. Safe to call more than once, and before Start.
  void Stop();

  // For the fatal-signal and hangup paths: removes the session if this process
  // created it, with nothing but unlink and rmdir on paths prepared in
  // advance. Async-signal-safe.
  static void EmergencyCleanup() noexcept;

  // Whether this process removes the session at its end: it is the
  // sitting's outermost run (or the program that took its place).
  bool OwnsSession() const;
  // The terminal's foreground group as the sitting found it, kept in the
  // session for a program that takes the outermost run's place (0: none).
  pid_t FoundForeground() const;
  void SetFoundForeground(pid_t group);

  // The DOS version that the layer reports, as major * 100 + minor (622).
  int Version() const;

  // The configuration file that Start read; empty when none was found (or
  // ZELDOS_CONF is set but empty) and the built-in defaults hold.
  std::string ConfigFile() const;

  // Drives.
  bool DriveExists(char drive) const;
  char CurrentDrive() const;                 // 'A'..'Z'
  Error SetCurrentDrive(char drive);
  std::string CurrentDirectory(char drive) const;  // "\" or "\ZELBBS\MWORK"
  Error ChangeDirectory(std::string_view dos_path);  // may name another drive

  // Makes a DOS path full and finds it on the host: drive prefix, "\" and "/",
  // "." and "..", per-drive current directories, each part shaped to
  // eight-plus-three and matched without regard to letter case. The result
  // never lies outside its drive's folder. Error::PathNotFound when a
  // directory on the way is missing, Error::InvalidDrive for an unmapped drive,
  // Error::InvalidData for a character that a DOS name cannot hold or a
  // wildcard, Error::TooLong past kMaxPath, Error::FileNotFound never (a
  // missing last part is `exists == false`).
  Error Resolve(std::string_view dos_path, ResolvedPath* out) const;

  // Lists the entries of a directory that match a pattern: the last part of
  // `dos_pattern` is the pattern (wildcards allowed; an empty last part, as in
  // "C:\ZELBBS\", means "*.*"), the rest names the directory. Entries come in
  // the host's byte order of names, one per shaped name; "." and ".." are not
  // listed. No match is no error (an empty list).
  Error ListDirectory(std::string_view dos_pattern, std::vector<DirEntry>* out) const;

  // Opens a file read-only; with `inherit`, the host descriptor is
  // inherited by the programs that this process starts. FileNotFound,
  // PathNotFound, AccessDenied (a folder too), TooManyOpenFiles, ...
  // The device NUL reads empty; the console (CON) is the caller's own
  // (Error::InvalidHandle), and the printer and ports cannot be read
  // (Error::AccessDenied).
  Error OpenForRead(std::string_view dos_path, int* fd, bool inherit = true) const;

  // The operations that change a drive. Each walks its path as Resolve does
  // and acts on the entry through the folder descriptor it reached. A file
  // without its owner's write bit is read-only: writing, deleting or
  // renaming it is Error::AccessDenied and leaves it as it was, whoever runs
  // the program; drive Z: is read-only as a whole (Error::AccessDenied).

  // Opens a file for writing, not inherited: an existing one emptied (or,
  // with `append`, written at its end), a missing one made (mode 0666 less
  // the umask). Error::CannotMake for a folder or a name that a link out of
  // the drives holds. A device: NUL swallows what is written; PRN, LPT2,
  // LPT3, AUX and COM2 to COM4 go to the target that [devices] names for
  // them (a file appended to, or a command started for this handle), and
  // without one fail as an absent device (Error::NotReady); the console
  // (CON) is the caller's own (Error::InvalidHandle).
  Error OpenForWrite(std::string_view dos_path, bool append, int* fd);
  // The operations below refuse a device name as DOS does: MakeDirectory
  // and RemoveDirectory Error::AccessDenied, DeleteFile and Rename
  // Error::AccessDenied, BeginReplace Error::AccessDenied (COPY writes to a
  // device through OpenForWrite).
  // Makes a folder. Error::CannotMake when the name is taken.
  Error MakeDirectory(std::string_view dos_path);
  // Removes an empty folder (never a drive's root). Error::PathNotFound when
  // it is none, Error::AccessDenied when it is not empty or may not go.
  Error RemoveDirectory(std::string_view dos_path);
  // Deletes a file (a link: the link itself). Error::FileNotFound, or
  // Error::AccessDenied for a folder or a read-only file.
  Error DeleteFile(std::string_view dos_path);
  // Renames a file or folder to `dos_to` on the same drive, never over an
  // existing entry: Error::FileExists (also when the name is held by a link
  // that the layer does not follow), Error::NotSameDevice across drives.
  Error Rename(std::string_view dos_from, std::string_view dos_to);
  // The bytes free for a user on the drive that holds the folder `dos_path`.
  Error FreeSpace(std::string_view dos_path, std::uint64_t* bytes) const;
  // The short names of the entries of a folder (no stat of each, for a
  // quick look whether a name is there).
  Error ShortNamesIn(std::string_view dos_folder, std::vector<std::string>* names83) const;

  // A file written in place of another (COPY's target): made without a
  // name where the file system allows it (O_TMPFILE), else under a hidden
  // temporary name held locked, in the target's folder; Commit gives it the
  // target's name (over an existing target) only once it is complete.
  // Destroyed uncommitted, it leaves nothing.
  class Replacement {
   public:
    Replacement() = default;
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;
    // The descriptor to write to (not inherited); -1 before Begin.
    int Fd() const { return fd_; }
    // Gives the file its mode (the target's when it was there, else 0666
    // less the umask), owner when the target had another (a run as root),
    // the times of `times_from` when given, flushes it and puts it in place.
    // False with errno set; the file is then gone and the target as it was.
    bool Commit(const struct stat* times_from);
    // Removes the unfinished file; the target stays as it was.
    void Abandon();
    // Whether the file has no name while it is written.
    bool Unnamed() const { return unnamed_; }

   private:
    friend class Layer;
    int fd_ = -1;
    int folder_ = -1;           // the target's folder (O_PATH)
    std::string name_;          // the target's host name in it
    std::string temp_;          // the temporary name, when the file has one
    bool unnamed_ = false;
    bool target_existed_ = false;
    struct stat target_ {};
  };
  // Starts a replacement of the file `dos_path`. Error::CannotMake for a
  // folder or a name that a link out of the drives holds, AccessDenied for
  // a read-only target or drive Z:.
  Error BeginReplace(std::string_view dos_path, Replacement* out);

  // The drive whose folder holds the file open at host descriptor `fd` (the
  // deepest such folder; drive Z: too), or 0 when it is no file of a drive
  // (a pipe, the terminal, a file elsewhere).
  char DriveOfHandle(int fd) const;

  // This process's DOS environment, entries "NAME=value" in order.
  const std::vector<std::string>& Environment() const;
  // The value of NAME (exact, upper-case name), if set.
  std::optional<std::string> GetVariable(std::string_view name) const;
  // Sets or (empty value) removes NAME in this process's DOS environment; the
  // name is upper-cased and a changed entry moves to the end, as DOS's SET
  // does. BadEnvironment for an empty name, a name holding "=", or a line
  // feed or zero byte in either; NotEnoughMemory past kMaxEnvironment.
  Error SetVariable(std::string_view name, std::string_view value);

  // DOS load-and-execute: starts the program at `dos_program` (a full or
  // relative DOS path to an existing file) with the command tail `tail`
  // (at most 127 characters, passed unchanged) and `environment`, and waits.
  // Programs of ours get the tail as it is; a host program gets it split into
  // arguments (double quotes group) and the host's own PATH. A 16-bit DOS
  // program runs in the PC emulator (dos_emulator) on the same drives,
  // current directories, environment and tail; the current drive and
  // directories it leaves become the session's. The terminal is suspended
  // around the run by the caller.
  ExecResult Exec(std::string_view dos_program, std::string_view tail,
                  const std::vector<std::string>& environment);

  // Load-and-execute in place of this process, for a caller with nothing of
  // its own left to do after the program, in two steps: PlanInPlace looks
  // at the program once and says whether it may take this process's place;
  // StartInPlace carries the plan out. Whether it may: this process has
  // joined a session that another process made (any program but a 16-bit
  // DOS one, whose emulator's leavings this process reads back after it);
  // or it made the session, its process can be told apart from a later one
  // given the same id, and the program is one of ours, which takes the
  // session's removal over (a host program would leave the session behind,
  // so the session's creator stays under it). The plan also says which program of ours
  // the file is, for a caller that runs one of them in this process itself.
  InPlacePlan PlanInPlace(std::string_view dos_program) const;
  // The same for a program file that the caller has just resolved (its DOS
  // path and identity), which is not looked for again; the start opens and
  // checks it all the same.
  InPlacePlan PlanInPlace(const ResolvedPath& program) const;
  // The same checks, argument vector, environment and folder as Exec, but
  // the program takes over this process (its process id, and whoever waits
  // for it) instead of running under it. Every signal is at its default and
  // none blocked, as under Exec; the printer is closed. Returns only when
  // the program could not be started, with the error that Exec would give,
  // this process left as it was: Error::GeneralFailure for a plan that does
  // not allow it. A file that was none of ours when planned is started as
  // a host program whatever stands there now.
  Error StartInPlace(const InPlacePlan& plan, std::string_view tail,
                     const std::vector<std::string>& environment);
  // Every signal at its default and none blocked, as a program that Exec
  // starts finds them: for a program of ours run in this process instead.
  // Its handlers stay, and take the signals that were ignored too.
  void SignalsAsForAStart();

  // The reset of a live log, for the menu and the interpreter (see
  // ResetPart). AskResetPart sets what the next interpreter run is to do
  // (asking BackupCopy forgets any copy recorded before; None withdraws an
  // ask that no run took); TakeResetPart gives it once and clears it.
  void AskResetPart(ResetPart part);
  ResetPart TakeResetPart();
  // The backup COPY's record, kept in the session for the DEL that follows.
  void RecordBackupCopy(const BackupCopy& copy);
  std::optional<BackupCopy> RecordedBackupCopy() const;
  void ForgetBackupCopy();

  // Resets the log `dos_log` after its backup `copy`, without losing a line
  // that a board writes meanwhile (it opens the log by name, appends and
  // closes it): the log is renamed aside atomically to a private name in
  // its folder (a board that opens it by name from then on makes a new
  // log); what the set-aside file holds beyond the bytes that the copy took
  // is appended to the backup, once no writer has the set-aside file open
  // any more (a writer that keeps it open for longer than a moment cannot be
  // waited for), and flushed; only then is the set-aside file removed. A
  // set-aside file that is not the file copied, or shorter than the copy,
  // and a backup that is not as the copy left it, are put back untouched
  // and the reset fails. FileNotFound / PathNotFound / AccessDenied ... when
  // the log cannot be reached; else Error::None with `*outcome` telling.
  Error ResetLog(std::string_view dos_log, const BackupCopy& copy, ResetOutcome* outcome);
  // For the program that waited for an interpreter run: a log that a reset
  // had set aside and that its interpreter, killed with no handler run, did
  // not put back goes back under its own name, never over a new log made
  // there meanwhile. The host path that the log stays under when it cannot
  // be put back (both are kept), else "" (also when no reset was left
  // unfinished).
  std::string PutBackUnfinishedReset();

  // The BREAK setting of the session (DOS's own Ctrl-Break checking).
  bool BreakChecking() const;
  void SetBreakChecking(bool on);

  // The system's cursor-position record, shared by the processes of the
  // session: set by whoever wrote last; nullopt when a host program may have
  // moved the cursor since.
  std::optional<std::pair<int, int>> CursorRecord() const;
  void SetCursorRecord(std::optional<std::pair<int, int>> row_col);
  // Sets the record for a program of ours about to be started, which takes
  // it over once its start has succeeded. Until then the record reads as
  // unknown: a program that could not start (the sitting's state lost, a
  // bad zeldos.conf) wrote its reason to the terminal without moving the
  // record on, so the one who handed over asks the terminal instead.
  void HandOverCursorRecord(std::pair<int, int> row_col);

  // The session's saved terminal state: bytes that the terminal code keeps
  // for the processes after it (the layer does not look inside). Empty when
  // none was saved; setting it empty clears it. False (nothing changed) past
  // kMaxTerminalState bytes.
  std::string SavedTerminalState() const;
  bool SetSavedTerminalState(std::string_view bytes);

  // Whether a program of ours has the terminal's keyboard protocol pushed
  // now, by the session's mark: the terminal code sets it after each push
  // and clears it before each pop, so a program that was killed with the
  // protocol on leaves it set. False with no session.
  bool KeyboardProtocolMarked() const;
  // Sets or clears that mark. Async-signal-safe (the signal handlers push
  // and pop too); nothing with no session.
  static void MarkKeyboardProtocol(bool pushed) noexcept;

 private:
  Layer() = default;
};

}  // namespace zel::platform::dos

// The DOS layer: drive letters over host folders, the system-wide current
// drive and directories, DOS file names, the DOS environment, the start of
// programs and the printer device.
//
// The layer's configuration (zeldos.conf) maps drive letters to host folders;
// drive Z: is the system's own folder holding COMMAND.COM, ZELNEW.EXE and
// MORE.COM. The current drive, the current directory of every drive and the
// BREAK setting live in the session: a private state shared by every process
// of one sitting, created by the outermost process of ours and removed when it
// ends. A "cd" made by one interpreter run therefore holds for the next run
// and for the menu program itself.
//
// Failures come back as the DOS error codes that DOS itself would give; the
// caller turns them into its own messages or numbered errors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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
  NotEnoughMemory = 8,
  BadFormat = 11,       // not a program that can run here
  InvalidData = 13,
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

// A DOS path made full and found on the host.
struct ResolvedPath {
  char drive = 'C';          // upper case
  std::string dos;           // full DOS form, upper case: "D:\ZELBBS\MWORK\CALLERS.LOG"
  std::string host;          // the host path it stands for (the existing entry, or where a new one goes)
  bool exists = false;
  bool is_directory = false;
};

// What starting a program gave.
struct ExecResult {
  Error error = Error::None;  // the start failed (the program never ran)
  int exit_status = 0;        // the program's exit code (0-255) once it ran
  bool signalled = false;     // it was ended by a signal
};

// The configuration and session of this process, set up once by Start.
class Layer {
 public:
  static Layer& Get();

  // Loads the configuration, joins the session of the process that started
  // this one or creates a new one. On a bad configuration file: false, with
  // one line naming the file, the line and what is wrong.
  bool Start(std::string* error);

  // The DOS version that the layer reports, as major * 100 + minor (622).
  int Version() const;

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
  // Error::FileNotFound never (a missing last part is `exists == false`).
  Error Resolve(std::string_view dos_path, ResolvedPath* out) const;

  // Opens a file read-only; the host descriptor is inherited by the programs
  // that this process starts. FileNotFound, PathNotFound, AccessDenied
  // (a folder too), TooManyOpenFiles, ...
  Error OpenForRead(std::string_view dos_path, int* fd) const;

  // This process's DOS environment, entries "NAME=value" in order.
  const std::vector<std::string>& Environment() const;
  // The value of NAME (exact, upper-case name), if set.
  std::optional<std::string> GetVariable(std::string_view name) const;
  // Sets or (empty value) removes NAME in this process's DOS environment.
  void SetVariable(std::string_view name, std::string_view value);

  // DOS load-and-execute: starts the program at `dos_program` (a full or
  // relative DOS path to an existing file) with the command tail `tail`
  // (at most 126 characters, passed unchanged) and `environment`, and waits.
  // Programs of ours get the tail as it is; a host program gets it split into
  // arguments (double quotes group) and the host's own PATH. The terminal is
  // handed over around the run by the caller.
  ExecResult Exec(std::string_view dos_program, std::string_view tail,
                  const std::vector<std::string>& environment);

  // The BREAK setting of the session (DOS's own Ctrl-Break checking).
  bool BreakChecking() const;
  void SetBreakChecking(bool on);

  // The system's cursor-position record, shared by the processes of the
  // session: set by whoever wrote last; nullopt when a host program may have
  // moved the cursor since.
  std::optional<std::pair<int, int>> CursorRecord() const;
  void SetCursorRecord(std::optional<std::pair<int, int>> row_col);

 private:
  Layer() = default;
};

}  // namespace zel::platform::dos

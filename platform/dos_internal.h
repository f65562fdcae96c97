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

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos.h"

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

// The configuration file, read and checked (drive folders exist).
struct Config {
  std::string file;                    // the file as found; empty: no file
  std::array<std::string, 26> drives;  // canonical host folder per letter; "" = none
  char start_drive = 0;                // 0: not given
  int start_drive_line = 0;
  std::string start_directory;         // "\ZELBBS" (upper case), empty: not given
  int start_directory_line = 0;
  std::vector<std::pair<std::string, std::string>> environment;  // NAME, value
  PrinterSetting printer;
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

// "<file>:<line>: <what>", the form of every configuration message.
std::string ConfigMessage(const Config& config, int line, const std::string& what);

// The state that every process of a session shares, kept in one file.
struct SessionRecord {
  char magic[8];
  std::uint32_t size;  // sizeof(SessionRecord), a check on the layout
  char current_drive;
  std::uint8_t break_checking;
  std::uint8_t cursor_known;
  std::uint8_t reserved;
  std::int32_t cursor_row;
  std::int32_t cursor_col;
  // The process that removes the session at its end: its id, and when it
  // made the session (TicksSinceBoot). An exec keeps the id and the start
  // time of the process, so the program that takes the maker's place in its
  // process finds itself here, started no later than the session was made;
  // a later process given the same id started after that.
  std::int32_t maker_pid;
  std::uint64_t maker_made;
  char directories[26][kMaxDirectory + 1];  // "\" or "\ZELBBS", zero-ended
  std::uint32_t terminal_size;
  std::uint8_t terminal[kMaxTerminalState];
};

// A session folder and its mapped record; before Start (or after Stop) a
// private record of this process stands in, so every call has an answer.
class Session {
 public:
  Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Joins the session folder `path` if it is a valid session of this user:
  // an absolute path naming a real folder (not a link) owned by us with mode
  // exactly 0700, holding a record file of ours of the right size and kind.
  // When the record names this process as the maker (its id and start time:
  // the maker replaced itself with this program), this process takes the
  // maker's part over: it removes the session at its end as Create's caller
  // would (Close, EmergencyCleanup, the end of the process).
  bool Join(const char* path);

  // Makes a new session folder (mkdtemp, mode 0700) under $XDG_RUNTIME_DIR,
  // $TMPDIR, /dev/shm (a sticky tmpfs) or /tmp, the first that works, with a
  // fresh record. False with a message when none works.
  bool Create(std::string* error);

  // Lets go of the session; the process that created it removes it.
  void Close();

  bool Active() const { return fd_ >= 0; }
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
    return read(static_cast<const SessionRecord&>(*record_));
  }

  // Runs `change(SessionRecord&)` under an exclusive lock.
  template <class F>
  void Update(F&& change) {
    Lock(true);
    change(*record_);
    Unlock();
  }

  // See Layer::EmergencyCleanup.
  static void EmergencyCleanup() noexcept;

 private:
  void Lock(bool exclusive) const;
  void Unlock() const;
  bool MapRecord(int fd);
  void HoldRemoval(dev_t device, ino_t inode);

  int fd_ = -1;
  SessionRecord* record_ = nullptr;  // the mapped record, or &local_
  SessionRecord local_{};
  std::string folder_;
  pid_t creator_ = 0;  // our pid when this process removes the folder at its end
  std::uint64_t creator_made_ = 0;  // when the session was made; 0: not known
};

// The start time of this process in clock ticks after boot (/proc/self/stat);
// an exec keeps it. 0 when it cannot be read. Async-signal-safe.
std::uint64_t ProcessStartTime() noexcept;
// The time now in the same clock ticks after boot (no system call); 0 when
// the clock cannot be read.
std::uint64_t TicksSinceBoot() noexcept;

// Sets a record to the state of a new session: drive C:, every directory at
// its root, BREAK off, no cursor record, no saved terminal state.
void InitRecord(SessionRecord* record);

// Everything the layer holds for this process.
struct LayerState {
  bool started = false;
  Config config;
  std::array<std::string, 26> folders;  // the drives in use, Z: included
  std::string z_folder;                 // canonical
  std::string bin_folder;               // canonical folder of our programs
  Session session;
  std::vector<std::string> environment;
};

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
  std::string program;
  std::vector<std::string> argv;
  std::vector<std::string> envp;
  std::string cwd;
};

// Splits a command tail into host arguments: blanks and tabs separate,
// double quotes group and are removed ("" gives an empty argument).
std::vector<std::string> SplitTail(std::string_view tail);

// Builds the start of `host_program`. Programs of ours get {dos_name, tail}
// (no second element for an empty tail) and the host environment with
// ZELDOS_ENV and ZELDOS_SESSION; others get the tail split, the host
// environment (host PATH kept) with each DOS entry but PATH and ZELDOS_* set
// over it, and ZELDOS_ENV and ZELDOS_SESSION.
LaunchPlan PlanLaunch(const std::string& host_program, bool ours, std::string_view dos_name,
                      std::string_view tail, const std::vector<std::string>& dos_environment,
                      const std::vector<std::string>& host_environment,
                      const std::string& session_folder, const std::string& cwd);

// The configured printer target (Kind::None before Start).
const PrinterSetting& ConfiguredPrinter();

// How long a write to a printer command may wait for it to take the bytes.
void SetPrinterTimeoutMs(int ms);

// True when `path` is `folder` or lies inside it (both canonical).
bool IsInside(const std::string& path, const std::string& folder);

// The canonical form of an existing path (realpath), or "".
std::string Canonical(const std::string& path);
// The same for `rest` (a relative path) inside `folder`, which is already
// canonical: only the parts of `rest` are looked at.
std::string CanonicalUnder(const std::string& folder, std::string_view rest);

// `s` with the ASCII letters a-z upper-cased.
std::string UpperAscii(std::string_view s);

}  // namespace zel::platform::dos::internal

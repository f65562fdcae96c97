// The terminal's signal handling and its two modes, kept where a signal
// handler can reach them.
//
// Everything a handler may need is prepared by the main flow beforehand in
// fixed storage: the terminal's descriptor, its termios as found and in the
// program's mode, and two prebuilt byte strings (the restore sequence and the
// program-mode sequence). Two atomic flags say whether the program's mode is
// wanted and whether it is applied right now; whoever switches the mode (the
// main flow, or a handler on a crash, a stop or a continue) takes the
// "applied" flag by one exchange, so the restore runs once.
//
// Handlers only record (flags, and a byte into a self-pipe that the input
// wait also watches), except for what cannot wait for the main flow:
//   SIGINT            recorded: counts as Ctrl+Break
//   SIGWINCH          recorded: the size is read again
//   SIGHUP            recorded: the terminal has gone, input ends; while a
//                     command runs (the terminal handed over), passed on to
//                     the command, then as SIGTERM, so that every process of
//                     the sitting ends at once and the session goes with it
//   SIGTERM, SIGQUIT  the terminal restored, then the signal's own action
//                     (a busy program must still end)
//   SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT
//                     on the alternate stack: the terminal restored, then
//                     the disposition found at start, re-raised
//   SIGTSTP           the terminal restored, the process stopped; on waking
//                     the program's mode again
//   SIGCONT           the program's mode again; recorded like a resize, as
//                     the screen may have been written over meanwhile
// Signals found ignored at start (SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP
// under nohup or in a background job) stay ignored.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string_view>

namespace zel::platform::term_signals {

// What the handlers use; copied into fixed storage.
struct Setup {
  int fd = -1;
  termios found{};
  termios program{};
  std::string_view restore_sequence;  // at most 127 bytes
  std::string_view program_sequence;  // at most 127 bytes
};
void Prepare(const Setup& setup);

// The program's mode on: its termios and (with `write_sequence`) its
// sequence; without, the caller sends the sequence ahead of its own next
// bytes. False when the terminal refused the termios (errno tells why).
bool EnterProgramMode(bool write_sequence = true);
// Whether the program mode's sequence is still to go out (entered without
// it, and no handler has sent it since); Take also clears it, for the caller
// that sends it now or never will.
bool SequenceDue();
bool TakeSequenceDue();
// The mode as found: the termios, and the restore sequence when `write` is
// set. `nonblocking`: the write gives up rather than wait (a hung-up line).
void LeaveProgramMode(bool write, bool nonblocking);

// A step of the process's own to run on the way out by a fatal signal,
// after the terminal is given back (the DOS layer's session removal). It
// must be async-signal-safe.
void SetEmergencyHook(void (*hook)() noexcept);

// The handlers in; the dispositions they replace are recorded the first time.
void InstallHandlers();
// Every disposition back as found.
void PutBackHandlers();
// While a command runs: SIGINT and SIGQUIT ignored in this process, as
// system(3) does (the child gets the default dispositions back).
void IgnoreInterruptAndQuit();
// While a command runs: a SIGHUP is passed on to the command (see
// SetRunningCommand) and ends this process as SIGTERM does, unless SIGHUP
// was found ignored.
void EndOnHangup();
// The process of the command that this process waits for (0: none), to
// which a hangup is passed on.
void SetRunningCommand(pid_t pid);

// The read end of the self-pipe: readable when a handler has recorded.
int WakeFd();
// Empties the self-pipe.
void DrainWake();

// The recorded events; Take* clear them.
bool TakeResize();
bool TakeInterrupt();
bool HangupSeen();

}  // namespace zel::platform::term_signals

// The signal handling of a program of ours and the terminal's two modes,
// kept where a signal handler can reach them.
//
// The handlers go in at the start of every program of ours, with a terminal
// or without one, and stay in until the process ends: nothing of ours runs
// with a default disposition, not even while a command runs.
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
//   SIGINT            with a terminal, recorded: counts as Ctrl+Break; while
//                     a command runs it is the command's (Ctrl+C typed goes
//                     to it) and changes nothing here; with no terminal it
//                     ends the process as SIGTERM does
//   SIGWINCH          recorded: the size is read again
//   SIGHUP            while the program has the terminal, recorded: the
//                     terminal has gone, input ends; while a command runs,
//                     or with no terminal, it ends the process as SIGTERM
//                     does, the hangup passed on to what runs below
//   SIGQUIT           ends the process as SIGTERM does, but for the quit key
//                     (Ctrl+Backslash) typed while a command runs, which
//                     is the command's
//   SIGTERM, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
//   SIGXCPU, SIGXFSZ, SIGSTKFLT, SIGPWR and the real-time signals
//                     what runs below ended (the end-below hook), the
//                     terminal restored, the session removed, then the
//                     signal's own action, so that the parent sees it
//   SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS
//                     the same, on the alternate stack, re-raised with the
//                     disposition found at start
//   SIGTSTP           the terminal restored, the process stopped; on waking
//                     the program's mode again
//   SIGCONT           the program's mode again; recorded like a resize, as
//                     the screen may have been written over meanwhile
// A process that ends by a signal while the terminal is suspended gives
// the terminal back all the same: a command killed in its own mode gives
// nothing back. Signals found ignored at start (SIGINT, SIGQUIT, SIGTERM,
// SIGHUP, SIGTSTP under nohup or in a background job) stay ignored.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zel::platform::term_signals {

// What the handlers use; copied into fixed storage.
struct Setup {
  int fd = -1;
  termios found{};
  termios program{};
  std::string_view restore_sequence;  // at most 127 bytes
  std::size_t pop_length = 0;         // its first bytes that pop the keyboard protocol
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
// after the terminal is restored (the DOS layer's session removal). It
// must be async-signal-safe.
void SetEmergencyHook(void (*hook)() noexcept);
// The step that ends what runs below this process on the way out by a fatal
// signal, before the terminal is restored: `first` is SIGHUP after a
// hangup, else SIGTERM. It must be async-signal-safe.
void SetEndBelowHook(void (*hook)(int first) noexcept);

// Where the sitting records whether a program of ours has the keyboard
// protocol pushed on the terminal now (so that the run above can pop what
// a killed program left on); it must be async-signal-safe. Every write of
// the program's mode with the protocol's push sets it after the push, every
// write of the restore with the pop clears it before the pop, the handlers'
// too; MarkProtocol is for the pushes and pops the caller writes itself.
void SetProtocolMarkHook(void (*hook)(bool pushed) noexcept);
void MarkProtocol(bool pushed);

// Blocks every signal but the faults (which cannot wait), keeping the mask
// found in `found`.
void BlockAllButFaults(sigset_t* found);

// The handlers in; the dispositions they replace are recorded the first
// time. Whether the process has a controlling terminal is found then too.
// Once in, they stay in: a second call changes nothing.
void InstallHandlers();
// At the very end of a program that saw a hangup: the process's own step
// (the session removed), then the end by SIGHUP, so that the parent sees
// how the sitting ended. Nothing when there was none, or SIGHUP was found
// ignored.
void EndIfHungUp();
// For a program of ours run in this process instead of started (which would
// find every signal at its default): the dispositions found count as the
// defaults, so signals found ignored are handled from now on as well.
void HandleAsIfFoundAtDefaults();
// The signals that a program of ours sets ignored outside this module,
// though it handles them here otherwise: SIGXFSZ, so that a file-size limit
// shows as a failed write. Any other disposition set outside this module is
// a handler, or the default.
inline constexpr int kIgnoredElsewhere[] = {SIGXFSZ};
// The signals whose disposition is one of this module's handlers (bit N-1
// for signal N), but for those of kIgnoredElsewhere: a program started
// from here finds these at their defaults by the exec alone; every other
// signal may be ignored and is put at its default by the start.
std::uint64_t HeldByHandlers();
// Puts `sig` at its default for good: none of this module's handlers takes
// it from now on (for a process that is to end by it, as a pipe's writer
// does when its reader has gone).
void Unhandle(int sig);

// The terminal is restored for good (or was never set up): the handlers
// no longer touch it.
void ForgetTerminal();
// The terminal is suspended for a command (true) or resumed.
void SetHandedOver(bool handed_over);
// The process of the command that this process waits for (0: none).
void SetRunningCommand(pid_t pid);

// The read end of the self-pipe: readable when a handler has recorded.
int WakeFd();
// Empties the self-pipe.
void DrainWake();

// The step that writes out standard output held back, first on the way
// out by a signal; it must not wait.
void SetHeldOutputHook(void (*hook)() noexcept);

// The recorded events; Take* clear them. TakeResize: a resize or a
// continue; TakeSizeChange: a resize alone (taken after TakeResize).
bool TakeResize();
bool TakeSizeChange();
bool TakeInterrupt();
// Whether a SIGINT came while a command ran (left to the command) since the
// last call.
bool TakeCommandInterrupt();
bool HangupSeen();

}  // namespace zel::platform::term_signals

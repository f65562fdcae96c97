// The processes of a sitting: who owns them and how they are ended.
//
// Every run of ours is a child subreaper: a process that one of its
// commands started and left behind when it died comes to this run, not to
// init, so that nothing of the sitting slips out of reach when a level in
// between dies. The outermost run (the one that made the session) also gives
// the sitting a process group of its own, made the terminal's foreground
// group while it owns the terminal; the group it was started in gets the
// foreground back at the end. Nested runs and their commands stay in that
// group.
//
// "Below" a run is the command it waits for and everything that command
// started: the descendants of this process that started no earlier than the
// command did. Processes that a command left running after a normal end (a
// board may start a daemon) started before the next command and are not
// ours to end.
#pragma once

#include <signal.h>
#include <sys/types.h>

namespace zel::platform::sitting {

// While it lives, every signal that ends the process waits (the faults
// aside, which cannot). A program's start makes its session and only then
// puts its handlers in: a signal sent in between is taken once they are in,
// by the handler that removes the session, instead of ending the process
// with the session's folder left behind.
class StartSignalsHeld {
 public:
  StartSignalsHeld();
  ~StartSignalsHeld();
  StartSignalsHeld(const StartSignalsHeld&) = delete;
  StartSignalsHeld& operator=(const StartSignalsHeld&) = delete;

 private:
  sigset_t found_;
};

// At the start of a program of ours, once the DOS layer has joined or made
// the session: the subreaper; for the outermost run the group and the
// foreground (what had it is kept in the session, for a program that takes
// the outermost run's place by an exec); then the signal handlers, which
// stay in to the end, with a terminal or without one.
void Begin();

// The terminal's foreground group is the sitting's again, after a command
// that may have given it to a group of its own. Only in the outermost run.
void TakeForeground();

// The foreground group restored as found (only the outermost run has one
// to give). Async-signal-safe; once.
void GiveBackForeground() noexcept;

// In a run whose outermost run has gone without a word (killed): takes on
// the outermost run's foreground to give back, so that GiveBackForeground
// gives it. Async-signal-safe; nothing while the outermost run lives.
void StandInForTheOutermost() noexcept;

// A command is about to start: what starts from now on is below this run.
// When this run has a child (what an earlier command left running), it
// first waits for the next clock tick, the grain of the start times that
// tell the two apart.
void CommandStarts() noexcept;
// The command has ended and what it left has been dealt with.
void CommandEnded() noexcept;

// Ends what runs below this run: `first` (SIGHUP for a hangup, else
// SIGTERM) and SIGCONT, after a hangup SIGTERM a little later, after a short
// bounded wait SIGKILL, and each ended process of ours collected. Nothing
// when no command has started. Async-signal-safe; used by the handlers of
// the signals that end a run and after a command that a signal ended.
void EndBelow(int first) noexcept;

}  // namespace zel::platform::sitting

// The console set-up that every program of ours makes once before its first
// statement: the DOS layer joined, the terminal opened, the screen model made
// at the terminal's geometry with the print position at the cursor's place,
// standard output and the printer wired to the screen, and the console flags
// recorded.
#pragma once

#include <string>

namespace zel::console {

// What the set-up found wrong; empty when it went well.
struct SetupFailure {
  // SessionLost: the session that this run was started in is gone.
  enum class Kind { None, Layer, SessionLost, Terminal } kind = Kind::None;
  std::string message;  // one line for the user
};

// Sets up the console: JoinLayer, then OpenConsole. Makes TheScreen() usable.
SetupFailure StartConsole();
// The two halves, for a program that may not need the console at all (the
// interpreter, which may only hand its process to a program): the DOS layer
// joined (or the session made); the terminal opened and the screen made,
// on a layer already joined.
SetupFailure JoinLayer();
SetupFailure OpenConsole();
// Whether OpenConsole has been done (and StopConsole not yet).
bool ConsoleOpen();

// Standard input and standard output are the console (recorded at start).
bool StdinIsConsole();
bool StdoutIsConsole();

// HandOverConsole suspends the console before a command run: the print
// position recorded for the programs that follow, the terminal restored to
// its normal mode for them. TakeBackConsole resumes it after the run: the
// program's terminal mode again, the print position from where the command
// left the cursor (with the line end when that is the bottom row).
void HandOverConsole();
void TakeBackConsole();

// DOS's own Ctrl-Break setting: while the console is open it is the one
// saved at its start (the layer holds the console's own meanwhile, and has
// the saved one restored whenever the console is suspended and at the end);
// before, the
// layer's. Neither touches the terminal.
bool DosBreakChecking();
void SetDosBreakChecking(bool on);

// Before a report written through standard output: the cursor hidden and
// the screen's output flushed so the terminal's cursor stands at the print
// position. What the
// report writes moves the cursor where the screen model cannot follow, so
// the end leaves it where the report left it.
void PrepareForReport();

// The end of the program's use of the console: output flushed, the cursor at
// the print position with its start shape, the terminal restored.
void StopConsole();

}  // namespace zel::console

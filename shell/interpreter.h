// The command interpreter's engine: one line at a time, with its pipes and
// redirections, internal commands, programs, and batch files.
//
// State that lives across lines: the echo setting, the stack of batch files
// being run (the innermost last; each with the place of its next line, its
// parameters and its SHIFT count), the last program's exit status (what IF
// ERRORLEVEL tests) and the status of the last command (what the interpreter
// ends with: a program's own, 0 for an internal command that did its job, 1
// for one that failed). The current drive and directories, the environment
// and BREAK are the layer's (the session's), not the engine's.
//
// A batch file is read a line at a time: the file is opened, read from the
// remembered place up to the next line end and closed again, as DOS does, so
// a file changed or removed while it runs behaves as on DOS. A batch file
// started without CALL takes the place of the one that started it; with CALL
// it runs on top of it and the caller goes on after it. When the last batch
// file ends, the echo setting returns to what it was before the first.
//
// The interpreter never hands a line to a host shell: programs start through
// the layer's Exec with the command tail, which the layer splits into an
// argument vector for host programs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"
#include "shell/command_line.h"
#include "shell/key_source.h"
#include "shell/output.h"

namespace zel::shell {

struct CommandContext;

// The most batch files that CALL holds running at once, one inside the
// other: far more than a board's start-up ever nests, and a bound for a
// batch file that CALLs itself without end.
inline constexpr std::size_t kMaxBatchNesting = 64;

// How the interpreter was asked to run, from its command tail: "/C" (any
// letter case, after any blanks), then one blank, then the line unchanged;
// an empty tail (or blanks) for the interactive session. Anything else is
// refused.
struct StartRequest {
  enum class Mode { Interactive, OneLine, Invalid } mode = Mode::Interactive;
  std::string line;  // OneLine: the line to run
};
StartRequest ParseStartTail(std::string_view tail);

// What the engine asks of the console. Each may be left empty: the console
// is then not suspended around programs, and BREAK is read and set on the
// layer directly.
struct ConsoleHooks {
  std::function<void()> hand_over;  // before a program starts
  std::function<void()> take_back;  // after it has ended
  std::function<bool()> break_checking;
  std::function<void(bool)> set_break_checking;
  // Before a program that may take this process's place (StartInPlace);
  // hand_over when empty.
  std::function<void()> hand_over_in_place;
  // Our MORE, where it would take this process's place, run in this process
  // instead (its code is ours already): its exit status, or nullopt when it
  // cannot be run so (it then starts as any program).
  std::function<std::optional<int>(std::string_view tail)> run_more_in_place;
};

class Interpreter {
 public:
  // `out` is the interpreter's standard output, `keys` its keyboard. Sets
  // SIGXFSZ to be ignored for the process.
  Interpreter(Output& out, KeySource& keys, ConsoleHooks hooks = {});

  // Runs one line as typed at the prompt or given after "/C" (at most
  // kMaxCommandLine characters), and every batch file that it starts, to
  // their end. Gives the status of the last command.
  int RunLine(std::string_view line);

  // A line typed at the prompt. `end_shown`: the terminal that typed it
  // has shown its line end already (a terminal in its line mode echoes
  // Enter where standard output shows), so none is written after it.
  // `broken`: Ctrl+C ended the line instead, and the terminal showed it
  // ("^C", as a terminal in its line mode echoes control keys): only the
  // line end goes out before the next prompt.
  struct TypedLine {
    std::string text;
    bool end_shown = false;
    bool broken = false;
  };

  // The interactive session: the prompt (while echo is on), a line from
  // `read_line`, the line run; until EXIT, or until `read_line` gives nullopt.
  void RunInteractive(const std::function<std::optional<TypedLine>()>& read_line);

  // The prompt as it would be shown now.
  std::string PromptText() const;

  // Lets the program that a line ends with take the interpreter's place
  // (the layer's StartInPlace) when nothing of the interpreter's own is left
  // to do after it: the line's lone command (no pipe), outside every batch
  // file, in a process that may be replaced. For the "/C" line, whose end
  // ends the interpreter: one process per nesting level instead of two.
  void ReplaceWithLastProgram(bool on) { replace_with_last_ = on; }

  // The part of the menu's reset that this run was asked for
  // (Layer::TakeResetPart at the start): the first COPY or DEL takes it,
  // whichever it is, so no later command acts on it.
  void SetResetPart(platform::dos::ResetPart part) { reset_part_ = part; }

  bool ExitRequested() const { return exit_requested_; }
  int LastStatus() const { return last_status_; }
  int ErrorLevel() const { return errorlevel_; }
  bool EchoOn() const { return echo_; }

 private:
  // A command's standard input and output.
  struct Io {
    Output* out = nullptr;
    KeySource* keys = nullptr;
    int in_fd = -1;   // its standard input, when not the interpreter's own
    int out_fd = -1;  // its standard output, when not the interpreter's own
  };

  struct BatchFrame {
    std::string dos;                  // the file's full DOS path
    std::uint64_t offset = 0;         // where its next line starts
    std::vector<std::string> params;  // %0 (the name as typed), %1, ...
    std::size_t shift = 0;            // SHIFTs so far
    bool ended = false;               // a Ctrl+Z was met: no more lines
  };
  enum class LineRead { Line, End, Missing, TooLong };

  // Parses one line into its pipeline and runs it; sets the last status.
  void ExecuteLine(std::string_view line);
  // Runs the segments joined by pipes: all but the last in child processes.
  int RunPipeline(const std::vector<Segment>& segments);
  // The child process of one pipe segment: runs it and ends with its status.
  [[noreturn]] void RunPipeChild(const Segment& segment, int in_fd, int out_fd);
  // Opens the segment's redirections and runs its command with them.
  int RunSegment(const Segment& segment, int in_fd, int out_fd);
  // Runs one command text (from a segment, IF or CALL).
  int RunCommand(std::string_view text, Io& io, bool call);
  // Runs an internal command; a break it took is heard for the batch file.
  int RunBuiltin(Builtin builtin, std::string_view rest, Io& io);
  // The same with the command's context given, which says of a break.
  int RunBuiltinIn(CommandContext& ctx, Builtin builtin, std::string_view rest, Io& io);
  // Finds and starts a program, or starts a batch file.
  int RunProgram(const Command& command, Io& io, bool call);

  // ECHO: shows or sets the echo, or writes its text.
  int Echo(std::string_view rest, Io& io);
  // BREAK: shows or sets DOS's Ctrl-Break checking.
  int Break(std::string_view rest, Io& io);
  // IF: tests its condition and runs its command when it holds.
  int If(std::string_view rest, Io& io);
  // GOTO: moves the running batch file to the line after the label.
  int Goto(std::string_view rest, Io& io);

  // Starts a batch file: on top of the running one (CALL, or none running)
  // or in its place. False, nothing started, for a CALL that would hold more
  // than kMaxBatchNesting batch files.
  bool StartBatch(const std::string& dos, const Command& command, bool call);
  // Runs batch lines until no batch file is left (or EXIT, or a hangup).
  void RunBatches();
  // Expands, echoes and runs one line of the innermost batch file.
  void RunBatchLine(const std::string& line);
  // Reads the frame's next line and moves its place past it.
  LineRead ReadBatchLine(BatchFrame& frame, std::string* line) const;
  // Ends the innermost batch file.
  void PopBatch();
  // Ends every batch file.
  void EndBatches();
  // What of a break is on the screen already when the batch file asks
  // about it: nothing, the "^C" that the terminal echoed, or "^C" and a
  // line end that a command (PAUSE) wrote.
  enum class BreakShown { Nothing, Key, Line };
  // Asks "Terminate batch job (Y/N)?" after what `shown` leaves to write of
  // "^C" and its line end; true for a yes.
  bool AskTerminateBatch(BreakShown shown);
  // Takes a break typed while a write of the command waited for its output
  // (`redirected`, may be null) or for the interpreter's own (see
  // Output::Broken): the batch file hears of it as of any command's. True
  // when there was one.
  bool TakeOutputBreak(Output* redirected);
  // Takes the break that an internal command met (its context says), for
  // the batch file to ask about before its next line.
  void HearBreak(const CommandContext& ctx);

  Output* out_;
  KeySource* keys_;
  ConsoleHooks hooks_;
  bool echo_ = true;
  bool echo_before_batch_ = true;
  std::vector<BatchFrame> batches_;
  int errorlevel_ = 0;
  int last_status_ = 0;
  bool exit_requested_ = false;
  bool break_pending_ = false;  // a program in a batch file was ended by Ctrl+C
  BreakShown break_shown_ = BreakShown::Nothing;  // ... and what of it is shown
  bool in_pipe_child_ = false;  // this process runs one segment of a pipe
  bool replace_with_last_ = false;  // ReplaceWithLastProgram
  bool line_may_replace_ = false;   // the line being run may end in StartInPlace
  platform::dos::ResetPart reset_part_ = platform::dos::ResetPart::None;

  // The reset part asked for, once: None ever after.
  platform::dos::ResetPart TakeResetPart() { return std::exchange(reset_part_, platform::dos::ResetPart::None); }
};

}  // namespace zel::shell

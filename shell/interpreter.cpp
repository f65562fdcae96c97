// The command interpreter's engine: lines, pipes, redirections, internal
// commands, programs and batch files. The state it keeps is described in
// interpreter.h.
//
// Pipes are real pipes: every segment but the last runs in a child process
// of its own (an internal command there writes into the pipe; a program gets
// the pipe as its standard output), and the last segment runs here, so that
// its output to the console keeps the screen model right. Redirections are
// opened before the command runs; one that cannot be opened keeps the command
// from running.
#include "shell/interpreter.h"

#include <csignal>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "console/run_error.h"
#include "platform/dos/dos.h"
#include "platform/host/ascii.h"
#include "platform/host/host_fd.h"
#include "platform/host/seldom.h"
#include "platform/terminal/term_signals.h"
#include "platform/terminal/terminal.h"
#include "shell/batch_text.h"
#include "shell/commands.h"
#include "shell/dos_paths.h"
#include "shell/messages.h"
#include "shell/program_search.h"
#include "shell/prompt.h"

namespace zel::shell {
namespace {

namespace dos = platform::dos;

constexpr std::size_t kBatchReadBlock = 512;

using platform::OwnedFd;
using platform::ascii::Trim;

// Puts `fd` in place of standard descriptor `target` for one scope.
class StandardFdSwap {
 public:
  StandardFdSwap(int fd, int target) : target_(target) {
    if (fd < 0 || fd == target) return;
    active_ = true;
    saved_ = ::fcntl(target, F_DUPFD_CLOEXEC, 10);  // -1 when `target` was closed
    ::dup2(fd, target);
  }
  ~StandardFdSwap() {
    if (!active_) return;
    if (saved_ >= 0) {
      ::dup2(saved_, target_);
      ::close(saved_);
    } else {
      ::close(target_);
    }
  }
  StandardFdSwap(const StandardFdSwap&) = delete;
  StandardFdSwap& operator=(const StandardFdSwap&) = delete;

 private:
  int target_;
  int saved_ = -1;
  bool active_ = false;
};

// Opens a redirection's file for writing: the message when it cannot be.
std::string OpenOutputFile(const std::string& target, bool append, OwnedFd* fd, char* drive) {
  int opened = -1;
  const dos::Error error = dos::Layer::Get().OpenForWrite(target, append, &opened);
  if (error == dos::Error::InvalidDrive) return std::string(msg::InvalidDrive());
  if (error == dos::Error::AccessDenied) return std::string(msg::kAccessDenied);
  if (error == dos::Error::NotReady) return msg::DeviceNotReady(dos::DeviceName(dos::DeviceOf(target)));
  if (error != dos::Error::None) return std::string(msg::kFileCreationError);
  fd->Reset(opened);
  *drive = target.size() >= 2 && target[1] == ':' ? platform::ascii::ToUpper(target[0]) : dos::Layer::Get().CurrentDrive();
  return {};
}

// Opens a redirection's file for reading: the message when it cannot be.
std::string_view OpenInputFile(const std::string& source, OwnedFd* fd) {
  // The layer's open finds the file as Resolve does and gives its errors
  // (a missing file: FileNotFound).
  int opened = -1;
  const dos::Error open_error = dos::Layer::Get().OpenForRead(source, &opened);
  if (open_error != dos::Error::None) return msg::ForLayerError(open_error);
  // Only the descriptor put in place of standard input goes to the program.
  ::fcntl(opened, F_SETFD, FD_CLOEXEC);
  fd->Reset(opened);
  return {};
}

}  // namespace

StartRequest ParseStartTail(std::string_view tail) {
  StartRequest request;
  std::size_t i = 0;
  while (i < tail.size() && (tail[i] == ' ' || tail[i] == '\t')) ++i;
  if (i == tail.size()) return request;
  if (tail.size() - i >= 2 && tail[i] == '/' && (tail[i + 1] == 'C' || tail[i + 1] == 'c')) {
    i += 2;
    if (i < tail.size() && tail[i] == ' ') ++i;
    request.mode = StartRequest::Mode::OneLine;
    request.line = std::string(tail.substr(i));
    return request;
  }
  request.mode = StartRequest::Mode::Invalid;
  return request;
}

Interpreter::Interpreter(Output& out, KeySource& keys, ConsoleHooks hooks)
    : out_(&out), keys_(&keys), hooks_(std::move(hooks)) {
  // A write past a file-size limit then fails with EFBIG, which the commands
  // report as a full disk, instead of ending the interpreter. Programs that
  // it starts get every signal at its default again.
  std::signal(SIGXFSZ, SIG_IGN);
}

int Interpreter::RunLine(std::string_view line) {
  if (line.size() > kMaxCommandLine) {
    out_->Line(msg::kLineTooLong);
    last_status_ = 1;
    return last_status_;
  }
  line = Trim(line);
  while (!line.empty() && line.front() == '@') line = Trim(line.substr(1));
  line_may_replace_ = replace_with_last_;
  ExecuteLine(line);
  line_may_replace_ = false;
  RunBatches();
  // A break that no batch line was left to hear (a program at the prompt,
  // or on a batch file's last line, ended by Ctrl+C) goes with the line: the
  // next batch file must not ask about it.
  break_pending_ = false;
  break_shown_ = BreakShown::Nothing;
  out_->Flush();
  out_->TakeBreak();
  return last_status_;
}

void Interpreter::RunInteractive(const std::function<std::optional<TypedLine>()>& read_line) {
  bool after_command = false;
  while (!exit_requested_) {
    if (echo_) {
      if (after_command) out_->Write("\r\n");
      out_->Write(PromptText());
    }
    out_->Flush();
    // A Ctrl+C that let the prompt go unwritten (nobody reads the output)
    // has done its work: the line is read all the same.
    out_->TakeBreak();
    std::optional<TypedLine> line;
    try {
      line = read_line();
    } catch (const console::BreakRequest&) {
      out_->Write("^C\r\n");
      after_command = false;
      continue;
    }
    if (!line) break;
    if (line->broken) {
      out_->Write("\r\n");
      after_command = false;
      continue;
    }
    if (!line->end_shown) out_->Write("\r\n");
    after_command = !SkipDelimiters(line->text).empty();
    try {
      RunLine(line->text);
    } catch (const console::BreakRequest&) {
      out_->Write("^C\r\n");
      EndBatches();
    }
  }
  out_->Flush();
}

std::string Interpreter::PromptText() const {
  dos::Layer& layer = dos::Layer::Get();
  PromptFacts facts;
  facts.drive = layer.CurrentDrive();
  facts.directory = layer.CurrentDirectory(facts.drive);
  facts.version = msg::VersionLine(layer.Version());
  facts.time = TimeText();
  facts.date = DateText();
  const auto prompt_text = layer.GetVariable("PROMPT");
  return ExpandPrompt(prompt_text && !prompt_text->empty() ? *prompt_text : kDefaultPrompt, facts);
}

void Interpreter::ExecuteLine(std::string_view line) {
  std::vector<Segment> segments;
  if (ParsePipeline(line, &segments) != ParseError::None) {
    out_->Line(msg::kSyntaxError);
    last_status_ = 1;
    return;
  }
  if (segments.size() == 1) {
    last_status_ = RunSegment(segments.front(), -1, -1);
  } else {
    // The interpreter waits for the pipe's other segments after the last.
    line_may_replace_ = false;
    last_status_ = RunPipeline(segments);
  }
}

int Interpreter::RunPipeline(const std::vector<Segment>& segments) {
  out_->Flush();
  std::vector<pid_t> children;
  int previous = -1;  // the read end of the pipe that feeds the next segment
  bool started_all = true;
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      started_all = false;
      break;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ends[0]);
      RunPipeChild(segments[i], previous, ends[1]);
    }
    ::close(ends[1]);
    if (previous >= 0) ::close(previous);
    previous = ends[0];
    if (pid < 0) {
      started_all = false;
      break;
    }
    children.push_back(pid);
  }
  int status = 1;
  if (started_all) {
    status = RunSegment(segments.back(), previous, -1);
  } else {
    out_->Line(msg::kInsufficientMemory);
  }
  if (previous >= 0) ::close(previous);
  for (pid_t pid : children) {
    platform::RetryInterrupted([pid] { return ::waitpid(pid, nullptr, 0); });
  }
  return status;
}

void Interpreter::RunPipeChild(const Segment& segment, int in_fd, int out_fd) {
  platform::term_signals::Unhandle(SIGPIPE);
  in_pipe_child_ = true;
  batches_.clear();
  // The keyboard stays with the last segment, which runs in the parent.
  ScriptedKeys no_keys;
  keys_ = &no_keys;
  FdOutput pipe_out(out_fd);
  out_ = &pipe_out;
  int status = 1;
  try {
    last_status_ = RunSegment(segment, in_fd, out_fd);
    RunBatches();
    status = last_status_;
  } catch (...) {
    status = 1;
  }
  ::_exit(status & 0xff);
}

int Interpreter::RunSegment(const Segment& segment, int in_fd, int out_fd) {
  OwnedFd input;
  OwnedFd output;
  char output_drive = 0;
  // The console is the interpreter's own; every other name, the devices
  // NUL, PRN and the ports among them, is opened by the layer.
  if (segment.input) {
    if (dos::DeviceOf(*segment.input) == dos::Device::Con) {
      in_fd = -1;
    } else {
      const std::string_view failure = OpenInputFile(*segment.input, &input);
      if (!failure.empty()) {
        out_->Line(failure);
        return 1;
      }
      in_fd = input.Get();
    }
  }
  if (segment.output) {
    if (dos::DeviceOf(*segment.output) == dos::Device::Con) {
      out_fd = -1;
    } else {
      const std::string failure = OpenOutputFile(*segment.output, segment.append, &output, &output_drive);
      if (!failure.empty()) {
        out_->Line(failure);
        return 1;
      }
      out_fd = output.Get();
    }
  }

  std::optional<FdOutput> fd_out;
  std::optional<FdKeys> fd_keys;
  Io io;
  io.out = out_;
  io.keys = keys_;
  io.in_fd = in_fd;
  io.out_fd = out_fd;
  // The segment of a pipe that runs in a process of its own reads no keys.
  if (out_fd >= 0) io.out = &fd_out.emplace(out_fd, /*watch_keys=*/!in_pipe_child_);
  if (in_fd >= 0) io.keys = &fd_keys.emplace(in_fd, *keys_);

  int status = RunCommand(segment.text, io, /*call=*/false);
  io.out->Flush();
  if (TakeOutputBreak(fd_out ? &*fd_out : nullptr)) status = 1;
  if (fd_out && fd_out->Failure() != 0 && output_drive != 0) {
    out_->Line(msg::ForWriteErrno(fd_out->Failure(), output_drive));
    status = 1;
  }
  // An answer that could not be read from the redirected input is told as
  // MORE, TYPE and COPY tell a read fault.
  if (fd_keys && fd_keys->ReadFailed()) {
    out_->Line(msg::ReadFaultOf(dos::Layer::Get().DriveOfHandle(in_fd)));
    status = 1;
  }
  return status;
}

int Interpreter::RunCommand(std::string_view text, Io& io, bool call) {
  const Command command = ParseCommand(text);
  CommandContext ctx{*io.out, *io.keys};
  switch (command.kind) {
    case Command::Kind::Empty:
      return last_status_;
    case Command::Kind::DriveChange:
      return CommandDriveChange(ctx, command.drive);
    case Command::Kind::Builtin:
      return RunBuiltin(command.builtin, command.rest, io);
    case Command::Kind::Program:
      return RunProgram(command, io, call);
  }
  return 1;
}

bool Interpreter::TakeOutputBreak(Output* redirected) {
  const bool redirected_broke = redirected != nullptr && redirected->TakeBreak();
  const bool own_broke = out_->TakeBreak();
  if (!redirected_broke && !own_broke) return false;
  // "^C" goes where the interpreter's own output still goes; on an output
  // that took nothing for so long, the batch file's question says it.
  if (!own_broke) out_->Write("^C\r\n");
  break_pending_ = true;
  break_shown_ = own_broke ? BreakShown::Nothing : BreakShown::Line;
  return true;
}

void Interpreter::HearBreak(const CommandContext& ctx) {
  if (!ctx.break_taken) return;
  // The batch file hears of it as of a program's.
  break_pending_ = true;
  break_shown_ = BreakShown::Line;
}

int Interpreter::RunBuiltin(Builtin builtin, std::string_view rest, Io& io) {
  CommandContext ctx{*io.out, *io.keys};
  const int status = RunBuiltinIn(ctx, builtin, rest, io);
  // A break that the command took (at a question, at PAUSE, or while it
  // copied or typed) is the batch file's to ask about, whichever it was.
  HearBreak(ctx);
  return status;
}

int Interpreter::RunBuiltinIn(CommandContext& ctx, Builtin builtin, std::string_view rest, Io& io) {
  switch (builtin) {
    case Builtin::Break: return Break(rest, io);
    case Builtin::Call:
      if (SkipDelimiters(rest).empty()) return 0;
      return RunCommand(rest, io, /*call=*/true);
    case Builtin::Cd: return CommandCd(ctx, rest);
    case Builtin::Cls: return CommandCls(ctx, rest);
    case Builtin::Copy: return CommandCopy(ctx, rest, TakeResetPart() == dos::ResetPart::BackupCopy);
    case Builtin::Del: return CommandDel(ctx, rest, TakeResetPart() == dos::ResetPart::DeleteAfterBackup);
    case Builtin::Dir: return CommandDir(ctx, rest);
    case Builtin::Echo: return Echo(rest, io);
    case Builtin::Exit:
      exit_requested_ = true;
      return 0;
    case Builtin::Goto: return Goto(rest, io);
    case Builtin::If: return If(rest, io);
    case Builtin::Md: return CommandMd(ctx, rest);
    case Builtin::Path: return CommandPath(ctx, rest);
    case Builtin::Pause: return CommandPause(ctx, rest);
    case Builtin::Prompt: return CommandPrompt(ctx, rest);
    case Builtin::Rd: return CommandRd(ctx, rest);
    case Builtin::Rem: return 0;
    case Builtin::Ren: return CommandRen(ctx, rest);
    case Builtin::Set: return CommandSet(ctx, rest);
    case Builtin::Shift:
      if (!batches_.empty()) ++batches_.back().shift;
      return 0;
    case Builtin::Type: return CommandType(ctx, rest);
    case Builtin::Ver: return CommandVer(ctx, rest);
  }
  return 1;
}

int Interpreter::RunProgram(const Command& command, Io& io, bool call) {
  dos::Layer& layer = dos::Layer::Get();
  const ProgramSearch found = FindProgram(command.word, layer.GetVariable("PATH").value_or(""));
  if (found.result == ProgramSearch::Result::InvalidDrive) {
    io.out->Line(msg::InvalidDrive());
    return 1;
  }
  if (found.result != ProgramSearch::Result::Found) {
    io.out->Line(msg::kBadCommand);
    return 1;
  }
  if (found.is_batch) {
    if (!StartBatch(found.file.dos, command, call)) {
      io.out->Line(msg::kCallTooDeep);
      return 1;
    }
    return 0;
  }
  if (command.rest.size() > kMaxCommandLine) {
    io.out->Line(msg::kLineTooLong);
    return 1;
  }

  io.out->Flush();
  out_->Flush();
  // Nothing of ours is left to do after a program that the line ends with,
  // outside batch files and pipes: it may take this process's place.
  const dos::InPlacePlan plan = line_may_replace_ && batches_.empty() && !in_pipe_child_
                                    ? layer.PlanInPlace(found.file)
                                    : dos::InPlacePlan{};
  const bool in_place = plan.allowed;
  // Our MORE in place of this process: its code runs here, with the
  // handles as the program would get them, and one program start fewer.
  if (in_place && hooks_.run_more_in_place && plan.ours == "zelmore") {
    StandardFdSwap in(io.in_fd, STDIN_FILENO);
    StandardFdSwap out(io.out_fd, STDOUT_FILENO);
    if (const std::optional<int> status = hooks_.run_more_in_place(command.rest)) {
      errorlevel_ = *status;
      return *status;
    }
  }
  // The console is suspended before the program's handles are put in
  // place: a console first opened for the suspend sees this process's own.
  const bool hand_over = !in_pipe_child_;
  if (hand_over) {
    const auto& hook = in_place && hooks_.hand_over_in_place ? hooks_.hand_over_in_place : hooks_.hand_over;
    if (hook) hook();
  }
  dos::ExecResult result;
  {
    StandardFdSwap in(io.in_fd, STDIN_FILENO);
    StandardFdSwap out(io.out_fd, STDOUT_FILENO);
    if (in_place) {
      // Comes back only when the program could not be started.
      result.error = layer.StartInPlace(plan, command.rest, layer.Environment());
    } else {
      result = layer.Exec(found.file.dos, command.rest, layer.Environment());
    }
  }
  if (hand_over && hooks_.take_back) hooks_.take_back();
  switch (result.error) {
    case dos::Error::None:
      break;
    case dos::Error::BadFormat:
      switch (result.kind) {
        case dos::ProgramKind::Dos:
          io.out->Line(
              msg::CannotRunDosProgram(SplitPath(found.file.dos).name, result.emulator, result.detail));
          // The batch file that started it sees the failure as the program's.
          errorlevel_ = 1;
          break;
        case dos::ProgramKind::NewerSystem:
          io.out->Line(std::string(msg::kCannotRunNewer) + SplitPath(found.file.dos).name);
          break;
        case dos::ProgramKind::Host:
          io.out->Line(msg::kBadCommand);
          break;
      }
      return 1;
    case dos::Error::AccessDenied:
      io.out->Line(msg::kAccessDenied);
      return 1;
    case dos::Error::NotEnoughMemory:
    case dos::Error::ArenaTrashed:
      io.out->Line(msg::kInsufficientMemory);
      return 1;
    default:
      io.out->Line(msg::kBadCommand);
      return 1;
  }
  errorlevel_ = result.exit_status;
  if (result.signalled && result.signal == SIGINT) {
    break_pending_ = true;
    // The terminal's interrupt key was echoed while the program ran.
    break_shown_ = platform::Terminal::Get().EchoesControlKeys() ? BreakShown::Key : BreakShown::Nothing;
  }
  return result.exit_status;
}

int Interpreter::Echo(std::string_view rest, Io& io) {
  const std::string word = ToUpper(Trim(SkipDelimiters(rest)));
  if (word.empty()) {
    io.out->Line(echo_ ? msg::kEchoOn : msg::kEchoOff);
  } else if (word == "ON" && !rest.empty() && rest.front() != '.') {
    echo_ = true;
  } else if (word == "OFF" && !rest.empty() && rest.front() != '.') {
    echo_ = false;
  } else {
    io.out->Line(rest.substr(1));  // the first character only parts it from the word
  }
  return 0;
}

int Interpreter::Break(std::string_view rest, Io& io) {
  const std::string word = ToUpper(Trim(SkipDelimiters(rest)));
  dos::Layer& layer = dos::Layer::Get();
  if (word.empty()) {
    const bool on = hooks_.break_checking ? hooks_.break_checking() : layer.BreakChecking();
    io.out->Line(on ? msg::kBreakOn : msg::kBreakOff);
    return 0;
  }
  if (word != "ON" && word != "OFF") {
    io.out->Line(msg::kMustSpecifyOnOff);
    return 1;
  }
  if (hooks_.set_break_checking) {
    hooks_.set_break_checking(word == "ON");
  } else {
    layer.SetBreakChecking(word == "ON");
  }
  return 0;
}

int Interpreter::If(std::string_view rest, Io& io) {
  const std::optional<IfCommand> parsed = ParseIf(rest);
  if (!parsed) {
    io.out->Line(msg::kSyntaxError);
    return 1;
  }
  bool holds = false;
  switch (parsed->kind) {
    case IfCommand::Kind::ErrorLevel:
      holds = errorlevel_ >= parsed->level;
      break;
    case IfCommand::Kind::Exist:
      holds = FileExists(parsed->left);
      break;
    case IfCommand::Kind::Equals:
      holds = parsed->left == parsed->right;
      break;
  }
  if (parsed->negate) holds = !holds;
  if (!holds) return 0;
  return RunCommand(parsed->command, io, /*call=*/false);
}

int Interpreter::Goto(std::string_view rest, Io& io) {
  if (batches_.empty()) return 0;
  const std::string label = LabelOfGoto(rest);
  BatchFrame& frame = batches_.back();
  BatchFrame scan = frame;
  scan.offset = 0;
  scan.ended = false;
  while (!label.empty()) {
    std::string line;
    const LineRead read = ReadBatchLine(scan, &line);
    if (read == LineRead::End || read == LineRead::Missing) break;
    if (read == LineRead::Line && LabelOfLine(line) == label) {
      frame.offset = scan.offset;
      frame.ended = scan.ended;
      return 0;
    }
  }
  io.out->Line(msg::kLabelNotFound);
  PopBatch();
  return 1;
}

ZEL_SELDOM_RUN bool Interpreter::StartBatch(const std::string& dos, const Command& command, bool call) {
  // A batch file that CALLs itself for ever would hold a frame per level
  // until memory runs out.
  if (call && batches_.size() >= kMaxBatchNesting) return false;
  BatchFrame frame;
  frame.dos = dos;
  frame.params.push_back(command.word);
  for (std::string& param : SplitParameters(command.rest)) frame.params.push_back(std::move(param));
  if (batches_.empty()) echo_before_batch_ = echo_;
  if (call || batches_.empty()) {
    batches_.push_back(std::move(frame));
  } else {
    batches_.back() = std::move(frame);
  }
  return true;
}

ZEL_SELDOM_RUN void Interpreter::RunBatches() {
  while (!batches_.empty() && !exit_requested_) {
    // After a hangup nobody is there: the batch files end, as the run does.
    if (platform::Terminal::Get().HangupSeen()) {
      EndBatches();
      last_status_ = 1;
      break;
    }
    if (break_pending_ || TakeOutputBreak(nullptr) || keys_->TakeBreak()) {
      const BreakShown shown = break_shown_;
      break_pending_ = false;
      break_shown_ = BreakShown::Nothing;
      if (AskTerminateBatch(shown)) {
        EndBatches();
        break;
      }
    }
    std::string line;
    switch (ReadBatchLine(batches_.back(), &line)) {
      case LineRead::End:
        PopBatch();
        continue;
      case LineRead::Missing:
        out_->Line(msg::kBatchFileMissing);
        EndBatches();
        last_status_ = 1;
        return;
      case LineRead::TooLong:
        out_->Line(msg::kBatchLineTooLong);
        EndBatches();
        last_status_ = 1;
        return;
      case LineRead::Line:
        break;
    }
    try {
      RunBatchLine(line);
    } catch (const console::BreakRequest&) {
      break_pending_ = true;
    }
  }
}

void Interpreter::RunBatchLine(const std::string& line) {
  if (LabelOfLine(line)) return;
  const BatchFrame& frame = batches_.back();
  const std::vector<std::string> params(
      frame.params.begin() + static_cast<std::ptrdiff_t>(std::min(frame.shift, frame.params.size())),
      frame.params.end());
  const std::string expanded = ExpandBatchLine(
      line, params, [](std::string_view name) { return dos::Layer::Get().GetVariable(name); });
  if (expanded.size() > kMaxBatchLine) {
    out_->Line(msg::kBatchLineTooLong);
    EndBatches();
    last_status_ = 1;
    return;
  }
  std::string_view text = Trim(expanded);
  bool quiet = false;
  while (!text.empty() && text.front() == '@') {
    quiet = true;
    text = Trim(text.substr(1));
  }
  if (SkipDelimiters(text).empty()) return;
  if (echo_ && !quiet) {
    out_->Write("\r\n");
    out_->Write(PromptText());
    out_->Line(text);
  }
  ExecuteLine(text);
}

ZEL_SELDOM_RUN Interpreter::LineRead Interpreter::ReadBatchLine(BatchFrame& frame, std::string* line) const {
  line->clear();
  if (frame.ended) return LineRead::End;
  int fd = -1;
  if (dos::Layer::Get().OpenForRead(frame.dos, &fd) != dos::Error::None) return LineRead::Missing;
  OwnedFd file(fd);
  if (::lseek(fd, static_cast<off_t>(frame.offset), SEEK_SET) < 0) return LineRead::Missing;

  bool too_long = false;
  bool got_any = false;
  char block[kBatchReadBlock];
  while (true) {
    const ssize_t n = platform::ReadSome(fd, block, sizeof block);
    if (n < 0) return LineRead::Missing;
    if (n == 0) break;
    got_any = true;
    const std::string_view data(block, static_cast<std::size_t>(n));
    const std::size_t stop = data.find_first_of(std::string_view("\n\x1a", 2));
    const std::string_view part = data.substr(0, stop);
    if (!too_long) {
      if (line->size() + part.size() > kMaxBatchLine + 1) {  // +1: the CR of a CR LF
        too_long = true;
        line->clear();
      } else {
        line->append(part);
      }
    }
    if (stop == std::string_view::npos) {
      frame.offset += static_cast<std::uint64_t>(n);
      continue;
    }
    frame.offset += stop + 1;
    if (data[stop] == '\x1a') frame.ended = true;
    break;
  }
  if (!got_any) return LineRead::End;
  if (!line->empty() && line->back() == '\r') line->pop_back();
  if (too_long || line->size() > kMaxBatchLine) return LineRead::TooLong;
  return LineRead::Line;
}

void Interpreter::PopBatch() {
  batches_.pop_back();
  if (batches_.empty()) echo_ = echo_before_batch_;
}

void Interpreter::EndBatches() {
  if (batches_.empty()) return;
  batches_.clear();
  echo_ = echo_before_batch_;
}

bool Interpreter::AskTerminateBatch(BreakShown shown) {
  // "^C" once on the screen: the terminal's echo of the key counts, and so
  // does what the command wrote.
  if (shown == BreakShown::Nothing || !out_->IsConsole()) {
    out_->Write("^C\r\n");
  } else if (shown == BreakShown::Key) {
    out_->Write("\r\n");
  }
  out_->Write(msg::kTerminateBatch);
  out_->Write(" ");
  out_->Flush();
  while (true) {
    std::optional<std::uint8_t> key;
    try {
      key = keys_->ReadKey();
    } catch (const console::BreakRequest&) {
      key = 'Y';
    }
    // No key can come, or another break: the batch ends.
    if (!key || *key == 3 || *key == 'Y' || *key == 'y') {
      out_->Write("Y\r\n");
      return true;
    }
    if (*key == 'N' || *key == 'n') {
      out_->Write("N\r\n");
      return false;
    }
  }
}

}  // namespace zel::shell

// zelcmd, the command interpreter (Z:\COMMAND.COM): "/C line" runs one line
// and ends with its status; an empty tail starts the interactive session.
//
// The tail is the program's arguments joined with one blank: the layer hands
// a DOS command tail over as one argument, unchanged, while a user starting
// the program from a host shell gives words. From a host shell, --help or
// --version alone is answered instead.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "console/console_setup.h"
#include "console/line_editor.h"
#include "console/run_error.h"
#include "console/screen.h"
#include "platform/dos/dos.h"
#include "platform/dos/host_io.h"
#include "platform/dos/standard_options.h"
#include "shell/interpreter.h"
#include "shell/key_source.h"
#include "shell/messages.h"
#include "shell/output.h"
#include "shell/pager.h"

namespace {

namespace console = zel::console;
namespace dos = zel::platform::dos;
namespace shell = zel::shell;

// The console is opened when the run first needs it (a line written, a key
// read, the BREAK setting, a program run under this process), not at the
// start: a "/C" line that names only the program that takes this process's
// place leaves the terminal as the caller handed it over, and the program
// finds it so.

// A terminal that cannot be set up, met when the console was first needed.
struct ConsoleRefused {
  std::string message;
};

// Opens the console unless it is open.
void NeedConsole() {
  if (console::ConsoleOpen()) return;
  const console::SetupFailure failure = console::OpenConsole();
  if (failure.kind != console::SetupFailure::Kind::None) throw ConsoleRefused{failure.message};
}

// The interpreter's standard output: the console screen, a terminal that
// shows no screen (the glyphs in its codeset), or handle 1, as found when
// the first byte is written.
class OutputOnDemand final : public shell::Output {
 public:
  void Write(std::string_view bytes) override { Real().Write(bytes); }
  void ClearScreen() override { Real().ClearScreen(); }
  void Flush() override {
    if (real_) real_->Flush();
  }
  int Failure() const override { return real_ ? real_->Failure() : 0; }
  bool Broken() const override { return real_ && real_->Broken(); }
  bool TakeBreak() override { return real_ && real_->TakeBreak(); }
  bool IsConsole() const override { return Real().IsConsole(); }
  // Flushes and lets go of the screen (before the console is stopped).
  void Close() {
    if (real_) real_->Flush();
    real_.reset();
  }

 private:
  shell::Output& Real() const {
    if (!real_) {
      NeedConsole();
      if (console::StdoutIsConsole()) {
        real_ = std::make_unique<shell::ConsoleOutput>(console::TheScreen());
      } else if (zel::platform::StandardOutputIsTerminal()) {
        real_ = std::make_unique<shell::TeletypeOutput>(1);
      } else {
        // This process reads the console's keys: a write that waits for
        // a reader watches them for Ctrl+C.
        real_ = std::make_unique<shell::FdOutput>(1, /*watch_keys=*/true);
      }
    }
    return *real_;
  }

  mutable std::unique_ptr<shell::Output> real_;
};

// The console keyboard, opened on the first key or look for a break.
class KeysOnDemand final : public shell::KeySource {
 public:
  std::optional<std::uint8_t> ReadKey() override {
    NeedConsole();
    return keys_.ReadKey();
  }
  bool TakeBreak() override {
    NeedConsole();
    return keys_.TakeBreak();
  }
  bool Gone() const override { return keys_.Gone(); }

 private:
  shell::ConsoleKeys keys_;
};

// Before a program runs under this process: the console opened and suspended.
void HandOver() {
  NeedConsole();
  console::HandOverConsole();
}

// Before a program that takes this process's place (or cannot be started,
// and this process goes on): a console not opened yet stays so. The
// process that made the session runs a host program under itself (the layer
// does not let a program take its place), through HandOver.
void HandOverInPlace() {
  if (!console::ConsoleOpen()) return;
  HandOver();
}

// MORE as the last program of the line, run in this process: only while
// the console is not open yet, so that it opens on the handles MORE gets
// (a redirected standard output is then no console, as for the program).
std::optional<int> RunMoreInPlace(std::string_view tail) {
  if (console::ConsoleOpen()) return std::nullopt;
  // The signals as the program would find them (a broken pipe ends it, as
  // it would end the program), and SIGXFSZ ignored as the program does.
  dos::Layer::Get().SignalsAsForAStart();
  std::signal(SIGXFSZ, SIG_IGN);
  NeedConsole();
  return shell::MoreProgram(tail);
}

// After the program: the console resumed, if it was suspended.
void TakeBack() {
  if (console::ConsoleOpen()) console::TakeBackConsole();
}

// DOS's own Ctrl-Break checking, as the console keeps it (the terminal is
// not touched, nor the console opened for it).
bool ReadBreakSetting() { return console::DosBreakChecking(); }

// Sets DOS's own Ctrl-Break checking.
void WriteBreakSetting(bool on) { console::SetDosBreakChecking(on); }

// One typed line for the interactive session; nullopt once input has ended.
std::optional<shell::Interpreter::TypedLine> ReadTypedLine() {
  NeedConsole();
  try {
    std::string text = console::EditLine();
    return shell::Interpreter::TypedLine{std::move(text), console::TypedLinesEchoed()};
  } catch (const console::RunError& error) {
    if (error.number == console::err::kInputPastEnd) return std::nullopt;
    throw;
  } catch (const console::BreakRequest&) {
    // A terminal in its line mode has shown the Ctrl+C itself.
    if (!console::TypedLinesEchoed() || !zel::platform::StandardInputEchoesControlKeys()) throw;
    return shell::Interpreter::TypedLine{"", true, true};
  }
}

}  // namespace

// What --help shows.
constexpr std::string_view kHelp =
    "Usage: zelcmd [/C LINE]\n"
    "The DOS command interpreter of ZelNEW's drive Z: (COMMAND.COM).\n"
    "\n"
    "  /C LINE    run the command line LINE and end with its status\n"
    "             (from a host shell, the words after /C are joined with blanks)\n"
    "  (none)     an interactive session, until EXIT or the end of the input\n"
    "  --help     show this help and end\n"
    "  --version  show the version and end\n"
    "\n"
    "The drives are those of zeldos.conf (ZELDOS_CONF, ~/.config/zeldos/zeldos.conf\n"
    "or /etc/zeldos.conf). See zelcmd(1) and zeldos.conf(5).\n";

// Joins the layer, runs the "/C" line or the session (the console opened
// when first needed), restores the terminal.
int main(int argc, char** argv) {
  zel::platform::EnsureStandardHandles();  // before any file is opened
  if (const auto answered = zel::platform::AnswerStandardOption(argc, argv, "zelcmd", kHelp)) return *answered;
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  const shell::StartRequest request = shell::ParseStartTail(tail);

  if (const console::SetupFailure failure = console::JoinLayer();
      failure.kind != console::SetupFailure::Kind::None) {
    console::StopConsole();
    std::fprintf(stderr, "%s\n", failure.message.c_str());
    return 1;
  }

  OutputOnDemand out;
  KeysOnDemand keys;
  shell::ConsoleHooks hooks{HandOver, TakeBack, ReadBreakSetting, WriteBreakSetting, HandOverInPlace,
                            RunMoreInPlace};
  shell::Interpreter interpreter(out, keys, hooks);
  interpreter.SetResetPart(dos::Layer::Get().TakeResetPart());

  int status = 0;
  try {
    try {
      switch (request.mode) {
        case shell::StartRequest::Mode::Invalid:
          out.Line(shell::msg::kUsage);
          status = 1;
          break;
        case shell::StartRequest::Mode::OneLine:
          // The interpreter ends with the line: a program that ends it may
          // take the interpreter's place.
          interpreter.ReplaceWithLastProgram(true);
          status = interpreter.RunLine(request.line);
          break;
        case shell::StartRequest::Mode::Interactive:
          interpreter.RunInteractive(ReadTypedLine);
          status = interpreter.LastStatus();
          break;
      }
    } catch (const console::BreakRequest&) {
      out.Write("^C\r\n");
      status = 1;
    } catch (const console::RunError&) {
      status = 1;
    } catch (const console::ProgramEnd&) {
      status = interpreter.LastStatus();
    }
    out.Flush();
  } catch (const ConsoleRefused& refused) {
    console::StopConsole();
    std::fprintf(stderr, "%s\n", refused.message.c_str());
    dos::Layer::Get().Stop();
    return 1;
  }
  out.Close();
  console::StopConsole();
  dos::Layer::Get().Stop();
  return status & 0xff;
}

// zelcmd, the command interpreter (Z:\COMMAND.COM): "/C line" runs one line
// and ends with its status; an empty tail starts the interactive session.
//
// The tail is the program's arguments joined with one blank: the layer hands
// a DOS command tail over as one argument, unchanged, while a user starting
// the program from a host shell gives words.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "console/console_setup.h"
#include "console/line_editor.h"
#include "console/run_error.h"
#include "console/screen.h"
#include "platform/dos.h"
#include "shell/interpreter.h"
#include "shell/key_source.h"
#include "shell/messages.h"
#include "shell/output.h"

namespace {

namespace console = zel::console;
namespace dos = zel::platform::dos;
namespace shell = zel::shell;

// The console's hand-over also carries the Ctrl-Break setting: what the
// layer holds while the terminal is handed over is DOS's own setting, and
// what it holds when it is taken back becomes the saved one.
bool ReadBreakSetting() {
  console::HandOverConsole();
  const bool on = dos::Layer::Get().BreakChecking();
  console::TakeBackConsole();
  return on;
}

// Sets DOS's own Ctrl-Break checking through the same hand-over.
void WriteBreakSetting(bool on) {
  console::HandOverConsole();
  dos::Layer::Get().SetBreakChecking(on);
  console::TakeBackConsole();
}

// One typed line for the interactive session; nullopt once input has ended.
std::optional<std::string> ReadTypedLine() {
  try {
    return console::EditLine();
  } catch (const console::RunError& error) {
    if (error.number == console::err::kInputPastEnd) return std::nullopt;
    throw;
  }
}

}  // namespace

// Starts the console, runs the "/C" line or the session, gives back the terminal.
int main(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  const shell::StartRequest request = shell::ParseStartTail(tail);

  const console::SetupFailure failure = console::StartConsole();
  if (failure.kind != console::SetupFailure::Kind::None) {
    console::StopConsole();
    std::fprintf(stderr, "%s\n", failure.message.c_str());
    return 1;
  }

  std::unique_ptr<shell::Output> out;
  if (console::StdoutIsConsole()) {
    out = std::make_unique<shell::ConsoleOutput>(console::TheScreen());
  } else {
    out = std::make_unique<shell::FdOutput>(1);
  }
  shell::ConsoleKeys keys;
  shell::ConsoleHooks hooks{console::HandOverConsole, console::TakeBackConsole, ReadBreakSetting,
                            WriteBreakSetting};
  shell::Interpreter interpreter(*out, keys, hooks);

  int status = 0;
  try {
    switch (request.mode) {
      case shell::StartRequest::Mode::Invalid:
        out->Line(shell::msg::kUsage);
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
    out->Write("^C\r\n");
    status = 1;
  } catch (const console::RunError&) {
    status = 1;
  } catch (const console::ProgramEnd&) {
    status = interpreter.LastStatus();
  }
  out->Flush();
  out.reset();
  console::StopConsole();
  dos::Layer::Get().Stop();
  return status & 0xff;
}

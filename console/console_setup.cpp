// The console's process-wide state: the screen model, the console flags, the
// Ctrl-Break setting saved at start, and whether the print position still
// matches the terminal's cursor.
//
// The print position and the session's cursor record: before a command run
// the print position is recorded in the session, so a program of ours that the
// command starts goes on from there; when such a program ends it records its
// own. A host program leaves no record, and the cursor is then asked of the
// terminal. With no answer at all, the cursor is taken to be at the start of
// the bottom row, so that output goes on at the start of a fresh last line of
// the text window.
#include "console/console_setup.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "console/run_error.h"
#include "console/screen.h"
#include "console/statement_check.h"
#include "platform/dos/dos.h"
#include "platform/dos/printer.h"
#include "platform/dos/sitting.h"
#include "platform/terminal/terminal.h"

namespace zel::console {
namespace {

namespace dos = platform::dos;

// Redirected standard output: bytes to handle 1, failures ignored.
class StandardOutputSink final : public ByteSink {
 public:
  int Write(const std::uint8_t* bytes, std::size_t count) override {
    platform::Terminal::Get().WriteStandardOutput(
        std::string_view(reinterpret_cast<const char*>(bytes), count));
    return 0;
  }
};

// The printer device, its failures as numbered errors.
class PrinterSink final : public ByteSink {
 public:
  int Write(const std::uint8_t* bytes, std::size_t count) override {
    switch (platform::PrinterWrite(bytes, count)) {
      case platform::PrinterStatus::Ok:
        return 0;
      case platform::PrinterStatus::NotReady:
        return err::kDeviceTimeout;
      case platform::PrinterStatus::WriteFault:
        return err::kDeviceFault;
      case platform::PrinterStatus::OutOfPaper:
        return err::kOutOfPaper;
      case platform::PrinterStatus::IoError:
        break;
    }
    return err::kDeviceIoError;
  }
};

struct ConsoleState {
  std::unique_ptr<Screen> screen;
  StandardOutputSink standard_output;
  PrinterSink printer;
  bool stdin_console = false;
  bool stdout_console = false;
  bool saved_break = false;
  bool position_lost = false;
  bool started = false;
};

ConsoleState& State() {
  static ConsoleState state;
  return state;
}

// Where the cursor stands now: the session's record, else the terminal's
// report, else the start of the bottom row.
std::pair<int, int> CursorNow(int rows) {
  if (auto record = dos::Layer::Get().CursorRecord()) return *record;
  platform::Terminal& terminal = platform::Terminal::Get();
  if (terminal.Present()) {
    if (auto pos = terminal.QueryCursor()) return {pos->row, pos->col};
  }
  return {rows, 1};
}

}  // namespace

SetupFailure StartConsole() {
  if (SetupFailure failure = JoinLayer(); failure.kind != SetupFailure::Kind::None) return failure;
  return OpenConsole();
}

SetupFailure JoinLayer() {
  std::string error;
  dos::Layer& layer = dos::Layer::Get();
  bool session_lost = false;
  // A signal from here until the handlers are in waits for them.
  const platform::sitting::StartSignalsHeld held;
  if (!layer.Start(&error, &session_lost)) {
    // What the start took on (a session taken over from the program this
    // one replaced) is let go before a waiting signal can end the process.
    layer.Stop();
    return {session_lost ? SetupFailure::Kind::SessionLost : SetupFailure::Kind::Layer, error};
  }
  platform::sitting::Begin();
  return {};
}

bool ConsoleOpen() { return State().started; }

SetupFailure OpenConsole() {
  ConsoleState& state = State();
  std::string error;
  dos::Layer& layer = dos::Layer::Get();
  platform::Terminal& terminal = platform::Terminal::Get();
  if (!terminal.Start(&error)) return {SetupFailure::Kind::Terminal, error};

  state.stdin_console = terminal.StdinIsConsole();
  state.stdout_console = terminal.StdoutIsConsole();
  const int columns = terminal.Present() ? terminal.Columns() : 80;
  const int rows = terminal.Present() ? terminal.Rows() : 25;
  state.screen = std::make_unique<Screen>(columns, rows, terminal.Present() ? &terminal.Screen() : nullptr);
  InstallScreen(state.screen.get());
  if (!state.stdout_console) state.screen->SetRedirectedOutput(&state.standard_output);
  state.screen->SetPrinter(&state.printer);

  state.screen->SetStartPositionSource([rows] { return CursorNow(rows); });

  state.saved_break = layer.BreakChecking();
  layer.SetBreakChecking(false);
  state.started = true;
  return {};
}

bool StdinIsConsole() { return State().stdin_console; }
bool StdoutIsConsole() { return State().stdout_console; }

void HandOverConsole() {
  ConsoleState& state = State();
  Screen& screen = TheScreen();
  screen.ResolveStartPosition();
  screen.Flush();
  dos::Layer& layer = dos::Layer::Get();
  layer.HandOverCursorRecord(std::make_pair(screen.Row(), screen.Column()));
  layer.SetBreakChecking(state.saved_break);
  SetKeyboardWatch(false);
  platform::Terminal::Get().HandOver({screen.Row(), std::min(screen.Column(), screen.Columns())});
}

void TakeBackConsole() {
  ConsoleState& state = State();
  Screen& screen = TheScreen();
  platform::Terminal::Get().TakeBack();
  SetKeyboardWatch(true);
  dos::Layer& layer = dos::Layer::Get();
  state.saved_break = layer.BreakChecking();
  layer.SetBreakChecking(false);
  const auto [row, col] = CursorNow(screen.Rows());
  screen.ContinueAfterCommand(row, col);
}

bool DosBreakChecking() {
  const ConsoleState& state = State();
  return state.started ? state.saved_break : dos::Layer::Get().BreakChecking();
}

void SetDosBreakChecking(bool on) {
  ConsoleState& state = State();
  if (state.started) {
    state.saved_break = on;
  } else {
    dos::Layer::Get().SetBreakChecking(on);
  }
}

void PrepareForReport() {
  ConsoleState& state = State();
  if (state.screen) {
    Screen& screen = *state.screen;
    screen.ResolveStartPosition();
    screen.PlaceCursor(screen.Row(), std::min(screen.Column(), screen.Columns()));
    // Hidden whatever road led here: a break taken while the line editor
    // showed the cursor leaves it shown otherwise.
    screen.ShowCursor(CursorShape::Hidden);
    screen.Flush();
  }
  state.position_lost = true;
}

void StopConsole() {
  ConsoleState& state = State();
  if (!state.started) {
    platform::Terminal::Get().Restore();
    return;
  }
  Screen& screen = *state.screen;
  screen.Flush();
  dos::Layer& layer = dos::Layer::Get();
  if (state.position_lost) {
    layer.SetCursorRecord(std::nullopt);
  } else if (screen.StartPositionSettled()) {
    layer.SetCursorRecord(std::make_pair(screen.Row(), screen.Column()));
  }
  layer.SetBreakChecking(state.saved_break);
  platform::Terminal::Get().Restore();
  state.started = false;
}

}  // namespace zel::console

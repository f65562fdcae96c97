// Start-up and end of a run.
//
// Start-up: the DOS layer joined (its configuration, the session), the DOS
// version checked, the terminal opened, the screen model made, the text
// memory made ready. A failure there ends the run at once with its message
// and exit code 0, with no key wait.
#include "system/program.h"

#include <new>

#include "console/console_setup.h"
#include "console/run_error.h"
#include "platform/dos/dos.h"
#include "platform/dos/host_io.h"
#include "platform/terminal/terminal.h"
#include "system/command_run.h"
#include "system/error_messages.h"
#include "system/error_report.h"

namespace zel::system {
namespace {

// The lowest DOS version that the program runs under: 2.10.
constexpr int kLowestVersion = 210;

// Sets everything up; ends the run on a failure.
void StartUp() {
  const console::SetupFailure failure = console::StartConsole();
  // A nested run whose session state is gone cannot go on where the
  // outer runs stood: it ends as a start-up failure, its message saying so.
  if (failure.kind == console::SetupFailure::Kind::SessionLost) EndWithStartupFailure(failure.message);
  if (failure.kind != console::SetupFailure::Kind::None) {
    if (!failure.message.empty()) platform::Terminal::Get().WriteStandardOutput(failure.message + "\r\n");
    EndWithStartupFailure(kInitFailed);
  }
  const int version = platform::dos::Layer::Get().Version();
  if (version < 200) EndWithStartupFailure("");
  if (version < kLowestVersion) EndWithStartupFailure(kRequiresDos);
}

}  // namespace

int RunProgram(void (*main_sequence)()) {
  platform::EnsureStandardHandles();  // before any file is opened
  CheckStackRoom();  // records where the stack starts
  try {
    StartUp();
  } catch (const std::bad_alloc&) {
    EndWithStartupFailure(kOutOfMemory);
  }
  try {
    main_sequence();
  } catch (const console::ProgramEnd&) {
  } catch (const console::RunError& error) {
    EndWithError(error);
  } catch (const console::BreakRequest&) {
    EndWithBreak();
  } catch (const std::bad_alloc&) {
    EndWithError(console::RunError{console::err::kOutOfMemory});
  }
  EndNormally();
}

}  // namespace zel::system

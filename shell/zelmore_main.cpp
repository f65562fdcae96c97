// zelmore, the MORE filter (Z:\MORE.COM): its standard input a screenful at
// a time on the console screen, or copied unchanged when its standard output
// is not the console. It takes no arguments; from a host shell, --help or
// --version alone is answered instead.
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>

#include <unistd.h>

#include "console/console_setup.h"
#include "platform/dos/dos.h"
#include "platform/dos/host_io.h"
#include "platform/dos/standard_options.h"
#include "shell/pager.h"

namespace console = zel::console;
namespace shell = zel::shell;

// What --help shows.
constexpr std::string_view kHelp =
    "Usage: zelmore < FILE\n"
    "       COMMAND | zelmore\n"
    "The \"more\" filter of ZelNEW's drive Z: (MORE.COM): its standard input a\n"
    "screenful at a time, any key for the next; copied unchanged when its standard\n"
    "output is not the terminal.\n"
    "\n"
    "  --help     show this help and end\n"
    "  --version  show the version and end\n"
    "\n"
    "See zelcmd(1).\n";

// Starts the console, pages or copies standard input, restores the terminal.
int main(int argc, char** argv) {
  zel::platform::EnsureStandardHandles();  // before any file is opened
  if (const auto answered = zel::platform::AnswerStandardOption(argc, argv, "zelmore", kHelp)) return *answered;
  std::signal(SIGXFSZ, SIG_IGN);  // a file-size limit shows as a failed write
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }

  const console::SetupFailure failure = console::StartConsole();
  if (failure.kind != console::SetupFailure::Kind::None) {
    console::StopConsole();
    std::fprintf(stderr, "%s\n", failure.message.c_str());
    return 1;
  }
  const int status = shell::MoreProgram(tail);
  console::StopConsole();
  zel::platform::dos::Layer::Get().Stop();
  return status;
}

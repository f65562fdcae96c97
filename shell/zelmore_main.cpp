// zelmore, the MORE filter (Z:\MORE.COM): its standard input a screenful at
// a time on the console screen, or copied unchanged when its standard output
// is not the console. It takes no arguments.
#include <csignal>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "console/console_setup.h"
#include "platform/dos.h"
#include "platform/host_io.h"
#include "shell/pager.h"

namespace console = zel::console;
namespace shell = zel::shell;

// Starts the console, pages or copies standard input, gives back the terminal.
int main(int argc, char** argv) {
  zel::platform::EnsureStandardHandles();  // before any file is opened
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

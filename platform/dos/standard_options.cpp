// --help and --version from a host shell.
#include "platform/dos/standard_options.h"

#include <cstdio>
#include <string>

#include "platform/host/ascii.h"

#ifndef ZEL_VERSION
#error "ZEL_VERSION must give the project's version"
#endif

namespace zel::platform {
namespace {

// Whether a program's argv[0] is a DOS path, as the layer starts a program
// of ours ("Z:\COMMAND.COM"); a host shell gives a host name or path.
bool StartedByTheLayer(const char* argv0) {
  const std::string_view name = argv0 != nullptr ? argv0 : "";
  return name.size() >= 2 && name[1] == ':' && ascii::IsLetter(name[0]);
}

}  // namespace

StandardOption FindStandardOption(int argc, const char* const* argv) {
  if (argc != 2 || StartedByTheLayer(argv[0])) return StandardOption::None;
  const std::string_view argument = argv[1];
  if (argument == "--help") return StandardOption::Help;
  if (argument == "--version") return StandardOption::Version;
  return StandardOption::None;
}

std::optional<int> AnswerStandardOption(int argc, const char* const* argv, std::string_view name,
                                        std::string_view help) {
  std::string text;
  switch (FindStandardOption(argc, argv)) {
    case StandardOption::None:
      return std::nullopt;
    case StandardOption::Help:
      text = help;
      break;
    case StandardOption::Version:
      text = std::string(name) + " " + ZEL_VERSION + "\n";
      break;
  }
  // A full disk or a closed pipe is a failure, not a help shown.
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  return written && std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace zel::platform

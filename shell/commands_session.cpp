// The internal commands on the session's state: the drive change, CD, SET,
// PATH, PROMPT, and the small console commands VER, PAUSE and CLS.
//
// The current drive and the current directory of every drive belong to the
// session (the layer keeps them for every process of the run), so a
// change made here holds for the next interpreter run and for the menu.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/host/ascii.h"
#include "shell/command_line.h"
#include "shell/commands.h"
#include "shell/messages.h"

namespace zel::shell {
namespace {

namespace dos = platform::dos;

// Writes the message and gives the failing status.
int Fail(Output& out, std::string_view message) {
  out.Line(message);
  return 1;
}

// The text is a drive and nothing else ("D:").
bool IsDriveOnly(std::string_view text) {
  return text.size() == 2 && text[1] == ':' &&
         platform::ascii::IsLetter(text[0]);
}

// The message for a failed change of the DOS environment.
int SetFailed(Output& out, dos::Error error) {
  if (error == dos::Error::NotEnoughMemory) return Fail(out, msg::kOutOfEnvironmentSpace);
  return Fail(out, msg::kSyntaxError);
}

}  // namespace

int CommandDriveChange(CommandContext& ctx, char drive) {
  if (dos::Layer::Get().SetCurrentDrive(drive) != dos::Error::None) {
    return Fail(ctx.out, msg::InvalidDrive());
  }
  return 0;
}

int CommandCd(CommandContext& ctx, std::string_view rest) {
  dos::Layer& layer = dos::Layer::Get();
  const std::vector<std::string> words = SplitArguments(rest);
  if (words.size() > 1) return Fail(ctx.out, std::string(msg::kTooManyParameters) + words[1]);
  if (words.empty() || IsDriveOnly(words[0])) {
    const char drive = words.empty() ? layer.CurrentDrive() : ToUpper(words[0])[0];
    if (!layer.DriveExists(drive)) return Fail(ctx.out, msg::InvalidDrive());
    ctx.out.Line(std::string(1, drive) + ":" + layer.CurrentDirectory(drive));
    return 0;
  }
  if (!words[0].empty() && words[0][0] == '/') {
    return Fail(ctx.out, std::string(msg::kInvalidSwitch) + ToUpper(words[0]));
  }
  const dos::Error error = layer.ChangeDirectory(words[0]);
  if (error == dos::Error::None) return 0;
  if (error == dos::Error::InvalidDrive) return Fail(ctx.out, msg::InvalidDrive());
  return Fail(ctx.out, msg::kInvalidDirectory);
}

int CommandSet(CommandContext& ctx, std::string_view rest) {
  dos::Layer& layer = dos::Layer::Get();
  const std::string_view text = SkipDelimiters(rest);
  if (platform::ascii::TrimEnd(text).empty()) {
    for (const std::string& entry : layer.Environment()) ctx.out.Line(entry);
    return 0;
  }
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos || equals == 0) return Fail(ctx.out, msg::kSyntaxError);
  const dos::Error error = layer.SetVariable(text.substr(0, equals), text.substr(equals + 1));
  if (error != dos::Error::None) return SetFailed(ctx.out, error);
  return 0;
}

int CommandPath(CommandContext& ctx, std::string_view rest) {
  dos::Layer& layer = dos::Layer::Get();
  // ";" is the value that clears the PATH, so it is no delimiter here.
  std::string_view text = platform::ascii::TrimEnd(rest);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '=')) {
    text.remove_prefix(1);
  }
  if (text.empty()) {
    const auto path = layer.GetVariable("PATH");
    if (!path || path->empty()) {
      ctx.out.Line(msg::kNoPath);
    } else {
      ctx.out.Line("PATH=" + *path);
    }
    return 0;
  }
  const std::string value = text == ";" ? std::string() : ToUpper(text);
  const dos::Error error = layer.SetVariable("PATH", value);
  if (error != dos::Error::None) return SetFailed(ctx.out, error);
  return 0;
}

int CommandPrompt(CommandContext& ctx, std::string_view rest) {
  const dos::Error error = dos::Layer::Get().SetVariable("PROMPT", SkipDelimiters(rest));
  if (error != dos::Error::None) return SetFailed(ctx.out, error);
  return 0;
}

int CommandVer(CommandContext& ctx, std::string_view /*rest*/) {
  ctx.out.Line("");
  ctx.out.Line(msg::VersionLine(dos::Layer::Get().Version()));
  return 0;
}

int CommandPause(CommandContext& ctx, std::string_view /*rest*/) {
  ctx.out.Write(msg::kPressAnyKey);
  ctx.out.Flush();
  // Ctrl+C is DOS's break, not the awaited key.
  const std::optional<std::uint8_t> key = ctx.keys.ReadKey();
  if (key && *key == 3) {
    TakeTypedBreak(ctx);
  } else {
    ctx.out.Write("\r\n");
  }
  return 0;
}

int CommandCls(CommandContext& ctx, std::string_view /*rest*/) {
  ctx.out.ClearScreen();
  return 0;
}

}  // namespace zel::shell

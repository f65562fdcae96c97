// Where the interpreter's keys come from.
#include "shell/key_source.h"

#include <string_view>

#include "console/keyboard.h"
#include "platform/host/host_fd.h"
#include "platform/terminal/terminal.h"

namespace zel::shell {

std::optional<std::uint8_t> ConsoleKeys::ReadKey() {
  const auto key = console::ReadKey();
  if (!key) {
    gone_ = true;
    return std::nullopt;
  }
  return key->ascii;
}

bool ConsoleKeys::TakeBreak() { return console::TakeBreakKey(); }

std::optional<std::uint8_t> FdKeys::ReadKey() {
  // A pipe or FIFO whose writer holds it open and sends nothing would keep
  // the answer's read waiting beyond Ctrl+C and a hangup: the wait looks at
  // both in slices. Ctrl+C typed meanwhile is the answer's Ctrl+C, a break;
  // after a hangup no key comes.
  bool broken = false;
  const bool readable = platform::AwaitReadable(fd_, [&] {
    if (platform::Terminal::Get().HangupSeen()) return true;
    broken = breaks_.TakeBreak();
    return broken;
  });
  if (!readable) return broken ? std::optional<std::uint8_t>(3) : std::nullopt;
  std::uint8_t byte = 0;
  const ssize_t n = platform::ReadSome(fd_, &byte, 1);
  if (n == 1) return byte;
  if (n < 0) read_failed_ = true;
  return std::nullopt;
}

void ScriptedKeys::Add(std::string_view keys) {
  for (char c : keys) keys_.push_back(static_cast<std::uint8_t>(c));
}

std::optional<std::uint8_t> ScriptedKeys::ReadKey() {
  if (keys_.empty()) return std::nullopt;
  const std::uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

bool ScriptedKeys::TakeBreak() {
  if (breaks_ == 0) return false;
  --breaks_;
  return true;
}

}  // namespace zel::shell

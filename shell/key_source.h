// Where the interpreter's questions and PAUSE take their keys from: the
// console keyboard, or a command's redirected standard input (one byte is
// one key, as DOS reads it), and where a typed Ctrl+C or Ctrl+Break is
// noticed.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

namespace zel::shell {

class KeySource {
 public:
  virtual ~KeySource() = default;
  // Waits for a key: its character code (0 for an extended key such as F1).
  // nullopt when no key can come (the input has ended, the terminal is gone).
  virtual std::optional<std::uint8_t> ReadKey() = 0;
  // True once when Ctrl+C or Ctrl+Break has been typed since the last call.
  virtual bool TakeBreak() = 0;
  // Whether ReadKey gave nullopt because the terminal has gone (a hangup),
  // not because a redirected input ended.
  virtual bool Gone() const { return false; }
};

// The console keyboard (console::ReadKey, console::TakeBreakKey).
class ConsoleKeys final : public KeySource {
 public:
  std::optional<std::uint8_t> ReadKey() override;
  bool TakeBreak() override;
  // The console's ReadKey gives no key only when the terminal has gone.
  bool Gone() const override { return gone_; }

 private:
  bool gone_ = false;
};

// Keys read from a host descriptor; breaks still come from `breaks`.
class FdKeys final : public KeySource {
 public:
  FdKeys(int fd, KeySource& breaks) : fd_(fd), breaks_(breaks) {}
  // The next byte; nullopt at the input's end and after a failed read.
  std::optional<std::uint8_t> ReadKey() override;
  bool TakeBreak() override { return breaks_.TakeBreak(); }
  // A read failed (rather than the input ending).
  bool ReadFailed() const { return read_failed_; }

 private:
  int fd_;
  KeySource& breaks_;
  bool read_failed_ = false;
};

// Keys given in advance, and breaks marked among them (for tests, and for
// commands run where no one can type).
class ScriptedKeys final : public KeySource {
 public:
  ScriptedKeys() = default;
  explicit ScriptedKeys(std::string_view keys) { Add(keys); }
  void Add(std::string_view keys);
  // The next TakeBreak answers true.
  void AddBreak() { ++breaks_; }
  std::optional<std::uint8_t> ReadKey() override;
  bool TakeBreak() override;
  std::size_t KeysLeft() const { return keys_.size(); }

 private:
  std::deque<std::uint8_t> keys_;
  int breaks_ = 0;
};

}  // namespace zel::shell

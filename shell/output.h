// Where a command's output goes: the console screen, or a host descriptor
// (a redirected standard output, a file of "> file", a pipe).
//
// Commands write bytes as DOS writes them, lines ending in CR LF. On a
// descriptor the bytes go out unchanged (but on a terminal that shows no
// screen, where they are glyphs as on the console). On the console they go through the
// screen model, so its cells, glyphs and print position stay right: CR LF is
// one line end, a lone LF a line end, a lone CR the start of the row, BS one
// column back, BEL the beep, TAB the next tab stop; every other byte is a
// character of the screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace zel::console {
class Screen;
}

namespace zel::shell {

class Output {
 public:
  virtual ~Output() = default;
  // Writes bytes as they are (lines end in CR LF).
  virtual void Write(std::string_view bytes) = 0;
  // Clears the screen (CLS); nothing when the output is not the console.
  virtual void ClearScreen() {}
  // Sends what is held back.
  virtual void Flush() {}
  // The host error number of the first failed write, 0 while all went out.
  virtual int Failure() const { return 0; }
  // A Ctrl+C or Ctrl+Break was typed while a write waited for the output to
  // take its bytes (a pipe that nobody reads): that write's rest and every
  // write since are dropped. TakeBreak gives that once and lets writes
  // through again.
  virtual bool Broken() const { return false; }
  virtual bool TakeBreak() { return false; }
  // The output is the console screen.
  virtual bool IsConsole() const { return false; }

  // Writes a text and a line end.
  void Line(std::string_view text);
};

// Output through the console screen.
class ConsoleOutput final : public Output {
 public:
  explicit ConsoleOutput(console::Screen& screen) : screen_(screen) {}
  ~ConsoleOutput() override;
  void Write(std::string_view bytes) override;
  void ClearScreen() override;
  void Flush() override;
  bool IsConsole() const override { return true; }

 private:
  // Ends a CR that was not followed by LF: back to the row's start.
  void SettleCarriageReturn();
  // Shows a byte as its glyph at the print position and moves on one column.
  void PutGlyph(std::uint8_t b);

  console::Screen& screen_;
  bool pending_cr_ = false;
};

// Output to a host descriptor that it does not own. Once a write fails,
// later writes are dropped and Failure() tells why. With `watch_keys` (the
// process that reads the console's keys), a write that waits for the
// descriptor watches the keys for a break (see Output::Broken).
class FdOutput final : public Output {
 public:
  explicit FdOutput(int fd, bool watch_keys = false) : fd_(fd), watch_keys_(watch_keys) {}
  void Write(std::string_view bytes) override;
  void Flush() override;
  int Failure() const override { return failure_; }
  bool Broken() const override { return broken_; }
  bool TakeBreak() override { return std::exchange(broken_, false); }

 private:
  // Writes out what the console's side holds back for standard output (the
  // line editor's echo of a line), which goes before this output's bytes.
  void FlushHeld();

  int fd_;
  bool watch_keys_;
  int failure_ = 0;
  bool broken_ = false;
};

// Output to standard output on a terminal that shows no screen (one in its
// line mode, TERM=dumb): each byte as its glyph in the terminal's codeset,
// the teletype's own controls (CR, LF, BEL, BS, TAB) as they are, as the
// menu writes there. Failures as FdOutput's.
class TeletypeOutput final : public Output {
 public:
  explicit TeletypeOutput(int fd) : out_(fd) {}
  void Write(std::string_view bytes) override;
  int Failure() const override { return out_.Failure(); }

 private:
  FdOutput out_;
};

// Output that is kept in memory (for commands run where no one looks, and
// for tests).
class StringOutput final : public Output {
 public:
  void Write(std::string_view bytes) override { text_.append(bytes); }
  void ClearScreen() override { ++clears_; }
  const std::string& Text() const { return text_; }
  int Clears() const { return clears_; }
  void Clear() { text_.clear(); }

 private:
  std::string text_;
  int clears_ = 0;
};

}  // namespace zel::shell

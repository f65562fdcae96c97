// The controlling terminal as the PC's screen and keyboard.
//
// The screen is /dev/tty, never standard output: standard output is a stream
// of its own that may be redirected, as on DOS. The PC screen of C x R cells
// (80 or 40 columns; 25, 43 or 50 rows) sits at the terminal's top left; the
// text window (rows 1 to R-1) is the terminal's scroll region. Characters are
// code page 437, sent as UTF-8 or as raw bytes after the locale's codeset.
// With no usable terminal the screen is an invisible in-memory one.
//
// Everything the program set up on the terminal (its mode, the cursor, the
// scroll region, colours, any keyboard protocol) is given back on every way
// out: the normal end, an error end, a signal, a crash and a hangup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/screen_device.h"

namespace zel::platform {

struct ScreenPos {
  int row = 1;
  int col = 1;
};

class Terminal {
 public:
  // The process's one terminal.
  static Terminal& Get();

  // Opens the controlling terminal, records what it must give back, puts it in
  // the program's mode and installs the signal handling. Having no terminal is
  // not a failure; a terminal that cannot be set up is (the text says why).
  // A terminal smaller than 40 x 25 is refused with a one-line message.
  bool Start(std::string* error);

  // A terminal with cursor addressing shows the screen.
  bool Present() const;
  // Handles 0 and 1 are the console (the same device as the screen).
  bool StdinIsConsole() const;
  bool StdoutIsConsole() const;

  // The PC screen's geometry, chosen from the terminal's size at start.
  int Columns() const;
  int Rows() const;

  // The renderer: batches what the screen model changes and writes it once
  // per Flush. An invisible one when no terminal is present.
  ScreenDevice& Screen();

  // Where the terminal's cursor stands, by its cursor report, relative to the
  // screen's top left. Never waits long: nullopt when no answer came.
  std::optional<ScreenPos> QueryCursor();

  // Bytes written to standard output (handle 1). On the console they appear
  // at the cursor in the terminal's plain colours, as CP437 glyphs; redirected,
  // they go to the file unchanged. Write failures are ignored.
  void WriteStandardOutput(std::string_view bytes);

  // Keyboard input: the bytes that have arrived, waiting at most timeout_ms
  // (negative: until some arrive). Returns the count, 0 when the time ran out,
  // -1 when the terminal has gone (hangup, EOF).
  int ReadInput(std::uint8_t* buf, std::size_t size, int timeout_ms);
  // Throw away whatever input has arrived and not been read.
  void DiscardInput();
  // The terminal's erase character (what Backspace sends): 8 or 127.
  std::uint8_t EraseChar() const;
  // The terminal speaks UTF-8 (else raw code page 437 bytes), by the locale.
  bool Utf8() const;

  // Around a command run: flush, the cursor shown as the underline at `pos`,
  // the terminal's normal mode, scroll region and signal handling as found.
  void HandOver(ScreenPos pos);
  // After it: the program's mode again, cursor hidden, scroll region set.
  void TakeBack();

  // Give the terminal back as it was found. Safe to call more than once.
  void Restore();

  // Events recorded by the signal handlers, each taken once.
  bool TakeResize();
  bool TakeInterrupt();  // SIGINT from outside: counts as Ctrl+Break
  bool HangupSeen() const;

 private:
  Terminal() = default;
};

}  // namespace zel::platform

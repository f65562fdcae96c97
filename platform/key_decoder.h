// The key decoder: the terminal's bytes in, PC keys out. A pure object with
// no I/O and no clock: bytes arrive through Add, the passage of time through
// Timeout, and each call returns what it completed.
//
// The bytes wait in a buffer until a sub-matcher takes a stretch from its
// front. Each sub-matcher answers for the buffer as it stands: the stretch is
// a complete sequence of its kind (how long), not its kind at all, or the
// start of one that needs more bytes. The first matcher (in a fixed order)
// that does not say "not mine" decides. Escape sequences are looked up in a
// table generated from templates (the xterm modifier parameter 2 to 8 in
// place of `_`); a lone Esc becomes the Esc key when 50 ms pass with nothing
// after it. Replies to the terminal queries (cursor position, device
// attributes) come out as reports, never as keys. Every byte added comes out
// in exactly one result's `bytes`, keys and leftovers alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc_key.h"

namespace zel::platform {

// A sub-matcher's answer for the bytes at the front of the buffer.
enum class Match {
  Complete,  // a whole sequence of its kind
  NotMine,   // not its kind
  Partial,   // the start of one: more bytes are needed
};

// One thing decoded from the terminal's bytes.
struct KeyInput {
  enum class Kind : std::uint8_t {
    Key,               // `key`
    Event,             // `event`: a combination that is no key
    CursorReport,      // the answer to the position query: `row`, `col`
    DeviceAttributes,  // the answer to the device attributes query
    Unknown,           // bytes that are no key here (ignored)
  };
  Kind kind = Kind::Unknown;
  PcKey key;
  KeyboardEvent event = KeyboardEvent::CtrlBreak;
  int row = 0;
  int col = 0;
  std::string bytes;  // the bytes it came from
};

struct KeyDecoderOptions {
  // What the terminal's Backspace sends (the termios erase character, 8 or
  // 127); the other of the two is Ctrl+Backspace.
  std::uint8_t erase_char = 127;
  // Typed characters come as UTF-8 (else as raw code page 437 bytes).
  bool utf8 = true;
};

class KeyDecoder {
 public:
  // The time after a lone Esc (or an unfinished sequence) before the bytes
  // are taken as they stand.
  static constexpr int kEscapeTimeoutMs = 50;

  explicit KeyDecoder(const KeyDecoderOptions& options = {});

  // Takes one byte (or several) and returns what they completed.
  std::vector<KeyInput> Add(std::uint8_t byte);
  std::vector<KeyInput> Add(std::string_view bytes);

  // Time that has passed with no byte since the last Add (it adds up over
  // calls). Once it reaches kEscapeTimeoutMs, waiting bytes are taken as
  // they stand: a lone Esc is the Esc key, Esc and a key is Alt with it.
  std::vector<KeyInput> Timeout(int elapsed_ms);

  // Bytes wait for more (the caller should come back with Timeout).
  bool Pending() const { return !buffer_.empty(); }
  // Takes the waiting bytes out undecoded.
  std::string TakePending();

  // While a position query is out, ESC [ 1 ; c R is its answer; otherwise
  // c = 2..8 there is F3 with a modifier, as xterm sends it.
  void ExpectCursorReport(bool expected) { expect_cursor_report_ = expected; }

  // --- Used by the sub-matchers ---
  const KeyDecoderOptions& Options() const { return options_; }
  bool CursorReportExpected() const { return expect_cursor_report_; }

 private:
  void Drain(bool final, std::vector<KeyInput>& out);

  KeyDecoderOptions options_;
  std::string buffer_;
  int waited_ms_ = 0;
  bool expect_cursor_report_ = false;
};

// Whether `bytes` begins with a reply to a terminal query: a cursor
// position report (ESC [ row ; col R) or the primary device attributes
// (ESC [ ? ... c). Complete with the reply and its length, Partial while it
// may still become one, NotMine otherwise.
Match MatchReply(std::string_view bytes, KeyInput* reply, std::size_t* length);

// A short name for a PC key, for people ("Ctrl+Left", "F1", "Alt+X",
// "'a'"); characters stay code page 437 bytes.
std::string DescribeKey(const PcKey& key);

// A name for any decoded result (a key, a report, "unknown").
std::string DescribeInput(const KeyInput& input);

}  // namespace zel::platform

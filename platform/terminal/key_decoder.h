// The key decoder: the terminal's bytes in, PC keys out. A pure object with
// no I/O and no clock: bytes arrive through Add, the passage of time through
// Timeout, and each call returns what it completed.
//
// The bytes wait in a buffer until a sub-matcher takes a stretch from its
// front. Each sub-matcher answers for the buffer as it stands: the stretch is
// a complete sequence of its kind (how long), not its kind at all, or the
// start of one that needs more bytes. The first matcher (in a fixed order)
// that does not say "not mine" decides. Escape sequences are looked up in a
// table generated from templates (the xterm modifier parameter 2 to 8, and
// rxvt's modifier finals, in place of a mark); the kitty keyboard protocol's
// CSI u keys are worked out from their code and modifiers. A lone Esc
// becomes the Esc key when 50 ms pass with nothing after it (longer while a
// query of ours is out, as its reply may come in pieces).
//
// Two more states shape what a byte means: inside a bracketed paste
// (ESC [ 200 ~ to ESC [ 201 ~) every byte is text, never an editing key;
// and while a query is out, a reply that could also be a key (ESC [ 1 ; m R)
// counts as the reply; so does one that a device attributes reply follows
// at once (the fence of a query that stopped waiting: the key waits for its
// time-out to see whether one follows). Replies to the terminal queries (cursor position,
// device attributes, the keyboard protocol's flags) come out as reports,
// never as keys. Every byte added comes out in exactly one result's `bytes`,
// keys and leftovers alike.
//
// The PC's three event combinations come out as events, never as keys:
// from the kitty protocol (Ctrl+Scroll Lock or Ctrl+Pause: Ctrl+Break; Pause
// or Ctrl+Num Lock: the pause; Ctrl+Print Screen: printer echo; with Alt held
// the first two are no events), from the Linux console's Pause key, and from
// the fallbacks that any terminal can type: Ctrl+Alt+C for Ctrl+Break,
// Ctrl+Alt+S for the pause, Ctrl+Alt+P for Ctrl+PrtSc (DOS's own Ctrl+C,
// Ctrl+S and Ctrl+P with Alt added).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/pc_key.h"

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
    Modifier,          // a shift or lock key pressed alone (`key.scan`): never a key
    CursorReport,      // the answer to the position query: `row`, `col`
    DeviceAttributes,  // the answer to the device attributes query
    KeyboardFlags,     // the answer to the keyboard protocol query: `row` holds the flags
    PasteStart,        // a bracketed paste begins: what follows is text
    PasteEnd,          // the paste ends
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
  // The Linux console: ESC [ P is its Pause key (elsewhere F1, as the kitty
  // protocol sends it).
  bool linux_console = false;
};

class KeyDecoder {
 public:
  // The time after a lone Esc (or an unfinished sequence) before the bytes
  // are taken as they stand.
  static constexpr int kEscapeTimeoutMs = 50;
  // The same while a query of ours is out.
  static constexpr int kQueryEscapeTimeoutMs = 200;

  explicit KeyDecoder(const KeyDecoderOptions& options = {});

  // Takes one byte (or several) and returns what they completed.
  std::vector<KeyInput> Add(std::uint8_t byte);
  std::vector<KeyInput> Add(std::string_view bytes);

  // Time that has passed with no byte since the last Add (it adds up over
  // calls). Once it reaches TimeoutMs(), waiting bytes are taken as they
  // stand: a lone Esc is the Esc key, Esc and a key is Alt with it.
  std::vector<KeyInput> Timeout(int elapsed_ms);
  // How long waiting bytes wait: kEscapeTimeoutMs, or kQueryEscapeTimeoutMs
  // while a query is out.
  int TimeoutMs() const { return query_pending_ ? kQueryEscapeTimeoutMs : kEscapeTimeoutMs; }

  // Bytes wait for more (the caller should come back with Timeout).
  bool Pending() const { return !buffer_.empty(); }
  // Takes the waiting bytes out undecoded (the input is being thrown away:
  // a paste in progress ends with it).
  std::string TakePending();
  // Inside a bracketed paste.
  bool InPaste() const { return in_paste_; }

  // While a position query is out, ESC [ 1 ; c R is its answer; otherwise
  // c = 2..8 there is F3 with a modifier, as xterm sends it, unless a
  // device attributes reply follows it at once.
  void ExpectCursorReport(bool expected) { expect_cursor_report_ = expected; }
  // A query of ours is out (its reply has not come): its reply is expected,
  // and waiting bytes wait longer.
  void SetQueryPending(bool pending);

  // --- Used by the sub-matchers ---
  const KeyDecoderOptions& Options() const { return options_; }
  bool CursorReportExpected() const { return expect_cursor_report_; }

 private:
  void Drain(bool final, std::vector<KeyInput>& out);

  KeyDecoderOptions options_;
  std::string buffer_;
  int waited_ms_ = 0;
  bool expect_cursor_report_ = false;
  bool query_pending_ = false;
  bool in_paste_ = false;
  bool paste_after_cr_ = false;  // the paste's last byte was a CR (a CR LF is one line end)
};

// Whether `bytes` begins with a reply to a terminal query: a cursor
// position report (ESC [ row ; col R), the primary device attributes
// (ESC [ ? ... c) or the keyboard protocol's flags (ESC [ ? flags u).
// Complete with the reply and its length, Partial while it may still become
// one, NotMine otherwise.
Match MatchReply(std::string_view bytes, KeyInput* reply, std::size_t* length);

// Reads one UTF-8 character at the front of `bytes`: Complete with the code
// point and its length, Partial while it is cut short (or `bytes` is
// empty), NotMine with the length of the bad stretch when the bytes are no
// UTF-8 (a continuation byte, an invalid lead, an overlong form, a
// surrogate). Every reader of typed text decodes through this one.
Match ReadUtf8(std::string_view bytes, char32_t* c, std::size_t* length);

// A short name for a PC key, for people ("Ctrl+Left", "F1", "Alt+X",
// "'a'"); characters stay code page 437 bytes.
std::string DescribeKey(const PcKey& key);

// A name for any decoded result (a key, a report, "unknown").
std::string DescribeInput(const KeyInput& input);

}  // namespace zel::platform

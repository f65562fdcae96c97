// The controlling terminal as the PC's screen and keyboard.
//
// The screen is /dev/tty, never standard output: standard output is a stream
// of its own that may be redirected, as on DOS. The PC screen of C x R cells
// (80 or 40 columns; 25, 43 or 50 rows, or 24 on a terminal of exactly 24)
// sits at the terminal's top left; the
// text window (rows 1 to R-1) is the terminal's scroll region. Characters are
// code page 437, sent as UTF-8 or as raw bytes after the locale's codeset.
// With no usable terminal the screen is an invisible in-memory one.
//
// Everything the program set up on the terminal (its mode, the cursor, the
// scroll region, colours, bracketed paste, the kitty keyboard protocol) is
// given back on every way out: the normal end, an error end, a signal, a
// crash and a hangup, and for the length of every command run.
//
// The keyboard's side: the bytes typed arrive through ReadInput; a flag that
// SIGIO raises (the descriptor is in O_ASYNC mode while the program has the
// terminal) says that some have arrived, so that the keyboard watch looks at
// the terminal only then. Replies to our queries that come too late are
// still pending: the keyboard reports them as it meets them. Keys that a program of
// ours holds unread when it hands the terminal on travel in the session's
// saved terminal state to the next program of ours, which takes them first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/terminal/key_decoder.h"
#include "platform/terminal/screen_device.h"

namespace zel::platform {

struct KeyInput;

struct ScreenPos {
  int row = 1;
  int col = 1;
};

// The terminal's state that a program of ours leaves to the next one in the
// sitting: the keyboard protocol's answer ('?' not asked yet, 'y', 'n', 's'
// the terminal answered nothing), the keys typed ahead, in the keyboard's
// own coding, and the PC screen's size that the programs before drew (0 x
// 0: none yet). Its bytes: "ZT2", the protocol's byte, the columns' and the
// rows' bytes, then the keys.
struct CarriedState {
  char protocol = '?';
  std::string keys;
  int columns = 0;
  int rows = 0;

  // At most `limit` bytes: keys that do not fit are lost.
  std::string Serialise(std::size_t limit) const;
  // Bytes that are not of this form (an empty slot) say nothing is known.
  static CarriedState Parse(std::string_view bytes);
};

// What the terminal needs from the sitting it runs in, given by the layer
// that keeps the sitting (the DOS session): the slot where the carried state
// waits between programs, the terminal's foreground reclaimed for the
// sitting's group before the terminal is resumed after a command, and
// whether a program of ours has the keyboard protocol pushed now (the mark
// that term_signals' protocol hook keeps: one that was killed with it on
// leaves it set).
class SittingLink {
 public:
  virtual ~SittingLink() = default;
  virtual CarriedState LoadCarried() = 0;
  virtual void StoreCarried(const CarriedState& state) = 0;
  virtual void TakeForeground() = 0;
  virtual bool KeyboardProtocolLeftOn() = 0;
};

class Terminal {
 public:
  // The process's one terminal.
  static Terminal& Get();

  // The sitting that keeps the carried state; set before Start. Without one
  // nothing is carried from program to program.
  void SetSitting(SittingLink* sitting);

  // Opens the controlling terminal, records what it must give back, puts it in
  // the program's mode and installs the signal handling. Having no terminal is
  // not a failure; a terminal that cannot be set up is (the text says why).
  // A terminal smaller than 40 x 24 is refused with a message wrapped at
  // word ends to the terminal's width (its lines joined by CR LF).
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
  // screen's top left. Never waits long: nullopt when no answer came, and at
  // once, asking nothing, when the terminal has answered nothing before in
  // this sitting.
  std::optional<ScreenPos> QueryCursor();

  // Bytes written to standard output (handle 1). On the console they appear
  // at the cursor in the terminal's plain colours, as CP437 glyphs; redirected,
  // they go to the file unchanged, held back and written a buffer at a time:
  // before every wait for input (ReadInput, AwaitStandardInput, the cursor
  // query), before a command (HandOver), at the give-back (Restore), and on
  // the way out by a signal, or by FlushStandardOutput. Write failures are
  // ignored.
  void WriteStandardOutput(std::string_view bytes);
  // With `take_break`, what is held is written as WriteWatchingKeys writes
  // (kWriteBroken when a break came first: the rest is dropped); else 0.
  int FlushStandardOutput(bool (*take_break)() = nullptr);

  // The bytes of standard output for a terminal that shows no screen (or
  // has been given back): each byte as its glyph in the terminal's codeset,
  // the teletype's controls (CR, LF, BEL, BS, TAB) as they are.
  std::string TeletypeBytes(std::string_view bytes) const;

  // Keyboard input: the bytes that have arrived, waiting at most timeout_ms
  // (negative: until some arrive). Returns the count, 0 when the time ran out,
  // -1 when the terminal has gone (hangup, EOF).
  int ReadInput(std::uint8_t* buf, std::size_t size, int timeout_ms);
  // For standard input that is not the console: waits until it has bytes
  // to read (or has ended, or failed: the read tells), true; false when a
  // signal was recorded first, for the caller to look at what it was. So a
  // Ctrl+C typed at a terminal in its line mode (a SIGINT there) is taken
  // at once, not after the next Enter.
  bool AwaitStandardInput();
  // Writes all of `bytes` to descriptor `fd`, which is not the console (a
  // file, a pipe, a FIFO, a socket), as DOS's output looks for Ctrl+C:
  // while the descriptor takes no bytes (a pipe that nobody reads) and the
  // terminal is the program's, its keys are watched too, and at each key
  // or recorded signal `take_break` is asked (it reads the keys, keeps
  // them typed ahead, and says whether a break was among them). Gives 0,
  // the host error of a write that failed, or kWriteBroken when a break
  // came first: the bytes not written then are dropped. A regular file is
  // written at once.
  static constexpr int kWriteBroken = -1;
  int WriteWatchingKeys(int fd, std::string_view bytes, bool (*take_break)());
  // Throw away whatever input has arrived and not been read.
  void DiscardInput();
  // The terminal's erase character (what Backspace sends): 8 or 127.
  std::uint8_t EraseChar() const;
  // Whether the terminal in its mode as found (the one a command runs in)
  // echoes a typed control key as "^C" and the like: ECHO with ECHOCTL.
  bool EchoesControlKeys() const;
  // The terminal speaks UTF-8 (else raw code page 437 bytes), by the locale.
  bool Utf8() const;
  // The locale's codeset is UTF-8, with or without a terminal that shows
  // the screen: a terminal in its line mode (TERM=dumb) sends typed
  // characters and shows glyphs in it as well.
  bool LocaleUtf8() const;
  // The terminal is the Linux console (TERM linux...), which has key
  // sequences of its own.
  bool LinuxConsole() const;
  // The key decoder's set-up for this terminal (its erase character, its
  // codeset, the Linux console's own sequences): one for every program that
  // reads keys from it.
  KeyDecoderOptions DecoderOptions() const;

  // Input may have arrived since the last call: true once after SIGIO said
  // so, or while bytes kept from a query wait. Costs no system call; where
  // the descriptor cannot signal, always true (the caller then looks each
  // time).
  bool TakeInputArrived();
  // The bytes already read from the terminal and not given out (those kept
  // from a query's wait), taken without reading the terminal.
  std::string TakeBufferedInput();
  // A query of ours has had no answer yet: its reply may still come through
  // ReadInput. The keyboard hands each reply to a query that it meets
  // (the device attributes reply that ends every query, the keyboard
  // protocol's flags) back here: the protocol's question is asked after the
  // first paint, and its answer usually comes this way. The bookkeeping is
  // a QueryReplies.
  bool QueryPending() const;
  void NoteReply(const KeyInput& reply);

  // Keys typed ahead and not read, carried to the next program of ours. The
  // keyboard registers where its unread keys come from (in its own coding;
  // `source` gives them up): at HandOver and at Restore they go into the
  // session. TakeTypeAhead gives, once, the keys that the program before
  // (at Start) or the command (after TakeBack) left there.
  using TypeAheadSource = std::string (*)();
  void SetTypeAheadSource(TypeAheadSource source);
  std::string TakeTypeAhead();

  // Around a command run: flush, the cursor shown as the underline at `pos`,
  // the terminal's normal mode, scroll region and signal handling as found,
  // but for a hangup: it is passed on to the command and ends this process.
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

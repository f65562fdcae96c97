// The keyboard buffer, the keyboard watch, and the path from the terminal's
// bytes to them.
//
// Bytes from the terminal go through the key decoder, and each result goes
// through the keyboard watch, in the order typed, as the PC's keyboard
// interrupt saw each key before the system did:
// - a key joins the keyboard buffer (a bounded queue, as the PC's was; a key
//   that finds it full is dropped with a beep);
// - one of the three event combinations is recorded for the statement check
//   instead; Ctrl+PrtSc goes on to the buffer as a key as well;
// - a shift or lock key pressed alone, and the replies to our queries, never
//   reach the buffer (a late device attributes reply and the keyboard
//   protocol's flags are reported to the terminal, which counts the replies
//   still pending and learns the protocol's answer from them).
// While the watch's paused state is on (the statement check turns it on when
// it takes a pause event), the next key other than Ins and the shift and lock
// keys ends the pause and is dropped; Ctrl+Break only ends it; Ctrl+PrtSc
// ends it and switches the printer echo.
//
// The decoder's time is real time here: when the last byte read leaves it
// waiting (a lone Esc), a later read settles it once its time-out has passed
// since that byte, so that no read waits longer than it was asked to.
//
// The keys typed ahead outlive the process: when the console is suspended for
// a command or restored at the end, the keys in the buffer (three bytes each:
// character, scan code, shifts) go to the terminal, which keeps them in the
// session; the next program of ours, or this one after the command, takes
// them back before anything newer.
#include "console/keyboard.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "console/run_error.h"
#include "console/screen.h"
#include "console/statement_check.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/terminal.h"

namespace zel::console {
namespace {

using platform::KeyInput;
using platform::PcKey;
using Clock = std::chrono::steady_clock;

// The keyboard buffer's size. The PC's held 15 keys; a terminal delivers a
// paste at once, so this one holds a full edit line and more.
constexpr std::size_t kBufferKeys = 512;

// The bytes of one key in the session's type-ahead.
constexpr std::size_t kKeptKeyBytes = 3;

struct KeyboardState {
  std::unique_ptr<platform::KeyDecoder> decoder;
  std::deque<PcKey> buffer;
  bool gone = false;    // the terminal has gone: no key will ever come
  bool paused = false;  // the watch's paused state
  Clock::time_point last_byte;  // when the decoder last got a byte
};

std::string GiveUpTypeAhead();

// The keyboard, made on first use with the decoder for this terminal. Never
// destroyed: the terminal's give-back at the end of the process may still
// ask it for the keys typed ahead.
KeyboardState& State() {
  static KeyboardState& state = *new KeyboardState;
  if (!state.decoder) {
    platform::Terminal& terminal = platform::Terminal::Get();
    state.decoder = std::make_unique<platform::KeyDecoder>(terminal.DecoderOptions());
    terminal.SetTypeAheadSource(&GiveUpTypeAhead);
  }
  return state;
}

// Puts a key into the buffer, or beeps when it is full.
void Buffer(KeyboardState& state, const PcKey& key) {
  if (state.buffer.size() < kBufferKeys) {
    state.buffer.push_back(key);
  } else {
    TheScreen().Beep();
  }
}

// Whether a key pressed during a pause leaves it on: Ins (the shift and lock
// keys never come as keys).
bool KeepsThePause(const PcKey& key) { return key.ascii == 0 && key.scan == platform::scan::kIns; }

// The watch: puts what the decoder completed where it belongs.
void Deliver(KeyboardState& state, const std::vector<KeyInput>& inputs) {
  for (const KeyInput& input : inputs) {
    switch (input.kind) {
      case KeyInput::Kind::Key:
        if (state.paused) {
          if (!KeepsThePause(input.key)) state.paused = false;  // the key itself is dropped
          break;
        }
        Buffer(state, input.key);
        break;
      case KeyInput::Kind::Event:
        if (!KeyboardWatchInForce()) break;  // the command's own keys
        if (state.paused) {
          if (input.event == platform::KeyboardEvent::CtrlNumLock) break;
          state.paused = false;
          if (input.event == platform::KeyboardEvent::CtrlPrtSc) RecordKeyboardEvent(input.event);
          break;
        }
        RecordKeyboardEvent(input.event);
        if (input.event == platform::KeyboardEvent::CtrlPrtSc) Buffer(state, PcKey{0, 0x72, platform::kCtrl});
        break;
      case KeyInput::Kind::DeviceAttributes:
      case KeyInput::Kind::KeyboardFlags:
        platform::Terminal::Get().NoteReply(input);
        break;
      case KeyInput::Kind::Modifier:
      case KeyInput::Kind::CursorReport:
      case KeyInput::Kind::PasteStart:
      case KeyInput::Kind::PasteEnd:
      case KeyInput::Kind::Unknown:
        break;
    }
  }
}

// Milliseconds since the decoder last got a byte.
int SinceLastByte(const KeyboardState& state) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - state.last_byte).count());
}

// Feeds bytes to the decoder and delivers what they completed.
void Feed(KeyboardState& state, const std::uint8_t* bytes, std::size_t count) {
  if (count == 0) return;
  state.last_byte = Clock::now();
  Deliver(state, state.decoder->Add(std::string_view(reinterpret_cast<const char*>(bytes), count)));
}

// Settles what waits in the decoder once its time-out has passed (or at
// once, `now`).
void Settle(KeyboardState& state, bool now) {
  if (!state.decoder->Pending()) return;
  const int waited = SinceLastByte(state);
  const int limit = state.decoder->TimeoutMs();
  if (now || waited >= limit) Deliver(state, state.decoder->Timeout(std::max(waited, limit)));
}

// Takes the keys typed ahead that the terminal brought from the session.
void TakeKeptKeys(KeyboardState& state) {
  const std::string kept = platform::Terminal::Get().TakeTypeAhead();
  for (std::size_t i = 0; i + kKeptKeyBytes <= kept.size(); i += kKeptKeyBytes) {
    Buffer(state, PcKey{static_cast<std::uint8_t>(kept[i]), static_cast<std::uint8_t>(kept[i + 1]),
                        static_cast<std::uint8_t>(kept[i + 2])});
  }
}

// Gives up the keys typed ahead, for the session: those in the buffer, and
// those of the bytes already read (a lone Esc at the end is the Esc key).
std::string GiveUpTypeAhead() {
  KeyboardState& state = State();
  const std::string read = platform::Terminal::Get().TakeBufferedInput();
  Feed(state, reinterpret_cast<const std::uint8_t*>(read.data()), read.size());
  Settle(state, true);
  state.paused = false;
  std::string kept;
  for (const PcKey& key : state.buffer) {
    kept += static_cast<char>(key.ascii);
    kept += static_cast<char>(key.scan);
    kept += static_cast<char>(key.shifts);
  }
  state.buffer.clear();
  return kept;
}

// Reads what the terminal has sent, waiting at most `wait_ms` (negative: as
// long as it takes), and decodes it. While the decoder waits for more bytes,
// the wait ends when its time-out is due, and the bytes are settled then.
void Pump(KeyboardState& state, int wait_ms) {
  platform::Terminal& terminal = platform::Terminal::Get();
  TakeKeptKeys(state);
  if (state.gone) return;
  state.decoder->SetQueryPending(terminal.QueryPending());
  int wait = wait_ms;
  if (state.decoder->Pending()) {
    const int due = std::max(state.decoder->TimeoutMs() - SinceLastByte(state), 0);
    wait = wait < 0 ? due : std::min(wait, due);
  }
  std::array<std::uint8_t, 256> bytes{};
  const int n = terminal.ReadInput(bytes.data(), bytes.size(), wait);
  if (n < 0) {
    state.gone = true;
    Settle(state, true);
    return;
  }
  Feed(state, bytes.data(), static_cast<std::size_t>(n));
  Settle(state, false);
}

// Waits for a key; `check` runs the statement check between waits. The
// wait sleeps until something happens: a byte from the terminal, a signal's
// record on the handlers' wake pipe (Ctrl+Break from outside, a hangup, the
// death of the parent, a resize, a resume), the decoder's time-out, or the
// caller's deadline. Everything the check looks at comes by one of these,
// so no wait needs to end on a timer of its own.
std::optional<PcKey> WaitKey(int timeout_ms, bool check) {
  KeyboardState& state = State();
  TheScreen().Flush();
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  for (;;) {
    if (check) StatementCheck();
    if (!state.buffer.empty()) {
      const PcKey key = state.buffer.front();
      state.buffer.pop_front();
      return key;
    }
    if (state.gone) return std::nullopt;
    int wait = -1;
    if (timeout_ms >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return std::nullopt;
      wait = static_cast<int>(std::min<long long>(left, std::numeric_limits<int>::max()));
    }
    Pump(state, wait);
  }
}

}  // namespace

// Waits for a key with the statement check running.
std::optional<PcKey> ReadKey(int timeout_ms) { return WaitKey(timeout_ms, true); }

// Waits for a key with no statement check.
std::optional<PcKey> ReadRawKey(int timeout_ms) { return WaitKey(timeout_ms, false); }

// Whether a key waits (looking at the terminal without waiting).
bool KeyWaiting() {
  KeyboardState& state = State();
  if (state.buffer.empty()) Pump(state, 0);
  return !state.buffer.empty();
}

// Throws away every key typed ahead, wherever it waits.
void FlushKeyboard() {
  KeyboardState& state = State();
  platform::Terminal::Get().DiscardInput();
  state.decoder->TakePending();
  state.buffer.clear();
}

// Takes a typed Ctrl+C or a recorded Ctrl+Break, for programs that handle the break.
bool TakeBreakKey() {
  KeyboardState& state = State();
  Pump(state, 0);
  bool taken = TakeBreakEvent();
  if (platform::Terminal::Get().TakeInterrupt()) taken = true;
  for (auto it = state.buffer.begin(); it != state.buffer.end(); ++it) {
    if (it->ascii == 3) {
      state.buffer.erase(it);
      taken = true;
      break;
    }
  }
  return taken;
}

// Writes to a descriptor that is not the console, a break ending the wait.
int WriteWatchingBreak(int fd, std::string_view bytes) {
  static_assert(kWriteBroken == platform::Terminal::kWriteBroken);
  return platform::Terminal::Get().WriteWatchingKeys(fd, bytes, &TakeBreakKey);
}

// Writes out the held standard output, a break ending the wait.
int FlushStandardOutputWatchingBreak() { return platform::Terminal::Get().FlushStandardOutput(&TakeBreakKey); }

// The watch's look at the keys that have arrived, only when some have.
void PollKeyboardWatch() {
  if (!platform::Terminal::Get().TakeInputArrived()) return;
  Pump(State(), 0);
}

// The pause: the watch's paused state on until a key ends it.
void WaitWhilePaused() {
  KeyboardState& state = State();
  platform::Terminal& terminal = platform::Terminal::Get();
  TheScreen().Flush();
  state.paused = true;
  while (state.paused) {
    // A SIGINT from outside is Ctrl+Break: it only ends the pause.
    if (state.gone || terminal.HangupSeen() || terminal.TakeInterrupt()) break;
    Pump(state, -1);  // a key, a signal's record or the terminal's end wakes it
  }
  state.paused = false;
}

}  // namespace zel::console

// The keyboard buffer and the path from the terminal's bytes to it.
//
// Bytes from the terminal go through the key decoder. Keys join the keyboard
// buffer (a bounded queue, as the PC's was; a key that finds it full is
// dropped with a beep). The three event combinations go to the keyboard
// watch instead; Ctrl+PrtSc goes on to the buffer as a key as well. Replies to
// the terminal queries never reach the buffer. A lone Esc waits only the
// decoder's short timeout before it counts as the Esc key.
#include "console/keyboard.h"

#include <array>
#include <deque>
#include <memory>

#include "console/run_error.h"
#include "console/screen.h"
#include "console/statement_check.h"
#include "platform/key_decoder.h"
#include "platform/terminal.h"

namespace zel::console {
namespace {

using platform::KeyInput;
using platform::PcKey;

// The keyboard buffer's size. The PC's held 15 keys; a terminal delivers a
// paste at once, so this one holds a full edit line and more.
constexpr std::size_t kBufferKeys = 512;

// How long one wait for input lasts before the statement check runs again.
constexpr int kPollSliceMs = 100;

struct KeyboardState {
  std::unique_ptr<platform::KeyDecoder> decoder;
  std::deque<PcKey> buffer;
  bool gone = false;  // the terminal has gone: no key will ever come
};

KeyboardState& State() {
  static KeyboardState state;
  if (!state.decoder) {
    platform::Terminal& terminal = platform::Terminal::Get();
    platform::KeyDecoderOptions options;
    options.erase_char = terminal.EraseChar();
    options.utf8 = terminal.Utf8();
    state.decoder = std::make_unique<platform::KeyDecoder>(options);
  }
  return state;
}

// Puts what the decoder completed where it belongs.
void Deliver(KeyboardState& state, const std::vector<KeyInput>& inputs) {
  for (const KeyInput& input : inputs) {
    switch (input.kind) {
      case KeyInput::Kind::Key:
        if (state.buffer.size() < kBufferKeys) {
          state.buffer.push_back(input.key);
        } else {
          TheScreen().Beep();
        }
        break;
      case KeyInput::Kind::Event:
        RecordKeyboardEvent(input.event);
        if (input.event == platform::KeyboardEvent::CtrlPrtSc && state.buffer.size() < kBufferKeys) {
          state.buffer.push_back(PcKey{0, 0x72, platform::kCtrl});
        }
        break;
      case KeyInput::Kind::CursorReport:
      case KeyInput::Kind::DeviceAttributes:
      case KeyInput::Kind::Unknown:
        break;
    }
  }
}

// Reads what the terminal has sent, waiting at most `timeout_ms`, and
// decodes it. A lone Esc (or an unfinished sequence) is settled by the
// decoder's timeout once nothing more follows.
void Pump(KeyboardState& state, int timeout_ms) {
  if (state.gone) return;
  platform::Terminal& terminal = platform::Terminal::Get();
  std::array<std::uint8_t, 256> bytes{};
  const int n = terminal.ReadInput(bytes.data(), bytes.size(), timeout_ms);
  if (n < 0) {
    state.gone = true;
    return;
  }
  for (int i = 0; i < n; ++i) Deliver(state, state.decoder->Add(bytes[static_cast<std::size_t>(i)]));
  while (state.decoder->Pending()) {
    const int more = terminal.ReadInput(bytes.data(), bytes.size(), platform::KeyDecoder::kEscapeTimeoutMs);
    if (more < 0) {
      state.gone = true;
      break;
    }
    if (more == 0) {
      Deliver(state, state.decoder->Timeout(platform::KeyDecoder::kEscapeTimeoutMs));
      break;
    }
    for (int i = 0; i < more; ++i) Deliver(state, state.decoder->Add(bytes[static_cast<std::size_t>(i)]));
  }
}

// Waits for a key; `check` runs the statement check between waits.
std::optional<PcKey> WaitKey(int timeout_ms, bool check) {
  KeyboardState& state = State();
  TheScreen().Flush();
  int waited = 0;
  for (;;) {
    if (check) StatementCheck();
    if (!state.buffer.empty()) {
      const PcKey key = state.buffer.front();
      state.buffer.pop_front();
      return key;
    }
    if (state.gone) return std::nullopt;
    if (timeout_ms >= 0 && waited >= timeout_ms) return std::nullopt;
    const int slice = timeout_ms < 0 ? kPollSliceMs : std::min(kPollSliceMs, timeout_ms - waited);
    Pump(state, slice);
    waited += slice;
  }
}

}  // namespace

std::optional<PcKey> ReadKey(int timeout_ms) { return WaitKey(timeout_ms, true); }

std::optional<PcKey> ReadRawKey(int timeout_ms) { return WaitKey(timeout_ms, false); }

bool KeyWaiting() {
  KeyboardState& state = State();
  if (state.buffer.empty()) Pump(state, 0);
  return !state.buffer.empty();
}

void FlushKeyboard() {
  KeyboardState& state = State();
  platform::Terminal::Get().DiscardInput();
  state.decoder->TakePending();
  state.buffer.clear();
}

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

}  // namespace zel::console

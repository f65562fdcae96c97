// The line editor through which every typed line is read: the edit line of 0
// to 255 characters, its cursor index and insert mode, echoed at the print
// position and running on over as many rows as it needs.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include <cstdint>
#include <functional>

#include "console/line_editor_keys.h"
#include "platform/terminal/pc_key.h"

namespace zel::console {

class Screen;

// Where the line editor's keys come from: the keyboard, standard input that
// is not the console, or a script of keys in tests.
class EditKeySource {
 public:
  virtual ~EditKeySource() = default;
  // The next key; nullopt when the input has run out.
  virtual std::optional<platform::PcKey> Next() = 0;
  // A further key is already waiting (the type-ahead batch waits for it).
  virtual bool Waiting() = 0;
  // The cursor is shown while a key is awaited (the keyboard only).
  virtual bool ShowsCursor() const = 0;
  // What a key from here does in the line (by the key table).
  virtual EditKey Classify(const platform::PcKey& key) const { return ClassifyEditKey(key); }
  // Whoever typed the keys sees them already (a terminal in its line mode
  // that echoes into standard output): the finished line and its line end
  // are not written there again.
  virtual bool Echoed() const { return false; }
};

// Keys from a stream of bytes (standard input that is not the console): one
// byte each, bytes 1 to 31 as the Ctrl keys, a 0 as the character 254,
// every other byte a text character. `enter_on_lf`: a line feed is Enter (a
// terminal that is not the console sends Enter so). `echoed`: the bytes come
// from a terminal in its line mode that has shown them, their line end
// included, where standard output shows them too. `utf8`: the bytes are
// typed UTF-8 (a terminal of a UTF-8 locale), each character taken as its
// code page 437 code as the keyboard takes it; one that the code page has no
// glyph for, and bytes that are no UTF-8, give no key.
class InputByteKeys final : public EditKeySource {
 public:
  using NextByte = std::function<std::optional<std::uint8_t>()>;
  InputByteKeys(NextByte next, bool enter_on_lf, bool echoed = false, bool utf8 = false)
      : next_(std::move(next)), enter_on_lf_(enter_on_lf), echoed_(echoed), utf8_(utf8) {}
  std::optional<platform::PcKey> Next() override;
  bool Waiting() override { return false; }
  bool ShowsCursor() const override { return false; }
  EditKey Classify(const platform::PcKey& key) const override { return ClassifyInputByte(key.ascii); }
  bool Echoed() const override { return echoed_; }

 private:
  NextByte next_;
  bool enter_on_lf_;
  bool echoed_;
  bool utf8_;
};

// The line editor over `screen` with keys from `keys`.
std::string EditLineFrom(Screen& screen, EditKeySource& keys);

// Reads one line (at most 255 characters) from the keyboard, or from standard
// input when that is not the console. Enter ends it; on return the print
// position stands where the cursor stood when Enter was pressed. Ctrl+C and
// Ctrl+Break end the run with the break report; standard input exhausted
// raises error 62.
std::string EditLine();

// The lines that EditLine reads are shown by the terminal that types them,
// their line end included, where standard output shows them too: standard
// input and output are terminals and input is not the console (a terminal
// in its line mode, TERM=dumb). Nothing of them is to be written again.
bool TypedLinesEchoed();

}  // namespace zel::console

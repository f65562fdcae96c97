// The line editor. The edit line is up to 255 characters with a cursor index
// (0 to the length) and an insert mode (off at the start: typing
// overwrites). On the screen the line starts where the read started (just
// after the prompt) and runs on over the rows it needs; its cells are
// glyphs, so nothing typed acts as a screen control. The line's first cell
// moves up a row whenever the text window scrolls under it.
//
// Typed text characters wait in a type-ahead batch of up to 16 and go into
// the line in one step (and one redraw) when no further key is waiting, when
// the batch is full, or before any other key acts.
//
// The print position stands where the cursor stands while a key is awaited
// (a break reported then appears there); Enter sets it to where the cursor
// stood, Ctrl+C and the end of the input to the end of the line.
//
// When standard input is not the console, characters come one byte at a
// time from it (one read each, so nothing is taken from the nested runs):
// bytes 1 to 31 act as the Ctrl keys, a 0 is put in as 254, and its end
// raises error 62. From a terminal of a UTF-8 locale (one in its line mode,
// TERM=dumb) the typed characters are UTF-8 and become their code page 437
// codes, as the keyboard's are.
//
// The finished line also goes, once, into standard output when that is not
// the console, and to the printer when printer echo is on; while standard
// output is not the console the edit shows nothing on the terminal.
#include "console/line_editor.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/console_setup.h"
#include "console/keyboard.h"
#include "console/line_editor_keys.h"
#include "console/run_error.h"
#include "console/screen.h"
#include "console/statement_check.h"
#include "platform/dos/host_io.h"
#include "platform/host/ascii.h"
#include "platform/terminal/cp437.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/terminal.h"

namespace zel::console {
namespace {

using platform::PcKey;

constexpr std::size_t kMaxLine = 255;
constexpr std::size_t kBatchSize = 16;

// Standard input that is not the console, read one byte at a time. The
// handle is shared with the commands that this run starts (the nested runs
// of the menu among them), as a redirected handle is shared on DOS: a byte
// read ahead here would be lost to them, and a pipe cannot give it back.
// `from_terminal`: standard input is a terminal (asked once a line, not at
// every byte).
std::optional<std::uint8_t> NextStandardInputByte(bool from_terminal) {
  // Answers from a pipe or a FIFO may come late: what was written stands on
  // the screen meanwhile. The wait gives way to the statement check at each
  // signal's record: a terminal in its line mode sends Ctrl+C as SIGINT,
  // which is Ctrl+Break, and a hangup ends the run, rather than a read
  // that is begun again after every signal and waits for ever.
  if (!from_terminal) TheScreen().Flush();
  while (!platform::Terminal::Get().AwaitStandardInput()) StatementCheck();
  std::uint8_t byte = 0;
  const long n = platform::ReadStandardInput(&byte, 1);
  if (n < 0) RaiseDeviceFailure();
  if (n == 0) return std::nullopt;
  return byte;
}

// The function-key row on the bottom row: shown or hidden by Ctrl+T, and it
// stays so from one read to the next.
bool g_key_row_shown = false;

// Keys from the keyboard, with the cursor shown while one is awaited.
class KeyboardKeys final : public EditKeySource {
 public:
  std::optional<PcKey> Next() override { return ReadKey(-1); }
  bool Waiting() override { return KeyWaiting(); }
  bool ShowsCursor() const override { return true; }
};

// One edit of one line over a screen.
class Editor {
 public:
  // Starts at the print position; a full row wraps first.
  explicit Editor(Screen& screen) : screen_(screen) {
    // The cursor never rests past the right edge: a full row wraps first.
    if (OnScreen() && screen_.Column() > screen_.Columns()) screen_.LineEnd();
    start_row_ = screen_.Row();
    start_col_ = screen_.Column();
  }

  // Reads keys from `keys` until Enter, and gives the line.
  std::string Run(EditKeySource& keys) {
    echoed_ = keys.Echoed();
    for (;;) {
      if (!batch_.empty() && !keys.Waiting()) PutBatch();
      // The print position follows the cursor while a key is awaited: a
      // Ctrl+Break then reports where the cursor stands.
      FollowCursor();
      if (keys.ShowsCursor()) ShowCursorAt(cursor_);
      const std::optional<PcKey> key = keys.Next();
      if (keys.ShowsCursor()) screen_.ShowCursor(CursorShape::Hidden);
      if (!key) {
        // The input has run out (or the terminal has gone).
        PutBatch();
        MoveToEnd();
        EchoLine();
        RaiseError(err::kInputPastEnd);
      }
      if (Act(*key, keys.Classify(*key))) return line_;
    }
  }

 private:
  // Acts on one key; true when the edit has ended.
  bool Act(const PcKey& key, EditKey action) {
    if (action == EditKey::Text) {
      if (batch_.size() == kBatchSize) PutBatch();
      batch_.push_back(static_cast<char>(key.ascii));
      return false;
    }
    PutBatch();
    if (EndsInsertMode(action)) insert_ = false;
    switch (action) {
      case EditKey::Enter:
        Enter();
        return true;
      case EditKey::Backspace:
        Backspace();
        break;
      case EditKey::Delete:
        if (cursor_ < line_.size()) Erase(cursor_, 1);
        break;
      case EditKey::Tab:
        Put(std::string(8 - cursor_ % 8, ' '));
        break;
      case EditKey::Insert:
        insert_ = !insert_;
        break;
      case EditKey::EraseLine:
        cursor_ = 0;
        Erase(0, line_.size());
        break;
      case EditKey::EraseToEnd:
        Erase(cursor_, line_.size() - cursor_);
        break;
      case EditKey::Home:
        cursor_ = 0;
        break;
      case EditKey::End:
        cursor_ = line_.size();
        break;
      case EditKey::Left:
        if (cursor_ > 0) --cursor_;
        break;
      case EditKey::Right:
        if (cursor_ < line_.size()) {
          ++cursor_;
        } else {
          Put(" ");
        }
        break;
      case EditKey::WordLeft:
        WordLeft();
        break;
      case EditKey::WordRight:
        WordRight();
        break;
      case EditKey::EndInsert:
        break;
      case EditKey::FunctionKeyRow:
        ToggleFunctionKeyRow();
        break;
      case EditKey::Break:
        MoveToEnd();
        EchoLine();
        throw BreakRequest{};
      case EditKey::Refused:
        screen_.Beep();
        break;
      case EditKey::Ignored:
      case EditKey::Text:
        break;
    }
    return false;
  }

  // Puts the waiting batch into the line.
  void PutBatch() {
    if (batch_.empty()) return;
    std::string batch;
    batch.swap(batch_);
    Put(batch);
  }

  // Puts characters in at the cursor (insert mode) or over the characters from
  // the cursor on (overwrite mode); refused whole with one bell past 255.
  void Put(const std::string& chars) {
    const std::size_t new_size =
        insert_ ? line_.size() + chars.size() : std::max(line_.size(), cursor_ + chars.size());
    if (new_size > kMaxLine) {
      screen_.Beep();
      return;
    }
    const std::size_t first = cursor_;
    const std::size_t old_size = line_.size();
    if (insert_) {
      line_.insert(cursor_, chars);
    } else {
      line_.replace(cursor_, std::min(chars.size(), line_.size() - cursor_), chars);
    }
    cursor_ += chars.size();
    Redraw(first, old_size);
  }

  // Removes `count` characters at `index`; the cursor stays at its index.
  void Erase(std::size_t index, std::size_t count) {
    if (count == 0) return;
    const std::size_t old_size = line_.size();
    line_.erase(index, count);
    if (cursor_ > line_.size()) cursor_ = line_.size();
    Redraw(index, old_size);
  }

  // Backspace: the character left of the cursor, or at index 0 the one under it.
  void Backspace() {
    if (line_.empty()) return;
    if (cursor_ == 0) {
      Erase(0, 1);
      return;
    }
    --cursor_;
    Erase(cursor_, 1);
  }

  // Word characters are the digits and the letters A to Z and a to z.
  static bool IsWordChar(char c) {
    return platform::ascii::IsDigit(c) || platform::ascii::IsLetter(c);
  }

  // Ctrl+Left: over non-word characters, then over the word, to its first character.
  void WordLeft() {
    while (cursor_ > 0 && !IsWordChar(line_[cursor_ - 1])) --cursor_;
    while (cursor_ > 0 && IsWordChar(line_[cursor_ - 1])) --cursor_;
  }

  // Ctrl+Right: over the rest of the word, then over non-word characters.
  void WordRight() {
    while (cursor_ < line_.size() && IsWordChar(line_[cursor_])) ++cursor_;
    while (cursor_ < line_.size() && !IsWordChar(line_[cursor_])) ++cursor_;
  }

  // Enter: the cursor to the end of the line, then the print position back to
  // where the cursor stood when Enter was pressed.
  void Enter() {
    const std::size_t at_enter = cursor_;
    MoveToEnd();
    EchoLine();
    if (echoed_) screen_.SkipNextRedirectedLineEnd();
    const auto [row, col] = PositionOf(Shown(at_enter));
    screen_.SetPrintPosition(row, col);
  }

  // The finished line into redirected standard output and the printer echo,
  // once, as it was taken: a file or a printer cannot take back what an
  // edit changed, so what Backspace, Esc and the other editing keys did
  // before the end leaves no trace there.
  void EchoLine() {
    if (!echoed_) screen_.EchoLine(line_);
  }

  // The edit is shown on the screen: standard output is the console. When
  // it is redirected, the edit writes nothing to the terminal (the line
  // goes into the output at its end) and the cursor waits at the line's
  // start.
  bool OnScreen() const { return !screen_.OutputRedirected(); }

  // The line index that the screen shows the cursor at.
  std::size_t Shown(std::size_t index) const { return OnScreen() ? index : 0; }

  // The print position to the cursor's place.
  void FollowCursor() {
    EnsureVisible(Shown(cursor_));
    const auto [row, col] = PositionOf(Shown(cursor_));
    screen_.SetPrintPosition(row, col);
  }

  // The cursor and the print position to the end of the line.
  void MoveToEnd() {
    cursor_ = line_.size();
    EnsureVisible(Shown(cursor_));
    const auto [row, col] = PositionOf(Shown(cursor_));
    screen_.SetPrintPosition(row, col);
  }

  // Ctrl+T: the function-key row on the bottom row, shown or blanked.
  void ToggleFunctionKeyRow() {
    g_key_row_shown = !g_key_row_shown;
    if (!g_key_row_shown) {
      screen_.SetBottomRow(nullptr);
      return;
    }
    const int columns = screen_.Columns();
    std::vector<Cell> cells(static_cast<std::size_t>(columns), Cell{' ', screen_.Attribute()});
    const int keys = columns >= 80 ? 10 : 5;
    for (int k = 1; k <= keys; ++k) {
      const std::string number = std::to_string(k);
      const int col = 1 + (k - 1) * 8;
      for (std::size_t i = 0; i < number.size(); ++i) {
        cells[static_cast<std::size_t>(col - 1) + i].ch = static_cast<std::uint8_t>(number[i]);
      }
    }
    screen_.SetBottomRow(&cells);
  }

  // The screen place of line index `index`, from the line's first cell.
  std::pair<int, int> PositionOf(std::size_t index) const {
    const int columns = screen_.Columns();
    const long linear = (start_col_ - 1) + static_cast<long>(index);
    return {start_row_ + static_cast<int>(linear / columns), static_cast<int>(linear % columns) + 1};
  }

  // Scrolls the text window until index `index` lies on it.
  void EnsureVisible(std::size_t index) {
    const int last = screen_.Rows() - 1;
    while (PositionOf(index).first > last) {
      screen_.ScrollTextWindow();
      --start_row_;
    }
  }

  // Writes the line again from index `first` to its end and blanks the cells
  // that a shorter line no longer uses (it was `old_size` long).
  void Redraw(std::size_t first, std::size_t old_size) {
    if (!OnScreen()) return;
    const std::size_t end = std::max(line_.size(), old_size);
    EnsureVisible(std::max(end, cursor_));
    for (std::size_t i = first; i < end; ++i) {
      const auto [row, col] = PositionOf(i);
      if (row < 1) continue;  // scrolled off the top
      const std::uint8_t ch = i < line_.size() ? static_cast<std::uint8_t>(line_[i]) : ' ';
      screen_.PutGlyphAt(row, col, ch);
    }
  }

  // Shows the cursor at line index `index` in the shape of the mode.
  void ShowCursorAt(std::size_t index) {
    EnsureVisible(Shown(index));
    const auto [row, col] = PositionOf(Shown(index));
    screen_.PlaceCursor(row, col);
    screen_.ShowCursor(insert_ ? CursorShape::Block : CursorShape::Underline);
    screen_.Flush();
  }

  Screen& screen_;
  std::string line_;
  std::string batch_;
  std::size_t cursor_ = 0;
  bool insert_ = false;
  bool echoed_ = false;
  int start_row_ = 1;
  int start_col_ = 1;
};

}  // namespace

// The next byte as a key: a 0 as the character 254, a line feed as Enter
// where it stands for Enter. Typed UTF-8 is read a character at a time (its
// bytes follow one another in the line): the character's code page code,
// and nothing for a character without a glyph there or for bytes that are
// no UTF-8 (the byte that broke a character starts afresh). A character cut
// short by the end of the input is dropped.
std::optional<PcKey> InputByteKeys::Next() {
  std::string character;
  std::optional<std::uint8_t> carried;
  for (;;) {
    const auto byte = carried ? std::exchange(carried, std::nullopt) : next_();
    if (!byte) return std::nullopt;
    if (character.empty() && (!utf8_ || *byte < 0x80)) {
      if (*byte == '\n' && enter_on_lf_) return PcKey{'\r', 0, 0};
      return PcKey{*byte == 0 ? std::uint8_t{254} : *byte, 0, 0};
    }
    character += static_cast<char>(*byte);
    char32_t c = 0;
    std::size_t length = 0;
    switch (platform::ReadUtf8(character, &c, &length)) {
      case platform::Match::Partial:
        continue;
      case platform::Match::NotMine:
        if (length < character.size()) carried = static_cast<std::uint8_t>(character[length]);
        character.clear();
        continue;
      case platform::Match::Complete:
        character.clear();
        if (const auto code = platform::cp437::FromUnicode(c)) return PcKey{*code, 0, 0};
        continue;
    }
  }
}

// Runs the editor over `screen` with keys from `keys`.
std::string EditLineFrom(Screen& screen, EditKeySource& keys) {
  Editor editor(screen);
  return editor.Run(keys);
}

// Reads one line from the keyboard, or from standard input when that is not
// the console. A terminal that is not the console (one without cursor
// addressing) gives Enter as a line feed, which stands for Enter there.
std::string EditLine() {
  if (StdinIsConsole()) {
    KeyboardKeys keys;
    return EditLineFrom(TheScreen(), keys);
  }
  // A terminal that is not the console is in its line mode: it shows what is
  // typed, and where standard output goes to a terminal too that is the
  // echo already. Its typed characters come in the locale's codeset,
  // whatever TERM says.
  const bool from_terminal = platform::StandardInputIsTerminal();
  InputByteKeys keys([from_terminal] { return NextStandardInputByte(from_terminal); }, from_terminal,
                     TypedLinesEchoed(), from_terminal && platform::Terminal::Get().LocaleUtf8());
  return EditLineFrom(TheScreen(), keys);
}

// Whether a terminal in its line mode types the lines and shows them.
bool TypedLinesEchoed() {
  return !StdinIsConsole() && platform::StandardInputIsTerminal() && platform::StandardOutputIsTerminal();
}

}  // namespace zel::console

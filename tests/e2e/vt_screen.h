// The screen of a real terminal emulator (libvterm) as the tests read it.
//
// Data model: a grid of Cols x Rows cells, filled by feeding the bytes a
// program wrote to its terminal through Feed(). Each cell holds its text (one
// glyph, UTF-8) and its look reduced to the PC's terms: a foreground colour
// 0..15, a background colour 0..15 (the PC uses 0..7) and blink. The numbers
// are the PC's colour numbers (0 black, 1 blue, 2 green, 3 cyan, 4 red,
// 5 magenta, 6 brown, 7 light grey, 8..15 their bright forms), not the
// terminal's: SGR 31 (the terminal's red, its index 1) reads as 4, SGR 94 as 9.
// Colours are recognised however the program sent them: SGR 30-37/90-97/
// 40-47/100-107, 256-colour indices 0..15, or 24-bit values equal to one of
// the sixteen PC text colours (000000 0000AA 00AA00 00AAAA AA0000 AA00AA
// AA5500 AAAAAA, 555555 5555FF 55FF55 55FFFF FF5555 FF55FF FFFF55 FFFFFF);
// anything else reads as -1. The terminal's default colours read as 7 on 0,
// the PC's start-up colours. Reverse video is folded in: a cell shows the
// colours you would see.
//
// Beside the grid: the cursor (position, visibility, shape, blink) as the
// program last set it and how many times it has gone to another row, and
// the terminal's answers to the program's queries (cursor reports, device
// attributes) and the keys typed through Key() and Char(), waiting in a
// buffer for whoever owns the other end.
//
// Rows and columns are 1-based throughout, as on the PC's screen. The
// alternate screen is switched off: what a program leaves behind stays, as
// the PC does. A screen made with utf8 = false is a terminal for code page
// 437: every byte from 0x80 up is one CP437 glyph.
#pragma once

#include <vterm.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zel::e2e {

// One cell of the screen in the PC's terms.
struct Cell {
  char32_t ch = U' ';    // the glyph's first code point; blank for an empty cell
  std::string text = " ";  // the glyph in UTF-8; "" for the right half of a wide one
  int fg = 7;            // PC colour 0..15, -1 for a colour that is none of the sixteen
  int bg = 0;            // PC colour 0..15, -1 likewise
  bool blink = false;
  bool bold = false;
  bool underline = false;
  bool reverse = false;     // already folded into fg and bg
  bool fg_default = false;  // the terminal's default foreground (read as 7)
  bool bg_default = false;  // the terminal's default background (read as 0)
};

// The cursor shapes a program can ask for (DECSCUSR).
enum class CursorShape { kBlock, kUnderline, kBar };

// A 1-based screen position.
struct ScreenPos {
  int row = 1;
  int col = 1;
  friend bool operator==(const ScreenPos&, const ScreenPos&) = default;
};

class VtScreen {
 public:
  // A blank screen of cols x rows; utf8 = false makes it a CP437 terminal.
  VtScreen(int cols, int rows, bool utf8 = true);
  ~VtScreen();
  VtScreen(VtScreen&&) noexcept;
  VtScreen& operator=(VtScreen&&) noexcept;
  VtScreen(const VtScreen&) = delete;
  VtScreen& operator=(const VtScreen&) = delete;

  // Takes the bytes a program wrote to its terminal.
  void Feed(std::string_view bytes);
  // What the terminal has to send back (query answers, typed keys) since the
  // last call; the buffer is emptied.
  std::string TakeReplies();
  // Types a key as this terminal encodes it (cursor key mode included).
  void Key(VTermKey key, VTermModifier mod = VTERM_MOD_NONE);
  // Types a character, with modifiers, as this terminal encodes it.
  void Char(char32_t ch, VTermModifier mod = VTERM_MOD_NONE);
  // From now on the terminal speaks the kitty keyboard protocol, as kitty,
  // foot and WezTerm do: it keeps the stack of flags that programs push and
  // pop, and answers the question for the flags in force (CSI ? u).
  void SpeakKeyboardProtocol();
  // The protocol's flags in force (0 with nothing pushed), and how many
  // pushes are on its stack.
  int KeyboardFlags() const;
  std::size_t KeyboardPushes() const;
  // Bold text with colours 0..7 shows colours 8..15, as the Linux console does.
  void SetBoldIsBright(bool on);
  // From now on the alternate screen is a screen of its own, as on most
  // terminals: what is written there goes when a program switches back.
  // Without this the switches are ignored, and all a program wrote stays.
  void KeepAlternateScreen();
  // Gives the screen a new size; the contents are kept where they fit.
  void Resize(int cols, int rows);

  int Cols() const;
  int Rows() const;
  // Row r (1-based) as UTF-8, one glyph per cell, trailing blanks included.
  std::string Row(int r) const;
  // Every row, top to bottom.
  std::vector<std::string> Text() const;
  // Whether `text` stands within one row somewhere on the screen.
  bool Contains(std::string_view text) const;
  // The cell at row r, column c (1-based).
  Cell At(int r, int c) const;

  ScreenPos CursorPos() const;
  bool CursorVisible() const;
  // How many times the cursor has gone to another row since the screen was
  // made, every move counted however much was fed at once.
  std::uint64_t CursorRowChanges() const;
  CursorShape CursorShapeNow() const;
  bool CursorBlink() const;
  // Whether the terminal reports the mouse (a program switched it on).
  bool MouseReporting() const;
  // Whether the alternate screen is shown (with KeepAlternateScreen).
  bool InAlternateScreen() const;

  // The whole screen framed for a failure message, with the cursor's state.
  std::string Dump() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zel::e2e

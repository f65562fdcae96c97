// The libvterm screen read in the PC's terms. libvterm keeps the cells; this
// file keeps what libvterm only reports through callbacks (the cursor's
// visibility, shape and blink, its moves to another row, the bells) and the
// bytes the terminal answers.
#include "tests/e2e/vt_screen.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/cp437.h"

namespace zel::e2e {
namespace {

// The sixteen PC text colours as 24-bit values, colour 6 brown.
constexpr std::array<std::uint32_t, 16> kPcPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// The continuation cell of a wide glyph holds this in its first char.
constexpr std::uint32_t kWideRightHalf = 0xFFFFFFFFu;

// The PC colour number of a terminal colour index 0..15: the terminal counts
// red, green, blue (bits 0, 1, 2), the PC blue, green, red.
int PcFromAnsi(int ansi) { return (ansi & 0x0A) | ((ansi & 1) << 2) | ((ansi >> 2) & 1); }

// The PC colour a libvterm colour shows, -1 when it is none of the sixteen.
int PcColour(const VTermScreen* screen, VTermColor colour) {
  if (VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx < 16) return PcFromAnsi(colour.indexed.idx);
  vterm_screen_convert_color_to_rgb(screen, &colour);
  const std::uint32_t rgb = (std::uint32_t{colour.rgb.red} << 16) |
                            (std::uint32_t{colour.rgb.green} << 8) | colour.rgb.blue;
  for (int i = 0; i < 16; ++i) {
    if (kPcPalette[i] == rgb) return i;
  }
  return -1;
}

}  // namespace

struct VtScreen::Impl {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  VTermState* state = nullptr;
  bool cp437 = false;
  std::string replies;
  bool cursor_visible = true;
  bool cursor_blink = true;
  bool mouse = false;
  bool alternate = false;
  CursorShape shape = CursorShape::kBlock;
  std::uint64_t row_changes = 0;
  // The kitty keyboard protocol, spoken when asked for: its stack of flags
  // (the top is in force; empty: 0). libvterm drops its sequences (CSI <
  // and CSI = it does not even parse), so they are taken out of the bytes
  // before libvterm sees them: `held` is the start of one that a later Feed
  // completes.
  bool keyboard_protocol = false;
  std::vector<int> keyboard_stack;
  std::string held;

  // Feeds libvterm, the protocol's sequences taken out and obeyed where
  // they stand, so that the answer to CSI ? u comes in order with
  // libvterm's own: CSI > flags u pushes, CSI < n u pops n (1 when not
  // given; past the bottom it empties the stack), CSI = flags u sets the
  // flags in force.
  void FeedSpeakingProtocol(std::string_view bytes) {
    std::string in = std::exchange(held, std::string());
    in.append(bytes);
    std::size_t passed = 0;  // bytes before this go to libvterm as they are
    std::size_t at = 0;
    while (at < in.size()) {
      if (in[at] != '\x1b') {
        ++at;
        continue;
      }
      // ESC [ mark parameters final, the mark one of < = > ?
      std::size_t end = at + 1;
      if (end < in.size() && in[end] != '[') {
        ++at;
        continue;
      }
      ++end;
      if (end < in.size() && std::string_view("<=>?").find(in[end]) == std::string_view::npos) {
        ++at;
        continue;
      }
      ++end;
      while (end < in.size() && ((in[end] >= '0' && in[end] <= '9') || in[end] == ';')) ++end;
      if (end >= in.size()) {
        // Cut short: kept for the next Feed.
        vterm_input_write(vt, in.data() + passed, at - passed);
        held = in.substr(at);
        return;
      }
      if (in[end] != 'u') {
        at = end + 1;
        continue;
      }
      vterm_input_write(vt, in.data() + passed, at - passed);
      Obey(in[at + 2], std::string_view(in).substr(at + 3, end - at - 3));
      passed = at = end + 1;
    }
    vterm_input_write(vt, in.data() + passed, in.size() - passed);
  }

  // One of the protocol's sequences: its mark and its parameters.
  void Obey(char mark, std::string_view parameters) {
    const std::string first(parameters.substr(0, parameters.find(';')));
    const bool given = !first.empty();
    const int value = given ? std::stoi(first) : 0;
    switch (mark) {
      case '>':
        keyboard_stack.push_back(value);
        break;
      case '<':
        for (int i = 0; i < (given && value > 0 ? value : 1) && !keyboard_stack.empty(); ++i) {
          keyboard_stack.pop_back();
        }
        break;
      case '=':
        if (keyboard_stack.empty()) keyboard_stack.push_back(0);
        keyboard_stack.back() = value;
        break;
      default:
        replies += "\x1b[?" + std::to_string(keyboard_stack.empty() ? 0 : keyboard_stack.back()) + "u";
        break;
    }
  }

  // Counts the cursor's moves to another row, each as it happens: a later
  // move back leaves the count as it is.
  static int OnMoveCursor(VTermPos pos, VTermPos oldpos, int, void* user) {
    if (pos.row != oldpos.row) ++static_cast<Impl*>(user)->row_changes;
    return 1;
  }

  // Records the properties that libvterm has no getter for.
  static int OnTermProp(VTermProp prop, VTermValue* val, void* user) {
    auto* self = static_cast<Impl*>(user);
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE: self->cursor_visible = val->boolean != 0; break;
      case VTERM_PROP_CURSORBLINK: self->cursor_blink = val->boolean != 0; break;
      case VTERM_PROP_MOUSE: self->mouse = val->number != VTERM_PROP_MOUSE_NONE; break;
      case VTERM_PROP_ALTSCREEN: self->alternate = val->boolean != 0; break;
      case VTERM_PROP_CURSORSHAPE:
        self->shape = val->number == VTERM_PROP_CURSORSHAPE_UNDERLINE ? CursorShape::kUnderline
                      : val->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorShape::kBar
                                                                       : CursorShape::kBlock;
        break;
      default: break;
    }
    return 1;
  }

  // Collects what the terminal sends back to the program.
  static void OnOutput(const char* s, std::size_t len, void* user) {
    static_cast<Impl*>(user)->replies.append(s, len);
  }
};

// A blank screen of cols x rows; utf8 = false makes it a CP437 terminal.
VtScreen::VtScreen(int cols, int rows, bool utf8) : impl_(std::make_unique<Impl>()) {
  static const VTermScreenCallbacks kCallbacks = {
      .damage = nullptr,
      .moverect = nullptr,
      .movecursor = &Impl::OnMoveCursor,
      .settermprop = &Impl::OnTermProp,
      .bell = nullptr,
      .resize = nullptr,
      .sb_pushline = nullptr,
      .sb_popline = nullptr,
  };
  impl_->cp437 = !utf8;
  impl_->vt = vterm_new(rows, cols);
  // CP437 bytes are turned into UTF-8 on the way in, so libvterm always reads UTF-8.
  vterm_set_utf8(impl_->vt, 1);
  vterm_output_set_callback(impl_->vt, &Impl::OnOutput, impl_.get());
  impl_->state = vterm_obtain_state(impl_->vt);
  impl_->screen = vterm_obtain_screen(impl_->vt);
  vterm_screen_enable_altscreen(impl_->screen, 0);
  vterm_screen_set_callbacks(impl_->screen, &kCallbacks, impl_.get());
  vterm_screen_reset(impl_->screen, 1);
}

// Frees the emulator.
VtScreen::~VtScreen() {
  if (impl_ && impl_->vt) vterm_free(impl_->vt);
}

// Takes over another screen's emulator.
VtScreen::VtScreen(VtScreen&&) noexcept = default;

// Moves the screen, freeing the one it replaces.
VtScreen& VtScreen::operator=(VtScreen&& other) noexcept {
  if (this != &other) {
    if (impl_ && impl_->vt) vterm_free(impl_->vt);
    impl_ = std::move(other.impl_);
  }
  return *this;
}

// Takes the bytes a program wrote to its terminal.
void VtScreen::Feed(std::string_view bytes) {
  const auto write = [this](std::string_view utf8) {
    if (impl_->keyboard_protocol) {
      impl_->FeedSpeakingProtocol(utf8);
    } else {
      vterm_input_write(impl_->vt, utf8.data(), utf8.size());
    }
  };
  if (!impl_->cp437) {
    write(bytes);
  } else {
    std::string utf8;
    utf8.reserve(bytes.size() * 3);
    for (char b : bytes) {
      const auto byte = static_cast<std::uint8_t>(b);
      if (byte < 0x80) {
        utf8 += b;
      } else {
        utf8 += Utf8(Cp437Glyph(byte));
      }
    }
    write(utf8);
  }
  vterm_screen_flush_damage(impl_->screen);
}

// What the terminal has to send back since the last call.
std::string VtScreen::TakeReplies() {
  std::string out;
  out.swap(impl_->replies);
  return out;
}

// Speaks the kitty keyboard protocol from now on.
void VtScreen::SpeakKeyboardProtocol() { impl_->keyboard_protocol = true; }

// The protocol's flags in force, and how many pushes are on its stack.
int VtScreen::KeyboardFlags() const {
  return impl_->keyboard_stack.empty() ? 0 : impl_->keyboard_stack.back();
}
std::size_t VtScreen::KeyboardPushes() const { return impl_->keyboard_stack.size(); }

// Types a key as this terminal encodes it.
void VtScreen::Key(VTermKey key, VTermModifier mod) { vterm_keyboard_key(impl_->vt, key, mod); }

// Types a character as this terminal encodes it.
void VtScreen::Char(char32_t ch, VTermModifier mod) {
  vterm_keyboard_unichar(impl_->vt, static_cast<std::uint32_t>(ch), mod);
}

// Bold text with colours 0..7 shows colours 8..15.
void VtScreen::SetBoldIsBright(bool on) { vterm_state_set_bold_highbright(impl_->state, on ? 1 : 0); }
void VtScreen::KeepAlternateScreen() { vterm_screen_enable_altscreen(impl_->screen, 1); }

// Gives the screen a new size.
void VtScreen::Resize(int cols, int rows) {
  vterm_set_size(impl_->vt, rows, cols);
  vterm_screen_flush_damage(impl_->screen);
}

// The number of columns.
int VtScreen::Cols() const {
  int rows = 0, cols = 0;
  vterm_get_size(impl_->vt, &rows, &cols);
  return cols;
}

// The number of rows.
int VtScreen::Rows() const {
  int rows = 0, cols = 0;
  vterm_get_size(impl_->vt, &rows, &cols);
  return rows;
}

// Row r as UTF-8, one glyph per cell, trailing blanks included.
std::string VtScreen::Row(int r) const {
  std::string out;
  if (r < 1 || r > Rows()) return out;
  const int cols = Cols();
  for (int c = 1; c <= cols; ++c) out += At(r, c).text;
  return out;
}

// Every row, top to bottom.
std::vector<std::string> VtScreen::Text() const {
  std::vector<std::string> rows;
  for (int r = 1; r <= Rows(); ++r) rows.push_back(Row(r));
  return rows;
}

// Whether `text` stands within one row somewhere on the screen.
bool VtScreen::Contains(std::string_view text) const {
  for (int r = 1; r <= Rows(); ++r) {
    if (Row(r).find(text) != std::string::npos) return true;
  }
  return false;
}

// The cell at row r, column c, in the PC's terms.
Cell VtScreen::At(int r, int c) const {
  Cell cell;
  VTermScreenCell vc{};
  if (!vterm_screen_get_cell(impl_->screen, VTermPos{r - 1, c - 1}, &vc)) return cell;
  if (vc.chars[0] == kWideRightHalf) {
    cell.ch = 0;
    cell.text.clear();
  } else if (vc.chars[0] != 0) {
    cell.ch = static_cast<char32_t>(vc.chars[0]);
    cell.text.clear();
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && vc.chars[i] != 0; ++i) {
      cell.text += Utf8(static_cast<char32_t>(vc.chars[i]));
    }
  }
  cell.fg_default = VTERM_COLOR_IS_DEFAULT_FG(&vc.fg);
  cell.bg_default = VTERM_COLOR_IS_DEFAULT_BG(&vc.bg);
  cell.fg = cell.fg_default ? 7 : PcColour(impl_->screen, vc.fg);
  cell.bg = cell.bg_default ? 0 : PcColour(impl_->screen, vc.bg);
  cell.blink = vc.attrs.blink != 0;
  cell.bold = vc.attrs.bold != 0;
  cell.underline = vc.attrs.underline != 0;
  cell.reverse = vc.attrs.reverse != 0;
  if (cell.reverse) {
    std::swap(cell.fg, cell.bg);
    std::swap(cell.fg_default, cell.bg_default);
  }
  return cell;
}

// Where the cursor stands.
ScreenPos VtScreen::CursorPos() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(impl_->state, &pos);
  return ScreenPos{pos.row + 1, pos.col + 1};
}

// Whether the program left the cursor shown.
bool VtScreen::CursorVisible() const { return impl_->cursor_visible; }
std::uint64_t VtScreen::CursorRowChanges() const { return impl_->row_changes; }

// The cursor shape the program asked for last (a block at start).
CursorShape VtScreen::CursorShapeNow() const { return impl_->shape; }

// Whether the cursor blinks.
bool VtScreen::CursorBlink() const { return impl_->cursor_blink; }
bool VtScreen::MouseReporting() const { return impl_->mouse; }
bool VtScreen::InAlternateScreen() const { return impl_->alternate; }

// The whole screen framed for a failure message, with the cursor's state.
std::string VtScreen::Dump() const {
  static constexpr const char* kShapeNames[] = {"block", "underline", "bar"};
  std::ostringstream out;
  const ScreenPos cursor = CursorPos();
  out << "screen " << Cols() << "x" << Rows() << ", cursor at row " << cursor.row << " column "
      << cursor.col << ", " << (CursorVisible() ? "shown" : "hidden") << ", "
      << kShapeNames[static_cast<int>(CursorShapeNow())] << "\n";
  std::string ruler = "    ";
  for (int c = 1; c <= Cols(); ++c) ruler += (c % 10 == 0) ? static_cast<char>('0' + (c / 10) % 10) : ' ';
  out << ruler << "\n";
  for (int r = 1; r <= Rows(); ++r) {
    char num[16];
    std::snprintf(num, sizeof num, "%3d", r);
    out << num << "|" << Row(r) << "|\n";
  }
  return out.str();
}

}  // namespace zel::e2e

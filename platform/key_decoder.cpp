// The key decoder's tables and sub-matchers.
//
// The tables: the PC's extended keys as families (each with its scan code
// plain, with Shift, with Ctrl and with Alt, as the BIOS gives them), the
// terminal sequences of each family as templates, the scan codes of the keys
// that typed characters come from (for Alt and Ctrl). The sub-matchers, in
// the order they are asked: control sequences (CSI), SS3 sequences, Esc
// followed by a key (Alt), a UTF-8 character, a single byte. Each answers
// Complete, NotMine or Partial for the front of the buffer; a later
// extension adds matchers and table rows without touching the loop.
#include "platform/key_decoder.h"

#include <array>
#include <cstdio>
#include <string>
#include <unordered_map>

#include "platform/cp437.h"

namespace zel::platform {
namespace {

constexpr std::uint8_t kEsc = 0x1B;

// --- The extended keys ---

struct Family {
  const char* name;
  std::uint8_t plain, shift, ctrl, alt;  // scan codes
};

enum FamilyId {
  kUpKey, kDownKey, kRightKey, kLeftKey, kHomeKey, kEndKey, kInsKey, kDelKey, kPgUpKey, kPgDnKey,
  kF1Key, kF2Key, kF3Key, kF4Key, kF5Key, kF6Key, kF7Key, kF8Key, kF9Key, kF10Key, kF11Key, kF12Key,
};

constexpr std::array<Family, 22> kFamilies = {{
    {"Up", 0x48, 0x48, 0x8D, 0x98},
    {"Down", 0x50, 0x50, 0x91, 0xA0},
    {"Right", 0x4D, 0x4D, 0x74, 0x9D},
    {"Left", 0x4B, 0x4B, 0x73, 0x9B},
    {"Home", 0x47, 0x47, 0x77, 0x97},
    {"End", 0x4F, 0x4F, 0x75, 0x9F},
    {"Ins", 0x52, 0x52, 0x92, 0xA2},
    {"Del", 0x53, 0x53, 0x93, 0xA3},
    {"PgUp", 0x49, 0x49, 0x84, 0x99},
    {"PgDn", 0x51, 0x51, 0x76, 0xA1},
    {"F1", 0x3B, 0x54, 0x5E, 0x68},
    {"F2", 0x3C, 0x55, 0x5F, 0x69},
    {"F3", 0x3D, 0x56, 0x60, 0x6A},
    {"F4", 0x3E, 0x57, 0x61, 0x6B},
    {"F5", 0x3F, 0x58, 0x62, 0x6C},
    {"F6", 0x40, 0x59, 0x63, 0x6D},
    {"F7", 0x41, 0x5A, 0x64, 0x6E},
    {"F8", 0x42, 0x5B, 0x65, 0x6F},
    {"F9", 0x43, 0x5C, 0x66, 0x70},
    {"F10", 0x44, 0x5D, 0x67, 0x71},
    {"F11", 0x85, 0x87, 0x89, 0x8B},
    {"F12", 0x86, 0x88, 0x8A, 0x8C},
}};

// One way a terminal sends a family's key. A `_` stands for the xterm
// modifier parameter: 2 Shift, 3 Alt, 4 Alt+Shift, 5 Ctrl, 6 Ctrl+Shift,
// 7 Ctrl+Alt, 8 Ctrl+Alt+Shift.
struct Form {
  const char* sequence;
  FamilyId family;
};

// The sequences of the xterm family (xterm, VTE, kitty's legacy mode, tmux,
// PuTTY), the VT220 forms and the Linux console; aliases of one key sit
// together.
constexpr Form kForms[] = {
    // Cursor keys: normal (CSI) and application (SS3) mode; CSI 1;m with a modifier.
    {"\x1b[A", kUpKey}, {"\x1bOA", kUpKey}, {"\x1b[1;_A", kUpKey},
    {"\x1b[B", kDownKey}, {"\x1bOB", kDownKey}, {"\x1b[1;_B", kDownKey},
    {"\x1b[C", kRightKey}, {"\x1bOC", kRightKey}, {"\x1b[1;_C", kRightKey},
    {"\x1b[D", kLeftKey}, {"\x1bOD", kLeftKey}, {"\x1b[1;_D", kLeftKey},
    // Home and End: xterm's CSI H / F and SS3 H / F; the VT220 and Linux console 1~ and 4~.
    {"\x1b[H", kHomeKey}, {"\x1bOH", kHomeKey}, {"\x1b[1;_H", kHomeKey},
    {"\x1b[1~", kHomeKey}, {"\x1b[1;_~", kHomeKey},
    {"\x1b[F", kEndKey}, {"\x1bOF", kEndKey}, {"\x1b[1;_F", kEndKey},
    {"\x1b[4~", kEndKey}, {"\x1b[4;_~", kEndKey},
    // The editing keypad.
    {"\x1b[2~", kInsKey}, {"\x1b[2;_~", kInsKey},
    {"\x1b[3~", kDelKey}, {"\x1b[3;_~", kDelKey},
    {"\x1b[5~", kPgUpKey}, {"\x1b[5;_~", kPgUpKey},
    {"\x1b[6~", kPgDnKey}, {"\x1b[6;_~", kPgDnKey},
    // F1 to F4: SS3 P..S, xterm's CSI 1;m P..S, the VT220's 11~..14~, the
    // Linux console's CSI [ A..D.
    {"\x1bOP", kF1Key}, {"\x1b[1;_P", kF1Key}, {"\x1b[11~", kF1Key}, {"\x1b[11;_~", kF1Key}, {"\x1b[[A", kF1Key},
    {"\x1bOQ", kF2Key}, {"\x1b[1;_Q", kF2Key}, {"\x1b[12~", kF2Key}, {"\x1b[12;_~", kF2Key}, {"\x1b[[B", kF2Key},
    {"\x1bOR", kF3Key}, {"\x1b[1;_R", kF3Key}, {"\x1b[13~", kF3Key}, {"\x1b[13;_~", kF3Key}, {"\x1b[[C", kF3Key},
    {"\x1bOS", kF4Key}, {"\x1b[1;_S", kF4Key}, {"\x1b[14~", kF4Key}, {"\x1b[14;_~", kF4Key}, {"\x1b[[D", kF4Key},
    // F5 to F12: 15~ to 24~ (16 and 22 are not used); the Linux console's F5 is CSI [ E.
    {"\x1b[15~", kF5Key}, {"\x1b[15;_~", kF5Key}, {"\x1b[[E", kF5Key},
    {"\x1b[17~", kF6Key}, {"\x1b[17;_~", kF6Key},
    {"\x1b[18~", kF7Key}, {"\x1b[18;_~", kF7Key},
    {"\x1b[19~", kF8Key}, {"\x1b[19;_~", kF8Key},
    {"\x1b[20~", kF9Key}, {"\x1b[20;_~", kF9Key},
    {"\x1b[21~", kF10Key}, {"\x1b[21;_~", kF10Key},
    {"\x1b[23~", kF11Key}, {"\x1b[23;_~", kF11Key},
    {"\x1b[24~", kF12Key}, {"\x1b[24;_~", kF12Key},
};

// Sequences of single keys outside the families.
struct FixedSequence {
  const char* sequence;
  PcKey key;
};
constexpr FixedSequence kFixed[] = {
    {"\x1b[Z", {0, scan::kShiftTab, kLeftShift}},  // Shift+Tab (back tab)
};

// The PC key of `family` with the xterm modifier parameter `m` (1..8). The
// BIOS takes Alt first, then Ctrl, then Shift.
PcKey Modified(FamilyId family, int m) {
  const Family& f = kFamilies[family];
  const int bits = m - 1;
  const bool shift = bits & 1;
  const bool alt = bits & 2;
  const bool ctrl = bits & 4;
  PcKey key;
  key.scan = alt ? f.alt : ctrl ? f.ctrl : shift ? f.shift : f.plain;
  key.shifts = static_cast<std::uint8_t>((shift ? kLeftShift : 0) | (ctrl ? kCtrl : 0) | (alt ? kAlt : 0));
  return key;
}

// Every sequence of the tables, the templates expanded.
const std::unordered_map<std::string, PcKey>& SequenceTable() {
  static const auto table = [] {
    std::unordered_map<std::string, PcKey> t;
    for (const Form& form : kForms) {
      std::string seq = form.sequence;
      const auto hole = seq.find('_');
      if (hole == std::string::npos) {
        t.emplace(seq, Modified(form.family, 1));
        continue;
      }
      for (int m = 2; m <= 8; ++m) {
        seq[hole] = static_cast<char>('0' + m);
        t.emplace(seq, Modified(form.family, m));
      }
    }
    for (const FixedSequence& fixed : kFixed) t.emplace(fixed.sequence, fixed.key);
    return t;
  }();
  return table;
}

// --- The keys that characters come from ---

// Scan codes of the letter keys, a to z.
constexpr std::array<std::uint8_t, 26> kLetterScan = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

// A punctuation or digit key: its unshifted and shifted characters, and the
// scan code that the BIOS gives for it with Alt.
struct AltKey {
  char plain, shifted;
  std::uint8_t alt_scan;
};
constexpr AltKey kAltKeys[] = {
    {'1', '!', 0x78}, {'2', '@', 0x79}, {'3', '#', 0x7A}, {'4', '$', 0x7B}, {'5', '%', 0x7C},
    {'6', '^', 0x7D}, {'7', '&', 0x7E}, {'8', '*', 0x7F}, {'9', '(', 0x80}, {'0', ')', 0x81},
    {'-', '_', 0x82}, {'=', '+', 0x83}, {'[', '{', 0x1A}, {']', '}', 0x1B}, {';', ':', 0x27},
    {'\'', '"', 0x28}, {'`', '~', 0x29}, {'\\', '|', 0x2B}, {',', '<', 0x33}, {'.', '>', 0x34},
    {'/', '?', 0x35},
};

// The key that a single byte stands for.
PcKey ByteKey(std::uint8_t b, std::uint8_t erase_char) {
  const std::uint8_t other_erase = erase_char == 8 ? 127 : 8;
  if (b == erase_char) return {8, 0x0E, 0};                // Backspace
  if (b == other_erase) return {127, 0x0E, kCtrl};         // Ctrl+Backspace
  switch (b) {
    case 0: return {0, scan::kCtrl2, kCtrl};                // Ctrl+2 (Ctrl+@)
    case 9: return {9, 0x0F, 0};                            // Tab
    case 10: return {10, 0x1C, kCtrl};                      // Ctrl+Enter (Ctrl+J)
    case 13: return {13, 0x1C, 0};                          // Enter
    case kEsc: return {kEsc, 0x01, 0};                      // Esc
    case 28: return {28, 0x2B, kCtrl};                      // Ctrl+Backslash
    case 29: return {29, 0x1B, kCtrl};                      // Ctrl+]
    case 30: return {30, 0x07, kCtrl};                      // Ctrl+^ (Ctrl+6)
    case 31: return {31, 0x0C, kCtrl};                      // Ctrl+_ (Ctrl+-)
    default: break;
  }
  if (b < 27) return {b, kLetterScan[b - 1], kCtrl};        // Ctrl+A .. Ctrl+Z
  return {b, 0, 0};                                         // a typed character
}

// The key with Alt held as well.
PcKey WithAlt(const PcKey& key) {
  const std::uint8_t c = key.ascii;
  if (c >= 'a' && c <= 'z') return {0, kLetterScan[c - 'a'], kAlt};
  if (c >= 'A' && c <= 'Z') return {0, kLetterScan[c - 'A'], kAlt | kLeftShift};
  if (c == ' ') return {' ', 0x39, kAlt};
  for (const AltKey& k : kAltKeys) {
    if (c == static_cast<std::uint8_t>(k.plain)) return {0, k.alt_scan, kAlt};
    if (c == static_cast<std::uint8_t>(k.shifted)) return {0, k.alt_scan, kAlt | kLeftShift};
  }
  if (key.scan == 0x0F && key.shifts == 0) return {0, 0xA5, kAlt};  // Alt+Tab
  if (key.scan != 0) return {0, key.scan, static_cast<std::uint8_t>(key.shifts | kAlt)};
  return {c, 0, kAlt};  // a character with no PC key of its own
}

// --- Sub-matchers ---

// What a sub-matcher found: its answer, and for Complete the result and the
// number of bytes it takes.
struct Found {
  Match match = Match::NotMine;
  KeyInput input;
  std::size_t length = 0;
};

// A complete result of `length` bytes.
Found Complete(std::size_t length, KeyInput input) { return {Match::Complete, std::move(input), length}; }
// A complete key of `length` bytes.
Found KeyOf(std::size_t length, PcKey key) {
  KeyInput in;
  in.kind = KeyInput::Kind::Key;
  in.key = key;
  return Complete(length, in);
}
// A complete stretch of `length` bytes that is no key.
Found UnknownOf(std::size_t length) { return Complete(length, KeyInput{}); }
// Partial, or NotMine once no more bytes can come.
Found Waiting(bool final) { return {final ? Match::NotMine : Match::Partial, {}, 0}; }

// An unfinished sequence longer than this is noise, not a key.
constexpr std::size_t kLongestSequence = 64;

// Parses "ESC [ row ; col R"; false when `seq` is not of that form.
bool ParseCursorReport(std::string_view seq, int* row, int* col) {
  if (seq.size() < 6 || seq.back() != 'R') return false;
  int values[2] = {0, 0};
  int index = 0;
  bool digits = false;
  for (std::size_t i = 2; i + 1 < seq.size(); ++i) {
    const char c = seq[i];
    if (c >= '0' && c <= '9') {
      if (values[index] > 100000) return false;
      values[index] = values[index] * 10 + (c - '0');
      digits = true;
    } else if (c == ';' && index == 0 && digits) {
      index = 1;
      digits = false;
    } else {
      return false;
    }
  }
  if (index != 1 || !digits) return false;
  *row = values[0];
  *col = values[1];
  return true;
}

// "ESC [ ? digits-and-semicolons c": the primary device attributes.
bool IsDeviceAttributes(std::string_view seq) {
  if (seq.size() < 4 || seq[2] != '?' || seq.back() != 'c') return false;
  for (std::size_t i = 3; i + 1 < seq.size(); ++i) {
    if ((seq[i] < '0' || seq[i] > '9') && seq[i] != ';') return false;
  }
  return true;
}

// What a whole control sequence means: a key, a reply, or nothing known.
KeyInput ClassifySequence(std::string_view seq, const KeyDecoder& decoder) {
  KeyInput in;
  int row = 0;
  int col = 0;
  const bool report = seq[1] == '[' && ParseCursorReport(seq, &row, &col);
  if (!(report && decoder.CursorReportExpected())) {
    const auto& table = SequenceTable();
    if (auto it = table.find(std::string(seq)); it != table.end()) {
      in.kind = KeyInput::Kind::Key;
      in.key = it->second;
      return in;
    }
  }
  if (report) {
    in.kind = KeyInput::Kind::CursorReport;
    in.row = row;
    in.col = col;
  } else if (seq[1] == '[' && IsDeviceAttributes(seq)) {
    in.kind = KeyInput::Kind::DeviceAttributes;
  }
  return in;
}

// ESC [ parameters intermediates final, and the Linux console's ESC [ [ X.
Found MatchCsi(std::string_view buf, bool final, const KeyDecoder& decoder) {
  if (static_cast<std::uint8_t>(buf[0]) != kEsc) return {};
  if (buf.size() < 2) return Waiting(final);
  if (buf[1] != '[') return {};
  std::size_t i = 2;
  if (i < buf.size() && buf[i] == '[') {
    if (buf.size() < 4) return Waiting(final);
    if (buf[3] < 0x40 || buf[3] > 0x7E) return {};
    return Complete(4, ClassifySequence(buf.substr(0, 4), decoder));
  }
  while (i < buf.size() && buf[i] >= 0x30 && buf[i] <= 0x3F) ++i;  // parameters
  while (i < buf.size() && buf[i] >= 0x20 && buf[i] <= 0x2F) ++i;  // intermediates
  if (i == buf.size()) return buf.size() > kLongestSequence ? Found{} : Waiting(final);
  if (buf[i] < 0x40 || buf[i] > 0x7E) return {};
  return Complete(i + 1, ClassifySequence(buf.substr(0, i + 1), decoder));
}

// ESC O and one final byte.
Found MatchSs3(std::string_view buf, bool final, const KeyDecoder& decoder) {
  if (static_cast<std::uint8_t>(buf[0]) != kEsc) return {};
  if (buf.size() < 2) return Waiting(final);
  if (buf[1] != 'O') return {};
  if (buf.size() < 3) return Waiting(final);
  if (buf[2] < 0x40 || buf[2] > 0x7E) return {};
  return Complete(3, ClassifySequence(buf.substr(0, 3), decoder));
}

Found MatchUtf8(std::string_view buf, bool final, const KeyDecoder& decoder);
Found MatchByte(std::string_view buf, bool final, const KeyDecoder& decoder);

// ESC and a key: that key with Alt.
Found MatchAlt(std::string_view buf, bool final, const KeyDecoder& decoder) {
  if (static_cast<std::uint8_t>(buf[0]) != kEsc) return {};
  if (buf.size() < 2) return Waiting(final);
  const std::string_view rest = buf.substr(1);
  Found inner;
  if (static_cast<std::uint8_t>(rest[0]) == kEsc) {
    inner = KeyOf(1, ByteKey(kEsc, decoder.Options().erase_char));
  } else {
    inner = MatchUtf8(rest, final, decoder);
    if (inner.match == Match::NotMine) inner = MatchByte(rest, final, decoder);
  }
  if (inner.match != Match::Complete) return inner;
  inner.length += 1;
  if (inner.input.kind == KeyInput::Kind::Key) inner.input.key = WithAlt(inner.input.key);
  return inner;
}

// A UTF-8 character (in UTF-8 mode): its code page 437 code, or nothing
// when the character has no glyph there or the bytes are not UTF-8.
Found MatchUtf8(std::string_view buf, bool final, const KeyDecoder& decoder) {
  const auto lead = static_cast<std::uint8_t>(buf[0]);
  if (!decoder.Options().utf8 || lead < 0x80) return {};
  std::size_t length = 0;
  char32_t c = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
  } else {
    return UnknownOf(1);  // a continuation byte or an invalid lead
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= buf.size()) return final ? UnknownOf(i) : Found{Match::Partial, {}, 0};
    const auto b = static_cast<std::uint8_t>(buf[i]);
    // The second byte's range rules out overlong forms and surrogates.
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (i == 1) {
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    if (b < low || b > high) return UnknownOf(i);
    c = (c << 6) | (b & 0x3F);
  }
  if (auto code = cp437::FromUnicode(c)) return KeyOf(length, {*code, 0, 0});
  return UnknownOf(length);
}

// One byte: a control key, a typed character, or the Esc key once nothing
// more can follow it.
Found MatchByte(std::string_view buf, bool final, const KeyDecoder& decoder) {
  const auto b = static_cast<std::uint8_t>(buf[0]);
  if (b == kEsc && buf.size() == 1 && !final) return {Match::Partial, {}, 0};
  return KeyOf(1, ByteKey(b, decoder.Options().erase_char));
}

using Matcher = Found (*)(std::string_view, bool, const KeyDecoder&);

// The sub-matchers in the order they are asked.
constexpr Matcher kMatchers[] = {MatchCsi, MatchSs3, MatchAlt, MatchUtf8, MatchByte};

// "0x1B" for a byte.
std::string Hex(std::uint8_t b) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", b);
  return text;
}

}  // namespace

// Makes a decoder for a terminal with these options.
KeyDecoder::KeyDecoder(const KeyDecoderOptions& options) : options_(options) {
  if (options_.erase_char != 8) options_.erase_char = 127;
}

// Takes one byte and returns what it completed.
std::vector<KeyInput> KeyDecoder::Add(std::uint8_t byte) {
  buffer_ += static_cast<char>(byte);
  waited_ms_ = 0;
  std::vector<KeyInput> out;
  Drain(false, out);
  return out;
}

// Takes several bytes and returns what they completed.
std::vector<KeyInput> KeyDecoder::Add(std::string_view bytes) {
  std::vector<KeyInput> out;
  for (char c : bytes) {
    auto part = Add(static_cast<std::uint8_t>(c));
    for (auto& in : part) out.push_back(std::move(in));
  }
  return out;
}

// Takes the passing of time and settles waiting bytes once it is long enough.
std::vector<KeyInput> KeyDecoder::Timeout(int elapsed_ms) {
  std::vector<KeyInput> out;
  if (buffer_.empty() || elapsed_ms <= 0) return out;
  waited_ms_ += elapsed_ms;
  if (waited_ms_ < kEscapeTimeoutMs) return out;
  waited_ms_ = 0;
  Drain(true, out);
  return out;
}

// Takes the waiting bytes out undecoded.
std::string KeyDecoder::TakePending() {
  std::string rest;
  rest.swap(buffer_);
  waited_ms_ = 0;
  return rest;
}

// Takes complete results off the front of the buffer until it is empty or
// its front needs more bytes. `final`: no more bytes are coming for what
// waits, so nothing may stay partial.
void KeyDecoder::Drain(bool final, std::vector<KeyInput>& out) {
  while (!buffer_.empty()) {
    Found found;
    for (Matcher matcher : kMatchers) {
      found = matcher(buffer_, final, *this);
      if (found.match != Match::NotMine) break;
    }
    if (found.match == Match::Partial) return;
    if (found.match == Match::NotMine) found = UnknownOf(1);  // no matcher takes it
    found.input.bytes = buffer_.substr(0, found.length);
    buffer_.erase(0, found.length);
    out.push_back(std::move(found.input));
  }
}

// Recognises a reply to a terminal query at the front of `bytes`.
Match MatchReply(std::string_view bytes, KeyInput* reply, std::size_t* length) {
  if (bytes.empty() || static_cast<std::uint8_t>(bytes[0]) != kEsc) return Match::NotMine;
  if (bytes.size() < 2) return Match::Partial;
  if (bytes[1] != '[') return Match::NotMine;
  std::size_t i = 2;
  if (i < bytes.size() && bytes[i] == '?') ++i;
  while (i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) ++i;
  if (i == bytes.size()) return i > kLongestSequence ? Match::NotMine : Match::Partial;
  const std::string_view seq = bytes.substr(0, i + 1);
  KeyInput in;
  in.bytes = std::string(seq);
  if (IsDeviceAttributes(seq)) {
    in.kind = KeyInput::Kind::DeviceAttributes;
  } else if (seq[2] != '?' && ParseCursorReport(seq, &in.row, &in.col)) {
    in.kind = KeyInput::Kind::CursorReport;
  } else {
    return Match::NotMine;
  }
  *reply = std::move(in);
  *length = seq.size();
  return Match::Complete;
}

// Names a PC key for people.
std::string DescribeKey(const PcKey& key) {
  std::string mods;
  if (key.shifts & kCtrl) mods += "Ctrl+";
  if (key.shifts & kAlt) mods += "Alt+";
  if (key.shifts & (kLeftShift | kRightShift)) mods += "Shift+";
  switch ((key.ascii << 8) | key.scan) {
    case (8 << 8) | 0x0E: return "Backspace";
    case (127 << 8) | 0x0E: return "Ctrl+Backspace";
    case (9 << 8) | 0x0F: return "Tab";
    case (13 << 8) | 0x1C: return "Enter";
    case (10 << 8) | 0x1C: return "Ctrl+Enter";
    case (27 << 8) | 0x01: return "Esc";
    case (' ' << 8) | 0x39: return mods + "Space";
    case scan::kCtrl2: return "Ctrl+2";
    case scan::kShiftTab: return "Shift+Tab";
    default: break;
  }
  if (key.ascii != 0) {
    if (key.ascii < 32 && key.scan != 0) {
      return "Ctrl+" + std::string(1, static_cast<char>(key.ascii + 64));
    }
    return mods + "'" + std::string(1, static_cast<char>(key.ascii)) + "'";
  }
  for (const Family& f : kFamilies) {
    if (key.scan == f.plain || key.scan == f.shift || key.scan == f.ctrl || key.scan == f.alt) {
      return mods + f.name;
    }
  }
  if (key.scan == 0xA5) return "Alt+Tab";
  for (int i = 0; i < 26; ++i) {
    if (key.scan == kLetterScan[i]) return mods + static_cast<char>('A' + i);
  }
  for (const AltKey& k : kAltKeys) {
    if (key.scan == k.alt_scan) return mods + k.plain;
  }
  if (key.scan == 0x0E) return mods + "Backspace";
  if (key.scan == 0x1C) return mods + "Enter";
  if (key.scan == 0x01) return mods + "Esc";
  return mods + "scan " + Hex(key.scan);
}

// Names any decoded result for people.
std::string DescribeInput(const KeyInput& input) {
  switch (input.kind) {
    case KeyInput::Kind::Key:
      return DescribeKey(input.key);
    case KeyInput::Kind::Event:
      switch (input.event) {
        case KeyboardEvent::CtrlBreak: return "Ctrl+Break";
        case KeyboardEvent::CtrlNumLock: return "Pause";
        case KeyboardEvent::CtrlPrtSc: return "Ctrl+PrtSc";
      }
      return "event";
    case KeyInput::Kind::CursorReport:
      return "cursor report " + std::to_string(input.row) + ";" + std::to_string(input.col);
    case KeyInput::Kind::DeviceAttributes:
      return "device attributes";
    case KeyInput::Kind::Unknown:
      break;
  }
  return "unknown";
}

}  // namespace zel::platform

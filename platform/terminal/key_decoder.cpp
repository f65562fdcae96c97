// The key decoder's tables and sub-matchers.
//
// The tables: the PC's extended keys as families (each with its scan code
// plain, with Shift, with Ctrl and with Alt, as the BIOS gives them), the
// terminal sequences of each family as templates, the scan codes of the keys
// that typed characters come from (for Alt and Ctrl), the kitty protocol's
// numbers for the keys that are no characters, and the fallbacks that stand
// in for the PC's event combinations. The sub-matchers, in the order they
// are asked: control sequences (CSI), SS3 sequences, Esc followed by a key
// (Alt), a UTF-8 character, a single byte; inside a bracketed paste one
// matcher of its own takes everything. Each answers Complete, NotMine or
// Partial for the front of the buffer; a later extension adds matchers and
// table rows without touching the loop.
//
// A control sequence is read as its parts (a private mark, up to four
// parameters with their colon sub-fields, the final byte) and looked up in
// one canonical spelling: the modifier parameter reduced to Shift, Alt and
// Ctrl (the kitty protocol's Super, Hyper, Meta and lock bits dropped), a
// parameter of 1 with no modifier left out before a letter. So "ESC [ 1 ; 5
// D", "ESC [ 1 ; 13 D" (Ctrl+Super) and kitty's "ESC [ 1 ; 5 : 1 D" are one
// key; a kitty release event (": 3") is none.
#include "platform/terminal/key_decoder.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "platform/terminal/cp437.h"

namespace zel::platform {
namespace {

constexpr std::uint8_t kEsc = 0x1B;

// --- The extended keys ---

struct Family {
  char name[6];  // held in the table, as Form's text (below)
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

// One way a terminal sends a family's key, with the xterm modifier value
// that the form itself stands for (1: none). Two marks make templates:
//   `_`  the xterm modifier parameter: 2 Shift, 3 Alt, 4 Alt+Shift, 5 Ctrl,
//        6 Ctrl+Shift, 7 Ctrl+Alt, 8 Ctrl+Alt+Shift;
//   `%`  rxvt's modifier final: `~` none, `$` Shift, `^` Ctrl, `@` Ctrl+Shift.
// The text is held in the table itself, not pointed to: a table of pointers
// is relocated (written) at every start of a program linked as a position-
// independent one, which makes its pages the program's own.
struct Form {
  char sequence[8];
  FamilyId family;
  int modifier = 1;
};

// The sequences of the xterm family (xterm, VTE, kitty, tmux, PuTTY, GNU
// screen), the VT220 forms, the Linux console, rxvt and PuTTY's other
// keyboard modes; aliases of one key sit together. Where two terminals send
// one sequence for two keys, the first row wins (the table keeps the first).
constexpr Form kForms[] = {
    // Cursor keys: normal (CSI) and application (SS3) mode; CSI 1;m with a
    // modifier; rxvt's Shift (CSI a..d) and Ctrl (SS3 a..d) forms.
    {"\x1b[A", kUpKey}, {"\x1bOA", kUpKey}, {"\x1b[1;_A", kUpKey}, {"\x1b[a", kUpKey, 2}, {"\x1bOa", kUpKey, 5},
    {"\x1b[B", kDownKey}, {"\x1bOB", kDownKey}, {"\x1b[1;_B", kDownKey}, {"\x1b[b", kDownKey, 2}, {"\x1bOb", kDownKey, 5},
    {"\x1b[C", kRightKey}, {"\x1bOC", kRightKey}, {"\x1b[1;_C", kRightKey}, {"\x1b[c", kRightKey, 2},
    {"\x1bOc", kRightKey, 5},
    {"\x1b[D", kLeftKey}, {"\x1bOD", kLeftKey}, {"\x1b[1;_D", kLeftKey}, {"\x1b[d", kLeftKey, 2}, {"\x1bOd", kLeftKey, 5},
    // Home and End: xterm's CSI H / F and SS3 H / F; the VT220's, the Linux
    // console's, tmux's and GNU screen's 1~ and 4~; rxvt's 7~ and 8~ (and
    // kitty's); PuTTY's rxvt mode sends End as SS3 w.
    {"\x1b[H", kHomeKey}, {"\x1bOH", kHomeKey}, {"\x1b[1;_H", kHomeKey},
    {"\x1b[1~", kHomeKey}, {"\x1b[1;_~", kHomeKey}, {"\x1b[7%", kHomeKey}, {"\x1b[7;_~", kHomeKey},
    {"\x1b[F", kEndKey}, {"\x1bOF", kEndKey}, {"\x1b[1;_F", kEndKey},
    {"\x1b[4~", kEndKey}, {"\x1b[4;_~", kEndKey}, {"\x1b[8%", kEndKey}, {"\x1b[8;_~", kEndKey}, {"\x1bOw", kEndKey},
    // The editing keypad, and its rxvt forms.
    {"\x1b[2~", kInsKey}, {"\x1b[2;_~", kInsKey}, {"\x1b[2%", kInsKey},
    {"\x1b[3~", kDelKey}, {"\x1b[3;_~", kDelKey}, {"\x1b[3%", kDelKey},
    {"\x1b[5~", kPgUpKey}, {"\x1b[5;_~", kPgUpKey}, {"\x1b[5%", kPgUpKey},
    {"\x1b[6~", kPgDnKey}, {"\x1b[6;_~", kPgDnKey}, {"\x1b[6%", kPgDnKey},
    // F1 to F4: SS3 P..S, xterm's CSI 1;m P..S, kitty's CSI P..S, the VT220's
    // (and PuTTY's default) 11~..14~, the Linux console's CSI [ A..D.
    {"\x1bOP", kF1Key}, {"\x1b[1;_P", kF1Key}, {"\x1b[P", kF1Key}, {"\x1b[11%", kF1Key}, {"\x1b[11;_~", kF1Key},
    {"\x1b[[A", kF1Key},
    {"\x1bOQ", kF2Key}, {"\x1b[1;_Q", kF2Key}, {"\x1b[Q", kF2Key}, {"\x1b[12%", kF2Key}, {"\x1b[12;_~", kF2Key},
    {"\x1b[[B", kF2Key},
    {"\x1bOR", kF3Key}, {"\x1b[1;_R", kF3Key}, {"\x1b[R", kF3Key}, {"\x1b[13%", kF3Key}, {"\x1b[13;_~", kF3Key},
    {"\x1b[[C", kF3Key},
    {"\x1bOS", kF4Key}, {"\x1b[1;_S", kF4Key}, {"\x1b[S", kF4Key}, {"\x1b[14%", kF4Key}, {"\x1b[14;_~", kF4Key},
    {"\x1b[[D", kF4Key},
    // F5 to F12: 15~ to 24~ (16 and 22 are not used); the Linux console's F5
    // is CSI [ E; PuTTY's VT100+ mode sends SS3 T..[ for F5 to F12.
    {"\x1b[15%", kF5Key}, {"\x1b[15;_~", kF5Key}, {"\x1b[[E", kF5Key}, {"\x1bOT", kF5Key},
    {"\x1b[17%", kF6Key}, {"\x1b[17;_~", kF6Key}, {"\x1bOU", kF6Key},
    {"\x1b[18%", kF7Key}, {"\x1b[18;_~", kF7Key}, {"\x1bOV", kF7Key},
    {"\x1b[19%", kF8Key}, {"\x1b[19;_~", kF8Key}, {"\x1bOW", kF8Key},
    {"\x1b[20%", kF9Key}, {"\x1b[20;_~", kF9Key}, {"\x1bOX", kF9Key},
    {"\x1b[21%", kF10Key}, {"\x1b[21;_~", kF10Key}, {"\x1bOY", kF10Key},
    {"\x1b[23%", kF11Key}, {"\x1b[23;_~", kF11Key}, {"\x1bOZ", kF11Key},
    {"\x1b[24%", kF12Key}, {"\x1b[24;_~", kF12Key}, {"\x1bO[", kF12Key},
    // rxvt and the Linux console send Shift+F3..F10 as 25~..34~ (their
    // Shift+F1 and F2 are F11 and F12, which win above).
    {"\x1b[25~", kF3Key, 2}, {"\x1b[26~", kF4Key, 2}, {"\x1b[28~", kF5Key, 2}, {"\x1b[29~", kF6Key, 2},
    {"\x1b[31~", kF7Key, 2}, {"\x1b[32~", kF8Key, 2}, {"\x1b[33~", kF9Key, 2}, {"\x1b[34~", kF10Key, 2},
    // PuTTY's SCO mode: F1 to F12 are CSI M..X (its F4 to F7, CSI P..S, are
    // kitty's F1 to F4 above).
    {"\x1b[M", kF1Key}, {"\x1b[N", kF2Key}, {"\x1b[O", kF3Key}, {"\x1b[T", kF8Key},
    {"\x1b[U", kF9Key}, {"\x1b[V", kF10Key}, {"\x1b[W", kF11Key}, {"\x1b[X", kF12Key},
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
constexpr PcKey Modified(FamilyId family, int m) {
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

// rxvt's finals and the modifier each stands for.
struct RxvtFinal {
  char final;
  int modifier;
};
constexpr RxvtFinal kRxvtFinals[] = {{'~', 1}, {'$', 2}, {'^', 5}, {'@', 6}};

// Calls `emit(sequence, key)` for every sequence of the tables, in the
// tables' order, the templates expanded.
template <typename Emit>
constexpr void ForEachSequence(Emit emit) {
  for (const Form& form : kForms) {
    char seq[sizeof form.sequence] = {};
    std::size_t length = 0;
    std::size_t hole = sizeof seq;
    for (; form.sequence[length] != '\0'; ++length) {
      seq[length] = form.sequence[length];
      if (seq[length] == '_') hole = length;
    }
    if (hole != sizeof seq) {
      for (int m = 2; m <= 8; ++m) {
        seq[hole] = static_cast<char>('0' + m);
        emit(seq, Modified(form.family, m));
      }
    } else if (seq[length - 1] == '%') {
      for (const RxvtFinal& r : kRxvtFinals) {
        seq[length - 1] = r.final;
        emit(seq, Modified(form.family, r.modifier));
      }
    } else {
      emit(seq, Modified(form.family, form.modifier));
    }
  }
  for (const FixedSequence& fixed : kFixed) emit(fixed.sequence, fixed.key);
}

// A sequence of up to 8 bytes as one number, its first byte the highest, the
// bytes after its end 0: the numbers sort as the texts do.
constexpr std::uint64_t SequenceCode(std::string_view seq) {
  std::uint64_t code = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    code = code << 8 | (i < seq.size() ? static_cast<unsigned char>(seq[i]) : 0u);
  }
  return code;
}

constexpr std::size_t kExpandedCount = [] {
  std::size_t n = 0;
  ForEachSequence([&n](const char*, PcKey) { ++n; });
  return n;
}();

// One expanded sequence (its code) and its key.
struct SequenceKey {
  std::uint64_t code = 0;
  PcKey key;
};

// Every expanded sequence in the order of its text, rows of one text in
// the tables' order.
constexpr auto SortedSequences() {
  struct Row {
    SequenceKey entry;
    std::size_t order = 0;
  };
  std::array<Row, kExpandedCount> rows{};
  std::size_t n = 0;
  ForEachSequence([&rows, &n](const char* seq, PcKey key) {
    rows[n] = {{SequenceCode(seq), key}, n};
    ++n;
  });
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return a.entry.code != b.entry.code ? a.entry.code < b.entry.code : a.order < b.order;
  });
  return rows;
}

constexpr std::size_t kDistinctCount = [] {
  const auto rows = SortedSequences();
  std::size_t n = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i == 0 || rows[i].entry.code != rows[i - 1].entry.code) ++n;
  }
  return n;
}();

// Every sequence of the tables, the templates expanded, sorted for a binary
// search. Where two rows send one sequence for two keys, the first row wins.
// Built by the compiler: nothing of it is made or written at a start.
constexpr auto kSequences = [] {
  const auto rows = SortedSequences();
  std::array<SequenceKey, kDistinctCount> table{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i == 0 || rows[i].entry.code != rows[i - 1].entry.code) table[n++] = rows[i].entry;
  }
  return table;
}();

// The key that `seq` stands for in the tables, or null.
const PcKey* FindSequence(std::string_view seq) {
  if (seq.size() > sizeof Form::sequence - 1 || seq.find('\0') != std::string_view::npos) return nullptr;
  const std::uint64_t code = SequenceCode(seq);
  const auto before = [](const SequenceKey& e, std::uint64_t c) { return e.code < c; };
  const auto* it = std::lower_bound(kSequences.begin(), kSequences.end(), code, before);
  if (it == kSequences.end() || it->code != code) return nullptr;
  return &it->key;
}

// --- The keys that characters come from ---

// Scan codes of the letter keys, a to z.
constexpr std::array<std::uint8_t, 26> kLetterScan = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

// A punctuation or digit key: its unshifted and shifted characters (on a US
// keyboard), and the scan code that the BIOS gives for it with Alt.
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
  if (c == ' ') return {' ', 0x39, static_cast<std::uint8_t>(key.shifts | kAlt)};
  for (const AltKey& k : kAltKeys) {
    if (c == static_cast<std::uint8_t>(k.plain)) return {0, k.alt_scan, kAlt};
    if (c == static_cast<std::uint8_t>(k.shifted)) return {0, k.alt_scan, kAlt | kLeftShift};
  }
  if (key.scan == 0x0F && key.shifts == 0) return {0, 0xA5, kAlt};  // Alt+Tab
  const auto shifts = static_cast<std::uint8_t>(key.shifts | kAlt);
  for (const Family& f : kFamilies) {
    if (key.scan == f.plain || key.scan == f.shift || key.scan == f.ctrl) return {0, f.alt, shifts};
  }
  if (key.scan != 0) return {0, key.scan, static_cast<std::uint8_t>(key.shifts | kAlt)};
  return {c, 0, kAlt};  // a character with no PC key of its own
}

// --- The PC's event combinations ---

// The fallbacks: keys that every common terminal can send and that stand
// for the combinations it cannot. Each is DOS's own Ctrl key of the same
// meaning with Alt added, a key that the PC gives no code of its own (it
// gives Alt+letter, which stays free).
struct Fallback {
  std::uint8_t letter_scan;
  KeyboardEvent event;
};
constexpr Fallback kFallbacks[] = {
    {0x2E, KeyboardEvent::CtrlBreak},    // Ctrl+Alt+C
    {0x1F, KeyboardEvent::CtrlNumLock},  // Ctrl+Alt+S
    {0x19, KeyboardEvent::CtrlPrtSc},    // Ctrl+Alt+P
};

// The event that `key` stands in for, when it is a fallback.
bool FallbackEvent(const PcKey& key, KeyboardEvent* event) {
  if (key.ascii != 0 || (key.shifts & (kCtrl | kAlt)) != (kCtrl | kAlt)) return false;
  for (const Fallback& f : kFallbacks) {
    if (key.scan == f.letter_scan) {
      *event = f.event;
      return true;
    }
  }
  return false;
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
// A key as a result.
KeyInput KeyResult(const PcKey& key) {
  KeyInput in;
  in.kind = KeyInput::Kind::Key;
  in.key = key;
  return in;
}
// A complete key of `length` bytes.
Found KeyOf(std::size_t length, PcKey key) { return Complete(length, KeyResult(key)); }
// A complete stretch of `length` bytes that is no key.
Found UnknownOf(std::size_t length) { return Complete(length, KeyInput{}); }
// Partial, or NotMine once no more bytes can come.
Found Waiting(bool final) { return {final ? Match::NotMine : Match::Partial, {}, 0}; }

// A result of `kind` only.
KeyInput KindResult(KeyInput::Kind kind) {
  KeyInput in;
  in.kind = kind;
  return in;
}
// An event as a result.
KeyInput EventResult(KeyboardEvent event) {
  KeyInput in = KindResult(KeyInput::Kind::Event);
  in.event = event;
  return in;
}
// A shift or lock key pressed alone.
KeyInput ModifierResult(std::uint8_t scan_code) {
  KeyInput in = KindResult(KeyInput::Kind::Modifier);
  in.key = {0, scan_code, 0};
  return in;
}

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

// "ESC [ ? digits u": the keyboard protocol's flags; -1 when it is not.
int KeyboardFlagsOf(std::string_view seq) {
  if (seq.size() < 5 || seq[2] != '?' || seq.back() != 'u') return -1;
  int flags = 0;
  for (std::size_t i = 3; i + 1 < seq.size(); ++i) {
    if (seq[i] < '0' || seq[i] > '9' || flags > 100000) return -1;
    flags = flags * 10 + (seq[i] - '0');
  }
  return flags;
}

// A control sequence taken apart: ESC [ mark? parameters intermediates final.
struct CsiParts {
  static constexpr int kMaxParameters = 4;
  char mark = 0;                    // '<', '=', '>' or '?' right after the '[', or 0
  int count = 0;                    // parameters given (an empty one counts)
  int value[kMaxParameters] = {};   // the first sub-field of each; 0 when empty
  bool given[kMaxParameters] = {};  // the first sub-field has digits
  int sub[kMaxParameters] = {};     // the second sub-field (kitty's event type); 0 when none
  bool intermediates = false;
  char final = 0;
};

// Takes a whole control sequence apart; false for one of another shape.
bool ParseCsi(std::string_view seq, CsiParts* p) {
  std::size_t i = 2;
  if (i < seq.size() && seq[i] >= '<' && seq[i] <= '?') p->mark = seq[i++];
  int field = 0;  // the sub-field within the parameter
  bool any = false;
  for (; i + 1 < seq.size() && seq[i] >= 0x30 && seq[i] <= 0x3F; ++i) {
    const char c = seq[i];
    if (!any) {
      p->count = 1;
      any = true;
    }
    const int index = p->count - 1;
    if (c >= '0' && c <= '9') {
      if (index >= CsiParts::kMaxParameters) continue;
      int& target = field == 0 ? p->value[index] : p->sub[index];
      if (field > 1 || target > 1000000) continue;
      target = target * 10 + (c - '0');
      if (field == 0) p->given[index] = true;
    } else if (c == ';') {
      ++p->count;
      field = 0;
    } else if (c == ':') {
      ++field;
    } else {
      return false;  // a mark in the middle
    }
  }
  for (; i + 1 < seq.size(); ++i) p->intermediates = true;
  p->final = seq.back();
  return true;
}

// The canonical spelling of a key sequence for the table: the modifier
// reduced to Shift, Alt and Ctrl, a lone parameter of 1 left out before a
// letter. Empty for a kitty release event, which is no key press.
std::string CanonicalSequence(const CsiParts& p, std::string_view raw) {
  if (p.count == 0) return std::string(raw);
  if (p.count >= 2 && p.sub[1] == 3) return {};
  const int first = p.given[0] ? p.value[0] : 1;
  int modifier = p.count >= 2 && p.given[1] ? p.value[1] : 1;
  if (modifier < 1) modifier = 1;
  modifier = ((modifier - 1) & 7) + 1;
  const bool letter = (p.final >= 'A' && p.final <= 'Z') || (p.final >= 'a' && p.final <= 'z');
  std::string seq = "\x1b[";
  if (!(letter && first == 1 && modifier == 1)) {
    seq += std::to_string(first);
    if (modifier != 1) seq += ";" + std::to_string(modifier);
  }
  seq += p.final;
  return seq;
}

// --- The kitty keyboard protocol's keys ---

// Its numbers for the keys that are no characters (the Unicode private use area).
enum KittyKey : int {
  kKittyCapsLock = 57358,
  kKittyScrollLock = 57359,
  kKittyNumLock = 57360,
  kKittyPrintScreen = 57361,
  kKittyPause = 57362,
  kKittyKeypad0 = 57399,      // .. 57408 the keypad's digits
  kKittyKeypadDecimal = 57409,
  kKittyKeypadLeft = 57417,   // .. 57426: Left, Right, Up, Down, PgUp, PgDn, Home, End, Ins, Del
  kKittyLeftShift = 57441,    // .. 57454: the modifier keys themselves
  kKittyLastModifier = 57454,
};

// The keypad's other characters, from KP_DECIMAL on.
constexpr char kKittyKeypadChars[] = {'.', '/', '*', '-', '+', '\r', '=', ','};
// The keypad's movement keys, from KP_LEFT on.
constexpr FamilyId kKittyKeypadFamilies[] = {kLeftKey, kRightKey, kUpKey,  kDownKey, kPgUpKey,
                                             kPgDnKey, kHomeKey,  kEndKey, kInsKey,  kDelKey};
// Scan codes of the modifier keys from LEFT_SHIFT on: Shift, Ctrl, Alt,
// Super, Hyper, Meta, then the right hand's, then the level shifts.
constexpr std::uint8_t kKittyModifierScans[] = {0x2A, 0x1D, 0x38, 0x5B, 0, 0, 0x36, 0x1D, 0x38, 0x5C, 0, 0, 0x38, 0};

// The control code that Ctrl gives with `c` (its unshifted character), as the
// PC gives it; false for a key that gives none with Ctrl.
bool CtrlCode(int c, std::uint8_t* code) {
  if (c >= 'a' && c <= 'z') {
    *code = static_cast<std::uint8_t>(c - 'a' + 1);
    return true;
  }
  switch (c) {
    case '2': case '@': *code = 0; return true;
    case '[': *code = 27; return true;
    case '\\': *code = 28; return true;
    case ']': *code = 29; return true;
    case '6': case '^': *code = 30; return true;
    case '-': case '_': *code = 31; return true;
    default: return false;
  }
}

// The character that Shift gives with `c` on a US keyboard.
int Shifted(int c) {
  if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
  for (const AltKey& k : kAltKeys) {
    if (c == k.plain) return k.shifted;
  }
  return c;
}

// What a kitty CSI u key is: its number `code` with the modifier value `m`.
KeyInput KittyKeyInput(int code, int m, std::uint8_t erase_char) {
  const int bits = m - 1;
  const bool shift = bits & 1;
  const bool alt = bits & 2;
  const bool ctrl = bits & 4;
  const auto shift_bit = static_cast<std::uint8_t>(shift ? kLeftShift : 0);

  // The PC's event keys, and the lock and modifier keys pressed alone.
  switch (code) {
    case kKittyScrollLock:
      if (ctrl && !alt) return EventResult(KeyboardEvent::CtrlBreak);
      return alt ? KeyInput{} : ModifierResult(0x46);
    case kKittyNumLock:
      if (ctrl && !alt) return EventResult(KeyboardEvent::CtrlNumLock);
      return alt ? KeyInput{} : ModifierResult(0x45);
    case kKittyCapsLock:
      return ModifierResult(0x3A);
    case kKittyPause:  // Ctrl+Pause is the PC's Break key
      if (alt) return {};
      return EventResult(ctrl ? KeyboardEvent::CtrlBreak : KeyboardEvent::CtrlNumLock);
    case kKittyPrintScreen:
      if (ctrl && !alt) return EventResult(KeyboardEvent::CtrlPrtSc);
      return {};
    default:
      break;
  }
  if (code >= kKittyLeftShift && code <= kKittyLastModifier) {
    return ModifierResult(kKittyModifierScans[code - kKittyLeftShift]);
  }
  if (code >= kKittyKeypadLeft && code < kKittyKeypadLeft + 10) {
    return KeyResult(Modified(kKittyKeypadFamilies[code - kKittyKeypadLeft], (bits & 7) + 1));
  }
  if (code >= kKittyKeypad0 && code <= kKittyKeypad0 + 9) {
    code = '0' + (code - kKittyKeypad0);
  } else if (code >= kKittyKeypadDecimal && code < kKittyKeypadDecimal + 8) {
    code = kKittyKeypadChars[code - kKittyKeypadDecimal];
  }

  // The keys that legacy terminals send as control bytes.
  PcKey key;
  switch (code) {
    case 27: key = ByteKey(kEsc, erase_char); break;
    case 13: key = ctrl ? PcKey{10, 0x1C, kCtrl} : PcKey{13, 0x1C, 0}; break;
    case 8:
    case 127: key = ctrl ? PcKey{127, 0x0E, kCtrl} : PcKey{8, 0x0E, 0}; break;
    case 9:
      if (ctrl) return KeyResult({0, 0x94, kCtrl});  // Ctrl+Tab
      key = shift && !alt ? PcKey{0, scan::kShiftTab, kLeftShift} : PcKey{9, 0x0F, 0};
      break;
    case ' ': key = {' ', 0x39, static_cast<std::uint8_t>(ctrl ? kCtrl : 0)}; break;
    default: {
      if (code < 32 || code == 127 || code >= 0xE000) return {};  // no key of the PC's
      std::uint8_t control = 0;
      if (ctrl) {
        if (!CtrlCode(code, &control)) return {};
        // A letter's code comes with the letter's own scan code (Ctrl+H is
        // not Backspace here, Ctrl+I not Tab, as the PC gives them).
        key = code >= 'a' && code <= 'z' ? PcKey{control, kLetterScan[code - 'a'], kCtrl}
                                         : ByteKey(control, erase_char);
        key.shifts = static_cast<std::uint8_t>(key.shifts | shift_bit);
        break;
      }
      const int c = shift ? Shifted(code) : code;
      const auto glyph = cp437::FromUnicode(static_cast<char32_t>(c));
      if (!glyph) return {};
      key = {*glyph, 0, 0};
      break;
    }
  }
  return KeyResult(alt ? WithAlt(key) : key);
}

// What a whole control sequence means: a key, a reply, or nothing known.
KeyInput ClassifySequence(std::string_view seq, const KeyDecoder& decoder) {
  if (seq.size() == 4 && seq[2] == '[') {  // the Linux console's ESC [ [ X
    if (const PcKey* key = FindSequence(seq)) return KeyResult(*key);
    return {};
  }
  KeyInput in;
  int row = 0;
  int col = 0;
  if (ParseCursorReport(seq, &row, &col)) {
    // ESC [ 1 ; m R is also F3 with a modifier, unless a report is expected.
    if (!decoder.CursorReportExpected()) {
      if (const PcKey* key = FindSequence(seq)) return KeyResult(*key);
    }
    in.kind = KeyInput::Kind::CursorReport;
    in.row = row;
    in.col = col;
    return in;
  }
  CsiParts p;
  if (!ParseCsi(seq, &p) || p.intermediates) return {};
  if (p.mark == '?') {
    if (IsDeviceAttributes(seq)) return KindResult(KeyInput::Kind::DeviceAttributes);
    if (const int flags = KeyboardFlagsOf(seq); flags >= 0) {
      in.kind = KeyInput::Kind::KeyboardFlags;
      in.row = flags;
    }
    return in;
  }
  if (p.mark != 0) return {};
  if (p.final == 'u') {
    if (p.count >= 2 && p.sub[1] == 3) return {};  // a release event
    int m = p.count >= 2 && p.given[1] ? p.value[1] : 1;
    if (m < 1) m = 1;
    return KittyKeyInput(p.given[0] ? p.value[0] : 0, m, decoder.Options().erase_char);
  }
  if (p.final == '~' && p.count == 1 && p.value[0] == 200) return KindResult(KeyInput::Kind::PasteStart);
  const std::string canonical = CanonicalSequence(p, seq);
  if (canonical.empty()) return {};
  if (decoder.Options().linux_console && canonical == "\x1b[P") return EventResult(KeyboardEvent::CtrlNumLock);
  if (const PcKey* key = FindSequence(canonical)) return KeyResult(*key);
  return {};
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
  // rxvt ends its Shift forms with '$', which is an intermediate by the
  // standard: after plain digits it is the end (no query of ours is
  // answered with an intermediate).
  if (i < buf.size() && buf[i] == '$' && i > 2 && buf[2] >= '0' && buf[2] <= '9') {
    return Complete(i + 1, ClassifySequence(buf.substr(0, i + 1), decoder));
  }
  while (i < buf.size() && buf[i] >= 0x20 && buf[i] <= 0x2F) ++i;  // intermediates
  if (i == buf.size()) return buf.size() > kLongestSequence ? Found{} : Waiting(final);
  if (buf[i] < 0x40 || buf[i] > 0x7E) return {};
  const std::string_view seq = buf.substr(0, i + 1);
  Found found = Complete(i + 1, ClassifySequence(seq, decoder));
  int row = 0;
  int col = 0;
  if (found.input.kind == KeyInput::Kind::Key && ParseCursorReport(seq, &row, &col)) {
    // ESC [ 1 ; m R taken for F3 with a modifier, as no report is expected.
    // A device attributes reply right after it (the fence that ends every
    // query of ours) shows it to be a cursor report all the same: the
    // answer to a query that no longer waits, of a program that ended (was
    // killed) before it came. Nothing follows yet: it waits for its time.
    const std::string_view rest = buf.substr(seq.size());
    KeyInput fence;
    std::size_t fence_length = 0;
    const Match next = rest.empty() ? Match::Partial : MatchReply(rest, &fence, &fence_length);
    if (next == Match::Partial && !final) return {Match::Partial, {}, 0};
    if (next == Match::Complete && fence.kind == KeyInput::Kind::DeviceAttributes) {
      found.input = KindResult(KeyInput::Kind::CursorReport);
      found.input.row = row;
      found.input.col = col;
    }
  }
  return found;
}

// ESC O and one final byte.
Found MatchSs3(std::string_view buf, bool final, const KeyDecoder& /*decoder*/) {
  if (static_cast<std::uint8_t>(buf[0]) != kEsc) return {};
  if (buf.size() < 2) return Waiting(final);
  if (buf[1] != 'O') return {};
  if (buf.size() < 3) return Waiting(final);
  if (buf[2] < 0x40 || buf[2] > 0x7E) return {};
  if (const PcKey* key = FindSequence(buf.substr(0, 3))) return KeyOf(3, *key);
  return UnknownOf(3);
}

Found MatchUtf8(std::string_view buf, bool final, const KeyDecoder& decoder);
Found MatchByte(std::string_view buf, bool final, const KeyDecoder& decoder);

// ESC and a key: that key with Alt. ESC and a whole sequence (rxvt and GNU
// screen send Alt+Up as ESC ESC [ A) is that key with Alt; ESC ESC and
// nothing that makes a sequence is Alt+Esc.
Found MatchAlt(std::string_view buf, bool final, const KeyDecoder& decoder) {
  if (static_cast<std::uint8_t>(buf[0]) != kEsc) return {};
  if (buf.size() < 2) return Waiting(final);
  const std::string_view rest = buf.substr(1);
  Found inner;
  if (static_cast<std::uint8_t>(rest[0]) == kEsc) {
    inner = MatchCsi(rest, final, decoder);
    if (inner.match == Match::NotMine) inner = MatchSs3(rest, final, decoder);
    if (inner.match == Match::Partial) return inner;
    if (inner.match == Match::NotMine || inner.input.kind != KeyInput::Kind::Key) {
      inner = KeyOf(1, ByteKey(kEsc, decoder.Options().erase_char));
    }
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
// when the character has no glyph there or the bytes are not UTF-8. A C1
// control (U+0080..U+009F) is xterm's eight-bit Alt with a control key.
Found MatchUtf8(std::string_view buf, bool final, const KeyDecoder& decoder) {
  const auto lead = static_cast<std::uint8_t>(buf[0]);
  if (!decoder.Options().utf8 || lead < 0x80) return {};
  char32_t c = 0;
  std::size_t length = 0;
  switch (ReadUtf8(buf, &c, &length)) {
    case Match::Partial:
      return final ? UnknownOf(length) : Found{Match::Partial, {}, 0};
    case Match::NotMine:
      return UnknownOf(length);
    case Match::Complete:
      break;
  }
  if (c >= 0x80 && c < 0xA0) {
    return KeyOf(length, WithAlt(ByteKey(static_cast<std::uint8_t>(c - 0x80), decoder.Options().erase_char)));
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

// The end of a bracketed paste.
constexpr std::string_view kPasteEnd = "\x1b[201~";

// Inside a bracketed paste: every character is text; a line end (CR, LF or
// CR LF) and a tab are one blank each; other control bytes and escape
// sequences are dropped; the end mark ends it. `after_cr`: the last byte was
// a CR; it is set for the next call.
Found MatchPasted(std::string_view buf, bool final, const KeyDecoderOptions& options, bool* after_cr) {
  const auto b = static_cast<std::uint8_t>(buf[0]);
  const bool was_cr = *after_cr;
  *after_cr = false;
  if (b == kEsc) {
    const std::size_t n = std::min(buf.size(), kPasteEnd.size());
    if (buf.substr(0, n) == kPasteEnd.substr(0, n)) {
      if (n == kPasteEnd.size()) return Complete(n, KindResult(KeyInput::Kind::PasteEnd));
      if (!final) {
        *after_cr = was_cr;
        return {Match::Partial, {}, 0};
      }
    }
    return UnknownOf(1);
  }
  if (b == '\r' || b == '\t') {
    *after_cr = b == '\r';
    return KeyOf(1, {' ', 0, 0});
  }
  if (b == '\n') return was_cr ? UnknownOf(1) : KeyOf(1, {' ', 0, 0});
  if (b < 0x20 || b == 0x7F) return UnknownOf(1);
  if (b < 0x80 || !options.utf8) return KeyOf(1, {b, 0, 0});
  char32_t c = 0;
  std::size_t length = 0;
  switch (ReadUtf8(buf, &c, &length)) {
    case Match::Partial:
      if (final) return UnknownOf(length);
      *after_cr = was_cr;
      return {Match::Partial, {}, 0};
    case Match::NotMine:
      return UnknownOf(length);
    case Match::Complete:
      break;
  }
  if (auto code = cp437::FromUnicode(c)) return KeyOf(length, {*code, 0, 0});
  return UnknownOf(length);
}

// "0x1B" for a byte.
std::string Hex(std::uint8_t b) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", b);
  return text;
}

}  // namespace

// Reads one UTF-8 character at the front of `buf`: Complete with the code
// point, Partial while it is cut short, NotMine (with the length of the bad
// stretch) when the bytes are not UTF-8.
Match ReadUtf8(std::string_view buf, char32_t* c, std::size_t* length) {
  if (buf.empty()) {
    *length = 0;
    return Match::Partial;
  }
  const auto lead = static_cast<std::uint8_t>(buf[0]);
  std::size_t need = 0;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
    value = lead & 0x07;
  } else {
    *length = 1;  // a continuation byte or an invalid lead
    return Match::NotMine;
  }
  for (std::size_t i = 1; i < need; ++i) {
    if (i >= buf.size()) {
      *length = i;
      return Match::Partial;
    }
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
    if (b < low || b > high) {
      *length = i;
      return Match::NotMine;
    }
    value = (value << 6) | (b & 0x3F);
  }
  *c = value;
  *length = need;
  return Match::Complete;
}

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
  if (waited_ms_ < TimeoutMs()) return out;
  waited_ms_ = 0;
  Drain(true, out);
  return out;
}

// Takes the waiting bytes out undecoded; a paste in progress goes with them.
std::string KeyDecoder::TakePending() {
  std::string rest;
  rest.swap(buffer_);
  waited_ms_ = 0;
  in_paste_ = false;
  return rest;
}

// Notes whether a query of ours is out.
void KeyDecoder::SetQueryPending(bool pending) {
  query_pending_ = pending;
  expect_cursor_report_ = pending;
}

// Takes complete results off the front of the buffer until it is empty or
// its front needs more bytes. `final`: no more bytes are coming for what
// waits, so nothing may stay partial.
void KeyDecoder::Drain(bool final, std::vector<KeyInput>& out) {
  while (!buffer_.empty()) {
    Found found;
    const bool pasted = in_paste_;
    if (pasted) {
      found = MatchPasted(buffer_, final, options_, &paste_after_cr_);
    } else {
      for (Matcher matcher : kMatchers) {
        found = matcher(buffer_, final, *this);
        if (found.match != Match::NotMine) break;
      }
    }
    if (found.match == Match::Partial) return;
    if (found.match == Match::NotMine) found = UnknownOf(1);  // no matcher takes it
    KeyInput& input = found.input;
    input.bytes = buffer_.substr(0, found.length);
    buffer_.erase(0, found.length);
    if (input.kind == KeyInput::Kind::PasteStart) {
      in_paste_ = true;
      paste_after_cr_ = false;
    } else if (input.kind == KeyInput::Kind::PasteEnd) {
      in_paste_ = false;
    } else if (input.kind == KeyInput::Kind::Key && !pasted) {
      KeyboardEvent event;
      if (FallbackEvent(input.key, &event)) {
        input.kind = KeyInput::Kind::Event;
        input.event = event;
        input.key = {};
      }
    }
    out.push_back(std::move(input));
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
  } else if (const int flags = KeyboardFlagsOf(seq); flags >= 0) {
    in.kind = KeyInput::Kind::KeyboardFlags;
    in.row = flags;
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
    case 0x94: return "Ctrl+Tab";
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
    case KeyInput::Kind::Modifier:
      switch (input.key.scan) {
        case 0x3A: return "Caps Lock";
        case 0x45: return "Num Lock";
        case 0x46: return "Scroll Lock";
        default: return "modifier key";
      }
    case KeyInput::Kind::CursorReport:
      return "cursor report " + std::to_string(input.row) + ";" + std::to_string(input.col);
    case KeyInput::Kind::DeviceAttributes:
      return "device attributes";
    case KeyInput::Kind::KeyboardFlags:
      return "keyboard protocol flags " + std::to_string(input.row);
    case KeyInput::Kind::PasteStart:
      return "paste begins";
    case KeyInput::Kind::PasteEnd:
      return "paste ends";
    case KeyInput::Kind::Unknown:
      break;
  }
  return "unknown";
}

}  // namespace zel::platform

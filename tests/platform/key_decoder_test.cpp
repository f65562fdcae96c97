// The key decoder: byte sequences to PC keys, the lone Esc with time passed
// in, sequences split over several calls, replies to the terminal queries,
// and bytes that are no key. One table per terminal family holds each key of
// the line editor's table, and the PC's event combinations, to the bytes that
// the family sends for it.
#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zel::platform {
namespace {

using Kind = KeyInput::Kind;

// The keys out of `bytes` given at once, with the time-out after them.
std::vector<KeyInput> DecodeAll(const std::string& bytes, KeyDecoderOptions options = {}) {
  // The decoder is new for each call, so no waiting bytes, paste state or query state can leak
  // from one case to the next. The time-out afterwards makes Add's leftovers come out: a lone Esc
  // or a UTF-8 lead byte cut short gives nothing until time has passed.
  KeyDecoder decoder(options);
  std::vector<KeyInput> out = decoder.Add(bytes);
  for (auto& in : decoder.Timeout(KeyDecoder::kEscapeTimeoutMs)) out.push_back(std::move(in));
  return out;
}

// Prints a key in a failure message.
std::string Show(const PcKey& k) {
  // The order is ascii, scan, shifts, the same as in the PcKey initialisers, so a failure can be
  // compared with the table by eye: Enter prints as 0D/1C/00. Three two-digit fields and two
  // slashes take eight characters and a terminator, well inside the buffer.
  char text[32];
  std::snprintf(text, sizeof text, "%02X/%02X/%02X", k.ascii, k.scan, k.shifts);
  return text;
}

// The bytes are a std::string and not a char pointer because Ctrl+2 is a single zero byte, built
// with std::string(1, '\0'). A plain literal would stop at the zero and give an empty case.
struct KeyCase {
  std::string bytes;
  PcKey key;
};

// Each sequence must give exactly one key.
void ExpectKeys(const std::vector<KeyCase>& cases, KeyDecoderOptions options = {}) {
  // The ASSERT guards the out[0] accesses below it. When it fails it returns from this helper
  // alone: the later cases of the table are skipped, while the calling test goes on with its next
  // statement.
  for (const KeyCase& c : cases) {
    const auto out = DecodeAll(c.bytes, options);
    ASSERT_EQ(out.size(), 1u) << "sequence " << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(out[0].kind, Kind::Key) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(out[0].key, c.key) << ::testing::PrintToString(c.bytes) << " gave " << Show(out[0].key)
                                 << ", want " << Show(c.key);
    // The result must carry the whole input, so a decoder that found the right key but lost or
    // invented a byte on the way still fails.
    EXPECT_EQ(out[0].bytes, c.bytes);
  }
}

// A typed character carries scan code 0, while a control byte carries the scan code of the key
// that makes it. That is how Enter and Ctrl+Enter differ from plain text, and from each other:
// both have scan code 0x1C, with character 13 for Enter and 10 for Ctrl+Enter.
TEST(KeyDecoderKeys, TypedCharactersAndControlBytes) {
  ExpectKeys({
      {"a", {'a', 0, 0}},
      {"Z", {'Z', 0, 0}},
      {" ", {' ', 0, 0}},
      {"~", {'~', 0, 0}},
      {"\r", {13, 0x1C, 0}},               // Enter
      {"\n", {10, 0x1C, kCtrl}},           // Ctrl+Enter, Ctrl+J
      {"\t", {9, 0x0F, 0}},                // Tab
      {"\x01", {1, 0x1E, kCtrl}},          // Ctrl+A
      {"\x03", {3, 0x2E, kCtrl}},          // Ctrl+C
      {"\x1a", {26, 0x2C, kCtrl}},         // Ctrl+Z
      {std::string(1, '\0'), {0, scan::kCtrl2, kCtrl}},  // Ctrl+2
      {"\x1c", {28, 0x2B, kCtrl}},         // Ctrl+Backslash
      {"\x1d", {29, 0x1B, kCtrl}},         // Ctrl+]
      {"\x1e", {30, 0x07, kCtrl}},         // Ctrl+^
      {"\x1f", {31, 0x0C, kCtrl}},         // Ctrl+_
  });
}

// Terminals disagree on whether Backspace sends 8 or 127, so the byte equal to erase_char is
// Backspace and the other of the two is Ctrl+Backspace. The two halves use the same bytes with the
// meanings swapped. The family tables below run with the default options, where 127 is Backspace.
TEST(KeyDecoderKeys, BackspaceFollowsTheEraseCharacter) {
  KeyDecoderOptions del;
  del.erase_char = 127;
  ExpectKeys({{"\x7f", {8, 0x0E, 0}}, {"\x08", {127, 0x0E, kCtrl}}}, del);
  KeyDecoderOptions bs;
  bs.erase_char = 8;
  ExpectKeys({{"\x08", {8, 0x0E, 0}}, {"\x7f", {127, 0x0E, kCtrl}}}, bs);
}

// One key can arrive as ESC [ letter, as ESC O letter or as ESC [ number ~, and all the forms must
// end in the same PcKey. Shift+Tab has a scan code of its own and also reports the shift, though
// its sequence holds no modifier number.
TEST(KeyDecoderKeys, CursorAndEditingKeysInEveryForm) {
  ExpectKeys({
      {"\x1b[A", {0, scan::kUp, 0}},     {"\x1bOA", {0, scan::kUp, 0}},
      {"\x1b[B", {0, scan::kDown, 0}},   {"\x1bOB", {0, scan::kDown, 0}},
      {"\x1b[C", {0, scan::kRight, 0}},  {"\x1bOC", {0, scan::kRight, 0}},
      {"\x1b[D", {0, scan::kLeft, 0}},   {"\x1bOD", {0, scan::kLeft, 0}},
      {"\x1b[H", {0, scan::kHome, 0}},   {"\x1bOH", {0, scan::kHome, 0}},   {"\x1b[1~", {0, scan::kHome, 0}},
      {"\x1b[F", {0, scan::kEnd, 0}},    {"\x1bOF", {0, scan::kEnd, 0}},    {"\x1b[4~", {0, scan::kEnd, 0}},
      {"\x1b[2~", {0, scan::kIns, 0}},   {"\x1b[3~", {0, scan::kDel, 0}},
      {"\x1b[5~", {0, scan::kPgUp, 0}},  {"\x1b[6~", {0, scan::kPgDn, 0}},
      {"\x1b[Z", {0, scan::kShiftTab, kLeftShift}},
  });
}

// The number after the semicolon is one more than a sum of bits: 1 for Shift, 2 for Alt, 4 for
// Ctrl. So 5 is Ctrl (4 + 1), and 7 is Ctrl with Alt (4 + 2 + 1). The scan code follows one
// modifier, Alt before Ctrl, and Shift by itself leaves it unchanged, but the shifts field keeps
// all that were held: ESC [ 1;7D has the scan code of Alt+Left, 0x9B, with kCtrl and kAlt both
// set.
TEST(KeyDecoderKeys, ModifiersGiveThePcCodes) {
  ExpectKeys({
      {"\x1b[1;5D", {0, scan::kCtrlLeft, kCtrl}},
      {"\x1b[1;5C", {0, scan::kCtrlRight, kCtrl}},
      {"\x1b[1;5F", {0, scan::kCtrlEnd, kCtrl}},
      {"\x1b[4;5~", {0, scan::kCtrlEnd, kCtrl}},
      {"\x1b[1;5H", {0, scan::kCtrlHome, kCtrl}},
      {"\x1b[5;5~", {0, scan::kCtrlPgUp, kCtrl}},
      {"\x1b[6;5~", {0, scan::kCtrlPgDn, kCtrl}},
      {"\x1b[1;5A", {0, 0x8D, kCtrl}},
      {"\x1b[3;5~", {0, 0x93, kCtrl}},
      {"\x1b[1;2D", {0, scan::kLeft, kLeftShift}},         // Shift keeps the scan code
      {"\x1b[1;3D", {0, 0x9B, kAlt}},                      // Alt+Left
      {"\x1b[1;6D", {0, scan::kCtrlLeft, kCtrl | kLeftShift}},
      {"\x1b[1;7D", {0, 0x9B, kCtrl | kAlt}},              // Alt comes first
      {"\x1b[1;8H", {0, 0x97, kCtrl | kAlt | kLeftShift}},
      {"\x1b[2;3~", {0, 0xA2, kAlt}},
  });
}

// The numbers before the tilde do not run evenly: F5 is 15, F6 is 17, F10 is 21 and F11 is 23, so
// they cannot be turned into a key by one subtraction. A modifier works the same in the letter
// form and the number form: ESC [ 1;2P and ESC [ 11;2~ are both Shift+F1, 0x54.
TEST(KeyDecoderKeys, FunctionKeysInEveryForm) {
  ExpectKeys({
      {"\x1bOP", {0, scan::kF1, 0}},  {"\x1b[11~", {0, scan::kF1, 0}}, {"\x1b[[A", {0, scan::kF1, 0}},
      {"\x1bOQ", {0, 0x3C, 0}},       {"\x1b[12~", {0, 0x3C, 0}},      {"\x1b[[B", {0, 0x3C, 0}},
      {"\x1bOR", {0, 0x3D, 0}},       {"\x1b[13~", {0, 0x3D, 0}},      {"\x1b[[C", {0, 0x3D, 0}},
      {"\x1bOS", {0, 0x3E, 0}},       {"\x1b[14~", {0, 0x3E, 0}},      {"\x1b[[D", {0, 0x3E, 0}},
      {"\x1b[15~", {0, 0x3F, 0}},     {"\x1b[[E", {0, 0x3F, 0}},
      {"\x1b[17~", {0, 0x40, 0}},     {"\x1b[18~", {0, 0x41, 0}},      {"\x1b[19~", {0, 0x42, 0}},
      {"\x1b[20~", {0, 0x43, 0}},     {"\x1b[21~", {0, 0x44, 0}},
      {"\x1b[23~", {0, scan::kF11, 0}}, {"\x1b[24~", {0, scan::kF12, 0}},
      {"\x1b[1;2P", {0, 0x54, kLeftShift}},   // Shift+F1
      {"\x1b[1;5Q", {0, 0x5F, kCtrl}},        // Ctrl+F2
      {"\x1b[1;3S", {0, 0x6B, kAlt}},         // Alt+F4
      {"\x1b[11;2~", {0, 0x54, kLeftShift}},
      {"\x1b[21;5~", {0, 0x67, kCtrl}},       // Ctrl+F10
      {"\x1b[23;2~", {0, 0x87, kLeftShift}},  // Shift+F11
      {"\x1b[23;5~", {0, 0x89, kCtrl}},
      {"\x1b[24;3~", {0, 0x8C, kAlt}},        // Alt+F12
  });
}

// Several literals are split, as in "\x1b" "1", because a hex escape takes in all the hex digits
// that follow it; written together, the 1 would become part of the escape. ESC ESC counts as
// Alt+Esc only once the time-out passes, since it may also begin an Alt sequence such as ESC ESC [
// A. A capital or a shifted sign adds kLeftShift but keeps the scan code of its key.
TEST(KeyDecoderKeys, EscapeAndAKeyIsAlt) {
  ExpectKeys({
      {"\x1bx", {0, 0x2D, kAlt}},
      {"\x1bX", {0, 0x2D, kAlt | kLeftShift}},
      {"\x1b" "1", {0, scan::kAlt1, kAlt}},
      {"\x1b" "0", {0, 0x81, kAlt}},
      {"\x1b-", {0, 0x82, kAlt}},
      {"\x1b=", {0, 0x83, kAlt}},
      {"\x1b!", {0, scan::kAlt1, kAlt | kLeftShift}},
      {"\x1b ", {' ', 0x39, kAlt}},
      {"\x1b\x7f", {0, 0x0E, kAlt}},     // Alt+Backspace
      {"\x1b\r", {0, 0x1C, kAlt}},       // Alt+Enter
      {"\x1b\t", {0, 0xA5, kAlt}},       // Alt+Tab
      {"\x1b\x1b", {0, 0x01, kAlt}},     // Alt+Esc
      {"\x1b\x01", {0, 0x1E, kCtrl | kAlt}},
      {"\x1b\xc3\xa9", {0x82, 0, kAlt}}, // a character with no key of its own
  });
}

// The ascii field holds a code page 437 code and not a Unicode value: the bytes E2 95 94 are
// U+2554, which is code 201 there. The scan code is 0 as for typed text, so code 1 from the
// smiling face is not mistaken for Ctrl+A, which has the same character with scan code 0x1E and
// kCtrl.
TEST(KeyDecoderKeys, Utf8CharactersBecomeTheirCodePageCodes) {
  ExpectKeys({
      {"\xc3\xa9", {0x82, 0, 0}},           // é
      {"\xc3\x87", {0x80, 0, 0}},           // Ç
      {"\xe2\x95\x94", {201, 0, 0}},        // ╔
      {"\xe2\x96\x91", {176, 0, 0}},        // ░
      {"\xc2\xa0", {255, 0, 0}},            // no-break space
      {"\xe2\x98\xba", {1, 0, 0}},          // ☺, as Alt with the keypad gives it
  });
}

// With utf8 off a high byte is a finished character and waits for nothing. 0xC9 would be a lead
// byte in UTF-8; here it is code 201 at once, the same corner that takes three bytes in the test
// above.
TEST(KeyDecoderKeys, RawBytesWhenTheTerminalIsNotUtf8) {
  KeyDecoderOptions raw;
  raw.utf8 = false;
  ExpectKeys({{"\x82", {0x82, 0, 0}}, {"\xc9", {0xC9, 0, 0}}, {"\xff", {0xFF, 0, 0}}}, raw);
}

// The count is part of the case because bad bytes are not always reported together; see the table
// below.
struct DroppedCase {
  std::string bytes;
  std::size_t results;  // each an Unknown
};

TEST(KeyDecoderDropped, BytesThatAreNoCharacterGiveNoKey) {
  // A well-formed character with no code page glyph is one Unknown for all of its bytes, so E4 B8
  // 80 gives 1. Malformed input is given up byte by byte: the overlong C0 AF gives 2 and the
  // surrogate ED A0 80 gives 3. An escape sequence that is complete but not in the tables is one
  // Unknown, so its digits and final letter do not turn into typed text.
  const DroppedCase cases[] = {
      {"\xe4\xb8\x80", 1},      // U+4E00: no glyph in code page 437
      {"\x82", 1},              // a lone continuation byte
      {"\xc0\xaf", 2},          // an overlong form
      {"\xed\xa0\x80", 3},      // a surrogate
      {"\xff", 1},              // never a lead byte
      {"\xc3", 1},              // cut short, and time passed
      {"\x1b[199~", 1},         // a sequence the tables do not know
      {"\x1b[?1049h", 1},
      {"\x1bOz", 1},
  };
  for (const DroppedCase& c : cases) {
    const auto out = DecodeAll(c.bytes);
    ASSERT_EQ(out.size(), c.results) << ::testing::PrintToString(c.bytes);
    std::string all;
    for (const auto& in : out) {
      EXPECT_EQ(in.kind, Kind::Unknown) << ::testing::PrintToString(c.bytes);
      // The kinds alone would not show a byte that went missing, so the pieces are joined and
      // compared with the input.
      all += in.bytes;
    }
    EXPECT_EQ(all, c.bytes);
  }
}

TEST(KeyDecoderDropped, AKeyAfterAnUnknownSequenceStillArrives) {
  const auto out = DecodeAll("\x1b[I" "a\xe4\xb8\x80" "b");
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].kind, Kind::Unknown);
  EXPECT_EQ(out[1].key, (PcKey{'a', 0, 0}));
  EXPECT_EQ(out[2].kind, Kind::Unknown);
  EXPECT_EQ(out[3].key, (PcKey{'b', 0, 0}));
}

// --- One table per terminal family ---

// What one sequence must decode to: a key, an event, a shift or lock key
// alone, or nothing at all.
struct Want {
  // The kind says which of the other fields counts: ExpectFamily compares key when the kind is Key
  // and event when it is Event. The defaults are there so that a row can leave out the field that
  // does not apply.
  Kind kind = Kind::Key;
  PcKey key;
  KeyboardEvent event = KeyboardEvent::CtrlBreak;
};
Want K(PcKey key) { return {Kind::Key, key, {}}; }
Want E(KeyboardEvent event) { return {Kind::Event, {}, event}; }
const Want kNothing{Kind::Unknown, {}, {}};

// The name takes no part in the check. The same key may appear in a table more than once with
// different bytes, so names such as "Home (application)" tell the forms apart.
struct FamilyCase {
  const char* name;  // the key, for the failure message
  std::string bytes;
  Want want;
};

// Each sequence must give exactly one result, the one wanted.
void ExpectFamily(const std::vector<FamilyCase>& cases, KeyDecoderOptions options = {}) {
  for (const FamilyCase& c : cases) {
    // The trace belongs to this pass of the loop and is gone at its end, so each failure below is
    // labelled with its own row and no message needs to repeat the bytes.
    SCOPED_TRACE(std::string(c.name) + " " + ::testing::PrintToString(c.bytes));
    const auto out = DecodeAll(c.bytes, options);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, c.want.kind);
    // This holds for Unknown results too: a sequence that must give nothing still has to come back
    // as one result with all its bytes, which is what the rows wanting kNothing prove.
    EXPECT_EQ(out[0].bytes, c.bytes);
    if (c.want.kind == Kind::Key) {
      EXPECT_EQ(out[0].key, c.want.key) << "gave " << Show(out[0].key) << ", want " << Show(c.want.key);
    }
    if (c.want.kind == Kind::Event) {
      EXPECT_EQ(out[0].event, c.want.event);
    }
  }
}

// The PC keys of the line editor's table, and of the keys it refuses.
constexpr PcKey kUp{0, scan::kUp, 0}, kDown{0, scan::kDown, 0}, kLeft{0, scan::kLeft, 0},
    kRight{0, scan::kRight, 0}, kHome{0, scan::kHome, 0}, kEnd{0, scan::kEnd, 0}, kIns{0, scan::kIns, 0},
    kDel{0, scan::kDel, 0}, kPgUp{0, scan::kPgUp, 0}, kPgDn{0, scan::kPgDn, 0};
// With Ctrl these keys have scan codes of their own and are not the plain code plus a flag. A row
// that wants kCtrlLeft therefore fails if the decoder only adds kCtrl to kLeft.
constexpr PcKey kCtrlLeft{0, scan::kCtrlLeft, kCtrl}, kCtrlRight{0, scan::kCtrlRight, kCtrl},
    kCtrlEnd{0, scan::kCtrlEnd, kCtrl}, kCtrlHome{0, scan::kCtrlHome, kCtrl}, kCtrlPgUp{0, scan::kCtrlPgUp, kCtrl},
    kCtrlPgDn{0, scan::kCtrlPgDn, kCtrl};
// Some keys share a scan code and differ in the character and shifts: Backspace is 8 and
// Ctrl+Backspace 127, both on 0x0E, and Enter is 13 and Ctrl+Enter 10, both on 0x1C.
constexpr PcKey kEnter{13, 0x1C, 0}, kTab{9, 0x0F, 0}, kBackspace{8, 0x0E, 0}, kCtrlBackspace{127, 0x0E, kCtrl},
    kEscKey{27, 0x01, 0}, kCtrlEnter{10, 0x1C, kCtrl}, kShiftTab{0, scan::kShiftTab, kLeftShift},
    kCtrl2{0, scan::kCtrl2, kCtrl};
constexpr PcKey kCtrlBackslash{28, 0x2B, kCtrl}, kCtrlBracket{29, 0x1B, kCtrl}, kCtrlCaret{30, 0x07, kCtrl},
    kCtrlUnderscore{31, 0x0C, kCtrl};
constexpr PcKey kAlt1{0, scan::kAlt1, kAlt}, kAltMinus{0, 0x82, kAlt}, kAltEquals{0, 0x83, kAlt};

// F1 to F12, alone and with Shift, Ctrl or Alt.
PcKey F(int n) { return {0, static_cast<std::uint8_t>(n <= 10 ? scan::kF1 + n - 1 : 0x85 + n - 11), 0}; }
// F11 and F12 need the second formula because the ten codes from 0x54 are followed directly by
// those for Ctrl: carrying on to n = 11 would give 0x54 + 10 = 0x5E, which is Ctrl+F1. ShiftF(10)
// is 0x5D and ShiftF(11) is 0x87. In all four functions n must be 1 to 12; nothing checks it.
PcKey ShiftF(int n) { return {0, static_cast<std::uint8_t>(n <= 10 ? 0x54 + n - 1 : 0x87 + n - 11), kLeftShift}; }
// CtrlF(5) is 0x5E + 4 = 0x62, and CtrlF(10) is 0x67, the last code before the Alt block.
PcKey CtrlF(int n) { return {0, static_cast<std::uint8_t>(n <= 10 ? 0x5E + n - 1 : 0x89 + n - 11), kCtrl}; }
// AltF(4) is 0x68 + 3 = 0x6B, and AltF(12) is 0x8B + 1 = 0x8C, the values written out by hand in
// FunctionKeysInEveryForm.
PcKey AltF(int n) { return {0, static_cast<std::uint8_t>(n <= 10 ? 0x68 + n - 1 : 0x8B + n - 11), kAlt}; }
// Ctrl with a letter: its control code and the letter's scan code.
PcKey Ctrl(char letter) {
  // Scan codes follow the rows of the keyboard and not the alphabet, so they have to be looked up.
  // The table is in order from a to z, and letter must be a lower-case one: it is used as the
  // index without a check, here and through Alt.
  constexpr std::uint8_t kScans[] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                     0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  // For 'c' the index is 2, which gives character 3 and scan code 0x2E, the same Ctrl+C as in the
  // first test.
  return {static_cast<std::uint8_t>(letter - 'a' + 1), kScans[letter - 'a'], kCtrl};
}
// Alt with a letter: no character, the letter's scan code.
PcKey Alt(char letter) { return {0, Ctrl(letter).scan, kAlt}; }

// The keys every family sends alike: typed characters and the control bytes.
std::vector<FamilyCase> ControlBytes() {
  // Where two keys share a byte, the name lists both and the decoder has one answer, as with Tab
  // and Ctrl+I. The Esc row relies on the time-out in DecodeAll. The last three rows are
  // exceptions to the rule that ESC before a control byte is that key with Ctrl and Alt: for C, S
  // and P the result is an event and no key. The Kitty table does not start from these rows, as
  // most of these keys have another form there.
  return {
      {"text", "a", K({'a', 0, 0})},         {"Enter, Ctrl+M", "\r", K(kEnter)},
      {"Backspace", "\x7f", K(kBackspace)},  {"Ctrl+Backspace", "\x08", K(kCtrlBackspace)},
      {"Tab, Ctrl+I", "\t", K(kTab)},        {"Ctrl+R", "\x12", K(Ctrl('r'))},
      {"Esc", "\x1b", K(kEscKey)},           {"Ctrl+U", "\x15", K(Ctrl('u'))},
      {"Ctrl+E", "\x05", K(Ctrl('e'))},      {"Ctrl+K", "\x0b", K(Ctrl('k'))},
      {"Ctrl+N", "\x0e", K(Ctrl('n'))},      {"Ctrl+]", "\x1d", K(kCtrlBracket)},
      {"Ctrl+Backslash", "\x1c", K(kCtrlBackslash)},
      {"Ctrl+B", "\x02", K(Ctrl('b'))},      {"Ctrl+F", "\x06", K(Ctrl('f'))},
      {"Ctrl+J, Ctrl+Enter", "\n", K(kCtrlEnter)},
      {"Ctrl+T", "\x14", K(Ctrl('t'))},      {"Ctrl+C", "\x03", K(Ctrl('c'))},
      {"Ctrl+G", "\x07", K(Ctrl('g'))},      {"Ctrl+L", "\x0c", K(Ctrl('l'))},
      {"Ctrl+^", "\x1e", K(kCtrlCaret)},     {"Ctrl+_", "\x1f", K(kCtrlUnderscore)},
      {"Ctrl+2", std::string(1, '\0'), K(kCtrl2)},
      {"Ctrl+A (text)", "\x01", K(Ctrl('a'))},
      {"Alt+A", "\x1b" "a", K(Alt('a'))},     {"Alt+1", "\x1b" "1", K(kAlt1)},
      {"Alt+-", "\x1b-", K(kAltMinus)},      {"Alt+=", "\x1b=", K(kAltEquals)},
      // The fallbacks for the PC's event combinations.
      {"Ctrl+Break: Ctrl+Alt+C", "\x1b\x03", E(KeyboardEvent::CtrlBreak)},
      {"Pause: Ctrl+Alt+S", "\x1b\x13", E(KeyboardEvent::CtrlNumLock)},
      {"Ctrl+PrtSc: Ctrl+Alt+P", "\x1b\x10", E(KeyboardEvent::CtrlPrtSc)},
  };
}

// Appends `b` to `a`.
std::vector<FamilyCase> Plus(std::vector<FamilyCase> a, const std::vector<FamilyCase>& b) {
  // The first vector is taken by value, so this adds to a copy of the shared rows, and they are
  // checked before the family's own.
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(KeyDecoderFamilies, XtermAndVte) {
  // These rows use the default options. In the eight-bit Alt row, C2 83 is U+0083, which is 0x80 +
  // 3: the control code of Ctrl+C with the high bit for Alt. It must become the Break event and
  // not be dropped as a character without a glyph.
  ExpectFamily(Plus(ControlBytes(), {
      {"Del", "\x1b[3~", K(kDel)},           {"Ins", "\x1b[2~", K(kIns)},
      {"Home", "\x1b[H", K(kHome)},          {"End", "\x1b[F", K(kEnd)},
      {"Home (application)", "\x1bOH", K(kHome)}, {"End (application)", "\x1bOF", K(kEnd)},
      {"Left", "\x1b[D", K(kLeft)},          {"Right", "\x1b[C", K(kRight)},
      {"Left (application)", "\x1bOD", K(kLeft)},
      {"Ctrl+End", "\x1b[1;5F", K(kCtrlEnd)},
      {"Ctrl+Left", "\x1b[1;5D", K(kCtrlLeft)}, {"Ctrl+Right", "\x1b[1;5C", K(kCtrlRight)},
      {"Up", "\x1b[A", K(kUp)},              {"Down", "\x1b[B", K(kDown)},
      {"PgUp", "\x1b[5~", K(kPgUp)},         {"PgDn", "\x1b[6~", K(kPgDn)},
      {"Ctrl+Home", "\x1b[1;5H", K(kCtrlHome)},
      {"Ctrl+PgUp", "\x1b[5;5~", K(kCtrlPgUp)}, {"Ctrl+PgDn", "\x1b[6;5~", K(kCtrlPgDn)},
      {"Shift+Tab", "\x1b[Z", K(kShiftTab)},
      {"F1", "\x1bOP", K(F(1))},             {"F4", "\x1bOS", K(F(4))},
      {"F5", "\x1b[15~", K(F(5))},           {"F10", "\x1b[21~", K(F(10))},
      {"F11", "\x1b[23~", K(F(11))},         {"F12", "\x1b[24~", K(F(12))},
      {"Shift+F1", "\x1b[1;2P", K(ShiftF(1))}, {"Ctrl+F5", "\x1b[15;5~", K(CtrlF(5))},
      {"Alt+F12", "\x1b[24;3~", K(AltF(12))},
      // xterm's eight-bit Alt in UTF-8: Ctrl+Alt+C comes as U+0083.
      {"Ctrl+Break: Ctrl+Alt+C (eight-bit)", "\xc2\x83", E(KeyboardEvent::CtrlBreak)},
  }));
}

TEST(KeyDecoderFamilies, LinuxConsole) {
  KeyDecoderOptions linux_console;
  // The option is needed because some bytes mean different things here: ESC [ P is Pause on this
  // console, but F1 in the Kitty table, which runs without the option. Shifted function keys also
  // arrive as plain numbers with no modifier part: 25 is Shift+F3, 0x54 + 2 = 0x56.
  linux_console.linux_console = true;
  ExpectFamily(Plus(ControlBytes(), {
      {"Del", "\x1b[3~", K(kDel)},           {"Ins", "\x1b[2~", K(kIns)},
      {"Home", "\x1b[1~", K(kHome)},         {"End", "\x1b[4~", K(kEnd)},
      {"Left", "\x1b[D", K(kLeft)},          {"Right", "\x1b[C", K(kRight)},
      {"Up", "\x1b[A", K(kUp)},              {"PgDn", "\x1b[6~", K(kPgDn)},
      {"F1", "\x1b[[A", K(F(1))},            {"F2", "\x1b[[B", K(F(2))},
      {"F3", "\x1b[[C", K(F(3))},            {"F4", "\x1b[[D", K(F(4))},
      {"F5", "\x1b[[E", K(F(5))},            {"F6", "\x1b[17~", K(F(6))},
      {"F12", "\x1b[24~", K(F(12))},         {"Shift+F3", "\x1b[25~", K(ShiftF(3))},
      {"Shift+F10", "\x1b[34~", K(ShiftF(10))},
      {"Pause", "\x1b[P", E(KeyboardEvent::CtrlNumLock)},
  }), linux_console);
}

TEST(KeyDecoderFamilies, Rxvt) {
  // Here the modifier is told by the last character and not by a number: a caret for Ctrl, a
  // dollar sign for Shift and an at sign for both, so ESC [ 12@ is Ctrl+Shift+F2. Arrows use small
  // letters, ESC [ a for Shift and ESC O d for Ctrl, and Alt puts one more ESC in front. Shift+F2
  // sends the very bytes of F12, so F12 is the one answer the decoder can give.
  ExpectFamily(Plus(ControlBytes(), {
      {"Home", "\x1b[7~", K(kHome)},         {"End", "\x1b[8~", K(kEnd)},
      {"Ctrl+Home", "\x1b[7^", K(kCtrlHome)}, {"Ctrl+End", "\x1b[8^", K(kCtrlEnd)},
      {"Ctrl+Left", "\x1bOd", K(kCtrlLeft)}, {"Ctrl+Right", "\x1bOc", K(kCtrlRight)},
      {"Shift+Up", "\x1b[a", K({0, scan::kUp, kLeftShift})},
      {"Ins", "\x1b[2~", K(kIns)},           {"Shift+Ins", "\x1b[2$", K({0, scan::kIns, kLeftShift})},
      {"Del", "\x1b[3~", K(kDel)},           {"Ctrl+Del", "\x1b[3^", K({0, 0x93, kCtrl})},
      {"Ctrl+PgUp", "\x1b[5^", K(kCtrlPgUp)}, {"Ctrl+PgDn", "\x1b[6^", K(kCtrlPgDn)},
      {"F1", "\x1b[11~", K(F(1))},           {"Ctrl+F1", "\x1b[11^", K(CtrlF(1))},
      {"Ctrl+Shift+F2", "\x1b[12@", K({0, CtrlF(2).scan, kCtrl | kLeftShift})},
      {"Shift+F2 (as F12)", "\x1b[24~", K(F(12))},
      {"Alt+Up", "\x1b\x1b[A", K({0, 0x98, kAlt})},
      {"Alt+Left (application)", "\x1b\x1bOD", K({0, 0x9B, kAlt})},
  }));
}

TEST(KeyDecoderFamilies, PuTTY) {
  // All the modes are decoded under the same options, with nothing telling the decoder which is
  // set, so their forms must not clash: F1 is accepted as ESC [ 11~, ESC [ [ A and ESC [ M alike.
  ExpectFamily(Plus(ControlBytes(), {
      // The default: ESC [ n ~ function keys, VT220 Home and End.
      {"F1", "\x1b[11~", K(F(1))},           {"F4", "\x1b[14~", K(F(4))},
      {"F5", "\x1b[15~", K(F(5))},           {"Home", "\x1b[1~", K(kHome)},
      {"End", "\x1b[4~", K(kEnd)},           {"Ins", "\x1b[2~", K(kIns)},
      {"Del", "\x1b[3~", K(kDel)},           {"Left", "\x1b[D", K(kLeft)},
      // Its Linux, VT100+ and SCO function key modes.
      {"F1 (Linux)", "\x1b[[A", K(F(1))},    {"F5 (VT100+)", "\x1bOT", K(F(5))},
      {"F10 (VT100+)", "\x1bOY", K(F(10))},  {"F1 (SCO)", "\x1b[M", K(F(1))},
      {"F12 (SCO)", "\x1b[X", K(F(12))},
      // Its rxvt Home and End mode.
      {"Home (rxvt mode)", "\x1b[H", K(kHome)}, {"End (rxvt mode)", "\x1bOw", K(kEnd)},
      // Ctrl with the arrows in its xterm-style bitmap mode.
      {"Ctrl+Left", "\x1b[1;5D", K(kCtrlLeft)}, {"Ctrl+Right", "\x1b[1;5C", K(kCtrlRight)},
      {"Shift+Tab", "\x1b[Z", K(kShiftTab)},
  }));
}

TEST(KeyDecoderFamilies, GnuScreen) {
  // In application mode an arrow is ESC O letter, and Alt again adds an ESC in front. ESC ESC O A
  // must be read as Alt+Up, not as Alt+Esc followed by a capital O and an A.
  ExpectFamily(Plus(ControlBytes(), {
      {"Home", "\x1b[1~", K(kHome)},         {"End", "\x1b[4~", K(kEnd)},
      {"Ins", "\x1b[2~", K(kIns)},           {"Del", "\x1b[3~", K(kDel)},
      {"Left (application)", "\x1bOD", K(kLeft)}, {"Right (application)", "\x1bOC", K(kRight)},
      {"Ctrl+Left (passed through)", "\x1b[1;5D", K(kCtrlLeft)},
      {"F1", "\x1bOP", K(F(1))},             {"F5", "\x1b[15~", K(F(5))},
      {"Alt+Up", "\x1b\x1bOA", K({0, 0x98, kAlt})},
  }));
}

TEST(KeyDecoderFamilies, Tmux) {
  // Ctrl+Home comes here as ESC [ 1;5~, with the key in the first number and the modifier in the
  // second. In the letter form, ESC [ 1;5H, the first number is a mere filler and the letter names
  // the key.
  ExpectFamily(Plus(ControlBytes(), {
      {"Home", "\x1b[1~", K(kHome)},         {"End", "\x1b[4~", K(kEnd)},
      {"IC", "\x1b[2~", K(kIns)},            {"DC", "\x1b[3~", K(kDel)},
      {"C-Left", "\x1b[1;5D", K(kCtrlLeft)}, {"C-Right", "\x1b[1;5C", K(kCtrlRight)},
      {"C-End", "\x1b[4;5~", K(kCtrlEnd)},   {"C-Home", "\x1b[1;5~", K(kCtrlHome)},
      {"M-Left", "\x1b[1;3D", K({0, 0x9B, kAlt})},
      {"F1", "\x1bOP", K(F(1))},             {"S-F1", "\x1b[1;2P", K(ShiftF(1))},
      {"BTab", "\x1b[Z", K(kShiftTab)},
  }));
}

TEST(KeyDecoderFamilies, KittyProtocol) {
  // ESC [ code ; modifiers u names the key itself, so keys that share a control byte come apart:
  // Ctrl+M is character 13 on scan code 0x32, while Enter is 13 on 0x1C. The modifier number has
  // more bits here. Caps Lock adds 64 and Super adds 8, and both are ignored: 69 - 1 = 64 + 4 and
  // 13 - 1 = 8 + 4 are each plain Ctrl. A part after a colon is the event type, where 1 is a press
  // and decodes as usual, and 3 is a release and gives Unknown.
  ExpectFamily({
      // With flag 1 the keys that legacy terminals send as control bytes
      // come as CSI u; Enter, Tab and Backspace stay as they are.
      {"Enter", "\r", K(kEnter)},            {"Tab", "\t", K(kTab)},
      {"Backspace", "\x7f", K(kBackspace)},  {"Esc", "\x1b[27u", K(kEscKey)},
      {"Ctrl+M", "\x1b[109;5u", K({13, 0x32, kCtrl})}, {"Ctrl+H", "\x1b[104;5u", K({8, 0x23, kCtrl})},
      {"Ctrl+I", "\x1b[105;5u", K({9, 0x17, kCtrl})}, {"Ctrl+J", "\x1b[106;5u", K({10, 0x24, kCtrl})},
      {"Ctrl+Enter", "\x1b[13;5u", K(kCtrlEnter)},
      {"Ctrl+Backspace", "\x1b[127;5u", K(kCtrlBackspace)},
      {"Ctrl+C", "\x1b[99;5u", K(Ctrl('c'))}, {"Ctrl+Shift+C", "\x1b[99;6u", K({3, 0x2E, kCtrl | kLeftShift})},
      {"Ctrl+C with Caps Lock on", "\x1b[99;69u", K(Ctrl('c'))},
      {"Ctrl+R", "\x1b[114;5u", K(Ctrl('r'))}, {"Ctrl+U", "\x1b[117;5u", K(Ctrl('u'))},
      {"Ctrl+]", "\x1b[93;5u", K(kCtrlBracket)}, {"Ctrl+Backslash", "\x1b[92;5u", K(kCtrlBackslash)},
      {"Ctrl+2", "\x1b[50;5u", K(kCtrl2)},   {"Ctrl+6", "\x1b[54;5u", K(kCtrlCaret)},
      {"Ctrl+-", "\x1b[45;5u", K(kCtrlUnderscore)},
      {"Ctrl+1 gives nothing", "\x1b[49;5u", kNothing},
      {"Shift+Tab", "\x1b[9;2u", K(kShiftTab)},
      {"Alt+A", "\x1b[97;3u", K(Alt('a'))},  {"Alt+Shift+A", "\x1b[97;4u", K({0, 0x1E, kAlt | kLeftShift})},
      {"Alt+1", "\x1b[49;3u", K(kAlt1)},     {"Alt+=", "\x1b[61;3u", K(kAltEquals)},
      {"Ins", "\x1b[2~", K(kIns)},           {"Del", "\x1b[3~", K(kDel)},
      {"Home", "\x1b[H", K(kHome)},          {"End", "\x1b[F", K(kEnd)},
      {"Ctrl+Left", "\x1b[1;5D", K(kCtrlLeft)}, {"Ctrl+End", "\x1b[1;5F", K(kCtrlEnd)},
      {"Ctrl+Left, press event", "\x1b[1;5:1D", K(kCtrlLeft)},
      {"Ctrl+Super+Left", "\x1b[1;13D", K(kCtrlLeft)},
      {"F1", "\x1b[P", K(F(1))},             {"F2", "\x1b[Q", K(F(2))},
      {"F3", "\x1b[13~", K(F(3))},           {"F4", "\x1b[S", K(F(4))},
      {"Ctrl+F1", "\x1b[1;5P", K(CtrlF(1))},
      {"keypad 1", "\x1b[57400u", K({'1', 0, 0})}, {"keypad Enter", "\x1b[57414u", K(kEnter)},
      {"keypad Left", "\x1b[57417u", K(kLeft)}, {"keypad Ctrl+Right", "\x1b[57418;5u", K(kCtrlRight)},
      {"a release", "\x1b[99;5:3u", kNothing},
      // The PC's event combinations, where the terminal sends them.
      {"Pause", "\x1b[57362u", E(KeyboardEvent::CtrlNumLock)},
      {"Ctrl+Pause (Break)", "\x1b[57362;5u", E(KeyboardEvent::CtrlBreak)},
      {"Ctrl+Scroll Lock", "\x1b[57359;5u", E(KeyboardEvent::CtrlBreak)},
      {"Ctrl+Num Lock", "\x1b[57360;5u", E(KeyboardEvent::CtrlNumLock)},
      {"Ctrl+PrtSc", "\x1b[57361;5u", E(KeyboardEvent::CtrlPrtSc)},
      {"Ctrl+Alt+Scroll Lock", "\x1b[57359;7u", kNothing},
      {"Ctrl+Alt+Num Lock", "\x1b[57360;7u", kNothing},
      {"Alt+Pause", "\x1b[57362;3u", kNothing},
      {"PrtSc alone", "\x1b[57361u", kNothing},
      {"Caps Lock alone", "\x1b[57358u", {Kind::Modifier, {0, 0x3A, 0}, {}}},
      {"Scroll Lock alone", "\x1b[57359u", {Kind::Modifier, {0, 0x46, 0}, {}}},
      {"Left Alt alone", "\x1b[57443u", {Kind::Modifier, {0, 0x38, 0}, {}}},
      // The fallbacks, as the protocol spells them.
      {"Ctrl+Alt+C", "\x1b[99;7u", E(KeyboardEvent::CtrlBreak)},
      {"Ctrl+Alt+S", "\x1b[115;7u", E(KeyboardEvent::CtrlNumLock)},
      {"Ctrl+Alt+P", "\x1b[112;7u", E(KeyboardEvent::CtrlPrtSc)},
  });
}

TEST(KeyDecoderFamilies, TheFallbacksLeaveAltWithTheLetterAlone) {
  // The event needs Ctrl and Alt together with one of the three letters. Taking away Ctrl, or
  // using another letter as in the last row, must leave an ordinary key, or these Alt keys could
  // no longer be typed.
  ExpectFamily({
      {"Alt+C", "\x1b" "c", K(Alt('c'))},
      {"Alt+S", "\x1b" "s", K(Alt('s'))},
      {"Alt+P", "\x1b" "p", K(Alt('p'))},
      {"Ctrl+Alt+A", "\x1b\x01", K({0, 0x1E, kCtrl | kAlt})},
  });
}

// --- Bracketed paste ---

// The kinds and keys out of `bytes`, decoded at once with the time-out after.
std::vector<std::string> Names(const std::string& bytes) {
  // Names are compared instead of PcKeys so that marks, keys and Unknown results can stand in one
  // list in the order they came.
  std::vector<std::string> names;
  for (const KeyInput& in : DecodeAll(bytes)) names.push_back(DescribeInput(in));
  return names;
}

TEST(KeyDecoderPaste, PastedBytesAreTextNeverEditingKeys) {
  // Inside the marks a carriage return with its line feed is one blank and not Enter, and a tab is
  // a blank too. ESC [ D is an Unknown followed by the text [ and D, so it cannot move the cursor,
  // and ESC 03 is two Unknowns and not the Break event. The last carriage return comes after the
  // end mark and is Enter again.
  const std::string pasted = "\x1b[200~" "4\r\n" "a\tb\x03\x1b[Dc\xc3\xa9\x1b\x03" "\x1b[201~" "\r";
  EXPECT_EQ(Names(pasted),
            (std::vector<std::string>{"paste begins", "'4'", "' '", "unknown", "'a'", "' '", "'b'", "unknown",
                                      "unknown", "'['", "'D'", "'c'", "'\x82'", "unknown", "unknown",
                                      "paste ends", "Enter"}));
}

TEST(KeyDecoderPaste, LineEndsInAPasteAreOneBlankEach) {
  KeyDecoder decoder;
  std::string text;
  for (const KeyInput& in : decoder.Add("\x1b[200~x\r\ny\nz\r\r\x1b[201~")) {
    // The begin and end marks come out as results of other kinds and have no character, so they
    // must be left out of the text.
    if (in.kind == Kind::Key) text += static_cast<char>(in.key.ascii);
  }
  // The pair after x is one line end, the line feed after y is another, and the two carriage
  // returns after z count separately, which gives the two blanks at the end.
  EXPECT_EQ(text, "x y z  ");
  EXPECT_FALSE(decoder.InPaste());
}

TEST(KeyDecoderPaste, TheEndMarkSplitOverCallsEndsThePaste) {
  KeyDecoder decoder;
  // The last four bytes are the start of the end mark, so they are held back and not given out as
  // pasted text. InPaste stays true until the mark is complete.
  decoder.Add("\x1b[200~ab\x1b[20");
  EXPECT_TRUE(decoder.InPaste());
  EXPECT_TRUE(decoder.Pending());
  // The first two bytes finish the mark that the earlier call began, and the arrow in the same
  // call must already be decoded by the normal rules.
  const auto out = decoder.Add("1~\x1b[D");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].kind, Kind::PasteEnd);
  EXPECT_EQ(out[1].key, kLeft) << "after the paste, keys are keys again";
}

TEST(KeyDecoderPaste, InputThrownAwayEndsThePaste) {
  KeyDecoder decoder;
  decoder.Add("\x1b[200~ab\x1b[2");
  // Taking the pending bytes also leaves paste mode. If it did not, the end mark would have been
  // thrown away with them, and the carriage return below would come out as a blank instead of
  // Enter.
  EXPECT_EQ(decoder.TakePending(), "\x1b[2");
  EXPECT_FALSE(decoder.InPaste());
  const auto out = decoder.Add("\r");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].key, kEnter);
}

TEST(KeyDecoderPaste, AnUnfinishedEndMarkIsDroppedOnceTimePasses) {
  KeyDecoder decoder;
  decoder.Add("\x1b[200~a\x1b[2");
  // Time passing, unlike TakePending, does not end the paste: it only settles the held bytes. A
  // slow paste can pause anywhere, and what follows the pause must still be treated as text. The
  // test joins the bytes because the number of results is not fixed here.
  const auto out = decoder.Timeout(KeyDecoder::kEscapeTimeoutMs);
  std::string all;
  for (const auto& in : out) all += in.bytes;
  EXPECT_EQ(all, "\x1b[2");
  EXPECT_FALSE(decoder.Pending());
  EXPECT_TRUE(decoder.InPaste()) << "the paste goes on until its end mark";
}

TEST(KeyDecoderTime, LoneEscapeWaitsFiftyMilliseconds) {
  KeyDecoder decoder;
  EXPECT_TRUE(decoder.Add(0x1B).empty());
  EXPECT_TRUE(decoder.Pending());
  EXPECT_TRUE(decoder.Timeout(49).empty());

  // A second decoder is used because waiting adds up: the 49 ms above would count towards the
  // limit, and the call with 50 would no longer test the exact boundary.
  KeyDecoder fresh;
  fresh.Add(0x1B);
  const auto out = fresh.Timeout(50);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].key, (PcKey{27, 0x01, 0}));
  EXPECT_FALSE(fresh.Pending());
}

TEST(KeyDecoderTime, WaitingAddsUpAndANewByteStartsItAgain) {
  KeyDecoder decoder;
  decoder.Add(0x1B);
  // The total since the first byte reaches 60 ms before anything comes out: 30, then a new byte,
  // then 30 more. Without the fresh start at the bracket the second wait would already have
  // settled it. The final 20 brings the wait since the bracket to 50.
  EXPECT_TRUE(decoder.Timeout(30).empty());
  EXPECT_TRUE(decoder.Add('[').empty()) << "ESC [ may still become a sequence";
  EXPECT_TRUE(decoder.Timeout(30).empty()) << "the byte started the wait again";
  const auto out = decoder.Timeout(20);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].key, (PcKey{0, 0x1A, kAlt})) << "Alt+[ once no more came";
}

TEST(KeyDecoderTime, WhileAQueryIsOutALoneEscapeWaitsLonger) {
  KeyDecoder decoder;
  // A reply also begins with ESC, so while one is awaited a lone Esc is held longer. Settling it
  // at the normal time could cut a slow reply in two and turn its rest into typed text.
  decoder.SetQueryPending(true);
  decoder.Add(0x1B);
  EXPECT_TRUE(decoder.Timeout(KeyDecoder::kEscapeTimeoutMs).empty()) << "the reply may still be coming";
  // Just the remainder is passed, as the first wait still counts; together the two calls make
  // exactly kQueryEscapeTimeoutMs.
  const auto out = decoder.Timeout(KeyDecoder::kQueryEscapeTimeoutMs - KeyDecoder::kEscapeTimeoutMs);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].key, (PcKey{27, 0x01, 0}));

  // The same decoder is used again to show that the longer wait ends with the query and does not
  // stick.
  decoder.SetQueryPending(false);
  decoder.Add(0x1B);
  EXPECT_EQ(decoder.Timeout(KeyDecoder::kEscapeTimeoutMs).size(), 1u);
}

TEST(KeyDecoderTime, TimeWithNothingWaitingDoesNothing) {
  KeyDecoder decoder;
  EXPECT_TRUE(decoder.Timeout(1000).empty());
  // A plain character is given out by Add itself, so nothing is left for the time-out to repeat.
  decoder.Add('a');
  EXPECT_TRUE(decoder.Timeout(1000).empty());
}

TEST(KeyDecoderTime, UnfinishedSequencesSettleAsTheyStand) {
  // When no more bytes come, the ESC is joined to the one byte after it as Alt, and the rest is
  // decoded as ordinary typing. ESC [ 1 therefore gives two keys, Alt+[ and then 1. The capital O
  // in ESC O sets kLeftShift as well.
  const struct {
    std::string bytes;
    std::vector<PcKey> keys;
  } cases[] = {
      {"\x1bO", {{0, 0x18, kAlt | kLeftShift}}},      // Alt+O
      {"\x1b[1", {{0, 0x1A, kAlt}, {'1', 0, 0}}},     // Alt+[ and 1
      {"\x1b\x1b", {{0, 0x01, kAlt}}},
  };
  for (const auto& c : cases) {
    const auto out = DecodeAll(c.bytes);
    ASSERT_EQ(out.size(), c.keys.size()) << ::testing::PrintToString(c.bytes);
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].key, c.keys[i]);
  }
}

TEST(KeyDecoderSplit, ASequenceSplitOverCallsGivesOneKey) {
  const std::string seq = "\x1b[1;5D";
  // The cut runs from 1 to size - 1, so neither piece is empty; for these six bytes that makes
  // five splits. The first leaves ESC by itself, which must wait just as the longer pieces do. A
  // new decoder for each split keeps them apart.
  for (std::size_t cut = 1; cut < seq.size(); ++cut) {
    KeyDecoder decoder;
    EXPECT_TRUE(decoder.Add(seq.substr(0, cut)).empty()) << "cut " << cut;
    EXPECT_TRUE(decoder.Pending());
    const auto out = decoder.Add(seq.substr(cut));
    ASSERT_EQ(out.size(), 1u) << "cut " << cut;
    EXPECT_EQ(out[0].key, (PcKey{0, scan::kCtrlLeft, kCtrl}));
    EXPECT_EQ(out[0].bytes, seq);
  }
}

TEST(KeyDecoderSplit, KittyAndAltSequencesSplitOverCallsGiveOneResult) {
  // Each of these has a prefix that could pass for something else: ESC ESC could be Alt+Esc, and
  // ESC [ could be Alt+[. Add must not settle for the shorter reading while more may come.
  const struct {
    std::string seq;
    Kind kind;
  } cases[] = {{"\x1b[57362;5u", Kind::Event}, {"\x1b[99;5u", Kind::Key}, {"\x1b\x1b[A", Kind::Key},
               {"\x1b[?1u", Kind::KeyboardFlags}};
  for (const auto& c : cases) {
    for (std::size_t cut = 1; cut < c.seq.size(); ++cut) {
      KeyDecoder decoder;
      EXPECT_TRUE(decoder.Add(c.seq.substr(0, cut)).empty()) << ::testing::PrintToString(c.seq) << " cut " << cut;
      const auto out = decoder.Add(c.seq.substr(cut));
      ASSERT_EQ(out.size(), 1u) << ::testing::PrintToString(c.seq) << " cut " << cut;
      EXPECT_EQ(out[0].kind, c.kind);
      EXPECT_EQ(out[0].bytes, c.seq);
    }
  }
}

TEST(KeyDecoderSplit, Utf8SplitOverCallsGivesOneCharacter) {
  KeyDecoder decoder;
  // E2 announces three bytes, so the first two calls return nothing. No time-out is given between
  // them, as that would drop the unfinished character.
  EXPECT_TRUE(decoder.Add(0xE2).empty());
  EXPECT_TRUE(decoder.Add(0x95).empty());
  const auto out = decoder.Add(0x94);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].key, (PcKey{201, 0, 0}));
}

TEST(KeyDecoderSplit, KeysBackToBackInOneCall) {
  // Nothing separates the keys, so each sequence has to end exactly at its final letter: the b
  // after ESC O P is a key of its own and not part of F1.
  const auto out = DecodeAll("a\x1b[A\x1bOPb\r");
  std::vector<PcKey> keys;
  for (const auto& in : out) keys.push_back(in.key);
  EXPECT_EQ(keys, (std::vector<PcKey>{{'a', 0, 0}, {0, scan::kUp, 0}, {0, scan::kF1, 0}, {'b', 0, 0}, {13, 0x1C, 0}}));
}

TEST(KeyDecoderSplit, EveryByteComesOutOnce) {
  // The mix covers keys, replies, bad bytes, an event and a paste in a single stream. Inside the
  // paste, the blank must carry both bytes of its line end, and the first of the two ESCs is not
  // part of the end mark. At the end, C3 is cut short by the ESC after it, and that ESC comes out
  // only through the time-out.
  const std::string input =
      "x\x1b[1;5D\xe2\x95\x94\x1b[999;1R\x1b[?62c\x82\x1b[Z\x1bq\x1b[[A\x1b[99;5u\x1b[?1u"
      "\x1b[200~p\r\n\x1b\x1b[201~\x1b\x03\xc3\x1b";
  const auto out = DecodeAll(input);
  std::string all;
  for (const auto& in : out) all += in.bytes;
  EXPECT_EQ(all, input);
}

TEST(KeyDecoderReplies, CursorReportsAndDeviceAttributesAreNoKeys) {
  // A row other than 1 cannot be a function key with a modifier, so this is a report even though
  // no query was announced. The first number is the row, the second the column.
  auto out = DecodeAll("\x1b[12;40R");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].kind, Kind::CursorReport);
  EXPECT_EQ(out[0].row, 12);
  EXPECT_EQ(out[0].col, 40);

  out = DecodeAll("\x1b[?62;22c");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].kind, Kind::DeviceAttributes);

  out = DecodeAll("\x1b[?6c");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].kind, Kind::DeviceAttributes);
}

TEST(KeyDecoderReplies, TheKeyboardProtocolsFlagsAreNoKey) {
  auto out = DecodeAll("\x1b[?1u");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].kind, Kind::KeyboardFlags);
  // The flags number is handed over in the row field, which is a screen row only in a cursor
  // report.
  EXPECT_EQ(out[0].row, 1);
  out = DecodeAll("\x1b[?0u");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].kind, Kind::KeyboardFlags);
  EXPECT_EQ(out[0].row, 0);
}

// The same six bytes have two meanings, and only the query state tells them apart. While a query
// is out, the report is returned by Add at once.
TEST(KeyDecoderReplies, WhileAQueryIsOutARowOneReportIsTheReply) {
  KeyDecoder decoder;
  decoder.SetQueryPending(true);
  auto out = decoder.Add("\x1b[1;5R");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].kind, Kind::CursorReport);
  decoder.SetQueryPending(false);
  out = decoder.Add("\x1b[1;5R");
  // With no query out the bytes may be held back, because a device attributes reply behind them
  // would make them a report. The key is therefore collected from Add and the time-out together.
  // The 5 is Ctrl, and Ctrl+F3 is 0x5E + 2 = 0x60.
  for (auto& in : decoder.Timeout(KeyDecoder::kEscapeTimeoutMs)) out.push_back(std::move(in));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].key, (PcKey{0, 0x60, kCtrl})) << "Ctrl+F3";
}

// With no query out, ESC [ 1 ; m R is F3 with a modifier, unless the device
// attributes reply that ends every query of ours follows it at once: then
// it is the late answer of a query that stopped waiting (another program's,
// killed before the answer came), and no key. Each row gives the bytes in
// the pieces they arrive in, then lets the time-out pass.
TEST(KeyDecoderReplies, ARowOneReportThatTheFenceFollowsIsNoKey) {
  const PcKey ctrl_f3{0, 0x60, kCtrl};
  const PcKey up{0, 0x48, 0};
  // In the row with two equal sequences, the first is settled as a key as soon as something other
  // than the fence follows it, and the second, right before the fence, is a report. In the row cut
  // short, the held key comes out first, then Alt+[, ? and 6, which makes four keys.
  const struct {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<Kind> kinds;
    bool expected;  // a query of ours is out
  } cases[] = {
      {"the key alone", {"\x1b[1;5R"}, {Kind::Key}, false},
      {"the report and its fence", {"\x1b[1;5R\x1b[?62;22c"}, {Kind::CursorReport, Kind::DeviceAttributes}, false},
      {"the fence in a later piece", {"\x1b[1;5R", "\x1b[?6", "2;22c"},
       {Kind::CursorReport, Kind::DeviceAttributes}, false},
      {"the protocol's flags ahead of the report", {"\x1b[?1u\x1b[1;2R\x1b[?62c"},
       {Kind::KeyboardFlags, Kind::CursorReport, Kind::DeviceAttributes}, false},
      {"a key after it", {"\x1b[1;5R\x1b[A"}, {Kind::Key, Kind::Key}, false},
      {"a letter after it", {"\x1b[1;5Rq"}, {Kind::Key, Kind::Key}, false},
      {"two keys, the second before a fence", {"\x1b[1;5R\x1b[1;5R\x1b[?6c"},
       {Kind::Key, Kind::CursorReport, Kind::DeviceAttributes}, false},
      // What was of the fence settles as it stands (Alt+[, ?, 6).
      {"a fence cut short by the time-out", {"\x1b[1;5R\x1b[?6"}, {Kind::Key, Kind::Key, Kind::Key, Kind::Key}, false},
      {"a report while a query is out", {"\x1b[1;5R"}, {Kind::CursorReport}, true},
      {"another row is never a key", {"\x1b[12;1R"}, {Kind::CursorReport}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    decoder.SetQueryPending(c.expected);
    std::vector<KeyInput> out;
    std::string bytes;
    for (const std::string& piece : c.pieces) {
      // No time passes between the pieces, so a fence split over three calls still counts as
      // following at once.
      for (auto& in : decoder.Add(piece)) out.push_back(std::move(in));
      bytes += piece;
    }
    // The wait is asked of the decoder instead of using kEscapeTimeoutMs, because the rows differ
    // in whether a query is out, and that changes how long bytes may be held.
    for (auto& in : decoder.Timeout(decoder.TimeoutMs())) out.push_back(std::move(in));
    std::vector<Kind> kinds;
    std::string seen;
    for (const KeyInput& in : out) {
      kinds.push_back(in.kind);
      seen += in.bytes;
      // The same bytes can appear as a key and as a report within one row, so the kind is tested
      // along with them.
      if (in.kind == Kind::Key && in.bytes == "\x1b[1;5R") {
        EXPECT_EQ(in.key, ctrl_f3);
      }
      if (in.kind == Kind::Key && in.bytes == "\x1b[A") {
        EXPECT_EQ(in.key, up);
      }
      // rfind with position 0 can match only at the start, so this is a prefix test. The semicolon
      // keeps the row 12 report out, as its bytes begin with ESC [ 12.
      if (in.kind == Kind::CursorReport && in.bytes.rfind("\x1b[1;", 0) == 0) {
        EXPECT_EQ(in.row, 1);
      }
    }
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_EQ(seen, bytes) << "every byte comes out once";
  }
}

TEST(KeyDecoderReplies, RowOneReportIsShiftF3UnlessAReportIsExpected) {
  // The final R stands for F3 here, and 2 is Shift, so the scan code is 0x54 + 2 = 0x56. Without
  // the time-out in DecodeAll the bytes could still be held, waiting for a fence.
  auto out = DecodeAll("\x1b[1;2R");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].kind, Kind::Key);
  EXPECT_EQ(out[0].key, (PcKey{0, 0x56, kLeftShift}));

  KeyDecoder decoder;
  // This switch is separate from SetQueryPending but settles the same doubt: the report comes
  // straight out of Add, and its second number is then a column and not a modifier.
  decoder.ExpectCursorReport(true);
  out = decoder.Add("\x1b[1;2R");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].kind, Kind::CursorReport);
  EXPECT_EQ(out[0].row, 1);
  EXPECT_EQ(out[0].col, 2);
}

TEST(KeyDecoderReplies, MatchReplyAnswersForTheFrontOfTheBytes) {
  // Partial means that more bytes could still complete a reply, as with a lone ESC, and NotMine
  // that none could. A question mark is accepted before c and u but not before R, which is why ESC
  // [ ?5;7R is refused. The length counts the reply alone: for ESC [ 5;7R with xyz behind it, it
  // is 6, and the caller keeps the rest.
  const struct {
    std::string bytes;
    Match match;
    std::size_t length;
  } cases[] = {
      {"\x1b[5;7Rxyz", Match::Complete, 6},
      {"\x1b[?64;1;2cq", Match::Complete, 10},
      {"\x1b", Match::Partial, 0},
      {"\x1b[5;", Match::Partial, 0},
      {"\x1b[?6", Match::Partial, 0},
      {"\x1b[A", Match::NotMine, 0},
      {"\x1b[5;7~", Match::NotMine, 0},
      {"\x1bOP", Match::NotMine, 0},
      {"a", Match::NotMine, 0},
      {"\x1b[?5;7R", Match::NotMine, 0},
      {"\x1b[?1uz", Match::Complete, 5},
      {"\x1b[?", Match::Partial, 0},
  };
  for (const auto& c : cases) {
    KeyInput reply;
    std::size_t length = 0;
    EXPECT_EQ(MatchReply(c.bytes, &reply, &length), c.match) << ::testing::PrintToString(c.bytes);
    // The length is compared for a complete match alone, so the zeros in the other rows are
    // placeholders and promise nothing about what is stored.
    if (c.match == Match::Complete) {
      EXPECT_EQ(length, c.length) << ::testing::PrintToString(c.bytes);
    }
  }
}

TEST(KeyDecoderTake, PendingBytesCanBeTakenOutUndecoded) {
  KeyDecoder decoder;
  // The semicolon leaves the sequence open, so all four bytes are waiting. Once taken they belong
  // to the caller, and later time must not bring them out a second time as Alt+[ and text.
  decoder.Add("\x1b[1;");
  EXPECT_EQ(decoder.TakePending(), "\x1b[1;");
  EXPECT_FALSE(decoder.Pending());
  EXPECT_TRUE(decoder.Timeout(100).empty());
}

TEST(DescribeKey, NamesForPeople) {
  // A name depends on all three fields: 8 and 127 on scan code 0x0E are Backspace and
  // Ctrl+Backspace, and 0x54 is named as Shift+F1 and not by its number. A character with scan
  // code 0 is typed text and is shown in quotes, which keeps it apart from the names of keys.
  const struct {
    PcKey key;
    const char* name;
  } cases[] = {
      {{0, scan::kCtrlLeft, kCtrl}, "Ctrl+Left"},
      {{0, scan::kF1, 0}, "F1"},
      {{0, 0x54, kLeftShift}, "Shift+F1"},
      {{0, 0x8C, kAlt}, "Alt+F12"},
      {{0, 0x2D, kAlt}, "Alt+X"},
      {{0, scan::kAlt1, kAlt}, "Alt+1"},
      {{8, 0x0E, 0}, "Backspace"},
      {{127, 0x0E, kCtrl}, "Ctrl+Backspace"},
      {{27, 0x01, 0}, "Esc"},
      {{1, 0x1E, kCtrl}, "Ctrl+A"},
      {{0, scan::kCtrl2, kCtrl}, "Ctrl+2"},
      {{0, scan::kShiftTab, kLeftShift}, "Shift+Tab"},
      {{'a', 0, 0}, "'a'"},
  };
  for (const auto& c : cases) EXPECT_EQ(DescribeKey(c.key), c.name);
}

}  // namespace
}  // namespace zel::platform

// The key decoder: byte sequences to PC keys, the lone Esc with time passed
// in, sequences split over several calls, replies to the terminal queries,
// and bytes that are no key.
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zel::platform {
namespace {

using Kind = KeyInput::Kind;

// The keys out of `bytes` given at once, with the time-out after them.
std::vector<KeyInput> DecodeAll(const std::string& bytes, KeyDecoderOptions options = {}) {
  KeyDecoder decoder(options);
  std::vector<KeyInput> out = decoder.Add(bytes);
  for (auto& in : decoder.Timeout(KeyDecoder::kEscapeTimeoutMs)) out.push_back(std::move(in));
  return out;
}

// Prints a key in a failure message.
std::string Show(const PcKey& k) {
  char text[32];
  std::snprintf(text, sizeof text, "%02X/%02X/%02X", k.ascii, k.scan, k.shifts);
  return text;
}

struct KeyCase {
  std::string bytes;
  PcKey key;
};

// Each sequence must give exactly one key.
void ExpectKeys(const std::vector<KeyCase>& cases, KeyDecoderOptions options = {}) {
  for (const KeyCase& c : cases) {
    const auto out = DecodeAll(c.bytes, options);
    ASSERT_EQ(out.size(), 1u) << "sequence " << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(out[0].kind, Kind::Key) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(out[0].key, c.key) << ::testing::PrintToString(c.bytes) << " gave " << Show(out[0].key)
                                 << ", want " << Show(c.key);
    EXPECT_EQ(out[0].bytes, c.bytes);
  }
}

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

TEST(KeyDecoderKeys, BackspaceFollowsTheEraseCharacter) {
  KeyDecoderOptions del;
  del.erase_char = 127;
  ExpectKeys({{"\x7f", {8, 0x0E, 0}}, {"\x08", {127, 0x0E, kCtrl}}}, del);
  KeyDecoderOptions bs;
  bs.erase_char = 8;
  ExpectKeys({{"\x08", {8, 0x0E, 0}}, {"\x7f", {127, 0x0E, kCtrl}}}, bs);
}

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

TEST(KeyDecoderKeys, RawBytesWhenTheTerminalIsNotUtf8) {
  KeyDecoderOptions raw;
  raw.utf8 = false;
  ExpectKeys({{"\x82", {0x82, 0, 0}}, {"\xc9", {0xC9, 0, 0}}, {"\xff", {0xFF, 0, 0}}}, raw);
}

struct DroppedCase {
  std::string bytes;
  std::size_t results;  // each an Unknown
};

TEST(KeyDecoderDropped, BytesThatAreNoCharacterGiveNoKey) {
  const DroppedCase cases[] = {
      {"\xe4\xb8\x80", 1},      // U+4E00: no glyph in code page 437
      {"\x82", 1},              // a lone continuation byte
      {"\xc0\xaf", 2},          // an overlong form
      {"\xed\xa0\x80", 3},      // a surrogate
      {"\xff", 1},              // never a lead byte
      {"\xc3", 1},              // cut short, and time passed
      {"\x1b[200~", 1},         // a sequence the tables do not know
      {"\x1b[?1049h", 1},
      {"\x1bOz", 1},
  };
  for (const DroppedCase& c : cases) {
    const auto out = DecodeAll(c.bytes);
    ASSERT_EQ(out.size(), c.results) << ::testing::PrintToString(c.bytes);
    std::string all;
    for (const auto& in : out) {
      EXPECT_EQ(in.kind, Kind::Unknown) << ::testing::PrintToString(c.bytes);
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

TEST(KeyDecoderTime, LoneEscapeWaitsFiftyMilliseconds) {
  KeyDecoder decoder;
  EXPECT_TRUE(decoder.Add(0x1B).empty());
  EXPECT_TRUE(decoder.Pending());
  EXPECT_TRUE(decoder.Timeout(49).empty());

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
  EXPECT_TRUE(decoder.Timeout(30).empty());
  EXPECT_TRUE(decoder.Add('[').empty()) << "ESC [ may still become a sequence";
  EXPECT_TRUE(decoder.Timeout(30).empty()) << "the byte started the wait again";
  const auto out = decoder.Timeout(20);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].key, (PcKey{0, 0x1A, kAlt})) << "Alt+[ once no more came";
}

TEST(KeyDecoderTime, TimeWithNothingWaitingDoesNothing) {
  KeyDecoder decoder;
  EXPECT_TRUE(decoder.Timeout(1000).empty());
  decoder.Add('a');
  EXPECT_TRUE(decoder.Timeout(1000).empty());
}

TEST(KeyDecoderTime, UnfinishedSequencesSettleAsTheyStand) {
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

TEST(KeyDecoderSplit, Utf8SplitOverCallsGivesOneCharacter) {
  KeyDecoder decoder;
  EXPECT_TRUE(decoder.Add(0xE2).empty());
  EXPECT_TRUE(decoder.Add(0x95).empty());
  const auto out = decoder.Add(0x94);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].key, (PcKey{201, 0, 0}));
}

TEST(KeyDecoderSplit, KeysBackToBackInOneCall) {
  const auto out = DecodeAll("a\x1b[A\x1bOPb\r");
  std::vector<PcKey> keys;
  for (const auto& in : out) keys.push_back(in.key);
  EXPECT_EQ(keys, (std::vector<PcKey>{{'a', 0, 0}, {0, scan::kUp, 0}, {0, scan::kF1, 0}, {'b', 0, 0}, {13, 0x1C, 0}}));
}

TEST(KeyDecoderSplit, EveryByteComesOutOnce) {
  const std::string input = "x\x1b[1;5D\xe2\x95\x94\x1b[999;1R\x1b[?62c\x82\x1b[Z\x1bq\x1b[[A\xc3\x1b";
  const auto out = DecodeAll(input);
  std::string all;
  for (const auto& in : out) all += in.bytes;
  EXPECT_EQ(all, input);
}

TEST(KeyDecoderReplies, CursorReportsAndDeviceAttributesAreNoKeys) {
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

TEST(KeyDecoderReplies, RowOneReportIsShiftF3UnlessAReportIsExpected) {
  auto out = DecodeAll("\x1b[1;2R");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].kind, Kind::Key);
  EXPECT_EQ(out[0].key, (PcKey{0, 0x56, kLeftShift}));

  KeyDecoder decoder;
  decoder.ExpectCursorReport(true);
  out = decoder.Add("\x1b[1;2R");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].kind, Kind::CursorReport);
  EXPECT_EQ(out[0].row, 1);
  EXPECT_EQ(out[0].col, 2);
}

TEST(KeyDecoderReplies, MatchReplyAnswersForTheFrontOfTheBytes) {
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
  };
  for (const auto& c : cases) {
    KeyInput reply;
    std::size_t length = 0;
    EXPECT_EQ(MatchReply(c.bytes, &reply, &length), c.match) << ::testing::PrintToString(c.bytes);
    if (c.match == Match::Complete) {
      EXPECT_EQ(length, c.length) << ::testing::PrintToString(c.bytes);
    }
  }
}

TEST(KeyDecoderTake, PendingBytesCanBeTakenOutUndecoded) {
  KeyDecoder decoder;
  decoder.Add("\x1b[1;");
  EXPECT_EQ(decoder.TakePending(), "\x1b[1;");
  EXPECT_FALSE(decoder.Pending());
  EXPECT_TRUE(decoder.Timeout(100).empty());
}

TEST(DescribeKey, NamesForPeople) {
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

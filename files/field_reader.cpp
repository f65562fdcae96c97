// A field is read in two steps. First its characters are gathered from the
// file, in pieces of 255 that are joined in one Text: a quoted field with its
// opening quote up to the closing quote, an unquoted one up to a comma, a
// carriage return or the end, with line feeds, a carriage return right after
// dropped line feeds, and NUL bytes left out. Then the field's text is taken
// from the gathered characters with the field scan that keyboard input uses,
// and the gathered Text is cut down to it, so a field costs text memory once.
#include "files/field_reader.h"

#include "console/fields.h"
#include "console/run_error.h"
#include "platform/dos/host_io.h"

namespace zel::files {

namespace {

constexpr int kNul = 0;
constexpr int kLineFeed = '\n';
constexpr int kReturn = '\r';
constexpr int kCtrlZ = 26;
constexpr int kSpace = ' ';
constexpr int kQuote = '"';
constexpr int kComma = ',';

// Collects a field's characters in pieces of 255, each added to one Text.
class Gatherer {
 public:
  // Adds one character.
  void Add(int c) {
    piece_[length_++] = static_cast<char>(c);
    if (length_ == piece_.size()) Flush();
  }

  // Adds the last piece and returns the joined characters.
  console::Text Finish() {
    Flush();
    return std::move(text_);
  }

 private:
  // Joins the piece to the characters before it.
  void Flush() {
    text_.Append(std::string_view(piece_.data(), length_));
    length_ = 0;
  }

  std::array<char, FieldReader::kPieceSize> piece_{};
  std::size_t length_ = 0;
  console::Text text_;
};

}  // namespace

// Takes the next byte from the given-back room or the block, reading the next
// block when this one is used up.
int FieldReader::Get() {
  if (has_given_back_) {
    has_given_back_ = false;
    return given_back_;
  }
  if (at_end_) return kEnd;
  if (block_place_ == block_length_) {
    const long count = platform::ReadHandle(fd_, block_.data(), block_.size());
    if (count < 0) console::RaiseDeviceFailure();
    if (count == 0) {
      at_end_ = true;
      return kEnd;
    }
    block_place_ = 0;
    block_length_ = static_cast<std::size_t>(count);
  }
  const std::uint8_t c = block_[block_place_];
  if (c == kCtrlZ) {  // the end, left where it stands
    at_end_ = true;
    return kEnd;
  }
  ++block_place_;
  return c;
}

// Keeps a looked-at character for the next read.
void FieldReader::GiveBack(int c) noexcept {
  if (c == kEnd) return;
  given_back_ = static_cast<std::uint8_t>(c);
  has_given_back_ = true;
}

// Gathers one field, uses up its terminator and takes the field's text.
console::Text FieldReader::ReadField() {
  int c = Get();
  while (c == kSpace) c = Get();
  if (c == kEnd) console::RaiseError(console::err::kInputPastEnd);

  Gatherer gathered;
  if (c == kQuote) {
    gathered.Add(c);
    for (c = Get(); c != kEnd && c != kQuote; c = Get()) {
      if (c != kNul) gathered.Add(c);
    }
    if (c == kQuote) {
      do {
        c = Get();
      } while (c == kSpace);
      if (c == kReturn) {
        c = Get();
        if (c != kLineFeed) GiveBack(c);
      } else if (c != kComma) {
        GiveBack(c);
      }
    }
  } else {
    bool after_line_feed = false;
    for (;; c = Get()) {
      if (c == kEnd || c == kComma) break;
      if (c == kReturn) {
        if (!after_line_feed) {
          c = Get();
          if (c != kLineFeed) GiveBack(c);
          break;
        }
        after_line_feed = false;  // a line end in LF CR order: dropped
      } else if (c == kLineFeed) {
        after_line_feed = true;
      } else if (c != kNul) {
        gathered.Add(c);
        after_line_feed = false;
      }
    }
  }

  console::Text text = gathered.Finish();
  const std::string_view all = text.View();
  const console::ScannedField field = console::ScanField(all, 0);
  const auto start = static_cast<std::size_t>(field.text.data() - all.data());
  text.Keep(start, field.text.size());
  return text;
}

}  // namespace zel::files

// The text memory is one counter of the bytes that all live texts hold; each
// text keeps its bytes in its own string and moves the counter whenever its
// length changes. The room is checked before a string grows, so a text that
// does not fit is never allocated.
#include "console/text.h"

#include <utility>

#include "console/run_error.h"

namespace zel::console {

namespace {

// The bytes that all live texts hold together.
std::size_t g_text_memory_used = 0;

}  // namespace

// Reports how much of the text memory the texts hold.
std::size_t TextMemoryUsed() { return g_text_memory_used; }

// Reports how much of the text memory is left.
std::size_t TextMemoryFree() { return kTextMemorySize - g_text_memory_used; }

// Makes a text from a copy of the given bytes.
Text::Text(std::string_view bytes) { Assign(bytes); }

// Makes a copy of another text, with a charge of its own.
Text::Text(const Text& other) { Assign(other.bytes_); }

// Takes over another text's bytes; the charge moves with them.
Text::Text(Text&& other) noexcept : bytes_(std::move(other.bytes_)) {
  other.bytes_.clear();
}

// Gives the text's bytes back.
Text::~Text() { g_text_memory_used -= bytes_.size(); }

// Copies another text's value in place of this one's.
Text& Text::operator=(const Text& other) {
  if (this != &other) Assign(other.bytes_);
  return *this;
}

// Takes over another text's bytes, giving this one's back.
Text& Text::operator=(Text&& other) noexcept {
  if (this != &other) {
    g_text_memory_used -= bytes_.size();
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
  }
  return *this;
}

// Replaces the value, checking the room for any growth first.
void Text::Assign(std::string_view bytes) {
  const std::size_t old_size = bytes_.size();
  Charge(bytes.size());
  bytes_.assign(bytes.data(), bytes.size());
  Settle(old_size);
}

// Adds bytes at the end, checking the room for them first.
void Text::Append(std::string_view bytes) {
  if (bytes.size() > TextMemoryFree()) RaiseError(err::kOutOfStringSpace);
  const std::size_t old_size = bytes_.size();
  bytes_.append(bytes.data(), bytes.size());
  Settle(old_size);
}

// Cuts the text down to one stretch of itself.
void Text::Keep(std::size_t start, std::size_t length) noexcept {
  const std::size_t old_size = bytes_.size();
  if (start > old_size) start = old_size;
  if (length > old_size - start) length = old_size - start;
  bytes_.erase(start + length);
  bytes_.erase(0, start);
  Settle(old_size);
}

// Empties the text.
void Text::Clear() noexcept {
  const std::size_t old_size = bytes_.size();
  bytes_.clear();
  Settle(old_size);
}

// Refuses a value whose growth does not fit in what is left.
void Text::Charge(std::size_t new_size) const {
  // The counter's own record: more in use than there is, or less than this
  // text alone holds, means the record was damaged.
  if (g_text_memory_used > kTextMemorySize || g_text_memory_used < bytes_.size()) {
    RaiseFatal(FatalCondition::StringSpaceCorrupt);
  }
  if (new_size > bytes_.size() && new_size - bytes_.size() > TextMemoryFree()) {
    RaiseError(err::kOutOfStringSpace);
  }
}

// Moves the counter by the change of this text's length.
void Text::Settle(std::size_t old_size) noexcept {
  g_text_memory_used = g_text_memory_used - old_size + bytes_.size();
}

}  // namespace zel::console

// The program's texts and the bounded memory they live in.
//
// Every text that the program keeps (a typed selection, a field read from a
// file) is a `Text`: a byte string of 0 or more bytes whose length is charged
// against one process-wide text memory of kTextMemorySize bytes. A text that
// would grow past what is left raises error 14, "Out of string space", and
// keeps the value it had; shrinking a text and destroying it give its bytes
// back. Only the bytes of a text are counted, not the bookkeeping around them,
// so a text can never hold more than kTextMemorySize bytes and a runaway input
// ends in error 14 long before the host runs short of memory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zel::console {

// The size of the text memory: what all texts of the program share.
inline constexpr std::size_t kTextMemorySize = 64 * 1024;

// The bytes of the text memory that texts hold now.
std::size_t TextMemoryUsed();

// The bytes of the text memory still free.
std::size_t TextMemoryFree();

// A byte string charged against the text memory.
class Text {
 public:
  // An empty text; it holds no text memory.
  Text() noexcept = default;

  // A text holding a copy of `bytes`; raises error 14 when they do not fit.
  explicit Text(std::string_view bytes);

  // A copy of `other`, charged anew; raises error 14 when it does not fit.
  Text(const Text& other);

  // Takes over `other`'s bytes and their charge; `other` is left empty.
  Text(Text&& other) noexcept;

  // Gives the text's bytes back to the text memory.
  ~Text();

  // Replaces the value with a copy of `other`'s; on error 14 the old value stays.
  Text& operator=(const Text& other);

  // Takes over `other`'s bytes and their charge, giving the old value back.
  Text& operator=(Text&& other) noexcept;

  // Replaces the value with `bytes` (which may lie inside this text); on
  // error 14 the old value stays.
  void Assign(std::string_view bytes);

  // Adds `bytes` at the end (they may lie inside this text); on error 14 the
  // old value stays.
  void Append(std::string_view bytes);

  // Shrinks the text to its `length` bytes from `start` (clamped to the text),
  // giving the rest back.
  void Keep(std::size_t start, std::size_t length) noexcept;

  // Makes the text empty, giving all its bytes back.
  void Clear() noexcept;

  // The bytes of the text; valid until the text next changes.
  std::string_view View() const noexcept { return bytes_; }
  operator std::string_view() const noexcept { return bytes_; }

  std::size_t Size() const noexcept { return bytes_.size(); }
  bool Empty() const noexcept { return bytes_.empty(); }

 private:
  // Makes room for a value of `new_size` bytes in place of the current one;
  // raises error 14 when the text memory cannot hold the growth.
  void Charge(std::size_t new_size) const;

  // Brings the counter in line after the value changed from `old_size` bytes.
  void Settle(std::size_t old_size) noexcept;

  std::string bytes_;
};

}  // namespace zel::console

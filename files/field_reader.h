// Reading fields from one open text file.
//
// A FieldReader stands for the reading side of one file: the host descriptor
// it reads from, a 512-byte block of the file with the place of the next byte
// in it (together the read position), the end-of-file mark, and room for one
// character that a read looked at and gave back for the next read. The mark
// is set at the physical end of the file and at a Ctrl+Z (code 26); once set
// it stays set, so every later read meets the end again. The reader does not
// own the descriptor: whoever opened it closes it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "console/text.h"

namespace zel::files {

class FieldReader {
 public:
  // The size of the blocks in which the file is read.
  static constexpr std::size_t kBlockSize = 512;
  // The size of the pieces in which a field's characters are gathered.
  static constexpr std::size_t kPieceSize = 255;

  // A reader at the start of the file open on host descriptor `fd`.
  explicit FieldReader(int fd) noexcept : fd_(fd) {}

  // Reads the next field. Raises error 62 when the end of the file comes
  // before a field, 14 when the field does not fit in the text memory, 57 when
  // the descriptor cannot be read.
  console::Text ReadField();

  // Tells whether the end-of-file mark is set.
  bool AtEnd() const noexcept { return at_end_; }

  // The host descriptor read from.
  int Descriptor() const noexcept { return fd_; }

 private:
  static constexpr int kEnd = -1;

  // The next character of the file (0 to 255), or kEnd at its end.
  int Get();

  // Puts `c` back for the next Get; the end is never put back.
  void GiveBack(int c) noexcept;

  int fd_;
  bool at_end_ = false;
  bool has_given_back_ = false;
  std::uint8_t given_back_ = 0;
  std::size_t block_place_ = 0;
  std::size_t block_length_ = 0;
  std::array<std::uint8_t, kBlockSize> block_{};
};

}  // namespace zel::files

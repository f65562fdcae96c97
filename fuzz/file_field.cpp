// Fuzz target: reading the fields of a text file, the file's bytes given.
//
// The input's last two bytes say how much of the text memory other texts
// hold already; the rest is the file, put in an anonymous memory file and
// read field by field until the end of the file (error 62) or a field that
// does not fit (error 14). What must hold: a field never holds a zero byte
// or a Ctrl+Z, the fields together are no longer than the file, there are no
// more fields than the file has bytes (plus one), the end-of-file mark is set
// once error 62 comes, and the text memory holds nothing once the texts are
// gone.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/run_error.h"
#include "console/text.h"
#include "files/field_reader.h"

namespace {

namespace console = zel::console;

// Stops the run with a report when a promise of the reader is broken.
void Require(bool holds) {
  if (!holds) std::abort();
}

// A descriptor of an anonymous file holding `bytes`, read from its start.
int MemoryFile(const std::string& bytes) {
  const int fd = memfd_create("zelfuzz", MFD_CLOEXEC);
  Require(fd >= 0);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    Require(n > 0);
    done += static_cast<std::size_t>(n);
  }
  Require(lseek(fd, 0, SEEK_SET) == 0);
  return fd;
}

}  // namespace

// Reads every field of the file that the input holds.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // Up to the whole text memory held by others, in steps that reach its edge.
  const std::size_t held =
      std::min<std::size_t>(console::kTextMemorySize, input.ConsumeIntegral<std::uint16_t>() * 2u);
  const std::string file = input.ConsumeRemainingBytesAsString();
  const int fd = MemoryFile(file);
  {
    console::Text others(std::string(held, 'x'));
    std::vector<console::Text> fields;
    std::size_t total = 0;
    zel::files::FieldReader reader(fd);
    for (;;) {
      Require(fields.size() <= file.size() + 1);
      try {
        console::Text field = reader.ReadField();
        for (char c : field.View()) Require(c != '\0' && c != '\x1a');
        total += field.Size();
        Require(total <= file.size());
        fields.push_back(std::move(field));
      } catch (const console::RunError& error) {
        if (error.number == console::err::kInputPastEnd) {
          Require(reader.AtEnd());
          break;
        }
        Require(error.number == console::err::kOutOfStringSpace);
        Require(console::TextMemoryUsed() <= console::kTextMemorySize);
        break;
      }
      Require(console::TextMemoryUsed() == held + total);
    }
  }
  Require(console::TextMemoryUsed() == 0);
  close(fd);
  return 0;
}

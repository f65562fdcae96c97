// Fuzz target: the field scan that keyboard input and file fields share.
//
// The input is a line and a place in it (its last two bytes). What must
// hold: the field is a stretch of the line itself, the place after it lies
// between the field's end and the line's end and never before where the scan
// began, so stepping on from there comes to the line's end; a single-field
// line is stored whole in a Text charged against the text memory, and every
// charge is released.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/fields.h"
#include "console/run_error.h"
#include "console/text.h"

namespace {

// Stops the run with a report when a promise of the scan is broken.
void Require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

// Scans the line field by field from the given place, and as one field.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::size_t place = input.ConsumeIntegral<std::uint16_t>();
  const std::string line = input.ConsumeRemainingBytesAsString();
  const std::string_view view(line);

  std::size_t at = place;
  for (int fields = 0; fields <= static_cast<int>(line.size()) + 1; ++fields) {
    const zel::console::ScannedField f = zel::console::ScanField(view, at);
    Require(f.next <= line.size());
    if (!f.text.empty()) {
      Require(f.text.data() >= view.data() && f.text.data() + f.text.size() <= view.data() + view.size());
      Require(static_cast<std::size_t>(f.text.data() + f.text.size() - view.data()) <= f.next);
    }
    Require(f.next >= std::min(at, line.size()));
    if (f.next >= line.size()) break;
    // A caller steps over what stands after the field (a comma) and goes on.
    at = f.next + 1;
  }

  {
    zel::console::Text stored("kept");
    try {
      const bool single = zel::console::ScanSingleField(view, stored);
      const zel::console::ScannedField f = zel::console::ScanField(view, 0);
      if (single) {
        Require(zel::console::TextEquals(stored, f.text));
      } else {
        Require(zel::console::TextEquals(stored, "kept"));
      }
    } catch (const zel::console::RunError& error) {
      // Only a field past what the text memory holds may fail, and the old value stays.
      Require(error.number == zel::console::err::kOutOfStringSpace);
      Require(zel::console::TextEquals(stored, "kept"));
    }
    Require(zel::console::TextMemoryUsed() == stored.Size());
  }
  Require(zel::console::TextMemoryUsed() == 0);
  return 0;
}

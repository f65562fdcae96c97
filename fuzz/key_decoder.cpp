// Fuzz target: the key decoder, fed the terminal's bytes in chunks with
// pauses between them.
//
// The input drives one decoder: its options first (what Backspace sends,
// UTF-8 or raw bytes), then a list of steps, each adding a few bytes, letting
// some time pass, or saying whether a cursor report is expected. What must
// hold, whatever the bytes: every byte added comes out again, in order, in
// exactly one result (or among the bytes still waiting), no result is empty,
// and once the escape timeout has passed with no byte, nothing waits.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/terminal/key_decoder.h"

namespace {

using zel::platform::KeyDecoder;
using zel::platform::KeyDecoderOptions;
using zel::platform::KeyInput;

// Stops the run with a report when a promise of the decoder is broken.
void Require(bool holds) {
  if (!holds) std::abort();
}

// Adds the bytes of `results` to `out`, checking each result.
void Collect(const std::vector<KeyInput>& results, std::string* out) {
  for (const KeyInput& in : results) {
    Require(!in.bytes.empty());
    Require(!zel::platform::DescribeInput(in).empty());
    *out += in.bytes;
  }
}

}  // namespace

// One run of the decoder over the steps that the input spells.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  KeyDecoderOptions options;
  options.erase_char = input.ConsumeBool() ? 8 : 127;
  options.utf8 = input.ConsumeBool();
  KeyDecoder decoder(options);

  std::string added;
  std::string decoded;
  while (input.remaining_bytes() > 0) {
    switch (input.ConsumeIntegralInRange<int>(0, 4)) {
      case 0:
      case 1: {
        const std::string bytes = input.ConsumeRandomLengthString(16);
        added += bytes;
        Collect(decoder.Add(bytes), &decoded);
        break;
      }
      case 2:
        Collect(decoder.Timeout(input.ConsumeIntegralInRange<int>(-1, 60)), &decoded);
        break;
      case 3:
        decoder.ExpectCursorReport(input.ConsumeBool());
        break;
      case 4:
        if (input.ConsumeIntegralInRange<int>(0, 7) == 0) decoded += decoder.TakePending();
        break;
    }
    // Everything added so far is decoded or waits, in order.
    Require(added.size() >= decoded.size());
    Require(added.compare(0, decoded.size(), decoded) == 0);
  }
  Collect(decoder.Timeout(KeyDecoder::kEscapeTimeoutMs), &decoded);
  Require(!decoder.Pending());
  Require(decoded == added);
  return 0;
}

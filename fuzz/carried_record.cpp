// Fuzz target: what the session record carries from program to program, as
// a program that joins reads it: the system's folders and the
// configuration, and the folder listings handed on.
//
// The input is the carried part's bytes; the first byte chooses which part
// they are read as. What must hold: nothing but a whole encoding is taken;
// what is taken encodes back to the very bytes read (nothing is guessed or
// dropped); a configuration taken names an absolute file, never drive Z:,
// only absolute drive folders each with the path it is named by, and a
// start drive that is a letter; a listing taken holds only names that can
// be a folder's entries (no "/", no zero byte, not "." or ".."), in byte
// order.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_tree.h"
#include "platform/dos/dos_internal.h"

namespace {

namespace internal = zel::platform::dos::internal;
using zel::fuzz::Require;

void CheckSetup(std::string_view bytes) {
  internal::CarriedSetup setup;
  if (!internal::DecodeCarried(bytes, &setup)) return;
  Require(internal::EncodeCarried(setup) == bytes);
  const internal::Config& c = setup.config;
  Require(!c.file.empty() && c.file.front() == '/');
  Require(c.drives[25].empty());
  for (std::size_t i = 0; i < c.drives.size(); ++i) {
    if (c.drives[i].empty()) continue;
    Require(c.drives[i].front() == '/' && !c.drives_named[i].empty());
  }
  Require(c.start_drive == 0 || (c.start_drive >= 'A' && c.start_drive <= 'Y'));
}

void CheckListings(std::string_view bytes) {
  std::vector<internal::KeptListing> listings;
  if (!internal::DecodeListings(bytes, &listings)) return;
  Require(internal::EncodeListings(listings, bytes.size()) == bytes);
  for (const internal::KeptListing& listed : listings) {
    Require(std::is_sorted(listed.names.begin(), listed.names.end()));
    for (const std::string& name : listed.names) {
      Require(!name.empty() && name != "." && name != "..");
      Require(name.find('/') == std::string::npos && name.find('\0') == std::string::npos);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 1) == 0) {
    CheckSetup(bytes);
  } else {
    CheckListings(bytes);
  }
  return 0;
}

// Call-site locations in the segment and offset form that the error report shows.
#include "system/location.h"

#include <dlfcn.h>

#include <cstdio>

// The program's own ELF header, where the linker maps the file: its load
// address (GNU ld and lld define it).
extern "C" [[gnu::weak]] const char __ehdr_start[];

namespace zel::system {
namespace {

const void* g_call_site = nullptr;

}  // namespace

void RecordCallSite(const void* return_address) { g_call_site = return_address; }

Location LocationOf(const void* code_address) {
  if (code_address == nullptr) return {};
  const auto address = reinterpret_cast<std::uintptr_t>(code_address);
  std::uintptr_t base = 0;
  Dl_info info{};
  if (dladdr(code_address, &info) != 0 && info.dli_fbase != nullptr) {
    base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
  } else if (__ehdr_start != nullptr) {
    // A static program has no loader to ask: its code is its own file's.
    base = reinterpret_cast<std::uintptr_t>(__ehdr_start);
  }
  const auto offset = static_cast<std::uint16_t>((address - base) & 0xFFFF);
  const auto segment = static_cast<std::uint16_t>((base >> 16) & 0xFFFF);
  return {segment, offset};
}

Location CurrentLocation() { return LocationOf(g_call_site); }

std::string FormatLocation(Location location) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", static_cast<unsigned>(location.segment),
                static_cast<unsigned>(location.offset));
  return text;
}

}  // namespace zel::system

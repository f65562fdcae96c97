// The location that the error report names: the place in the program's own
// code just after its call of the step that failed, as a segment and an
// offset. Each statement of the menu program records its call site as it
// starts; a step that fails deep inside therefore still reports the place of
// the program's call.
//
// The segment is where the system loaded the program's code, in 64 KiB
// units (the low 16 bits of that), so it changes from run to run. The offset
// is the low 16 bits of the call site's distance from the load address: the
// same call site always shows the same offset in one build. To find it:
//   nm -n -C zelnew          lists the functions with their places
// and the call site is the place P with P & 0xFFFF == offset that lies in
// the menu's code (zel::menu::...); `addr2line -f -C -e zelnew 0xP` names it.
#pragma once

#include <cstdint>
#include <string>

namespace zel::system {

struct Location {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};

// Records `return_address` (a place in the program's own code) as the call
// site of the statement that is starting.
void RecordCallSite(const void* return_address);

// The location of the last recorded call site (0000:0000 before any).
Location CurrentLocation();

// The location of a code address.
Location LocationOf(const void* code_address);

// "SSSS:OOOO", four upper-case hexadecimal digits each.
std::string FormatLocation(Location location);

}  // namespace zel::system

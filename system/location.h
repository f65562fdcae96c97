// The location that the error report names: the place in the program's own
// code just after its call of the step that failed, as a segment and an
// offset. Each statement of the menu program records its call site as it
// starts; a step that fails deep inside therefore still reports the place of
// the program's call.
//
// The segment and offset are a real-mode view of that code address A: the
// offset is the low 16 bits of A's distance from the executable's load
// address, and segment * 16 + offset == A (the segment is taken modulo 64K).
// The offset names the call site within one build, whatever the load
// address; the segment shows where the system loaded the code, so it changes
// from run to run.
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

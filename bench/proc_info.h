// What the kernel tells about a running process's memory, read from /proc.
//
// Data model: plain readings, each in KiB, taken at the moment of the call:
// the peak resident set (VmHWM of /proc/PID/status, the most the process had
// resident at any time so far) and the proportional set size (Pss of
// /proc/PID/smaps_rollup: its private pages plus its share of every page it
// shares with others, so that the PSS of a group of processes adds up to what
// the group costs the machine), and from the same file the pages no other
// process maps (Private_Clean + Private_Dirty) and the anonymous ones
// (Anonymous: heap, stack, written data; counted even while a fork shares
// them). A reading that cannot be taken (the process has gone) is nullopt.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace zel::bench {

// The peak resident set size of `pid` so far, in KiB.
std::optional<double> PeakResidentKib(pid_t pid);

// The proportional set size of `pid`, in KiB.
std::optional<double> ProportionalKib(pid_t pid);

// What one process holds, in KiB, from /proc/PID/smaps_rollup.
struct MemoryReading {
  double pss = 0;
  double private_kib = 0;    // Private_Clean + Private_Dirty
  double private_dirty = 0;  // Private_Dirty alone
  double anonymous = 0;      // Anonymous
  // What the process holds that no other program shares: its private pages,
  // and the anonymous pages it still shares with the process it was forked
  // from (Anonymous beyond Private_Dirty), which are its own all the same.
  double Own() const;
};
std::optional<MemoryReading> MemoryOf(pid_t pid);

// The host program that `pid` runs (the target of /proc/PID/exe); empty
// when it cannot be read.
std::string ProgramOf(pid_t pid);

// The live processes of session `sid`, its leader included.
std::vector<pid_t> SessionProcesses(pid_t sid);

}  // namespace zel::bench

// What the kernel tells about a running process's memory, read from /proc.
//
// Data model: plain readings, each in KiB, taken at the moment of the call:
// the peak resident set (VmHWM of /proc/PID/status, the most the process had
// resident at any time so far) and the proportional set size (Pss of
// /proc/PID/smaps_rollup: its private pages plus its share of every page it
// shares with others, so that the PSS of a group of processes adds up to what
// the group costs the machine). A reading that cannot be taken (the process
// has gone) is nullopt.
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

// The host program that `pid` runs (the target of /proc/PID/exe); empty
// when it cannot be read.
std::string ProgramOf(pid_t pid);

// The live processes of session `sid`, its leader included.
std::vector<pid_t> SessionProcesses(pid_t sid);

}  // namespace zel::bench

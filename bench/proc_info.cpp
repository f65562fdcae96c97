// Readings from /proc: one "Name:   value kB" line of a status-like file.
#include "bench/proc_info.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "tests/e2e/process_util.h"

namespace zel::bench {
namespace {

// The value in kB of the line that starts with `field` in `path`.
std::optional<double> ReadKibField(const std::string& path, const std::string& field) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) != 0) continue;
    std::istringstream words(line.substr(field.size()));
    double kib = 0;
    if (words >> kib) return kib;
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<double> PeakResidentKib(pid_t pid) {
  return ReadKibField("/proc/" + std::to_string(pid) + "/status", "VmHWM:");
}

std::optional<double> ProportionalKib(pid_t pid) {
  return ReadKibField("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss:");
}

double MemoryReading::Own() const {
  // Private_Dirty holds the private anonymous pages (a written page of a
  // private mapping is anonymous); what Anonymous has beyond it is shared.
  return private_kib + std::max(0.0, anonymous - private_dirty);
}

std::optional<MemoryReading> MemoryOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  MemoryReading m;
  int found = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string field;
    double kib = 0;
    if (!(words >> field >> kib)) continue;
    if (field == "Pss:") {
      m.pss = kib;
    } else if (field == "Private_Clean:") {
      m.private_kib += kib;
    } else if (field == "Private_Dirty:") {
      m.private_kib += kib;
      m.private_dirty = kib;
    } else if (field == "Anonymous:") {
      m.anonymous = kib;
    } else {
      continue;
    }
    ++found;
  }
  if (found < 4) return std::nullopt;
  return m;
}

std::string ProgramOf(pid_t pid) {
  char target[PATH_MAX];
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return {};
  return std::string(target, static_cast<std::size_t>(n));
}

std::vector<pid_t> SessionProcesses(pid_t sid) { return e2e::SessionMembers(sid, true); }

}  // namespace zel::bench

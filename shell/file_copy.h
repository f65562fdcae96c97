// The host side of COPY: bytes from open sources into a target file that is
// never seen half-written.
//
// The bytes go to a file of the layer's replacement (dos::Layer::BeginReplace):
// unnamed while it is written where the file system allows it, else under a
// hidden locked name beside the target. It is flushed to the disk and only
// then put in the target's place. A copy that fails on the way (a full disk,
// a file-size limit, an I/O error, a source that cannot be read) or is
// stopped (a hangup, Ctrl+Break) leaves nothing behind and the old target,
// or its absence, exactly as it was; the sources are only ever read.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <sys/stat.h>

#include "platform/dos/dos.h"

namespace zel::shell {

struct CopyOutcome {
  enum class Stage { Done, Read, Write, Stopped } stage = Stage::Done;
  int error_number = 0;  // the host error of the failed step
  bool ok() const { return stage == Stage::Done; }
  // After a copy that was done: the bytes that went into the target, and
  // which file the target now is.
  std::uint64_t bytes = 0;
  platform::dos::FileIdentity target;
};

// Copies the sources (host descriptors, each read from where it stands to its
// end, one after the other) into `target`, begun already, and commits it
// (see Replacement::Commit for its mode, owner and times). `stop` is asked
// between blocks of at most 1 MiB: true ends the copy (Stage::Stopped) with
// the target untouched. SIGXFSZ is ignored for the time of the copy, so a
// file-size limit shows as EFBIG.
CopyOutcome CopyIntoPlace(const std::vector<int>& sources, platform::dos::Layer::Replacement* target,
                          const struct stat* times_from, const std::function<bool()>& stop);

}  // namespace zel::shell

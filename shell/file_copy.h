// The host side of COPY: bytes from open sources into a target file that is
// never seen half-written.
//
// The bytes go to a temporary file beside the target (the same folder, a
// private name from mkstemp beginning with "."), which is flushed to the disk
// and only then renamed over the target. A copy that fails on the way (a full
// disk, a file-size limit, an I/O error, a source that cannot be read) removes
// its temporary file and leaves the old target, or its absence, exactly as it
// was; the sources are only ever read.
#pragma once

#include <string>
#include <vector>

#include <sys/stat.h>

namespace zel::shell {

struct CopyOutcome {
  enum class Stage { Done, Read, Write } stage = Stage::Done;
  int error_number = 0;  // the host error of the failed step
  bool ok() const { return stage == Stage::Done; }
};

// Copies the sources (host descriptors, each read from where it stands to its
// end, one after the other) into the file at `target_host`. The target keeps
// its permission bits when it exists, else gets 0666 less the umask; it takes
// the change time of `times_from` when that is given. A target without write
// permission fails as a write with EACCES, untouched. SIGXFSZ is ignored for
// the time of the copy, so a file-size limit shows as EFBIG.
CopyOutcome CopyIntoPlace(const std::vector<int>& sources, const std::string& target_host,
                          const struct stat* times_from);

}  // namespace zel::shell

// The DOS layer as the files tests see it: drive C: is a fresh host folder,
// the current drive, with the root as its current directory. It holds
// HERE.TXT ("a,b" and a line end), the folder SUB and SUB\IN.TXT ("inside").
#pragma once

#include <filesystem>

namespace zel::files::testing {

// The host folder that stands for drive C:.
const std::filesystem::path& DriveC();

}  // namespace zel::files::testing

// A drive tree for the fuzz targets that need the DOS layer: a private
// temporary folder holding drive folders C: and D:, a folder outside every
// drive, host links of every kind a tree may hold (inside a drive, into the
// other drive, out of the tree by an absolute and by a relative path, a loop,
// a dangling one), the layer's configuration mapping C: and D:, and the
// layer started on it with a session of its own. The tree is made once per
// fuzzing process and removed when it ends.
#pragma once

#include <string>

namespace zel::fuzz {

// Makes the tree and starts the layer on it (once); gives the tree's folder.
const std::string& FuzzTree();

// Puts the drive folders (and drive Z:'s) back as they were made, for a
// target whose input may change them.
void ResetDrives();

// Whether nothing outside the drive folders changed: the tree's own files
// and the outside folder are as made, and nothing was added beside them.
bool OutsideUntouched();

// Whether the host path `host` lies inside one of the tree's drive folders
// (C:, D:, or the system's Z:): the entry itself when it is there, else the
// folder that would hold it.
bool InsideSomeDrive(const std::string& host);

// Whether `host` is `folder`, or `folder` followed by plain name parts (no
// empty part, no "." or ".."), as a resolved path of that drive must be.
bool LexicallyUnder(const std::string& host, const std::string& folder);

// The canonical host folder of a drive letter of the tree ("" for none).
std::string DriveFolder(char drive);

// Stops the run with a report when a promise is broken.
void Require(bool holds);

}  // namespace zel::fuzz

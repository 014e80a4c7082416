// Where a folder lies: Windows paths as the installer sees them.
#pragma once

#include <string>
#include <string_view>

#include "installer/machine.h"

namespace tarnel::installer {

// `path` as Windows reads its text before it looks at the disk: either separator taken
// and "\" written, repeated separators and a trailing one dropped, "." and ".." resolved
// (".." never climbs above a drive, a share or the root), a "\\?\" prefix taken off.
// The letter case stays as it is.
std::string normalizedPath(std::string_view path);
// `path` normalised, then its longest part that exists (the folder itself once it is
// made, else its nearest parent) named by the system with links and junctions followed.
std::string canonicalPath(Machine& machine, const std::string& path);
// Whether the canonical `path` is `folder` or lies in it, letter case aside.
bool isInside(std::string_view path, std::string_view folder);

}  // namespace tarnel::installer

// The names of the files an install puts into its folder, and those it keeps beside
// them while it swaps them in.
#pragma once

#include <string>
#include <string_view>

namespace tarnel::installer {

// The list of the files an install put into its folder, one name a line, in that
// folder: only these are ever overwritten by a later install or removed by the uninstaller.
inline constexpr const char* kFileList = "installed-files.txt";
// Beside each installed file during an install: the new one before it takes the
// name, the old one after it stepped aside.
inline constexpr const char* kStagedSuffix = ".new";
inline constexpr const char* kOldSuffix = ".old";
// Where the archive entry `name` ("/" separated) goes in `dir`.
std::string entryPath(const std::string& dir, std::string_view name);
// The name a user knows a file by: its base name without those suffixes.
std::string fileNameShown(const std::string& path);
// The last component of a path ("\" or "/" separated).
std::string baseName(const std::string& path);

}  // namespace tarnel::installer

// Whole-file reads and durable replacement of small files.
#pragma once

#include <string>

#include "base/result.h"

namespace tarnel::platform {

struct FileContent {
  bool exists = false;  // false: the file does not exist (not an error)
  std::string bytes;
};

// Reads a whole file. A missing file is a successful result with exists == false;
// any other failure is an Error.
Result<FileContent> readFile(const std::string& path);

// Creates `dir` and its missing parents (POSIX mode `mode`; existing ones are fine).
Status createDirectories(const std::string& dir, int mode);

// Writes `bytes` to `path` (created or truncated, POSIX mode `mode`) and flushes
// them to the disk before returning, so a later rename never exposes an empty file.
Status writeFileSynced(const std::string& path, const std::string& bytes, int mode);

// Writes `bytes` in place (created or truncated, POSIX mode `mode`), without sync.
Status writeFile(const std::string& path, const std::string& bytes, int mode);

// Renames `from` over `to`, replacing an existing file atomically.
Status replaceFile(const std::string& from, const std::string& to);

}  // namespace tarnel::platform

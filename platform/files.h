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

// Creates `path` anew for a write-then-rename: whatever stands there (the leftover
// of an interrupted write, or a link) is removed, never followed, and the file is
// created exclusively (POSIX mode `mode`), so no one else's file or mode is used.
// The bytes are flushed to the disk before returning, so a later rename never
// exposes an empty file. Fails when another file takes the name meanwhile.
Status writeFileSynced(const std::string& path, const std::string& bytes, int mode);

// Writes `bytes` in place (created or truncated, POSIX mode `mode`), without sync.
Status writeFile(const std::string& path, const std::string& bytes, int mode);

// Renames `from` over `to`, replacing an existing file atomically.
Status replaceFile(const std::string& from, const std::string& to);

}  // namespace tarnel::platform

// Whole-file reads, durable replacement of small files, and what a folder holds.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tarnel::platform {

struct FileContent {
  bool exists = false;  // false: the file does not exist (not an error)
  std::string bytes;
};

// Reads a whole file. A missing file is a successful result with exists == false;
// any other failure is an Error.
Result<FileContent> readFile(const std::string& path);

// Reads a file in pieces of at most 64 KiB, handing each to `take` in order, so a large
// file never needs to fit in memory. A missing file is an Error here.
Status readFilePieces(const std::string& path, const std::function<void(std::string_view)>& take);

// The size in bytes of an existing file; none when it is missing or cannot be asked.
std::optional<std::uint64_t> fileSize(const std::string& path);

// A file written piece by piece: created or truncated by open(), kept by close(). The
// destructor closes a file still open (ignoring errors). Not thread-safe.
class FileWriter {
 public:
  FileWriter() = default;
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;
  ~FileWriter();

  Status open(const std::string& path, int mode);  // POSIX mode of a new file
  bool isOpen() const { return handle_ != kClosed; }
  Status write(std::string_view bytes);
  Status close();  // safe to call twice

 private:
  static constexpr std::intptr_t kClosed = -1;
  std::string path_;
  std::intptr_t handle_ = kClosed;  // a file descriptor, or a Windows HANDLE
};

// A file kept open for reading while nobody may change it: on Windows it is shared
// for reading only, so a write, rename or delete of it fails until it is closed, while
// it can still be read and started as a program. POSIX has no such lock; there it is
// only an open file. The destructor closes it. Not thread-safe.
class HeldFile {
 public:
#ifdef _WIN32
  static constexpr bool kRefusesWriters = true;
#else
  static constexpr bool kRefusesWriters = false;
#endif

  HeldFile() = default;
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  ~HeldFile();

  Status open(const std::string& path);
  // The whole file from its start, in pieces of at most 64 KiB.
  Status readPieces(const std::function<void(std::string_view)>& take);
  void close();

 private:
  static constexpr std::intptr_t kClosed = -1;
  std::string path_;
  std::intptr_t handle_ = kClosed;  // a file descriptor, or a Windows HANDLE
};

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

// One thing a folder holds. A link (a symbolic link, or on Windows a junction) is only
// itself: whoever walks the folder neither follows nor enters it.
struct FolderEntry {
  enum class Kind { kFile, kFolder, kLink };
  std::string path;  // the folder joined with the entry's name
  Kind kind = Kind::kFile;
};

// What `dir` holds directly, without "." and "..", in no particular order. A missing
// folder holds nothing (not an error); a folder that cannot be read is an Error.
Result<std::vector<FolderEntry>> listFolder(const std::string& dir);

// `path` as the system names it once every link and junction on the way is followed,
// in its letter case on the disk (Windows: GetFinalPathNameByHandleW, without the
// "\\?\" prefix; POSIX: realpath). None when it does not exist or cannot be opened.
std::optional<std::string> finalPath(const std::string& path);

// Renames `from` over `to`, replacing an existing file atomically.
Status replaceFile(const std::string& from, const std::string& to);

// Removes a file (a link itself, never its target); a missing file is not an error.
Status removeFile(const std::string& path);

}  // namespace tarnel::platform

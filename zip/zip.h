// Zip archives in memory: a strict reader (the installer's payload) and a small
// writer (the desktop client's support bundle), both on zlib's deflate and CRC-32.
// No zip64: an archive stays below 4 GiB and 65535 entries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tarnel::zip {

struct ZipEntry {
  std::string name;  // as stored, "/" separated
  bool directory = false;
  std::uint16_t method = 0;  // 0 stored, 8 deflate
  std::uint32_t crc32 = 0;
  std::uint64_t compressedSize = 0, size = 0;
  std::uint64_t dataOffset = 0;  // of the compressed bytes within the archive
};

// A zip archive held in memory, checked in full when opened: every header inside
// the bytes, every entry's size and CRC-32 as stored, no name that is absolute or
// holds "..". Nothing of a broken archive is ever handed out. The bytes must
// outlive the archive. Errors are technical texts ("zip: ...").
class ZipArchive {
 public:
  // Safe on any input (the fuzzing entry point).
  static Result<ZipArchive> open(std::string_view bytes);
  const std::vector<ZipEntry>& entries() const { return entries_; }
  // The entry's content, inflated and checked again.
  Result<std::string> read(const ZipEntry& entry) const;

 private:
  explicit ZipArchive(std::string_view bytes) : bytes_(bytes) {}
  std::string_view bytes_;
  std::vector<ZipEntry> entries_;
};

// The local date and time an entry carries (the format counts from 1980 in 2-second steps).
struct ZipTime {
  int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// Builds an archive entry by entry, in memory. Names are UTF-8 and marked so; they are
// written as given, so the caller keeps them relative and free of "..", which readers
// (this one too) refuse. Not thread-safe.
class ZipWriter {
 public:
  enum class Method { kStored, kDeflated };
  // Every entry carries `time`; the default is the format's first day, for archives
  // that must come out byte for byte the same.
  explicit ZipWriter(ZipTime time = {});
  // Fails, adding nothing, when the entry would not fit an archive without zip64.
  Status add(std::string_view name, std::string_view content, Method method = Method::kDeflated);
  // The archive so far with its central directory; the writer can go on adding.
  std::string finish() const;

 private:
  std::uint16_t dosTime_ = 0, dosDate_ = 0;
  std::string body_;     // local headers and data
  std::string central_;  // the central directory records
  std::uint16_t count_ = 0;
};

}  // namespace tarnel::zip

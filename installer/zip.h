// The payload archive: the zip the installer carries, read in memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tarnel::installer {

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
// outlive the archive.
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

}  // namespace tarnel::installer

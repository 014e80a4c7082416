/*
 * Builds small zip archives in memory with zip::ZipWriter and gives tests what they need to damage
 * one on purpose. centralRecord finds a record's offset by reading the directory offset out of the
 * end record, and put16 and put32 overwrite little-endian fields in place at such offsets.
 */
#include "testsupport/test_zip.h"

#include <stdexcept>

#include "zip/zip.h"

namespace tarnel::testsupport {

// An entry the writer refuses throws std::invalid_argument carrying the writer's error text, so a
// broken test setup fails at once instead of yielding a short archive.
std::string zipOf(const std::vector<TestEntry>& entries) {
  zip::ZipWriter writer;
  for (const TestEntry& e : entries) {
    Status added = writer.add(e.name, e.content, e.deflate ? zip::ZipWriter::Method::kDeflated : zip::ZipWriter::Method::kStored);
    if (!added) throw std::invalid_argument(added.error().text());
  }
  return writer.finish();
}

std::size_t centralRecord(const std::string& zip, int index) {
  const std::string signature = index < 0 ? "PK\x05\x06" : "PK\x01\x02";
  // Searched from the back, because the end record closes the archive and the same four bytes
  // could also occur earlier, inside stored content.
  std::size_t at = zip.rfind("PK\x05\x06");
  if (index < 0) return at;
  // The directory starts at the offset the end record gives.
  at = std::size_t(std::uint8_t(zip[at + 16])) | std::size_t(std::uint8_t(zip[at + 17])) << 8 |
       std::size_t(std::uint8_t(zip[at + 18])) << 16 | std::size_t(std::uint8_t(zip[at + 19])) << 24;
  // Index 0 returns the directory offset itself; each further index finds the next record
  // signature at least four bytes on, so index 2 takes two finds.
  for (int i = 0; i < index; ++i) {
    at = zip.find(signature, at + 4);
    if (at == std::string::npos) throw std::out_of_range("no such central record");
  }
  return at;
}

void put16(std::string& zip, std::size_t at, std::uint16_t value) {
  zip[at] = char(value & 0xff);
  zip[at + 1] = char(value >> 8);
}

// The low half is written first: 0x12345678 becomes the bytes 78 56 34 12.
void put32(std::string& zip, std::size_t at, std::uint32_t value) {
  put16(zip, at, std::uint16_t(value & 0xffff));
  put16(zip, at + 2, std::uint16_t(value >> 16));
}

}  // namespace tarnel::testsupport

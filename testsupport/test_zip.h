// Small zip archives made in memory for tests, and the means to damage them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnel::testsupport {

struct TestEntry {
  std::string name;
  std::string content;
  bool deflate = true;
};

// A zip archive of these entries in this order, as zip::ZipWriter writes it.
std::string zipOf(const std::vector<TestEntry>& entries);

// Offset of the index-th central directory record; the offset of the end record for
// index -1.
std::size_t centralRecord(const std::string& zip, int index);
// Overwrites a little-endian field.
void put16(std::string& zip, std::size_t at, std::uint16_t value);
void put32(std::string& zip, std::size_t at, std::uint32_t value);

}  // namespace tarnel::testsupport

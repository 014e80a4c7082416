// Small zip archives made in memory for the installer's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnel::installer::testing {

struct TestEntry {
  std::string name;
  std::string content;
  bool deflate = true;
};

// A zip archive of these entries in this order, as an archiver would write it.
std::string zipOf(const std::vector<TestEntry>& entries);

// Offset of the index-th central directory record; the offset of the end record for
// index -1.
std::size_t centralRecord(const std::string& zip, int index);
// Overwrites a little-endian field.
void put16(std::string& zip, std::size_t at, std::uint16_t value);
void put32(std::string& zip, std::size_t at, std::uint32_t value);

}  // namespace tarnel::installer::testing

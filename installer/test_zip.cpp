/*
 * Builds small zip archives byte by byte for tests, plus helpers that find a record in one and
 * overwrite its fields, so a test can damage a chosen header. zipOf writes each entry's local
 * header and data straight into the archive and collects the matching central record in a second
 * buffer. It then appends that directory and an end record giving its size and offset.
 * centralRecord reads that offset back out of the end record, and put16 and put32 overwrite
 * little-endian values at the offsets it returns.
 */
#include "installer/test_zip.h"

#include <zlib.h>

#include <stdexcept>

namespace tarnel::installer::testing {

namespace {

// Negative window bits give raw deflate with no zlib header or trailer, the form zip method 8
// stores; the buffer is sized by deflateBound so one Z_FINISH call holds the whole stream, then it
// is trimmed to total_out.
std::string rawDeflate(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, uLong(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Low byte first: add16(s, 0x0201) appends 0x01 then 0x02.
void add16(std::string& s, std::uint16_t v) {
  s += char(v & 0xff);
  s += char(v >> 8);
}
void add32(std::string& s, std::uint32_t v) {
  add16(s, std::uint16_t(v & 0xffff));
  add16(s, std::uint16_t(v >> 16));
}

}  // namespace

std::string zipOf(const std::vector<TestEntry>& entries) {
  std::string zip, central;
  for (const TestEntry& e : entries) {
    const std::string data = e.deflate ? rawDeflate(e.content) : e.content;
    // The CRC covers the uncompressed content, while the header gives the stored size (data) and
    // the original size (content) separately.
    const auto crc = std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(e.content.data()), uInt(e.content.size())));
    const std::uint16_t method = e.deflate ? 8 : 0;
    // Taken before the local header is written, so the central record can point back to where this
    // entry starts.
    const auto offset = std::uint32_t(zip.size());
    add32(zip, 0x04034b50);
    add16(zip, 20);
    add16(zip, 0);  // flags
    add16(zip, method);
    add16(zip, 0);
    // Day in bits 0-4, month in bits 5-8, years since 1980 above them: 0x21 = 1 | 1 << 5.
    add16(zip, 0x21);  // 1980-01-01
    add32(zip, crc);
    add32(zip, std::uint32_t(data.size()));
    add32(zip, std::uint32_t(e.content.size()));
    add16(zip, std::uint16_t(e.name.size()));
    add16(zip, 0);
    zip += e.name + data;

    add32(central, 0x02014b50);
    add16(central, 20);
    add16(central, 20);
    add16(central, 0);
    add16(central, method);
    add16(central, 0);
    add16(central, 0x21);
    add32(central, crc);
    add32(central, std::uint32_t(data.size()));
    add32(central, std::uint32_t(e.content.size()));
    add16(central, std::uint16_t(e.name.size()));
    add16(central, 0);
    add16(central, 0);
    add16(central, 0);
    add16(central, 0);
    add32(central, 0);
    add32(central, offset);
    central += e.name;
  }
  // The end record: both disk numbers zero, the entry count twice, then the directory's size, its
  // offset and a zero comment length.
  const auto cdOffset = std::uint32_t(zip.size());
  zip += central;
  add32(zip, 0x06054b50);
  add16(zip, 0);
  add16(zip, 0);
  add16(zip, std::uint16_t(entries.size()));
  add16(zip, std::uint16_t(entries.size()));
  add32(zip, std::uint32_t(central.size()));
  add32(zip, cdOffset);
  add16(zip, 0);
  return zip;
}

std::size_t centralRecord(const std::string& zip, int index) {
  const std::string signature = index < 0 ? "PK\x05\x06" : "PK\x01\x02";
  std::size_t at = zip.rfind("PK\x05\x06");
  if (index < 0) return at;
  // The directory starts at the offset the end record gives.
  at = std::size_t(std::uint8_t(zip[at + 16])) | std::size_t(std::uint8_t(zip[at + 17])) << 8 |
       std::size_t(std::uint8_t(zip[at + 18])) << 16 | std::size_t(std::uint8_t(zip[at + 19])) << 24;
  // Index 0 is the directory's start itself; each further round searches past the record just
  // found, so index 2 takes two searches, and too few records throws.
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

void put32(std::string& zip, std::size_t at, std::uint32_t value) {
  put16(zip, at, std::uint16_t(value & 0xffff));
  put16(zip, at + 2, std::uint16_t(value >> 16));
}

}  // namespace tarnel::installer::testing

// A strict reader of zip archives in memory: the central directory is trusted only
// after every offset and size in it has been checked against the bytes, and every
// entry is inflated and its CRC-32 compared before the archive is handed out.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "base/strings.h"
#include "zip/format.h"
#include "zip/texts.h"
#include "zip/zip.h"

namespace tarnel::zip {
namespace {

// Little-endian fields of a record known to lie inside the bytes.
class Fields {
 public:
  // Keeps a pointer to byte `at` and checks no bounds, so each caller must first prove that every
  // offset it reads lies inside the bytes.
  Fields(std::string_view bytes, std::size_t at) : p_(reinterpret_cast<const unsigned char*>(bytes.data()) + at) {}
  // Low byte first: the bytes 0x50 0x4b read as 0x4b50.
  std::uint16_t u16(std::size_t off) const { return std::uint16_t(p_[off] | p_[off + 1] << 8); }
  // Two 16-bit halves, the lower one at `off`.
  std::uint32_t u32(std::size_t off) const { return std::uint32_t(u16(off)) | std::uint32_t(u16(off + 2)) << 16; }

 private:
  const unsigned char* p_;
};

// Whether [offset, offset + length) lies within [0, limit).
bool inside(std::uint64_t offset, std::uint64_t length, std::uint64_t limit) {
  // Subtracting from `limit` instead of adding to `offset` cannot overflow, and the first test
  // keeps the subtraction from wrapping; for example, offset 10 with limit 15 admits a length of 5
  // but not 6.
  return offset <= limit && length <= limit - offset;
}

// Rejects names that are empty, hold a NUL, start with a slash or backslash, carry a drive letter,
// or contain ".." anywhere, so even "a..b" is refused.
bool safeName(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  if (name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // "C:\x" and drive-relative "C:x"
  return name.find("..") == std::string::npos;
}

// Inflates (or copies) the entry's data chunk by chunk into `sink`, then checks the
// size and CRC-32 against the directory.
template <class Sink>
Status inflateEntry(std::string_view bytes, const ZipEntry& e, Sink&& sink) {
  // `open` has already checked that this range lies before the central directory.
  std::string_view data = bytes.substr(e.dataOffset, e.compressedSize);
  std::uint64_t produced = 0;
  uLong crc = crc32(0, nullptr, 0);
  // Output is counted before it reaches `sink`, so a stream that inflates past the declared size
  // stops at the first chunk over it instead of growing without end.
  auto take = [&](const unsigned char* p, std::size_t n) -> bool {
    produced += n;
    if (produced > e.size) return false;
    crc = crc32_z(crc, p, n);
    sink(reinterpret_cast<const char*>(p), n);
    return true;
  };
  if (e.method == kStored) {
    if (!take(reinterpret_cast<const unsigned char*>(data.data()), data.size())) {
      return Error(strprintf(texts::kZipSize, e.name.c_str()));
    }
  } else {
    z_stream z{};
    // Negative window bits select raw deflate with no zlib header, as zip stores it.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return Error(strprintf(texts::kZipData, e.name.c_str()));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    std::size_t left = data.size();
    unsigned char out[64 * 1024];
    int rc = Z_OK;
    bool fits = true;
    while (rc == Z_OK && fits) {
      // zlib counts in 32 bits; feed large inputs in slices.
      if (z.avail_in == 0 && left > 0) {
        // Slices of at most 1 GiB fit a `uInt`.
        z.avail_in = uInt(std::min<std::size_t>(left, 1u << 30));
        left -= z.avail_in;
      }
      z.next_out = out;
      z.avail_out = sizeof out;
      rc = inflate(&z, Z_NO_FLUSH);
      // With no input left, Z_BUF_ERROR means the data is truncated; `rc` then is not
      // Z_STREAM_END, so `whole` is false and the entry is reported as corrupt.
      if (rc == Z_BUF_ERROR && z.avail_in == 0 && left == 0) break;  // input ends before the stream does
      // Also runs after Z_STREAM_END, so the last chunk of output is counted and checksummed.
      fits = take(out, sizeof out - z.avail_out);
    }
    // Bytes left over after the end of the deflate stream also count as corrupt data.
    bool whole = rc == Z_STREAM_END && z.avail_in == 0 && left == 0;
    inflateEnd(&z);
    if (!fits) return Error(strprintf(texts::kZipSize, e.name.c_str()));
    if (!whole) return Error(strprintf(texts::kZipData, e.name.c_str()));
  }
  // Catches output shorter than declared, for both stored and deflated entries.
  if (produced != e.size) return Error(strprintf(texts::kZipSize, e.name.c_str()));
  if (crc != e.crc32) return Error(strprintf(texts::kZipChecksum, e.name.c_str()));
  return {};
}

// The end-of-central-directory record: the last one whose comment reaches exactly
// to the end of the bytes.
Result<std::size_t> findEnd(std::string_view bytes) {
  if (bytes.size() < kEndSize) return Error(texts::kZipNoEnd);
  // The comment length is a 16-bit field, so the record starts at most 22 + 65535 bytes before the
  // end; for shorter inputs `lowest` is 0.
  std::size_t lowest = bytes.size() - std::min<std::size_t>(bytes.size(), kEndSize + 0xffff);
  // Scanning backward makes the last match win, and breaking at `lowest` keeps the unsigned `at`
  // from wrapping.
  for (std::size_t at = bytes.size() - kEndSize;; --at) {
    Fields f(bytes, at);
    // A signature alone is not enough: 22 bytes plus the comment length must reach exactly to the
    // end.
    if (f.u32(0) == kEndSignature && at + kEndSize + f.u16(20) == bytes.size()) return at;
    if (at == lowest) break;
  }
  return Error(texts::kZipNoEnd);
}

}  // namespace

Result<ZipArchive> ZipArchive::open(std::string_view bytes) {
  auto end = findEnd(bytes);
  if (!end) return end.error();
  Fields eocd(bytes, *end);
  // Offsets 10, 12 and 16 hold the total entry count, the directory's size and the directory's
  // start.
  const std::uint64_t count = eocd.u16(10), cdSize = eocd.u32(12), cdOffset = eocd.u32(16);
  // Nonzero disk numbers, a per-disk count that differs from the total, or an all-ones field mark
  // a multi-disk or zip64 archive.
  if (eocd.u16(4) != 0 || eocd.u16(6) != 0 || eocd.u16(8) != count || count == 0xffff || cdSize == 0xffffffff ||
      cdOffset == 0xffffffff) {
    return Error(texts::kZip64);
  }
  // The directory must end no later than where the end record starts.
  if (!inside(cdOffset, cdSize, *end)) return Error(strprintf(texts::kZipBounds, "central directory"));

  ZipArchive archive(bytes);
  std::uint64_t at = cdOffset;
  const std::uint64_t cdEnd = cdOffset + cdSize;
  while (at < cdEnd) {
    if (!inside(at, kCentralSize, cdEnd)) return Error(strprintf(texts::kZipBounds, "central directory entry"));
    Fields c(bytes, at);
    if (c.u32(0) != kCentralSignature) return Error(strprintf(texts::kZipHeader, "central directory"));
    const std::uint64_t nameLen = c.u16(28), extraLen = c.u16(30), commentLen = c.u16(32);
    // The name, extra field and comment must fit inside the directory as well.
    if (!inside(at + kCentralSize, nameLen + extraLen + commentLen, cdEnd)) {
      return Error(strprintf(texts::kZipBounds, "central directory entry"));
    }
    ZipEntry e;
    e.name.assign(bytes.substr(at + kCentralSize, nameLen));
    const std::uint16_t flags = c.u16(8);
    e.method = c.u16(10);
    e.crc32 = c.u32(16);
    e.compressedSize = c.u32(20);
    e.size = c.u32(24);
    const std::uint64_t local = c.u32(42);
    at += kCentralSize + nameLen + extraLen + commentLen;

    if (!safeName(e.name)) return Error(strprintf(texts::kZipName, e.name.c_str()));
    // A nonzero field at offset 34, the entry's starting disk, is refused together with the zip64
    // markers.
    if (e.compressedSize == 0xffffffff || e.size == 0xffffffff || local == 0xffffffff || c.u16(34) != 0) {
      return Error(texts::kZip64);
    }
    if (flags & kEncryptedFlag) return Error(strprintf(texts::kZipEncrypted, e.name.c_str()));
    if (e.method != kStored && e.method != kDeflated) {
      return Error(strprintf(texts::kZipMethod, e.name.c_str(), unsigned(e.method)));
    }
    // Local headers must lie before the central directory.
    if (!inside(local, kLocalSize, cdOffset)) return Error(strprintf(texts::kZipBounds, e.name.c_str()));
    Fields l(bytes, local);
    const std::uint64_t localName = l.u16(26), localExtra = l.u16(28);
    // Besides signature, name length and method, the local name bytes must equal the directory's;
    // the `min` keeps `substr` within the bytes.
    if (l.u32(0) != kLocalSignature || localName != nameLen || l.u16(8) != e.method ||
        bytes.substr(local + kLocalSize, std::min<std::uint64_t>(localName, bytes.size() - local - kLocalSize)) !=
            e.name) {
      return Error(strprintf(texts::kZipHeader, e.name.c_str()));
    }
    // The local extra length may differ from the directory's, so the data offset is taken from the
    // local header.
    e.dataOffset = local + kLocalSize + localName + localExtra;
    if (!inside(e.dataOffset, e.compressedSize, cdOffset)) return Error(strprintf(texts::kZipBounds, e.name.c_str()));
    e.directory = e.name.back() == '/';
    // Every entry is inflated once here with a sink that drops the output, so corrupt data fails
    // `open` rather than a later `read`.
    if (Status whole = inflateEntry(bytes, e, [](const char*, std::size_t) {}); !whole) return whole.error();
    archive.entries_.push_back(std::move(e));
  }
  // Catches a directory that holds more or fewer records than the end record declares.
  if (archive.entries_.size() != count) {
    return Error(strprintf(texts::kZipCount, static_cast<unsigned long long>(archive.entries_.size()),
                            static_cast<unsigned long long>(count)));
  }
  return archive;
}

// Inflates and checks the CRC again on every call; `reserve` can trust `entry.size` because `open`
// confirmed it.
Result<std::string> ZipArchive::read(const ZipEntry& entry) const {
  std::string content;
  content.reserve(entry.size);
  Status read = inflateEntry(bytes_, entry, [&](const char* p, std::size_t n) { content.append(p, n); });
  if (!read) return read.error();
  return content;
}

}  // namespace tarnel::zip

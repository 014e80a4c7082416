// Writes zip archives in memory: a local header and the data per entry, then the
// central directory and its end record, all without zip64.
#include <zlib.h>

#include <algorithm>
#include <limits>

#include "base/strings.h"
#include "zip/format.h"
#include "zip/texts.h"
#include "zip/zip.h"

namespace tarnel::zip {
namespace {

constexpr std::uint16_t kVersion = 20;  // 2.0: deflate
constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();

void put16(std::string& out, std::uint16_t v) {
  out += char(v & 0xff);
  out += char(v >> 8);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, std::uint16_t(v & 0xffff));
  put16(out, std::uint16_t(v >> 16));
}

std::uint32_t crcOf(std::string_view data) {
  uLong crc = crc32(0, nullptr, 0);
  return std::uint32_t(crc32_z(crc, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

// Raw deflate (no zlib header), fed in slices: zlib counts in 32 bits.
Result<std::string> deflated(std::string_view data, std::string_view name) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return Error(strprintf(texts::kZipDeflate, std::string(name).c_str()));
  }
  std::string out;
  unsigned char buffer[64 * 1024];
  std::size_t left = data.size();
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (z.avail_in == 0 && left > 0) {
      z.avail_in = uInt(std::min<std::size_t>(left, 1u << 30));
      left -= z.avail_in;
    }
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    rc = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - z.avail_out);
    if (rc == Z_BUF_ERROR) rc = Z_OK;  // no progress this round; more input or room follows
  }
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return Error(strprintf(texts::kZipDeflate, std::string(name).c_str()));
  return out;
}

}  // namespace

ZipWriter::ZipWriter(ZipTime t) {
  // The format cannot say a year before 1980 or after 2107.
  const int year = std::clamp(t.year, 1980, 2107);
  dosDate_ = std::uint16_t((year - 1980) << 9 | std::clamp(t.month, 1, 12) << 5 | std::clamp(t.day, 1, 31));
  dosTime_ = std::uint16_t(std::clamp(t.hour, 0, 23) << 11 | std::clamp(t.minute, 0, 59) << 5 |
                           std::clamp(t.second, 0, 59) / 2);
}

Status ZipWriter::add(std::string_view name, std::string_view content, Method method) {
  if (name.empty()) return Error(texts::kZipEmptyName);
  if (count_ == std::numeric_limits<std::uint16_t>::max()) return Error(texts::kZipTooMany);
  const std::string shown(name);
  if (name.size() > std::numeric_limits<std::uint16_t>::max() || content.size() >= kMax32) {
    return Error(strprintf(texts::kZipTooLarge, shown.c_str()));
  }
  std::string packed;
  if (method == Method::kDeflated) {
    auto d = deflated(content, name);
    if (!d) return d.error();
    packed = std::move(*d);
  }
  const std::string_view data = method == Method::kDeflated ? std::string_view(packed) : content;
  // Everything that follows, central directory included, must stay within 32-bit offsets.
  const std::uint64_t grows = kLocalSize + name.size() + data.size() + kCentralSize + name.size();
  if (body_.size() + central_.size() + grows + kEndSize >= kMax32) {
    return Error(strprintf(texts::kZipTooLarge, shown.c_str()));
  }

  const std::uint16_t methodCode = method == Method::kDeflated ? kDeflated : kStored;
  const std::uint32_t crc = crcOf(content), offset = std::uint32_t(body_.size());
  // The fields local header and central record share, from "version needed" on.
  std::string common;
  put16(common, kVersion);
  put16(common, kUtf8NameFlag);
  put16(common, methodCode);
  put16(common, dosTime_);
  put16(common, dosDate_);
  put32(common, crc);
  put32(common, std::uint32_t(data.size()));
  put32(common, std::uint32_t(content.size()));
  put16(common, std::uint16_t(name.size()));
  put16(common, 0);  // extra field

  put32(body_, kLocalSignature);
  body_ += common;
  body_ += name;
  body_ += data;

  put32(central_, kCentralSignature);
  put16(central_, kVersion);  // made by: MS-DOS attributes
  central_ += common;
  put16(central_, 0);  // comment
  put16(central_, 0);  // disk
  put16(central_, 0);  // internal attributes
  put32(central_, 0);  // external attributes
  put32(central_, offset);
  central_ += name;
  ++count_;
  return {};
}

std::string ZipWriter::finish() const {
  std::string out = body_ + central_;
  put32(out, kEndSignature);
  put16(out, 0);  // this disk
  put16(out, 0);  // the directory's disk
  put16(out, count_);
  put16(out, count_);
  put32(out, std::uint32_t(central_.size()));
  put32(out, std::uint32_t(body_.size()));
  put16(out, 0);  // comment
  return out;
}

}  // namespace tarnel::zip

// Why an archive cannot be read or written. Technical texts: the program that shows
// one puts its own words in front ("安装包数据损坏：").
#pragma once

namespace tarnel::zip::texts {

// Texts whose format holds %s take an entry name or the name of a record, such as "central
// directory".
inline constexpr const char* kZipNoEnd = "zip: no end of central directory";
inline constexpr const char* kZip64 = "zip: zip64 and multi-disk archives are not supported";
inline constexpr const char* kZipBounds = "zip: %s lies outside the archive";
inline constexpr const char* kZipHeader = "zip: bad %s header";
// Takes the number of records found first, then the number the end record declares.
inline constexpr const char* kZipCount = "zip: the central directory holds %llu entries, its end says %llu";
inline constexpr const char* kZipName = "zip: unsafe entry name \"%s\"";
inline constexpr const char* kZipEncrypted = "zip: %s is encrypted";
// Takes the entry name, then the method number.
inline constexpr const char* kZipMethod = "zip: %s uses compression method %u";
inline constexpr const char* kZipData = "zip: %s: corrupt compressed data";
inline constexpr const char* kZipSize = "zip: %s: size does not match";
inline constexpr const char* kZipChecksum = "zip: %s: CRC-32 mismatch";
// The last four texts are returned by the writer's `add`, for an empty name, an entry or archive
// too large for 32-bit fields, too many entries, and a failed deflate.
inline constexpr const char* kZipEmptyName = "zip: an entry needs a name";
inline constexpr const char* kZipTooLarge = "zip: %s does not fit an archive without zip64";
inline constexpr const char* kZipTooMany = "zip: more entries than an archive without zip64 holds";
inline constexpr const char* kZipDeflate = "zip: %s: deflate failed";

}  // namespace tarnel::zip::texts

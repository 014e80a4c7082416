// The record signatures and sizes of the zip format that reader and writer share.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnel::zip {

inline constexpr std::uint32_t kEndSignature = 0x06054b50;
inline constexpr std::uint32_t kCentralSignature = 0x02014b50;
inline constexpr std::uint32_t kLocalSignature = 0x04034b50;
inline constexpr std::size_t kEndSize = 22, kCentralSize = 46, kLocalSize = 30;
inline constexpr std::uint16_t kEncryptedFlag = 1;
inline constexpr std::uint16_t kUtf8NameFlag = 1 << 11;
inline constexpr std::uint16_t kStored = 0, kDeflated = 8;

}  // namespace tarnel::zip

/*
 * Formats SHA-256 digests as lowercase hex, two characters per byte, high nibble first.
 */
#include "platform/crypto.h"

namespace tarnel::platform {

std::string sha256Hex(std::string_view data) { return hexOf(sha256(data)); }

std::string hexOf(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(64);
  for (std::uint8_t byte : digest) {
    // Byte 0xba yields 'b' then 'a'.
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xf];
  }
  return hex;
}

}  // namespace tarnel::platform

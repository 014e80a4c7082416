// Cryptographic hashes and randomness from the platform (BCrypt / OpenSSL).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnel::platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view data);
// The digest as 64 lowercase hexadecimal characters.
std::string sha256Hex(std::string_view data);
// Cryptographically strong random bytes.
std::string randomBytes(std::size_t count);

}  // namespace tarnel::platform

// Cryptographic hashes and randomness from the platform (BCrypt / OpenSSL).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tarnel::platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view data);
// The digest as 64 lowercase hexadecimal characters.
std::string sha256Hex(std::string_view data);
// The digest as 64 lowercase hexadecimal characters.
std::string hexOf(const Sha256Digest& digest);

// SHA-256 over data that arrives in pieces, such as a file read in chunks.
class Sha256Hasher {
 public:
  Sha256Hasher();
  ~Sha256Hasher();
  Sha256Hasher(const Sha256Hasher&) = delete;
  Sha256Hasher& operator=(const Sha256Hasher&) = delete;

  void update(std::string_view piece);
  // The digest of everything added; the hasher is spent afterwards.
  Sha256Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Cryptographically strong random bytes.
std::string randomBytes(std::size_t count);

}  // namespace tarnel::platform

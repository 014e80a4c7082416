/*
 * Implements hashing and randomness with OpenSSL, turning each failed OpenSSL call or wrong digest
 * length into an immediate abort through cryptoFailure. The streaming hasher keeps its OpenSSL
 * digest context in State, which frees it on destruction.
 */
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/crypto.h"

namespace tarnel::platform {
namespace {

// Hashing and randomness do not fail on a working system; going on with a wrong
// digest or predictable bytes would be worse than stopping.
[[noreturn]] void cryptoFailure(const char* what) {
  std::fprintf(stderr, "fatal: %s failed\n", what);
  std::abort();
}

}  // namespace

Sha256Digest sha256(std::string_view data) {
  Sha256Digest digest{};
  unsigned int length = 0;
  // The length check makes sure all 32 digest bytes were written.
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    cryptoFailure("SHA-256");
  }
  return digest;
}

struct Sha256Hasher::State {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(context); }
};

Sha256Hasher::Sha256Hasher() : state_(std::make_unique<State>()) {
  // EVP_MD_CTX_new may return null, so the context is checked before it is initialised.
  if (!state_->context || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1) cryptoFailure("SHA-256");
}

Sha256Hasher::~Sha256Hasher() = default;

void Sha256Hasher::update(std::string_view piece) {
  if (EVP_DigestUpdate(state_->context, piece.data(), piece.size()) != 1) cryptoFailure("SHA-256");
}

Sha256Digest Sha256Hasher::finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(state_->context, digest.data(), &length) != 1 || length != digest.size()) {
    cryptoFailure("SHA-256");
  }
  return digest;
}

std::string randomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  auto* out = reinterpret_cast<unsigned char*>(bytes.data());
  while (count > 0) {
    // RAND_bytes takes an int count, so larger requests are filled in chunks of at most INT_MAX; a
    // count of zero skips the loop and returns an empty string.
    int chunk = count > INT_MAX ? INT_MAX : static_cast<int>(count);
    if (RAND_bytes(out, chunk) != 1) cryptoFailure("random number generation");
    out += chunk;
    count -= static_cast<std::size_t>(chunk);
  }
  return bytes;
}

}  // namespace tarnel::platform

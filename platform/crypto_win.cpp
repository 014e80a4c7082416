/*
 * Computes SHA-256 digests and random bytes through Windows CNG, and stops the process on any
 * failure instead of returning an error. One SHA-256 provider is opened on first use and shared.
 * Each hash object, for a one-shot sha256 call or a Sha256Hasher, is created against that
 * provider, fed in chunks and finished. Its HashHandle destroys it when it goes out of scope.
 */
#include <windows.h>

#include <bcrypt.h>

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

// The CNG calls take a ULONG length, so each call gets at most 1 GiB and a size_t length is never
// cut short when narrowed. For example, 3 GiB on a 64-bit build becomes three calls.
constexpr ULONG kMaxChunk = 1u << 30;

ULONG chunkOf(std::size_t remaining) {
  return remaining > kMaxChunk ? kMaxChunk : static_cast<ULONG>(remaining);
}

// Opened once and kept for the life of the process.
BCRYPT_ALG_HANDLE sha256Provider() {
  // A function-local static, so the lambda runs once even when the first calls come at the same
  // time, and the handle is never closed.
  static BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
      cryptoFailure("SHA-256 provider");
    }
    return h;
  }();
  return provider;
}

struct HashHandle {
  BCRYPT_HASH_HANDLE h = nullptr;
  ~HashHandle() {
    if (h) BCryptDestroyHash(h);
  }
};

void hashData(BCRYPT_HASH_HANDLE hash, std::string_view data) {
  auto* in = reinterpret_cast<PUCHAR>(const_cast<char*>(data.data()));
  for (std::size_t remaining = data.size(); remaining > 0;) {
    ULONG chunk = chunkOf(remaining);
    if (!BCRYPT_SUCCESS(BCryptHashData(hash, in, chunk, 0))) cryptoFailure("SHA-256");
    in += chunk;
    remaining -= chunk;
  }
}

void createHash(HashHandle& hash) {
  if (!BCRYPT_SUCCESS(BCryptCreateHash(sha256Provider(), &hash.h, nullptr, 0, nullptr, 0, 0))) {
    cryptoFailure("SHA-256");
  }
}

Sha256Digest finishHash(HashHandle& hash) {
  Sha256Digest digest{};
  if (!BCRYPT_SUCCESS(BCryptFinishHash(hash.h, digest.data(), static_cast<ULONG>(digest.size()), 0))) {
    cryptoFailure("SHA-256");
  }
  return digest;
}

}  // namespace

Sha256Digest sha256(std::string_view data) {
  HashHandle hash;
  createHash(hash);
  hashData(hash.h, data);
  return finishHash(hash);
}

struct Sha256Hasher::State {
  HashHandle hash;
};

Sha256Hasher::Sha256Hasher() : state_(std::make_unique<State>()) { createHash(state_->hash); }

Sha256Hasher::~Sha256Hasher() = default;

void Sha256Hasher::update(std::string_view piece) { hashData(state_->hash.h, piece); }

// Once BCryptFinishHash has run, the hash object cannot take further update or finish calls.
Sha256Digest Sha256Hasher::finish() { return finishHash(state_->hash); }

std::string randomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  auto* out = reinterpret_cast<PUCHAR>(bytes.data());
  for (std::size_t remaining = count; remaining > 0;) {
    ULONG chunk = chunkOf(remaining);
    // A null algorithm handle with this flag draws from the system's preferred generator. A count
    // of zero skips the loop and returns an empty string.
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      cryptoFailure("random number generation");
    }
    out += chunk;
    remaining -= chunk;
  }
  return bytes;
}

}  // namespace tarnel::platform

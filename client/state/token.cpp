// The token at rest. Where the platform can seal secrets for the current user
// (DPAPI on Windows) the file holds "dpapi:" + base64 of the sealed bytes; where it
// cannot, the token stays plain and the file's mode keeps other users out.
#include "base/base64.h"
#include "client/state/state.h"
#include "client/state/texts.h"
#include "platform/secret.h"

namespace tarnel::state {

static constexpr std::string_view kSealedPrefix = "dpapi:";

Result<std::string> sealToken(const std::string& token) {
  if (token.empty() || !platform::secretProtectionAvailable()) return token;
  auto sealed = platform::protectSecret(token);
  if (!sealed) return sealed.error().wrap(texts::kSealFailed);
  return std::string(kSealedPrefix) + base64Encode(*sealed);
}

Result<std::string> revealToken(const std::string& stored) {
  if (!stored.starts_with(kSealedPrefix)) return stored;  // plain, from an older file or POSIX
  auto bytes = base64Decode(std::string_view(stored).substr(kSealedPrefix.size()));
  if (!bytes) return Error(texts::kTokenMalformed);
  auto plain = platform::unprotectSecret(*bytes);
  if (!plain) return plain.error().wrap(texts::kTokenUnreadable);
  return *plain;
}

}  // namespace tarnel::state

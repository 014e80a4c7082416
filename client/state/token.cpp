// The token at rest. Where the platform can seal secrets for the current user
// (DPAPI on Windows) the file holds "dpapi:" + base64 of the sealed bytes; where it
// cannot, the token stays plain and the file's mode keeps other users out.
#include "base/base64.h"
#include "client/state/state.h"
#include "platform/secret.h"

namespace tarnel::state {

static constexpr std::string_view kSealedPrefix = "dpapi:";

Result<std::string> sealToken(const std::string& token) {
  if (token.empty() || !platform::secretProtectionAvailable()) return token;
  auto sealed = platform::protectSecret(token);
  if (!sealed) return sealed.error().wrap("保护令牌失败: ");
  return std::string(kSealedPrefix) + base64Encode(*sealed);
}

Result<std::string> revealToken(const std::string& stored) {
  if (!stored.starts_with(kSealedPrefix)) return stored;  // plain, from an older file or POSIX
  auto bytes = base64Decode(std::string_view(stored).substr(kSealedPrefix.size()));
  if (!bytes) return Error("读取令牌失败: 格式无效");
  auto plain = platform::unprotectSecret(*bytes);
  if (!plain) return plain.error().wrap("读取令牌失败: ");
  return *plain;
}

}  // namespace tarnel::state

#include "platform/secret.h"

namespace tarnel::platform {

// No per-user key store here: callers keep secrets in files of mode 0600.
bool secretProtectionAvailable() {
  return false;
}

Result<std::string> protectSecret(std::string_view plain) {
  return std::string(plain);
}

Result<std::string> unprotectSecret(std::string_view sealed) {
  return std::string(sealed);
}

}  // namespace tarnel::platform

// Per-user protection of secrets at rest: DPAPI on Windows. POSIX has no such
// store; there the callers rely on file mode 0600 and protection is the identity.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace tarnel::platform {

// Whether protect() really encrypts (true on Windows).
bool secretProtectionAvailable();
// Encrypts `plain` for the current user (raw bytes out).
Result<std::string> protectSecret(std::string_view plain);
// Reverses protectSecret.
Result<std::string> unprotectSecret(std::string_view sealed);

}  // namespace tarnel::platform

// The current user's registry (HKEY_CURRENT_USER), read through the system's API, so
// that text arrives whole whatever code page a console tool would print it in.
// Windows only: elsewhere there is no registry and nothing is found.
#pragma once

#include <optional>
#include <string>

namespace tarnel::platform {

// The REG_SZ value `name` of the key `subkey` ("Software\\...") of HKEY_CURRENT_USER;
// nullopt when the key or the value is missing or holds no such text.
std::optional<std::string> userRegistryText(const std::string& subkey, const std::string& name);

}  // namespace tarnel::platform

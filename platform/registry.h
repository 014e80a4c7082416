// The current user's registry (HKEY_CURRENT_USER), read through the system's API, so
// that text arrives whole whatever code page a console tool would print it in.
// Windows only: elsewhere there is no registry and nothing is found.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace tarnel::platform {

// The REG_SZ value `name` of the key `subkey` ("Software\\...") of HKEY_CURRENT_USER;
// nullopt when the key or the value is missing or holds no such text.
std::optional<std::string> userRegistryText(const std::string& subkey, const std::string& name);

// One value to write: a text (REG_SZ) or a number (REG_DWORD).
struct RegistryValue {
  std::string name;
  std::string text;
  std::optional<std::uint32_t> number;  // set: a REG_DWORD, and `text` is unused
  bool operator==(const RegistryValue&) const = default;
};

// Creates the key `subkey` of HKEY_CURRENT_USER when missing and writes `values` into
// it in order, through one open key (no reg.exe run per value). Stops at the first
// value that cannot be written. Elsewhere than Windows: an error.
Status setUserRegistryValues(const std::string& subkey, const std::vector<RegistryValue>& values);

// Removes the value `name` of the key `subkey` of HKEY_CURRENT_USER; a missing key or
// value is no error. Elsewhere than Windows: nothing to do.
Status deleteUserRegistryValue(const std::string& subkey, const std::string& name);

}  // namespace tarnel::platform

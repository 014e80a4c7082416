/*
 * Where there is no registry, reads find nothing, writes fail with an error and deletions succeed
 * doing nothing.
 */
#include "platform/registry.h"

namespace tarnel::platform {

std::optional<std::string> userRegistryText(const std::string&, const std::string&) { return std::nullopt; }

Status setUserRegistryValues(const std::string&, const std::vector<RegistryValue>&) {
  return Error("there is no registry here");
}

Status deleteUserRegistryValue(const std::string&, const std::string&) { return {}; }

}  // namespace tarnel::platform

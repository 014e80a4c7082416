#include "platform/registry.h"

namespace tarnel::platform {

std::optional<std::string> userRegistryText(const std::string&, const std::string&) { return std::nullopt; }

}  // namespace tarnel::platform

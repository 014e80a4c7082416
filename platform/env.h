// Environment variables as UTF-8.
#pragma once

#include <optional>
#include <string>

namespace tarnel::platform {

std::optional<std::string> getEnv(const std::string& name);
// Sets (or, with an empty value, removes) a variable of this process.
void setEnv(const std::string& name, const std::string& value);

}  // namespace tarnel::platform

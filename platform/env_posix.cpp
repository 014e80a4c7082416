/*
 * Reads and writes this process's environment through the C library, where an empty value removes
 * the variable instead of storing it.
 */
#include <cstdlib>

#include "platform/env.h"

namespace tarnel::platform {

std::optional<std::string> getEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

void setEnv(const std::string& name, const std::string& value) {
  if (value.empty()) {
    ::unsetenv(name.c_str());
  } else {
    ::setenv(name.c_str(), value.c_str(), 1);
  }
}

}  // namespace tarnel::platform

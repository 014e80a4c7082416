#include <windows.h>

#include <cstdlib>

#include "platform/env.h"
#include "platform/win_text.h"

namespace tarnel::platform {

std::optional<std::string> getEnv(const std::string& name) {
  std::wstring wide = widen(name);
  DWORD n = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(wide.c_str(), value.data(), n);
  value.resize(n);
  return narrow(value);
}

void setEnv(const std::string& name, const std::string& value) {
  // Both the Win32 block and the C runtime's copy, so _wgetenv readers agree.
  std::wstring wideName = widen(name), wideValue = widen(value);
  SetEnvironmentVariableW(wideName.c_str(), value.empty() ? nullptr : wideValue.c_str());
  _wputenv_s(wideName.c_str(), wideValue.c_str());
}

}  // namespace tarnel::platform

#include <windows.h>

#include "platform/registry.h"
#include "platform/win_text.h"

namespace tarnel::platform {

std::optional<std::string> userRegistryText(const std::string& subkey, const std::string& name) {
  const std::wstring key = widen(subkey), value = widen(name);
  // The value may change between the two calls; a second size query covers a grown one.
  for (int attempt = 0; attempt < 2; ++attempt) {
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
        ERROR_SUCCESS) {
      return std::nullopt;
    }
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    size = DWORD(text.size() * sizeof(wchar_t));
    LSTATUS read = RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value.c_str(), RRF_RT_REG_SZ, nullptr, text.data(), &size);
    if (read == ERROR_MORE_DATA) continue;
    if (read != ERROR_SUCCESS) return std::nullopt;
    text.resize(wcsnlen(text.c_str(), text.size()));
    return narrow(text);
  }
  return std::nullopt;
}

}  // namespace tarnel::platform

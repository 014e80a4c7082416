/*
 * Reads, writes and deletes named values under a subkey of the current user's registry hive,
 * converting names and text with widen and narrow. A read asks for the value's size first and then
 * reads it into a buffer of that size. A write opens the key, creating it if needed, and stops at
 * the first value that fails. A delete counts a missing key or value as success.
 */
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
    // The size is in bytes. The buffer gets one extra wchar_t so that a value stored without its
    // terminator still ends in one. For example, 10 bytes gives 5 + 1 = 6 characters, and size
    // becomes 12.
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    size = DWORD(text.size() * sizeof(wchar_t));
    LSTATUS read = RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value.c_str(), RRF_RT_REG_SZ, nullptr, text.data(), &size);
    // ERROR_MORE_DATA means the value grew after the size query, so the loop asks again. If the
    // second attempt also fails this way, the function falls through to nullopt.
    if (read == ERROR_MORE_DATA) continue;
    if (read != ERROR_SUCCESS) return std::nullopt;
    // Cuts the text at the first NUL, which drops the terminator and the spare slot.
    text.resize(wcsnlen(text.c_str(), text.size()));
    return narrow(text);
  }
  return std::nullopt;
}

Status setUserRegistryValues(const std::string& subkey, const std::vector<RegistryValue>& values) {
  HKEY key = nullptr;
  // Opens the key if it exists and creates it if not. The handle is asked only for KEY_SET_VALUE
  // access.
  LSTATUS opened = RegCreateKeyExW(HKEY_CURRENT_USER, widen(subkey).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_SET_VALUE, nullptr, &key, nullptr);
  if (opened != ERROR_SUCCESS) return windowsError("HKCU\\" + subkey, DWORD(opened));
  Status result;
  for (const RegistryValue& value : values) {
    LSTATUS written;
    if (value.number) {
      DWORD number = *value.number;
      written = RegSetValueExW(key, widen(value.name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                               sizeof number);
    } else {
      // The byte count includes the terminating NUL: "ab" is stored as 3 × 2 = 6 bytes.
      std::wstring text = widen(value.text);
      written = RegSetValueExW(key, widen(value.name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                               DWORD((text.size() + 1) * sizeof(wchar_t)));
    }
    // Values written before a failure stay written. The key is closed on both the success path and
    // the failure path.
    if (written != ERROR_SUCCESS) {
      result = windowsError("HKCU\\" + subkey + " " + value.name, DWORD(written));
      break;
    }
  }
  RegCloseKey(key);
  return result;
}

Status deleteUserRegistryValue(const std::string& subkey, const std::string& name) {
  LSTATUS deleted = RegDeleteKeyValueW(HKEY_CURRENT_USER, widen(subkey).c_str(), widen(name).c_str());
  // A missing key or value counts as deleted, so deleting the same value twice succeeds.
  if (deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND || deleted == ERROR_PATH_NOT_FOUND) return {};
  return windowsError("HKCU\\" + subkey + " " + name, DWORD(deleted));
}

}  // namespace tarnel::platform

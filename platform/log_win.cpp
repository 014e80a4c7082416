#include <windows.h>

#include "platform/log_output.h"
#include "platform/win_handle.h"
#include "platform/win_text.h"

namespace tarnel::platform::logoutput {

std::FILE* openAppend(const std::string& path) {
  // "N": the handle is not inherited by child processes.
  return _wfopen(widen(path).c_str(), L"abN");
}

void writeStandardError(std::string_view text) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (isNoHandle(err)) return;
  DWORD mode = 0;
  if (GetConsoleMode(err, &mode)) {
    // A console shows Chinese only through the wide-character API, whatever
    // its code page.
    std::wstring wide = widen(text);
    DWORD written = 0;
    WriteConsoleW(err, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  while (!text.empty()) {
    DWORD written = 0;
    if (!WriteFile(err, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written == 0)
      return;
    text.remove_prefix(written);
  }
}

}  // namespace tarnel::platform::logoutput

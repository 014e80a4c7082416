#include <windows.h>

#include "platform/system_folder.h"
#include "platform/win_text.h"

namespace tarnel::platform {

std::string systemFolder() {
  // Asked for its length first: the folder may lie deeper than MAX_PATH allows for.
  const UINT length = GetSystemDirectoryW(nullptr, 0);
  if (length == 0) return "";
  std::wstring folder(length, L'\0');
  const UINT written = GetSystemDirectoryW(folder.data(), length);
  if (written == 0 || written >= length) return "";
  folder.resize(written);
  return narrow(folder);
}

}  // namespace tarnel::platform

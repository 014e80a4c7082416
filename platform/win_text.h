// UTF-8 <-> UTF-16 at the edge of the Win32 API (Windows build only).
#pragma once

#include <string>
#include <string_view>

namespace tarnel::platform {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
// The text of a Win32 error code (FormatMessageW), without trailing line end.
std::string windowsErrorText(unsigned long code);

}  // namespace tarnel::platform

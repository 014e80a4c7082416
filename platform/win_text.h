// UTF-8 <-> UTF-16 and error texts at the edge of the Win32 API (Windows build only).
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace tarnel::platform {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
// The text of a Win32 error code (FormatMessageW), without trailing line end.
std::string windowsErrorText(unsigned long code);
// "what: <the text of code>", the form every failed Win32 call takes for the user.
Error windowsError(std::string_view what, unsigned long code);
// The same for GetLastError(): call it before anything else can change that.
Error lastWindowsError(std::string_view what);

}  // namespace tarnel::platform

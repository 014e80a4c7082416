/*
 * Converts text between UTF-8 and UTF-16 for Win32 calls and turns Win32 error codes into readable
 * text for Error values. Each conversion asks the system for the output length first and then
 * converts into a string of exactly that size. windowsError and lastWindowsError build on
 * windowsErrorText, and lastWindowsError reads GetLastError at the moment it is called.
 */
#include "platform/win_text.h"

#include <windows.h>

namespace tarnel::platform {

std::wstring widen(std::string_view utf8) {
  // Empty input returns at once, because a zero input length makes the conversion call fail
  // instead of giving an empty result.
  if (utf8.empty()) return {};
  // First pass with no buffer returns the number of UTF-16 units needed; the second pass writes
  // into a string of exactly that length.
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  // Same two passes in the other direction; n counts UTF-8 bytes, so one UTF-16 unit of CJK text
  // takes three.
  int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr,
                              nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

std::string windowsErrorText(unsigned long code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, which is
  // why that buffer is released with LocalFree; IGNORE_INSERTS keeps placeholders in the message
  // from reading arguments that are not passed.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // n is the number of characters written, or 0 when the code has no message; system texts end in
  // spaces and line ends, trimmed just below.
  std::wstring text = n ? std::wstring(buffer, n) : L"";
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L' ' || text.back() == L'\r' || text.back() == L'\n')) text.pop_back();
  // A code without a system text still gives something to show, e.g. "Windows error 12345".
  if (text.empty()) return "Windows error " + std::to_string(code);
  return narrow(text);
}

Error windowsError(std::string_view what, unsigned long code) {
  return Error(std::string(what) + ": " + windowsErrorText(code));
}

// GetLastError is read while this call's arguments are evaluated, so it must follow the failing
// call directly.
Error lastWindowsError(std::string_view what) { return windowsError(what, GetLastError()); }

}  // namespace tarnel::platform

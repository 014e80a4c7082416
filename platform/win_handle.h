// Ownership of Win32 kernel handles (Windows build only; no public header includes it).
#pragma once

#include <windows.h>

#include <utility>

namespace tarnel::platform {

// Win32 has two ways of saying "no handle": NULL (OpenProcess, OpenProcessToken,
// CreateEvent, CreateJobObject, CreateThread fail with it) and INVALID_HANDLE_VALUE
// (CreateFileW, CreateToolhelp32Snapshot fail with it; GetStdHandle may give either).
// Both are none here. GetCurrentProcess()'s pseudo-handle has the value of
// INVALID_HANDLE_VALUE and is never to be closed, so it counts as none too.
inline bool isNoHandle(HANDLE h) { return h == nullptr || h == INVALID_HANDLE_VALUE; }

// Owns one kernel handle and closes it once. Whatever call made the handle, `if (!h)`
// is the failure check, with the reason still in GetLastError().
class WinHandle {
 public:
  WinHandle() = default;
  explicit WinHandle(HANDLE h) : h_(isNoHandle(h) ? nullptr : h) {}
  ~WinHandle() { close(); }
  WinHandle(WinHandle&& other) noexcept : h_(other.release()) {}
  WinHandle& operator=(WinHandle&& other) noexcept {
    if (this != &other) {
      close();
      h_ = other.release();
    }
    return *this;
  }
  WinHandle(const WinHandle&) = delete;
  WinHandle& operator=(const WinHandle&) = delete;

  // The handle, or null for none; still owned by this object.
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  // Hands the handle over to the caller, who closes it; this object is left empty.
  HANDLE release() { return std::exchange(h_, nullptr); }
  // Closes the handle now; safe to call twice. False when CloseHandle failed (the
  // reason in GetLastError()); the handle is given up either way.
  bool close() { return h_ ? CloseHandle(std::exchange(h_, nullptr)) != 0 : true; }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace tarnel::platform

// The process-wide logger. Every line reads
//   2026/12/16 09:38:57 [prefix] message
// with local date and time. There are no levels. Never log a password or a token.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace tarnel::platform {

// Sets the prefix and the destination: standard error when `file` is empty, else
// the file opened for appending. Returns false when the file cannot be opened (the
// logger then keeps writing to standard error).
//
// With `rotateAt` above 0, a file never grows past it: before a line would cross it,
// the file becomes FILE.1 (replacing the one there) and a new FILE is begun, so the
// two together hold at most twice `rotateAt`, the newest lines always in FILE.
bool setupLog(std::string prefix, const std::string& file = "", std::uint64_t rotateAt = 0);

// Where the daemon and the desktop client keep their logs: two files of this size each.
inline constexpr std::uint64_t kLogRotateAt = 5 * 1024 * 1024;

// Writes one line. Line ends at the end of the message are dropped; a CR or LF
// inside it is written as the two characters "\r" or "\n", so a message never
// spans lines.
void logLine(std::string_view message);

// printf-style convenience: logf("已登录 %s", account.c_str()).
void logf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats one line as the logger would at the given local time (for tests).
std::string formatLogLine(std::string_view prefix, std::string_view message, int year, int month, int day,
                          int hour, int minute, int second);

}  // namespace tarnel::platform

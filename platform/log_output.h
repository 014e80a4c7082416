// The operating-system half of the logger (log_win.cpp / log_posix.cpp); the
// line format and the locking live in log.cpp. Internal to the platform package.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace tarnel::platform::logoutput {

// Opens `path` for appending (created with mode 0644 where modes exist), not
// inherited by child processes; nullptr when it cannot be opened.
std::FILE* openAppend(const std::string& path);
// Writes whole lines to standard error: through the console's wide-character
// API when standard error is a Windows console, else as the UTF-8 bytes.
void writeStandardError(std::string_view text);

}  // namespace tarnel::platform::logoutput

// Where the daemon's start-up login takes its password from. On the command line a
// password is visible to every local user (POSIX lists every process's arguments) or
// to the user's other programs (Windows), so it may also come from a file or from
// standard input.
#pragma once

#include <cstdio>
#include <string>

#include "base/result.h"

namespace tarnel {

// The -password option itself; "-" for the first line of `input` (standard input);
// or, with -password-file, the first line of that file, which is only read. The line
// ends are not part of the password. Both options at once is an error.
Result<std::string> startupPassword(const std::string& option, const std::string& file, std::FILE* input);

}  // namespace tarnel

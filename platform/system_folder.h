// Where the system's own programs live, so that they are started by their full path:
// a bare name is looked up in PATH, where anyone who can write to one of its folders
// could plant a program of the same name.
#pragma once

#include <string>

namespace tarnel::platform {

// %SystemRoot%\System32 on Windows, as the system names it (not from the environment,
// which the caller's parent chose); /usr/bin on POSIX. Empty when it cannot be had.
std::string systemFolder();

}  // namespace tarnel::platform

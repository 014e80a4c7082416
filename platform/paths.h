// Well-known per-user folders and facts about the running program.
#pragma once

#include <string>

namespace tarnel::platform {

// The roaming per-user configuration folder: %APPDATA% on Windows. On POSIX the
// APPDATA variable when set, else $XDG_CONFIG_HOME, else ~/.config. Empty when it
// cannot be determined (the variable on Windows is empty).
std::string configDir();
// The user's own folder: %USERPROFILE% on Windows, $HOME on POSIX. Empty when unknown.
std::string userProfileDir();
// %LOCALAPPDATA% on Windows; ~/.local/share on POSIX. Empty when unknown.
std::string localAppDataDir();
// The temporary directory, without trailing separator.
std::string tempDir();
// The user's desktop folder. Empty when unknown.
std::string desktopDir();
// Absolute path of the running executable; empty when it cannot be determined.
std::string executablePath();
// The directory part of a path ("" for a bare name).
std::string dirName(const std::string& path);
// Whether `path` names the same place whatever the current folder and drive are:
// "C:\x" or "\\server\share\x" on Windows (not "x", "C:x" or "\x"), "/x" on POSIX.
bool isAbsolutePath(const std::string& path);
// Joins two path pieces with the platform's separator.
std::string joinPath(const std::string& dir, const std::string& name);
// The executable suffix of this platform: ".exe" on Windows, "" elsewhere.
const char* exeSuffix();

}  // namespace tarnel::platform

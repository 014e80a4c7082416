// What undoes an install: the per-user uninstall entry the Apps list shows, the
// uninstaller program in the install folder, and the script it runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/programs/programs.h"
#include "platform/registry.h"

namespace tarnel::installer {

// The per-user uninstall entry: this key under HKEY_CURRENT_USER.
inline constexpr const char* kUninstallSubkey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tarnel";
// The values of the uninstall entry of `release`, in order: the payload's size in KiB
// and the install's day as "yyyymmdd" go into it too.
std::vector<platform::RegistryValue> uninstallEntry(const std::string& dir, const std::string& release,
                                                    std::uint64_t sizeKiB, const std::string& installDate);

// The uninstaller program in the install folder: the Apps list's and the start
// menu's way to uninstall. It asks about the logs and settings (nothing when given
// kUninstallerQuiet) and runs uninstall.ps1 without a console window.
inline const std::string kUninstallerName = programs::windowsFileOf(programs::kUninstaller);
inline constexpr const char* kUninstallerQuiet = "-quiet";

// The uninstall script, the same for every install (LF line ends). Its switch
// -RemoveData also removes the logs and the settings.
std::string uninstallScript();
// The arguments of powershell.exe that run uninstall.ps1 of `dir`.
std::vector<std::string> uninstallScriptArgs(const std::string& dir, bool removeData);

}  // namespace tarnel::installer

// The system programs the installer and the uninstaller start, by their full path.
#pragma once

#include <string>

#include "base/result.h"

namespace tarnel::installer {

// Windows PowerShell under the system folder `systemDir`: started by this full path, as
// a powershell.exe found through PATH could be anyone's. An error when `systemDir` is
// not a full path.
Result<std::string> powerShellPath(const std::string& systemDir);

}  // namespace tarnel::installer

// The system programs the installer and the uninstaller start, by their full path.
#include "base/strings.h"
#include "installer/install_files.h"
#include "installer/system_tools.h"
#include "installer/texts.h"
#include "platform/paths.h"

namespace tarnel::installer {

Result<std::string> powerShellPath(const std::string& systemDir) {
  // A relative folder would be looked for from the current one: the Downloads folder an
  // installer runs from, say.
  if (!platform::isAbsolutePath(systemDir)) {
    return Error(strprintf(texts::kNoSystemFolder, systemDir.c_str(), "powershell.exe"));
  }
  return entryPath(systemDir, "WindowsPowerShell/v1.0/powershell.exe");
}

}  // namespace tarnel::installer

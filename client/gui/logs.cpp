// Where the GUI's logs live, and the one rotation the daemon's log gets at each start.
#include "client/gui/config.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace tarnel::gui {

std::string logDir() {
  std::string base = platform::localAppDataDir();
  return platform::joinPath(base.empty() ? platform::tempDir() : base, "Tarnel");
}

Status rotateLog(const std::string& path, std::uintmax_t limit) {
  auto size = platform::fileSize(path);
  if (!size || *size <= limit) return {};  // missing (or unreadable): appending will create or tell
  return platform::replaceFile(path, path + ".1");
}

}  // namespace tarnel::gui

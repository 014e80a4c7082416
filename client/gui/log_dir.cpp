// Where the desktop client's logs live.
#include "client/gui/log_dir.h"
#include "platform/paths.h"

namespace tarnel::gui {

std::string logDir() {
  std::string base = platform::localAppDataDir();
  return platform::joinPath(base.empty() ? platform::tempDir() : base, "Tarnel");
}

}  // namespace tarnel::gui

// The desktop client's log: gui.log beside the daemon's tarneld.log.
#include "client/gui/win32/gui_log.h"
#include "client/gui/log_dir.h"
#include "client/gui/texts.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/paths.h"

namespace tarnel::gui {

std::string setupLog() {
  std::string dir = logDir();
  (void)platform::createDirectories(dir, 0755);
  std::string file = platform::joinPath(dir, "gui.log");
  return platform::setupLog(texts::kLogPrefix, file, platform::kLogRotateAt) ? file : "";
}

}  // namespace tarnel::gui

// Where the desktop client keeps its log and the daemon's.
#pragma once

#include <string>

namespace tarnel::gui {

// The GUI's log folder: %LOCALAPPDATA%\Tarnel, or "Tarnel" in the temporary directory
// when LOCALAPPDATA is empty. Holds "gui.log" and the daemon's "tarneld.log".
std::string logDir();

}  // namespace tarnel::gui

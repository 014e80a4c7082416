// The desktop client's own log file.
#pragma once

#include <string>

namespace tarnel::gui {

// Makes gui.log in logDir() the process's log (rotated at platform::kLogRotateAt);
// its path, or empty when it could not be opened and lines go to standard error.
std::string setupLog();

}  // namespace tarnel::gui

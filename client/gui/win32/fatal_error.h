// How the desktop client fails before its main window exists.
#pragma once

#include <string>

namespace tarnel::gui {

// Shows an error box owned by no window; returns once the user closed it.
void showError(const std::string& title, const std::string& text);
// Logs `message`, shows it in the start-failure box and ends the process with exit code 1.
[[noreturn]] void fail(const std::string& message);

}  // namespace tarnel::gui

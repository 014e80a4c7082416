// The fatal-error box of the start-up.
#include "client/gui/win32/fatal_error.h"

#include <cstdlib>

#include "client/gui/texts.h"
#include "platform/log.h"
#include "wingui/wingui.h"

namespace tarnel::gui {

void showError(const std::string& title, const std::string& text) {
  // No main window exists yet, so the box has no owner.
  wingui::messageBox(nullptr, title, text, wingui::MessageIcon::Error);
}

void fail(const std::string& message) {
  platform::logf(texts::kLogFailed, message.c_str());
  showError(texts::kStartFailedTitle, message);
  std::exit(1);
}

}  // namespace tarnel::gui

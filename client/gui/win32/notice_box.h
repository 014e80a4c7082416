// The boxes the views show for a notice.
#pragma once

#include "client/gui/notice.h"
#include "wingui/wingui.h"

namespace tarnel::gui {

// A standard box with one OK button and the notice's icon.
void showNotice(wingui::Window* owner, const notice& n);
// A warning box with the program's title.
void warn(wingui::Window* owner, const std::string& text);

}  // namespace tarnel::gui

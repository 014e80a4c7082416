// The settings dialog (service address, autostart and notifications).
#pragma once

#include <functional>

#include "wingui/wingui.h"

namespace tarnel::gui {

class mainWindow;

// Reads what the dialog shows, opens it over the main window and, once saved,
// restarts the daemon, which reads the address only when it starts. The dialog's own
// "检查更新" calls `checkUpdates` with the dialog as owner.
void runSettings(mainWindow& main, const std::function<void(wingui::Window* owner)>& checkUpdates);

}  // namespace tarnel::gui

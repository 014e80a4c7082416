// The update check's boxes, the progress dialog and the hand-over to the installer.
#include "client/gui/win32/app.h"

namespace tarnel::gui {

void app::checkUpdates(bool manual, wingui::Window* owner) {}

}  // namespace tarnel::gui

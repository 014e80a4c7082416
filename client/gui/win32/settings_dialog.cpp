// The settings dialog and the about box.
#include "client/gui/win32/app.h"

namespace tarnel::gui {

void app::doSettings() {}
void app::doAbout() {}

}  // namespace tarnel::gui

// "导出诊断信息…": where the support bundle goes, and its making off the UI thread.
#pragma once

#include <string>
#include <vector>

#include "wingui/wingui.h"

namespace tarnel::gui {

// Asks for the file with the save dialog over `owner` (the desktop, a dated name),
// then builds and writes the bundle on a task, with `owner` busy and `button` disabled
// meanwhile, and tells where it went or why it failed in a box over `owner`.
// `passwords` are those the client holds besides its saved login (the login row's).
void exportDiagnostics(wingui::Window& owner, wingui::PushButton& button, wingui::TaskRunner& tasks,
                       std::vector<std::string> passwords);

}  // namespace tarnel::gui

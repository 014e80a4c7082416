// The new-tunnel and edit-tunnel dialogs. Each checks its input while it is open
// (warnings owned by the dialog, input kept, the focus back on the field to fix).
#pragma once

#include <optional>
#include <vector>

#include "client/gui/dialog_input.h"
#include "wingui/wingui.h"

namespace tarnel::gui {

// The checked request once "创建" was accepted over `owner`; nullopt when cancelled or
// when the dialog could not be made (after its box).
std::optional<tunnelRequest> askNewTunnel(wingui::Window& owner, std::vector<nodeInfo> offered);
// The same for "保存" of the edit dialog of `tunnel`.
std::optional<tunnelRequest> askTunnelEdit(wingui::Window& owner, const tunnelState& tunnel);

}  // namespace tarnel::gui

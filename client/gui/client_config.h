// The service address the desktop client uses, from client.json.
#pragma once

#include <string>

namespace tarnel::gui {

// The service address: state::configServer, never empty. The settings save it with
// state::saveClientConfig.
std::string loadClientConfig();

}  // namespace tarnel::gui

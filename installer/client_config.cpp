// client.json as the installer reads and writes it, through the code the daemon
// and the desktop client use, so that all three programs agree on the file.
#include "client/gui/config.h"
#include "client/state/state.h"
#include "installer/installer.h"

namespace tarnel::installer {

Status writeClientConfig(const std::string& server) { return gui::saveClientConfig(server); }

std::string readClientConfigServer() { return state::clientConfigServerTrimmed(); }

}  // namespace tarnel::installer

// The one reading of client.json the desktop client makes: the state package's.
#include "client/gui/client_config.h"
#include "client/state/state.h"

namespace tarnel::gui {

std::string loadClientConfig() { return state::configServer(); }

}  // namespace tarnel::gui

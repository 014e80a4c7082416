// The GUI's views of client.json and state.json: its built-in default address, and
// the daemon's login only for the address the GUI itself uses.
#include "base/strings.h"
#include "client/gui/config.h"
#include "client/gui/texts.h"
#include "client/state/state.h"

namespace tarnel::gui {

std::string loadClientConfig() {
  std::string server = state::clientConfigServer();
  return server.empty() ? TARNEL_DEFAULT_SERVER : server;
}

credential loadCred() {
  credential result = state::readLogin(state::statePath());
  const std::string server = loadClientConfig();
  // The token belongs to the server that issued it: until the daemon has switched to
  // a newly saved address (and the user logged in there), there is none for it.
  if (trimRight(result.Server, '/') != trimRight(server, '/')) result.Token.clear();
  result.Server = server;
  return result;
}

std::string switchedText(const credential& before, const std::string& saved) {
  std::string text = texts::kSwitchedTo + saved;
  if (!before.Token.empty() && trimRight(before.Server, '/') != trimRight(saved, '/')) text += texts::kLogInAgain;
  return text;
}

}  // namespace tarnel::gui

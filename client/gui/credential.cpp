// The daemon's login from state.json, only for the address the GUI itself uses.
#include "client/gui/credential.h"
#include "client/gui/client_config.h"
#include "client/gui/texts.h"
#include "client/state/state.h"

namespace tarnel::gui {

credential loadCred() {
  credential result = state::readLogin(state::statePath());
  const std::string server = loadClientConfig();
  // Until the daemon has switched to a newly saved address (and the user logged in
  // there), it holds no token for it.
  if (!state::sameServer(result.Server, server)) result.Token.clear();
  result.Server = server;
  return result;
}

bool dropsLogin(const credential& before, const std::string& saved) {
  return !before.Token.empty() && !state::sameServer(before.Server, saved);
}

std::string switchedText(const credential& before, const std::string& saved) {
  std::string text = texts::kSwitchedTo + saved;
  if (dropsLogin(before, saved)) text += texts::kLogInAgain;
  return text;
}

}  // namespace tarnel::gui

// The daemon's login as the desktop client borrows it, and what a new address does to it.
#pragma once

#include <string>

#include "client/state/state.h"

namespace tarnel::gui {

// The daemon's login as the GUI borrows it for its own control-plane calls.
using credential = state::Login;

// Server from client.json (never from the state file), the daemon's token and account.
// The token only while the daemon's login is for that same server.
credential loadCred();
// Whether saving `saved` ends the login the daemon holds: it was for another server.
bool dropsLogin(const credential& before, const std::string& saved);
// What the settings tell after a save: "已切换到 " and the address, and the request
// to log in again when a login of another server was dropped.
std::string switchedText(const credential& before, const std::string& saved);

}  // namespace tarnel::gui

// The GUI's view of the client's files (client.json and state.json, which the state
// package reads and writes), and its log folder.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "client/state/state.h"

namespace tarnel::gui {

// The program's version, shown as "v" + appVersion.
extern const char* const appVersion;

// The daemon's login as the GUI borrows it for its own control-plane calls.
using credential = state::Login;

// The service address: state::configServer, never empty. The settings save it with
// state::saveClientConfig.
std::string loadClientConfig();
// Server from client.json (never from the state file), the daemon's token and account.
// The token only while the daemon's login is for that same server.
credential loadCred();
// What the settings tell after a save: "已切换到 " and the address, and the request
// to log in again when a login of another server was dropped.
std::string switchedText(const credential& before, const std::string& saved);

// The GUI's log folder: %LOCALAPPDATA%\Tarnel, or "Tarnel" in the temporary directory
// when LOCALAPPDATA is empty. Holds "gui.log" and the daemon's "tarneld.log".
std::string logDir();
// The size above which a log is rotated when it is opened anew.
inline constexpr std::uintmax_t kLogRotateSize = 1024 * 1024;
// Renames a log file larger than `limit` bytes to `path` + ".1", replacing an older
// one; nothing happens to a smaller or missing file.
Status rotateLog(const std::string& path, std::uintmax_t limit = kLogRotateSize);

}  // namespace tarnel::gui

// The desktop client's calls of the daemon's status API: the status record, the login,
// the sync request and the local test of a tunnel, over the process's one HTTP client.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "client/gui/daemon_records.h"
#include "platform/peer_identity.h"

namespace tarnel::gui {

// Where the daemon serves its status API; not configurable.
inline constexpr const char* kDaemonBase = "http://127.0.0.1:18090";

// `base` is kDaemonBase outside tests. Each call blocks.
// `background`: no one sees the answer now (the window is hidden, only the tray reads
// it), so the daemon need not read live figures for it.
Result<snapshot> daemonStatus(const std::string& base, bool background = false);
// Sends the password on a connection of its own, and only once the process at its
// other end is checkDaemonPeer's (`identity` tells; a test plays another user through it).
Status daemonLogin(const std::string& base, const std::string& account, const std::string& password,
                   const platform::PeerIdentity& identity = platform::systemPeerIdentity());
// Asks the daemon to sync now; a failure is ignored (the next poll shows the state).
void daemonRefresh(const std::string& base);
Result<localCheck> checkTargetByDaemon(const std::string& base, std::int64_t tunnelId);

}  // namespace tarnel::gui

// Whether the program behind the daemon's port is our user's daemon.
#pragma once

#include <string>

#include "base/result.h"
#include "platform/peer_identity.h"

namespace tarnel::platform {
class HttpClient;
}

namespace tarnel::gui {

// Passes when the process at the other end of our connection (ends `local`, `peer`) is
// one of our user's ordinary programs; the error says the password was not sent.
Status checkDaemonPeer(const platform::PeerIdentity& identity, const std::string& local, const std::string& peer);
// The start-up probe: a 200 from the status path, from a program listening as our user
// (a daemon of another user's on the port is logged and counts as none).
bool ourDaemonAnswers(platform::HttpClient& probe, const std::string& base,
                      const platform::PeerIdentity& identity = platform::systemPeerIdentity());

}  // namespace tarnel::gui

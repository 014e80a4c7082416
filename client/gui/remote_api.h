// The control plane, called by the GUI itself with the daemon's token: the desktop
// client's calls of cp::Client (client/cp/cp.h, NewDesktop). Each call blocks for one
// request through sharedHttp() and is safe from any thread. A status other than 2xx
// fails with the answer's error text (errText) and "（HTTP n）".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "client/cp/cp.h"
#include "client/gui/credential.h"

namespace tarnel::gui {

// One relay node.
using nodeInfo = cp::Node;
// The control plane's check of one tunnel from its relay node.
using remoteCheck = cp::TunnelCheck;

Result<std::vector<nodeInfo>> listNodes(const credential& cred);
// An empty domain is left out of the request.
Result<cp::CreatedTunnel> createRemoteTunnel(const credential& cred, std::int64_t nodeId,
                                             const std::string& proto, const std::string& localAddr,
                                             const std::string& domain);
// The domain is always sent: an empty one removes the tunnel's domain. Gives the access URL.
Result<std::string> updateRemoteTunnel(const credential& cred, std::int64_t tunnelId,
                                       const std::string& localAddr, const std::string& domain);
Status deleteRemoteTunnel(const credential& cred, std::int64_t tunnelId);
Result<remoteCheck> checkTunnelRemote(const credential& cred, std::int64_t tunnelId);

// Registration, without a token. registerAccount gives the new account's token.
Status sendRegisterCode(const std::string& base, const std::string& email);
Result<std::string> registerAccount(const std::string& base, const std::string& account,
                                    const std::string& password, const std::string& code);

}  // namespace tarnel::gui

// The control plane, called by the GUI itself with the daemon's token. Each call
// blocks for one request through sharedHttp() and is safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/jsonx.h"
#include "base/result.h"
#include "client/gui/config.h"

namespace tarnel::gui {

// One relay node.
struct nodeInfo {
  std::int64_t ID = 0;
  std::string Name, Region, Host, Status;
};

// The control plane's check of one tunnel from its relay node.
struct remoteCheck {
  bool PortOpen = false;
  std::string PortError;
  std::int64_t LatencyMs = 0;
  std::string AccessURL, Advice, ClientStatus, ClientError;
};

// `method` `path` against the credential's server with its bearer token (also when
// empty). `body` is sent as JSON; a 2xx answer is decoded into `answer` when given.
// Any other status fails with the answer's error text and "（HTTP n）".
Status remoteDo(const credential& cred, const std::string& method, const std::string& path,
                const std::optional<jsonx::Json>& body = std::nullopt, jsonx::Json* answer = nullptr);
// The same without a token, for registration.
Status publicDo(const std::string& base, const std::string& method, const std::string& path,
                const std::optional<jsonx::Json>& body = std::nullopt, jsonx::Json* answer = nullptr);

Result<std::vector<nodeInfo>> listNodes(const credential& cred);
struct createdTunnel {
  std::string AccessAddress;  // the domain URL when there is one, else the tunnel's access URL
  std::string Warning;
};
// An empty domain is left out of the request.
Result<createdTunnel> createRemoteTunnel(const credential& cred, std::int64_t nodeId, const std::string& proto,
                                         const std::string& localAddr, const std::string& domain);
// The domain is always sent: an empty one removes the tunnel's domain. Gives the access URL.
Result<std::string> updateRemoteTunnel(const credential& cred, std::int64_t tunnelId, const std::string& localAddr,
                                       const std::string& domain);
Status deleteRemoteTunnel(const credential& cred, std::int64_t tunnelId);
Result<remoteCheck> checkTunnelRemote(const credential& cred, std::int64_t tunnelId);

// Registration, without a token. registerAccount gives the new account's token.
Status sendRegisterCode(const std::string& base, const std::string& email);
Result<std::string> registerAccount(const std::string& base, const std::string& account, const std::string& password,
                                    const std::string& code);

}  // namespace tarnel::gui

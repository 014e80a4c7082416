// The GUI's calls of the control plane: cp::Client in the desktop client's manner,
// through the process's shared HTTP client, refusals worded for the user. No call
// passes a stop token: sharedHttp() gives each request its task's (taskStopScope).
#include "client/gui/remote_api.h"
#include "base/strings.h"
#include "client/gui/err_text.h"
#include "client/gui/shared_http.h"
#include "client/gui/texts.h"
#include "platform/http.h"

namespace tarnel::gui {

namespace {

std::string refusalText(int status, const std::string& body) {
  return strprintf(texts::kHttpFailure, errText(body, texts::kRequestFailed).c_str(), status);
}

// The control plane at `server` for one call; `token` as for cp::Client::NewDesktop.
std::unique_ptr<cp::Client> controlPlane(const std::string& server, std::optional<std::string> token) {
  // The shared client lives as long as the process, so it is held without an owner.
  static const std::shared_ptr<platform::HttpClient> shared(std::shared_ptr<void>(), &sharedHttp());
  return cp::Client::NewDesktop(server, std::move(token), refusalText, shared);
}

std::unique_ptr<cp::Client> signedIn(const credential& cred) {
  return controlPlane(cred.Server, cred.Token);
}

}  // namespace

Result<std::vector<nodeInfo>> listNodes(const credential& cred) {
  return signedIn(cred)->Nodes({});
}

Result<cp::CreatedTunnel> createRemoteTunnel(const credential& cred, std::int64_t nodeId,
                                             const std::string& proto, const std::string& localAddr,
                                             const std::string& domain) {
  return signedIn(cred)->CreateTunnel({}, nodeId, proto, localAddr, domain);
}

Result<std::string> updateRemoteTunnel(const credential& cred, std::int64_t tunnelId,
                                       const std::string& localAddr, const std::string& domain) {
  return signedIn(cred)->UpdateTunnel({}, tunnelId, localAddr, domain);
}

Status deleteRemoteTunnel(const credential& cred, std::int64_t tunnelId) {
  return signedIn(cred)->DeleteTunnel({}, tunnelId);
}

Result<remoteCheck> checkTunnelRemote(const credential& cred, std::int64_t tunnelId) {
  return signedIn(cred)->CheckTunnel({}, tunnelId);
}

Status sendRegisterCode(const std::string& base, const std::string& email) {
  return controlPlane(base, std::nullopt)->SendCode({}, email);
}

Result<std::string> registerAccount(const std::string& base, const std::string& account,
                                    const std::string& password, const std::string& code) {
  auto token = controlPlane(base, std::nullopt)->Register({}, account, password, code);
  if (token && token->empty()) return Error(texts::kNoTokenReturned);
  return token;
}

}  // namespace tarnel::gui

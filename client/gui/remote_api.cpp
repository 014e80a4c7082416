// The GUI's client of the control plane: the two request routines and the tunnel
// and registration calls built on them.
#include "base/strings.h"
#include "client/gui/config.h"
#include "client/gui/local_api.h"
#include "client/gui/remote_api.h"
#include "client/gui/texts.h"
#include "platform/http.h"

namespace tarnel::gui {

template <class V>
void jsonFields(V& v, nodeInfo& n) {
  v("id", n.ID);
  v("name", n.Name);
  v("region", n.Region);
  v("host", n.Host);
  v("status", n.Status);
}

template <class V>
void jsonFields(V& v, remoteCheck& c) {
  v("port_open", c.PortOpen);
  v("port_error", c.PortError);
  v("latency_ms", c.LatencyMs);
  v("access_url", c.AccessURL);
  v("advice", c.Advice);
  v("client_status", c.ClientStatus);
  v("client_error", c.ClientError);
}

namespace {

struct nodeList {
  std::vector<nodeInfo> nodes;
};
template <class V>
void jsonFields(V& v, nodeList& l) {
  v("nodes", l.nodes);
}

struct tunnelAccess {
  std::string access_url;
};
template <class V>
void jsonFields(V& v, tunnelAccess& t) {
  v("access_url", t.access_url);
}

struct createAnswer {
  std::string domain_url, warning;
  tunnelAccess tunnel;
};
template <class V>
void jsonFields(V& v, createAnswer& a) {
  v("domain_url", a.domain_url);
  v("warning", a.warning);
  v("tunnel", a.tunnel);
}

struct registerAnswer {
  std::string token;
};
template <class V>
void jsonFields(V& v, registerAnswer& a) {
  v("token", a.token);
}

// One request to the control plane; `token` is set for the authenticated calls.
Status controlPlaneDo(const std::string& base, const std::optional<std::string>& token, const std::string& method,
                      const std::string& path, const std::optional<jsonx::Json>& body, jsonx::Json* answer) {
  platform::HttpRequest request{method, std::string(trimRight(base, '/')) + path, {}, ""};
  if (token) request.headers.emplace_back("Authorization", "Bearer " + *token);
  if (body) {
    // jsonx writes object keys in sorted order.
    request.body = jsonx::dump(*body);
    request.headers.emplace_back("Content-Type", "application/json");
  }
  auto reply = sharedHttp().send(request);
  if (!reply) return reply.error();
  if (reply->status < 200 || reply->status > 299) {
    return Error(strprintf(texts::kHttpFailure, errText(reply->body, texts::kRequestFailed).c_str(), reply->status));
  }
  if (!answer) return {};
  auto parsed = jsonx::parse(reply->body);
  if (!parsed) return parsed.error();
  *answer = std::move(*parsed);
  return {};
}

// A request whose answer is decoded into `record`.
template <class T>
Status remoteInto(const credential& cred, const std::string& method, const std::string& path,
                  const std::optional<jsonx::Json>& body, T& record) {
  jsonx::Json answer;
  if (Status done = remoteDo(cred, method, path, body, &answer); !done) return done;
  return jsonx::decodeValue(answer, record);
}

std::string tunnelPath(std::int64_t tunnelId) { return "/api/v1/tunnels/" + std::to_string(tunnelId); }

}  // namespace

Status remoteDo(const credential& cred, const std::string& method, const std::string& path,
                const std::optional<jsonx::Json>& body, jsonx::Json* answer) {
  return controlPlaneDo(cred.Server, cred.Token, method, path, body, answer);
}

Status publicDo(const std::string& base, const std::string& method, const std::string& path,
                const std::optional<jsonx::Json>& body, jsonx::Json* answer) {
  return controlPlaneDo(base, std::nullopt, method, path, body, answer);
}

Result<std::vector<nodeInfo>> listNodes(const credential& cred) {
  nodeList list;
  if (Status done = remoteInto(cred, "GET", "/api/v1/nodes", std::nullopt, list); !done) return done.error();
  return std::move(list.nodes);
}

Result<createdTunnel> createRemoteTunnel(const credential& cred, std::int64_t nodeId, const std::string& proto,
                                         const std::string& localAddr, const std::string& domain) {
  jsonx::Json body = {{"node_id", nodeId}, {"proto", proto}, {"local_addr", localAddr}};
  if (!domain.empty()) body["domain"] = domain;
  createAnswer answer;
  if (Status done = remoteInto(cred, "POST", "/api/v1/tunnels", body, answer); !done) return done.error();
  return createdTunnel{answer.domain_url.empty() ? answer.tunnel.access_url : answer.domain_url, answer.warning};
}

Result<std::string> updateRemoteTunnel(const credential& cred, std::int64_t tunnelId, const std::string& localAddr,
                                       const std::string& domain) {
  jsonx::Json body = {{"local_addr", localAddr}, {"domain", domain}};
  tunnelAccess answer;
  if (Status done = remoteInto(cred, "PUT", tunnelPath(tunnelId), body, answer); !done) return done.error();
  return answer.access_url;
}

Status deleteRemoteTunnel(const credential& cred, std::int64_t tunnelId) {
  return remoteDo(cred, "DELETE", tunnelPath(tunnelId));
}

Result<remoteCheck> checkTunnelRemote(const credential& cred, std::int64_t tunnelId) {
  remoteCheck check;
  if (Status done = remoteInto(cred, "POST", tunnelPath(tunnelId) + "/check", std::nullopt, check); !done) {
    return done.error();
  }
  return check;
}

Status sendRegisterCode(const std::string& base, const std::string& email) {
  return publicDo(base, "POST", "/api/v1/auth/send-code", jsonx::Json{{"email", email}});
}

Result<std::string> registerAccount(const std::string& base, const std::string& account, const std::string& password,
                                    const std::string& code) {
  jsonx::Json answer;
  jsonx::Json body = {{"account", account}, {"password", password}, {"code", code}};
  if (Status done = publicDo(base, "POST", "/api/v1/auth/register", body, &answer); !done) return done.error();
  registerAnswer record;
  if (Status decoded = jsonx::decodeValue(answer, record); !decoded) return decoded.error();
  if (record.token.empty()) return Error(texts::kNoTokenReturned);
  return record.token;
}

}  // namespace tarnel::gui

// The desktop client's calls: the nodes, its tunnels, and registration.
#include "client/cp/calls.h"
#include "client/cp/cp.h"
#include "client/cp/records.h"

namespace tarnel::cp {

namespace {

// The answer of GET /api/v1/nodes has its list under "nodes"; Nodes moves the list out to the
// caller.
struct NodeList {
  std::vector<Node> nodes;
};
template <class V>
void jsonFields(V& v, NodeList& r) {
  v("nodes", r.nodes);
}

// The tunnel's "access_url", read directly from UpdateTunnel's answer and nested under "tunnel" in
// CreateTunnel's.
struct TunnelAccess {
  std::string accessURL;
};
template <class V>
void jsonFields(V& v, TunnelAccess& r) {
  v("access_url", r.accessURL);
}

// Members missing from the answer stay empty, and CreateTunnel's choice of address depends on
// that.
struct CreateAnswer {
  std::string domainURL, warning;
  TunnelAccess tunnel;
};
template <class V>
void jsonFields(V& v, CreateAnswer& r) {
  v("domain_url", r.domainURL);
  v("warning", r.warning);
  v("tunnel", r.tunnel);
}

}  // namespace

Result<std::vector<Node>> Client::Nodes(std::stop_token stop) {
  NodeList list;
  if (Status s = doRequest(stop, "GET", "/api/v1/nodes", std::nullopt, decodeInto(list)); !s) {
    return s.error();
  }
  return std::move(list.nodes);
}

Result<CreatedTunnel> Client::CreateTunnel(std::stop_token stop, std::int64_t nodeId,
                                           const std::string& proto, const std::string& localAddr,
                                           const std::string& domain) {
  jsonx::Json body = {{"node_id", nodeId}, {"proto", proto}, {"local_addr", localAddr}};  // keys sorted
  // Only a non-empty domain is added, so a plain TCP tunnel goes out with node_id, proto and
  // local_addr alone.
  if (!domain.empty()) body["domain"] = domain;
  CreateAnswer answer;
  if (Status s = doRequest(stop, "POST", "/api/v1/tunnels", jsonx::dump(body), decodeInto(answer)); !s) {
    return s.error();
  }
  // A non-empty domain URL wins over the tunnel's access URL. With neither, as in
  // {"tunnel":{"id":99}}, the address is empty and the call still succeeds.
  return CreatedTunnel{answer.domainURL.empty() ? answer.tunnel.accessURL : answer.domainURL, answer.warning};
}

Result<std::string> Client::UpdateTunnel(std::stop_token stop, std::int64_t id, const std::string& localAddr,
                                         const std::string& domain) {
  jsonx::Json body = {{"local_addr", localAddr}, {"domain", domain}};
  TunnelAccess answer;
  if (Status s = doRequest(stop, "PUT", tunnelPath(id), jsonx::dump(body), decodeInto(answer)); !s) {
    return s.error();
  }
  return answer.accessURL;
}

Status Client::DeleteTunnel(std::stop_token stop, std::int64_t id) {
  // No decoder, so any 2xx answer succeeds, even a 204 with an empty body.
  return doRequest(stop, "DELETE", tunnelPath(id), std::nullopt, nullptr);
}

Status Client::SendCode(std::stop_token stop, const std::string& email) {
  return doRequest(stop, "POST", "/api/v1/auth/send-code", jsonx::dump(jsonx::Json{{"email", email}}),
                   nullptr);
}

Result<std::string> Client::Register(std::stop_token stop, const std::string& account,
                                     const std::string& password, const std::string& code) {
  jsonx::Json body = {{"account", account}, {"password", password}, {"code", code}};
  TokenAnswer answer;
  if (Status s = doRequest(stop, "POST", "/api/v1/auth/register", jsonx::dump(body), decodeInto(answer));
      !s) {
    return s.error();
  }
  // No SetToken call here, so the client keeps the token it was made with.
  return answer.token;
}

}  // namespace tarnel::cp

// What the GUI manages itself: the node list and its own tunnels.
#include <algorithm>

#include "base/strings.h"
#include "standins/controlplane/api.h"
#include "standins/controlplane/json_input.h"
#include "standins/controlplane/texts.h"
#include "standins/controlplane/validate.h"

namespace tarnel::controlplane {

namespace {

// The comparison ignores case, so "HTTPS" counts as a web protocol.
bool isWeb(const std::string& proto) {
  return equalFold(proto, "http") || equalFold(proto, "https");
}

// The target and domain rules that creation and update share; empty text when fine.
const char* targetProblem(const std::string& proto, const std::string& localAddr, const std::string& domain) {
  // The local address is checked first, so when both it and the domain are wrong only
  // kBadLocalAddr is reported.
  if (!isHostPort(localAddr)) return texts::kBadLocalAddr;
  // Web tunnels need a domain. Other protocols may carry one, and it is still validated when
  // given.
  if (isWeb(proto) && domain.empty()) return texts::kDomainRequired;
  if (!domain.empty() && !isDomainName(domain)) return texts::kBadDomain;
  // An empty string means no problem, which is why callers test the first character.
  return "";
}

}  // namespace

Answer listNodes(Call& call) {
  return okJson({{"nodes", toJson(call.store.nodes())}});
}

Answer createTunnel(Call& call) {
  auto body = bodyObject(call);
  if (!body) return badRequest(call, body.error().text());
  FieldReader r(*body);
  NewTunnel request;
  std::string proto;
  r.integer("node_id", request.nodeId, true, 1);
  r.text("proto", proto, true);
  r.text("local_addr", request.localAddr, true);
  r.text("domain", request.domain);
  if (!r.ok()) return badRequest(call, r.status().error().text());
  // tunnelProto returns an empty string for a protocol it does not accept, and that is refused as
  // kBadProto. The normalised value is then used for the target rules.
  request.proto = tunnelProto(proto);
  if (request.proto.empty()) return badRequest(call, texts::kBadProto);
  if (const char* problem = targetProblem(request.proto, request.localAddr, request.domain); *problem) {
    return badRequest(call, problem);
  }
  auto tunnel = call.store.createTunnel(call.account, request);
  if (!tunnel) return refusalAnswer(call.style, tunnel.error());

  std::string domainUrl, warning;
  // domain_url and warning are filled only for web tunnels. For other protocols both go out as
  // empty strings.
  if (isWeb(tunnel->proto)) {
    domainUrl = tunnel->accessUrl;
    // The node list is a fresh copy taken after creation. If the node cannot be found there, the
    // warning stays empty instead of failing the request.
    const auto nodes = call.store.nodes();
    auto node =
        std::find_if(nodes.begin(), nodes.end(), [&](const Node& n) { return n.id == tunnel->nodeId; });
    if (node != nodes.end())
      warning = strprintf(texts::kDomainWarning, tunnel->domain.c_str(), node->host.c_str());
  }
  return okJson({{"tunnel", toJson(*tunnel)}, {"domain_url", domainUrl}, {"warning", warning}});
}

Answer updateTunnel(Call& call) {
  auto id = tunnelIdOf(call);
  if (!id) return badRequest(call, id.error().text());
  auto body = bodyObject(call);
  if (!body) return badRequest(call, body.error().text());
  FieldReader r(*body);
  std::string localAddr, domain;
  // Both members are mandatory on update. Whether an empty domain is acceptable is decided below
  // by the tunnel's existing protocol.
  r.text("local_addr", localAddr, true);
  r.text("domain", domain, true);
  if (!r.ok()) return badRequest(call, r.status().error().text());

  // The existing record is fetched because the protocol, which updates cannot change, decides
  // whether a domain is required.
  auto tunnels = call.store.tunnels(call.account);
  if (!tunnels) return refusalAnswer(call.style, tunnels.error());
  auto current = std::find_if(tunnels->begin(), tunnels->end(), [&](const Tunnel& t) { return t.id == *id; });
  // A tunnel id that is not among this account's tunnels gets a 404 here, before the store is
  // asked to change anything.
  if (current == tunnels->end())
    return errorAnswer(call.style, 404, texts::kCodeNotFound, texts::kNoSuchTunnel);
  if (const char* problem = targetProblem(current->proto, localAddr, domain); *problem) {
    return badRequest(call, problem);
  }
  auto tunnel = call.store.updateTunnel(call.account, *id, localAddr, domain);
  if (!tunnel) return refusalAnswer(call.style, tunnel.error());
  return okJson({{"access_url", tunnel->accessUrl}, {"tunnel", toJson(*tunnel)}});
}

Answer deleteTunnel(Call& call) {
  auto id = tunnelIdOf(call);
  if (!id) return badRequest(call, id.error().text());
  // The store's 404 for an unknown or foreign tunnel is passed through as it is.
  if (auto s = call.store.deleteTunnel(call.account, *id); !s) return refusalAnswer(call.style, s.error());
  return okJson({{"ok", true}});
}

}  // namespace tarnel::controlplane

/*
 * Turns API request bodies into chain, service and quota specs. Each read function first decodes
 * through decodeObject, which settles the name before anything else, then runs a check on the
 * decoded spec and returns only its first error. Error texts name the failing field by its JSON
 * path: checkChain passes "hops[0].nodes" and checkNodes appends "[1].addr", giving
 * "hops[0].nodes[1].addr". Quota checking also fills in a default direction, which stays in the
 * returned spec.
 */
#include "standins/engine/objects.h"

#include <charconv>

#include "base/strings.h"
#include "standins/engine/texts.h"

namespace tarnel::engine {

namespace {

// The engine reads the name before anything else: a body that is no JSON object, is
// cut short, or holds no name (or a blank one) is refused for the name alone. Blanks
// around the name are trimmed.
template <class T>
Result<T> decodeObject(std::string_view body, const char* nameRequired) {
  // One error serves every name failure, so a bad body, a missing name and a blank name all get
  // the same text.
  const Error noName(nameRequired);
  auto parsed = jsonx::parse(body);
  if (!parsed || !parsed->is_object()) return noName;
  const Json* name = jsonx::findMember(*parsed, "name");
  if (!name || !name->is_string() || trimSpace(name->get<std::string>()).empty()) return noName;
  T out;
  // Type mismatches in other members are reported with decodeValue's own error, only once the name
  // has passed.
  if (auto s = jsonx::decodeValue(*parsed, out); !s) return s.error();
  // The name was only tested trimmed above; it is stored trimmed here, so "  web " is kept as
  // "web".
  out.name = std::string(trimSpace(out.name));
  return out;
}

Status required(const std::string& value, const std::string& field) {
  if (value.empty()) return Error(strprintf(texts::kFieldRequired, field.c_str()));
  return {};
}

// "host:port" or ":port"; the host is left to whoever dials or binds it.
Status checkAddr(const std::string& addr, const std::string& field) {
  if (auto s = required(addr, field); !s) return s;
  // rfind takes the last colon, so the host part may itself hold colons. Without a colon, first is
  // set to the end and the empty-port test below refuses it.
  const auto colon = addr.rfind(':');
  int port = 0;
  const char* first = colon == std::string::npos ? addr.data() + addr.size() : addr.data() + colon + 1;
  const char* last = addr.data() + addr.size();
  const auto [end, ec] = std::from_chars(first, last, port);
  // Examples: ":443" passes; "host" and "host:" fail as empty; "host:80x" fails because from_chars
  // stops before the end; "host:0" and "host:70000" fail the range.
  if (first == last || ec != std::errc() || end != last || port < 1 || port > 65535) {
    return Error(strprintf(texts::kFieldBadAddr, field.c_str(), quotedName(addr).c_str()));
  }
  return {};
}

Status checkTransport(const std::string& type, const std::string& field) {
  if (auto s = required(type, field); !s) return s;
  // Only these two transports are known; the comparison is exact, so "RTCP" is refused.
  if (type != "rtcp" && type != "rudp") {
    return Error(strprintf(texts::kFieldBadType, field.c_str(), quotedName(type).c_str()));
  }
  return {};
}

Status checkNodes(const std::vector<NodeSpec>& nodes, const std::string& field) {
  // An empty list is reported as the list field itself missing, before any node is looked at.
  if (nodes.empty()) return Error(strprintf(texts::kFieldRequired, field.c_str()));
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (auto s = checkAddr(nodes[i].addr, field + "[" + std::to_string(i) + "].addr"); !s) return s;
  }
  return {};
}

Status checkChain(const ChainSpec& c) {
  // At least one hop is required, and every hop needs at least one node.
  if (c.hops.empty()) return Error(strprintf(texts::kFieldRequired, "hops"));
  for (std::size_t i = 0; i < c.hops.size(); ++i) {
    if (auto s = checkNodes(c.hops[i].nodes, "hops[" + std::to_string(i) + "].nodes"); !s) return s;
  }
  return {};
}

Status checkService(const ServiceSpec& s) {
  // Each later step runs only while st is still ok, so the first failing field is the one
  // reported.
  Status st = checkAddr(s.addr, "addr");
  if (st) st = checkTransport(s.handler.type, "handler.type");
  if (st) st = checkTransport(s.listener.type, "listener.type");
  // Compared only after both types are known to be valid, so this error never hides a bad type.
  if (st && s.handler.type != s.listener.type) {
    st = Error(strprintf(texts::kTypesDiffer, quotedName(s.handler.type).c_str(),
                         quotedName(s.listener.type).c_str()));
  }
  if (st) st = required(s.listener.chain, "listener.chain");
  if (st) st = checkNodes(s.forwarder.nodes, "forwarder.nodes");
  return st;
}

Status checkQuota(QuotaSpec& q) {
  // An empty direction becomes "total"; q is taken by reference so the default is part of the
  // returned spec.
  if (q.direction.empty()) q.direction = "total";
  if (q.direction != "total" && q.direction != "in" && q.direction != "out") {
    return Error(strprintf(texts::kBadDirection, quotedName(q.direction).c_str()));
  }
  return {};
}

}  // namespace

std::string quotedName(std::string_view name) {
  // Dumping as a JSON string adds the quotes and escapes any quote or control character inside the
  // name.
  return jsonx::dump(Json(std::string(name)));
}

bool statsEnabled(const ServiceSpec& service) {
  const Json* enable = jsonx::findMember(service.metadata, "enableStats");
  // Both a boolean true and the string "true" enable stats; a missing member or any other value
  // leaves them off.
  return enable && (*enable == true || *enable == "true");
}

Result<ChainSpec> readChain(std::string_view body) {
  auto chain = decodeObject<ChainSpec>(body, texts::kChainNameRequired);
  // A name failure is returned unchanged and checkChain is skipped.
  if (!chain) return chain;
  if (auto s = checkChain(*chain); !s) return s.error();
  return chain;
}

Result<ServiceSpec> readService(std::string_view body) {
  auto service = decodeObject<ServiceSpec>(body, texts::kServiceNameRequired);
  if (!service) return service;
  if (auto s = checkService(*service); !s) return s.error();
  return service;
}

Result<QuotaSpec> readQuota(std::string_view body) {
  auto quota = decodeObject<QuotaSpec>(body, texts::kQuotaNameRequired);
  if (!quota) return quota;
  if (auto s = checkQuota(*quota); !s) return s.error();
  return quota;
}

}  // namespace tarnel::engine

// The engine's configuration objects as the stand-in understands them: chains,
// services and quotas, read from request bodies and written back in answers.
//
// Reading follows the engine's JSON rules: keys match regardless of letter case,
// unknown keys are ignored (and not kept). A body that is no JSON object, or holds no
// name, is refused as "KIND name is required", as the engine refuses it; a member of
// the wrong type refuses the whole object. Only the members below are kept (and a
// service's "metadata" as given), so an answer shows what the stand-in will act on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/jsonx.h"
#include "base/result.h"

namespace tarnel::engine {

using jsonx::Json;

struct TypeSpec {
  std::string type;
  bool empty() const { return type.empty(); }
};

struct NodeSpec {
  std::string name;
  std::string addr;  // host:port
  TypeSpec connector;
  TypeSpec dialer;
};

struct HopSpec {
  std::string name;
  std::vector<NodeSpec> nodes;
};

struct ChainSpec {
  std::string name;
  std::vector<HopSpec> hops;
};

struct ListenerSpec {
  std::string type;   // "rtcp" or "rudp"
  std::string chain;  // name of a chain; one that does not exist makes every bind fail
};

struct ForwarderSpec {
  std::vector<NodeSpec> nodes;  // where incoming connections go
};

// A reverse forward: the port of `addr` is bound on the far end of the listener's
// chain, and what arrives there goes to the forwarder's node.
struct ServiceSpec {
  std::string name;
  std::string addr;                 // "host:port" binds the port on the relay; ":port" alone never binds
  std::vector<std::string> quotas;  // names; a name without a quota is tolerated
  TypeSpec handler;
  ListenerSpec listener;
  ForwarderSpec forwarder;
  Json metadata;  // kept as given; {"enableStats": true} adds "stats" to the status
};

// The service's metadata asks for per-service statistics.
bool statsEnabled(const ServiceSpec& service);

struct QuotaSpec {
  std::string name;
  std::string direction;  // "total", "in" or "out"; "total" when not given
  std::string limit;      // kept as given; read by parseQuotaLimit
  std::string expiresAt;  // kept as given; RFC 3339 ends the quota, other text is ignored
};

template <class V>
void jsonFields(V& v, TypeSpec& t) {
  v("type", t.type);
}
template <class V>
void jsonFields(V& v, NodeSpec& n) {
  v.omitEmpty("name", n.name);
  v("addr", n.addr);
  v.omitEmpty("connector", n.connector);
  v.omitEmpty("dialer", n.dialer);
}
template <class V>
void jsonFields(V& v, HopSpec& h) {
  v.omitEmpty("name", h.name);
  v("nodes", h.nodes);
}
template <class V>
void jsonFields(V& v, ChainSpec& c) {
  v("name", c.name);
  v("hops", c.hops);
}
template <class V>
void jsonFields(V& v, ListenerSpec& l) {
  v("type", l.type);
  v("chain", l.chain);
}
template <class V>
void jsonFields(V& v, ForwarderSpec& f) {
  v("nodes", f.nodes);
}
template <class V>
void jsonFields(V& v, ServiceSpec& s) {
  v("name", s.name);
  v("addr", s.addr);
  v("quotas", s.quotas);
  v("handler", s.handler);
  v("listener", s.listener);
  v("forwarder", s.forwarder);
  v.omitEmpty("metadata", s.metadata);
}
template <class V>
void jsonFields(V& v, QuotaSpec& q) {
  v("name", q.name);
  v("direction", q.direction);
  v.omitEmpty("limit", q.limit);
  v.omitEmpty("expiresAt", q.expiresAt);
}

// Each reads one request body, trims blanks around the object's name, and checks what
// can be checked without the store (names present, addresses, types). The error text
// is the answer's message.
Result<ChainSpec> readChain(std::string_view body);
Result<ServiceSpec> readService(std::string_view body);
Result<QuotaSpec> readQuota(std::string_view body);

// A name as log lines and messages show it: a JSON string, so any byte stays on one line.
std::string quotedName(std::string_view name);

}  // namespace tarnel::engine

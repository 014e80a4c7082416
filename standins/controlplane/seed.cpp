/*
 * Reads the seed JSON into a Seed and checks it. parseSeed walks the nodes, then the accounts
 * (each with its plan, traffic counters and tunnels through parseTunnel), the plan for newly
 * registered accounts and the release, and finally applies checkSeed's rules across records. Each
 * nested object is read by its own FieldReader named after its path, and a nested reader's failure
 * is copied into its parent with fail, so the first error travels up carrying the member's name.
 * Parsing stops at the first failing element. The release object is kept as raw JSON.
 */
#include "standins/controlplane/seed.h"

#include <set>

#include "base/strings.h"
#include "base/time.h"
#include "standins/controlplane/json_input.h"
#include "standins/controlplane/texts.h"

namespace tarnel::controlplane {

namespace {

// Times stay the text they were given (the client keeps the zone offset it received);
// they only have to be valid.
void readTime(FieldReader& r, const char* key, std::string& out) {
  // The time is read as optional text. An empty value is accepted, and only a non-empty one must
  // parse as RFC 3339.
  r.text(key, out);
  if (r.ok() && !out.empty() && !parseRfc3339(out).ok())
    r.fail(strprintf(texts::kBadTime, r.name(key).c_str()));
}

void readQuota(FieldReader& parent, Quota& q) {
  // The quota object is optional. Without it the Quota keeps its defaults and the parent is not
  // failed.
  const Json* j = parent.object("quota");
  if (!j) return;
  FieldReader r(*j, parent.name("quota"));
  r.text("name", q.name);
  r.text("limit", q.limit);
  r.text("direction", q.direction);
  readTime(r, "expires_at", q.expiresAt);
  // The child's error text is copied into the parent, so the parent's ok() turns false and the
  // error names the quota member.
  if (!r.ok()) parent.fail(r.status().error().text());
}

void readPlan(FieldReader& r, Plan& p) {
  r.text("plan", p.name);
  readTime(r, "expires_at", p.expiresAt);
  r.integer("bandwidth_mbps", p.bandwidthMbps);
  readQuota(r, p.quota);
}

Result<Node> parseNode(const Json& j, const std::string& where) {
  FieldReader r(j, where);
  Node n;
  r.integer("id", n.id, true, 1);
  r.text("host", n.host, true);
  r.text("relay_addr", n.relayAddr, true);
  r.text("name", n.name);
  r.text("region", n.region);
  r.text("status", n.status);
  if (const Json* ports = r.object("ports")) {
    FieldReader p(*ports, r.name("ports"));
    p.integer("min", n.ports.min, true, 1, 65535);
    p.integer("max", n.ports.max, true, 1, 65535);
    // The order check runs only when both bounds were read well. For example, min 20001 and max
    // 20999 passes, while min 200 and max 100 fails with an error naming "max".
    if (p.ok() && n.ports.max < n.ports.min)
      p.fail(strprintf(texts::kFieldOutOfRange, p.name("max").c_str()));
    if (!p.ok()) r.fail(p.status().error().text());
  }
  if (!r.ok()) return r.status().error();
  // A node without a name is shown under its host.
  if (n.name.empty()) n.name = n.host;
  return n;
}

Result<Account> parseAccount(const Json& j, const std::string& where) {
  FieldReader r(j, where);
  Account a;
  r.text("account", a.name, true);
  r.text("password", a.password, true);
  r.text("token", a.presetToken);
  readPlan(r, a.plan);
  if (const Json* traffic = r.object("traffic")) {
    FieldReader t(*traffic, r.name("traffic"));
    t.integer("in", a.traffic.in);
    t.integer("out", a.traffic.out);
    if (!t.ok()) r.fail(t.status().error().text());
  }
  if (const Json* list = r.array("tunnels")) {
    // The r.ok() condition skips the tunnels once an earlier member such as traffic has failed.
    // That error is then returned below.
    for (std::size_t i = 0; i < list->size() && r.ok(); ++i) {
      auto tunnel = parseTunnel((*list)[i], r.name("tunnels") + "[" + std::to_string(i) + "]");
      if (!tunnel) return tunnel.error();
      a.tunnels.push_back(std::move(*tunnel));
    }
  }
  if (!r.ok()) return r.status().error();
  return a;
}

// Cross-record rules: unique names, ids and tokens; tunnels name existing nodes.
Status checkSeed(const Seed& seed) {
  // Node ids are collected first so that each tunnel's node_id can be checked against them
  // afterwards.
  std::set<std::int64_t> nodeIds;
  for (const Node& n : seed.nodes) {
    if (!nodeIds.insert(n.id).second)
      return Error(strprintf(texts::kSeedDuplicateNode, static_cast<long long>(n.id)));
  }
  std::set<std::string> names, tokens;
  std::set<std::int64_t> tunnelIds;
  for (const Account& a : seed.accounts) {
    if (!names.insert(a.name).second) return Error(strprintf(texts::kSeedDuplicateAccount, a.name.c_str()));
    // Empty preset tokens are not compared, so any number of accounts may go without one.
    if (!a.presetToken.empty() && !tokens.insert(a.presetToken).second) {
      return Error(strprintf(texts::kSeedDuplicateToken, a.name.c_str()));
    }
    for (const Tunnel& t : a.tunnels) {
      // An id of 0 means the store assigns one later, so it is exempt from the uniqueness rule. A
      // node_id of 0 is likewise not checked.
      if (t.id != 0 && !tunnelIds.insert(t.id).second) {
        return Error(strprintf(texts::kSeedDuplicateTunnel, static_cast<long long>(t.id)));
      }
      if (t.nodeId != 0 && !nodeIds.count(t.nodeId)) {
        return Error(strprintf(texts::kSeedUnknownNode, a.name.c_str(), static_cast<long long>(t.nodeId)));
      }
    }
  }
  return {};
}

}  // namespace

Result<Tunnel> parseTunnel(const Json& j, const std::string& where) {
  FieldReader r(j, where);
  Tunnel t;
  // The id is optional but must be in 1..kMaxTunnelId when present. A public_port of 0 lets
  // completeTunnel pick a free port from the node's range.
  r.integer("id", t.id, false, 1, kMaxTunnelId);
  r.text("name", t.name);
  r.text("proto", t.proto);
  r.integer("public_port", t.publicPort, false, 0, 65535);
  r.text("local_addr", t.localAddr);
  r.text("relay_addr", t.relayAddr);
  r.text("chain", t.chain);
  r.text("quota_name", t.quotaName);
  r.text("domain", t.domain);
  r.text("public_addr", t.publicAddr);
  r.text("access_url", t.accessUrl);
  // node_id is not range-checked here. checkSeed requires only that a non-zero value names a
  // seeded node.
  r.integer("node_id", t.nodeId);
  if (!r.ok()) return r.status().error();
  return t;
}

Result<Seed> parseSeed(std::string_view text) {
  auto root = parseObject(text);
  // Any failure of parseObject becomes the single kSeedNotObject error, and the parser's own
  // detail is dropped.
  if (!root) return Error(texts::kSeedNotObject);
  FieldReader r(*root);
  Seed seed;
  if (const Json* list = r.array("nodes")) {
    for (std::size_t i = 0; i < list->size(); ++i) {
      auto node = parseNode((*list)[i], "nodes[" + std::to_string(i) + "]");
      if (!node) return node.error();
      seed.nodes.push_back(std::move(*node));
    }
  }
  if (const Json* list = r.array("accounts")) {
    for (std::size_t i = 0; i < list->size(); ++i) {
      auto account = parseAccount((*list)[i], "accounts[" + std::to_string(i) + "]");
      if (!account) return account.error();
      seed.accounts.push_back(std::move(*account));
    }
  }
  if (const Json* plan = r.object("new_accounts")) {
    FieldReader p(*plan, "new_accounts");
    readPlan(p, seed.newAccountPlan);
    if (!p.ok()) return p.status().error();
  }
  // The release is stored unchanged and served as given.
  if (const Json* release = r.object("release")) seed.release = *release;
  if (!r.ok()) return r.status().error();
  // The cross-record rules run only after every member has parsed, because they compare nodes with
  // the accounts' tunnels.
  if (auto s = checkSeed(seed); !s) return s.error();
  return seed;
}

}  // namespace tarnel::controlplane

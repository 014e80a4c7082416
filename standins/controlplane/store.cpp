#include "standins/controlplane/store.h"

#include <algorithm>

#include "base/strings.h"
#include "standins/controlplane/refusal.h"
#include "standins/controlplane/texts.h"

namespace tarnel::controlplane {

namespace {

// Long demos must not grow without bound; tests read far fewer.
constexpr std::size_t kMaxReports = 10000;
// A code expires ten minutes after sendCode. registerAccount refuses it afterwards, and codes()
// then reports 0 seconds left.
constexpr auto kCodeLifetime = std::chrono::minutes(10);

// Both helpers produce a 404 refusal that the routes turn into an answer.
Error noSuchTunnel() {
  return refuse(404, texts::kCodeNotFound, texts::kNoSuchTunnel);
}
Error noSuchAccount() {
  return refuse(404, texts::kCodeNotFound, texts::kNoSuchAccount);
}

std::string hostOf(const std::string& hostPort) {
  const auto colon = hostPort.rfind(':');
  std::string host = hostPort.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host;
  return host.find(':') == std::string::npos ? host : std::string();
}

// Web tunnels are reached by their domain, the others at the node's public address.
std::string accessUrlOf(const Tunnel& t) {
  const bool http = equalFold(t.proto, "http"), https = equalFold(t.proto, "https");
  // Non-web tunnels, and web tunnels without a domain, are reached at publicAddr, which may itself
  // still be empty.
  if ((!http && !https) || t.domain.empty()) return t.publicAddr;
  const int defaultPort = http ? 80 : 443;
  std::string url = (http ? "http://" : "https://") + t.domain;
  if (t.publicPort != 0 && t.publicPort != defaultPort) url += ":" + std::to_string(t.publicPort);
  return url;
}

}  // namespace

Store::Store(Seed seed)
    : accounts_(std::move(seed.accounts)),
      nodes_(std::move(seed.nodes)),
      newAccountPlan_(std::move(seed.newAccountPlan)),
      release_(std::move(seed.release)),
      random_(std::random_device{}()) {}

Result<std::unique_ptr<Store>> Store::open(Seed seed) {
  auto store = std::unique_ptr<Store>(new Store(std::move(seed)));
  // completeTunnel and freePort read and change shared state, so they run under mu_ here as they
  // do everywhere else.
  std::lock_guard lock(store->mu_);
  for (Account& a : store->accounts_) {
    if (!a.presetToken.empty()) store->tokens_[a.presetToken] = a.name;
    // The counter ends above every seeded id before any id is assigned. With seeded ids 7 and 8,
    // tunnels without an id get 9 or higher and cannot collide with an id given later in the seed.
    for (const Tunnel& t : a.tunnels) store->nextTunnelId_ = std::max(store->nextTunnelId_, t.id + 1);
  }
  // Tunnels without id or port are completed in seed order, after all given ids are known.
  for (Account& a : store->accounts_) {
    for (Tunnel& t : a.tunnels) {
      // Any completion failure, such as a node whose port range is full, makes open fail as a
      // whole.
      if (auto s = store->completeTunnel(a, t); !s) return s.error();
    }
  }
  return store;
}

Result<std::string> Store::login(const std::string& account, const std::string& password) {
  std::lock_guard lock(mu_);
  const Account* a = findAccount(account);
  if (!a || a->password != password) {
    return refuse(401, texts::kCodeInvalidCredentials, texts::kInvalidCredentials);
  }
  // An account with a preset token gets that same token at every login. Otherwise each login adds
  // a new token, and earlier ones stay in tokens_.
  if (!a->presetToken.empty()) return a->presetToken;
  std::string token = newToken();
  tokens_[token] = a->name;
  return token;
}

std::optional<std::string> Store::accountForToken(const std::string& token) const {
  std::lock_guard lock(mu_);
  auto it = tokens_.find(token);
  if (it == tokens_.end()) return std::nullopt;
  return it->second;
}

void Store::sendCode(const std::string& email) {
  std::lock_guard lock(mu_);
  // The code is six digits, zero-padded, so a draw of 4211 gives "004211". A new request for the
  // same address replaces the old code and restarts its lifetime.
  codes_[email] = {strprintf("%06d", static_cast<int>(random_() % 1000000)),
                   std::chrono::steady_clock::now() + kCodeLifetime};
}

Result<std::string> Store::registerAccount(const std::string& account, const std::string& password,
                                           const std::string& code) {
  std::lock_guard lock(mu_);
  // An existing account is refused with 409 before any code is checked.
  if (findAccount(account)) return refuse(409, texts::kCodeConflict, texts::kAccountExists);
  // Only accounts containing '@' must present a matching, unexpired code. Phone accounts are
  // created without one.
  if (account.find('@') != std::string::npos) {
    auto it = codes_.find(account);
    if (it == codes_.end() || it->second.code != code ||
        it->second.expires < std::chrono::steady_clock::now()) {
      return refuse(400, texts::kCodeBadRequest, texts::kBadCode);
    }
    // The code is erased on success, so it works only once.
    codes_.erase(it);
  }
  Account a;
  a.name = account;
  a.password = password;
  // New accounts get a copy of the seed's new_accounts plan.
  a.plan = newAccountPlan_;
  accounts_.push_back(std::move(a));
  std::string token = newToken();
  tokens_[token] = account;
  return token;
}

ConfigView Store::config(const std::string& account) const {
  std::lock_guard lock(mu_);
  const Account* a = findAccount(account);
  // For an unknown account a default ConfigView is returned instead of an error.
  if (!a) return {};
  return {a->plan, a->traffic, a->tunnels};
}

void Store::recordTraffic(const std::string& account, const std::vector<TrafficItem>& items) {
  std::lock_guard lock(mu_);
  if (Account* a = findAccount(account)) {
    for (const TrafficItem& i : items) {
      // Counters saturate rather than overflow on absurd reports.
      a->traffic.in = i.in > INT64_MAX - a->traffic.in ? INT64_MAX : a->traffic.in + i.in;
      a->traffic.out = i.out > INT64_MAX - a->traffic.out ? INT64_MAX : a->traffic.out + i.out;
    }
  }
  // The raw report is kept even when the account is unknown, so tests can still see what was sent.
  keepReport(traffic_, account, toJson(items));
}

void Store::recordTunnelStatus(const std::string& account, const std::vector<StatusItem>& items) {
  std::lock_guard lock(mu_);
  Account* a = findAccount(account);
  for (const StatusItem& i : items) {
    // Only the owner's reports reach what the tunnel check answers.
    if (a && findTunnel(*a, i.tunnelId)) lastStatus_[i.tunnelId] = i;
  }
  keepReport(tunnelStatus_, account, toJson(items));
}

Result<TunnelCheck> Store::check(const std::string& account, std::int64_t id) const {
  std::lock_guard lock(mu_);
  const Account* a = findAccount(account);
  // An unknown account gets the same 404 as an unknown tunnel.
  if (!a) return noSuchTunnel();
  auto t = std::find_if(a->tunnels.begin(), a->tunnels.end(), [&](const Tunnel& t) { return t.id == id; });
  if (t == a->tunnels.end()) return noSuchTunnel();
  TunnelCheck c;
  c.probeAddress = t->publicAddr.empty() ? hostOf(t->relayAddr) + ":" + std::to_string(t->publicPort) : t->publicAddr;
  c.accessUrl = t->accessUrl;
  if (auto s = lastStatus_.find(id); s != lastStatus_.end()) {
    c.clientStatus = s->second.status;
    c.clientError = s->second.error;
  }
  // Without a report the advice is kAdviceNoReport. An error text, or the status "failed", gives
  // kAdviceFailed with that error, which may be empty. Any other status counts as running.
  if (c.clientStatus.empty()) {
    c.advice = texts::kAdviceNoReport;
  } else if (!c.clientError.empty() || c.clientStatus == "failed") {
    c.advice = strprintf(texts::kAdviceFailed, c.clientError.c_str());
  } else {
    c.advice = texts::kAdviceRunning;
  }
  return c;
}

std::vector<Node> Store::nodes() const {
  std::lock_guard lock(mu_);
  // A copy is returned so callers can use it after the lock is released.
  return nodes_;
}

Result<Tunnel> Store::createTunnel(const std::string& account, const NewTunnel& request) {
  std::lock_guard lock(mu_);
  Account* a = findAccount(account);
  if (!a) return noSuchAccount();
  const Node* node = findNode(request.nodeId);
  // An unknown node is a 400. A node with an empty status counts as online, and the match on
  // "online" ignores case.
  if (!node) return refuse(400, texts::kCodeBadRequest, texts::kNoSuchNode);
  if (!node->status.empty() && !equalFold(node->status, "online")) {
    return refuse(400, texts::kCodeBadRequest, texts::kNodeOffline);
  }
  Tunnel t;
  t.proto = request.proto;
  t.localAddr = request.localAddr;
  t.domain = request.domain;
  t.nodeId = node->id;
  // Completion assigns the id, port and addresses. If it fails, the account is left unchanged
  // because the tunnel is pushed only afterwards.
  if (auto s = completeTunnel(*a, t); !s) return s.error();
  a->tunnels.push_back(t);
  return t;
}

Result<Tunnel> Store::updateTunnel(const std::string& account, std::int64_t id, const std::string& localAddr,
                                   const std::string& domain) {
  std::lock_guard lock(mu_);
  Account* a = findAccount(account);
  Tunnel* t = a ? findTunnel(*a, id) : nullptr;
  if (!t) return noSuchTunnel();
  t->localAddr = localAddr;
  t->domain = domain;
  // The addresses follow the new domain.
  t->publicAddr.clear();
  t->accessUrl.clear();
  if (auto s = completeTunnel(*a, *t); !s) return s.error();
  return *t;
}

Status Store::deleteTunnel(const std::string& account, std::int64_t id) {
  std::lock_guard lock(mu_);
  Account* a = findAccount(account);
  if (!a || !findTunnel(*a, id)) return noSuchTunnel();
  std::erase_if(a->tunnels, [&](const Tunnel& t) { return t.id == id; });
  // The tunnel's last reported status is dropped along with it.
  lastStatus_.erase(id);
  return {};
}

Result<std::vector<Tunnel>> Store::tunnels(const std::string& account) const {
  std::lock_guard lock(mu_);
  const Account* a = findAccount(account);
  if (!a) return noSuchAccount();
  return a->tunnels;
}

Status Store::replaceTunnels(const std::string& account, std::vector<Tunnel> tunnels) {
  std::lock_guard lock(mu_);
  Account* a = findAccount(account);
  if (!a) return noSuchAccount();
  // The old list is kept aside so that every refusal below can put it back.
  std::vector<Tunnel> old = std::move(a->tunnels);
  // Emptying the account first means tunnelIdTaken checks only the other accounts, so the new list
  // may reuse this account's old ids.
  a->tunnels.clear();
  // Ids must be unique among the other accounts' tunnels and within the new list.
  for (const Tunnel& t : tunnels) {
    const bool repeated =
        std::count_if(tunnels.begin(), tunnels.end(), [&](const Tunnel& o) { return o.id == t.id; }) > 1;
    // An id of 0 is exempt, because completeTunnel assigns one.
    if (t.id != 0 && (repeated || tunnelIdTaken(t.id))) {
      a->tunnels = std::move(old);
      return refuse(409, texts::kCodeConflict,
                    strprintf(texts::kDuplicateTunnelId, static_cast<long long>(t.id)));
    }
  }
  // The counter is raised above all ids in the new list before any is assigned. With the list [id
  // 0, id 5] and a counter at 5, the first tunnel gets 6 instead of colliding with the second.
  for (Tunnel& t : tunnels) nextTunnelId_ = std::max(nextTunnelId_, t.id + 1);
  for (Tunnel& t : tunnels) {
    if (auto s = completeTunnel(*a, t); !s) {
      a->tunnels = std::move(old);
      return s.error();
    }
    // Each completed tunnel is pushed before the next one is completed, so freePort sees it, and
    // two port-0 tunnels on the same node get different ports.
    a->tunnels.push_back(t);
  }
  return {};
}

Result<Tunnel> Store::addTunnel(const std::string& account, Tunnel tunnel) {
  std::lock_guard lock(mu_);
  Account* a = findAccount(account);
  if (!a) return noSuchAccount();
  // The id is checked against every account's tunnels, including this account's own.
  if (tunnel.id != 0 && tunnelIdTaken(tunnel.id)) {
    return refuse(409, texts::kCodeConflict,
                  strprintf(texts::kDuplicateTunnelId, static_cast<long long>(tunnel.id)));
  }
  if (auto s = completeTunnel(*a, tunnel); !s) return s.error();
  a->tunnels.push_back(tunnel);
  return tunnel;
}

OrderedJson Store::reports() const {
  std::lock_guard lock(mu_);
  auto list = [](const std::vector<Report>& reports) {
    OrderedJson out = OrderedJson::array();
    for (const Report& r : reports)
      out.push_back({{"seq", r.seq}, {"account", r.account}, {"items", r.items}});
    return out;
  };
  return {{"traffic", list(traffic_)}, {"tunnel_status", list(tunnelStatus_)}};
}

void Store::clearReports() {
  std::lock_guard lock(mu_);
  traffic_.clear();
  tunnelStatus_.clear();
}

OrderedJson Store::codes() const {
  std::lock_guard lock(mu_);
  OrderedJson out = OrderedJson::array();
  const auto now = std::chrono::steady_clock::now();
  for (const auto& [email, c] : codes_) {
    // Expired codes stay listed until they are used or replaced, with the remaining time clamped
    // to 0.
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(c.expires - now).count();
    out.push_back({{"email", email}, {"code", c.code}, {"expires_in_s", std::max<std::int64_t>(left, 0)}});
  }
  return out;
}

Account* Store::findAccount(const std::string& name) {
  auto it =
      std::find_if(accounts_.begin(), accounts_.end(), [&](const Account& a) { return a.name == name; });
  return it == accounts_.end() ? nullptr : &*it;
}

const Account* Store::findAccount(const std::string& name) const {
  // The const overload reuses the non-const lookup. It only searches and changes nothing.
  return const_cast<Store*>(this)->findAccount(name);
}

const Node* Store::findNode(std::int64_t id) const {
  auto it = std::find_if(nodes_.begin(), nodes_.end(), [&](const Node& n) { return n.id == id; });
  return it == nodes_.end() ? nullptr : &*it;
}

// The first tunnel with a matching id is returned, or null if there is none.
Tunnel* Store::findTunnel(Account& account, std::int64_t id) {
  auto it = std::find_if(account.tunnels.begin(), account.tunnels.end(),
                         [&](const Tunnel& t) { return t.id == id; });
  return it == account.tunnels.end() ? nullptr : &*it;
}

// Scans every account's tunnels, so an id is taken no matter which account owns it.
bool Store::tunnelIdTaken(std::int64_t id) const {
  return std::any_of(accounts_.begin(), accounts_.end(), [&](const Account& a) {
    return std::any_of(a.tunnels.begin(), a.tunnels.end(), [&](const Tunnel& t) { return t.id == id; });
  });
}

// Fills what a tunnel record leaves empty: id, name, relay address and public port from
// its node, the account's quota, and the addresses users reach it at.
Status Store::completeTunnel(const Account& account, Tunnel& t) {
  const Node* node = findNode(t.nodeId);
  // A port is picked only when the node exists. A tunnel on an unknown node keeps port 0 unless
  // one was given.
  if (t.publicPort == 0 && node) {
    auto port = freePort(*node);
    if (!port) return port.error();
    t.publicPort = *port;
  }
  if (t.id == 0) t.id = nextTunnelId_++;
  // Also covers ids that were given, so the counter always stays above every id seen.
  nextTunnelId_ = std::max(nextTunnelId_, t.id + 1);
  if (t.name.empty()) t.name = "tunnel-" + std::to_string(t.id);
  if (t.relayAddr.empty() && node) t.relayAddr = node->relayAddr;
  if (t.quotaName.empty()) t.quotaName = account.plan.quota.name;
  // Without a node record, the host is taken from the relay address through hostOf.
  const std::string host = node ? node->host : hostOf(t.relayAddr);
  // The public address is built only when both the host and the port are known.
  if (t.publicAddr.empty() && !host.empty() && t.publicPort != 0) {
    t.publicAddr = host + ":" + std::to_string(t.publicPort);
  }
  if (t.accessUrl.empty()) t.accessUrl = accessUrlOf(t);
  return {};
}

// The lowest port of the node's range that no tunnel on the node uses.
Result<int> Store::freePort(const Node& node) const {
  // The bitmap has one slot per port in the range, e.g. 20001..20999 gives 999 slots.
  std::vector<bool> used(static_cast<std::size_t>(node.ports.max - node.ports.min + 1), false);
  for (const Account& a : accounts_) {
    for (const Tunnel& t : a.tunnels) {
      // Ports outside the node's range, and tunnels on other nodes, are ignored.
      if (t.nodeId == node.id && t.publicPort >= node.ports.min && t.publicPort <= node.ports.max) {
        used[static_cast<std::size_t>(t.publicPort - node.ports.min)] = true;
      }
    }
  }
  auto it = std::find(used.begin(), used.end(), false);
  if (it == used.end()) return refuse(409, texts::kCodeConflict, texts::kNodeFull);
  // For example, with 20001 and 20002 in use the result is 20003. A range with no free slot is a
  // 409.
  return node.ports.min + static_cast<int>(it - used.begin());
}

std::string Store::newToken() {
  // Two draws, each zero-padded to 16 hex digits, give a token of 32 characters.
  return strprintf("%016llx%016llx", static_cast<unsigned long long>(random_()),
                   static_cast<unsigned long long>(random_()));
}

void Store::keepReport(std::vector<Report>& list, const std::string& account, OrderedJson items) {
  // Once kMaxReports is reached, the oldest report is dropped before the new one is added.
  if (list.size() >= kMaxReports) list.erase(list.begin());
  // The seq is incremented before use and counts across both report lists.
  list.push_back({++reportSeq_, account, std::move(items)});
}

}  // namespace tarnel::controlplane

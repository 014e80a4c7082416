// One sync cycle: the control plane's configuration becomes engine services.
#include "base/strings.h"
#include "client/agent/agent.h"
#include "client/agent/texts.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace tarnel::agent {

namespace {

TunnelState stateOf(const cp::Tunnel& t) {
  TunnelState s;
  s.ID = t.ID;
  s.Name = t.Name;
  s.Proto = t.Proto;
  s.PublicPort = t.PublicPort;
  s.LocalAddr = t.LocalAddr;
  s.RelayAddr = t.RelayAddr;
  s.Domain = t.Domain;
  s.PublicAddr = t.PublicAddr;
  s.AccessURL = t.AccessURL;
  return s;
}

// The first tunnels of a configuration that are applied; the rest are refused.
constexpr std::size_t kMaxTunnels = 1000;
// Names and addresses beyond these are no tunnel anyone means: refused, not cut.
constexpr std::size_t kMaxName = 255;
constexpr std::size_t kMaxAddress = 261;  // a DNS name, the port, the brackets of an IPv6 address

// The cycle message keeps the first failure only.
void noteFirst(std::string& message, const std::string& text) {
  if (message.empty()) message = text;
}

}  // namespace

void Agent::sync(std::stop_token stop) {
  agent::Snapshot snap;
  snap.LastSync = platform::nowLocal();
  std::string message;
  // Every way out of the cycle publishes the record it built, replacing the last one.
  auto finish = [&] {
    snap.Message = message;
    publish(std::move(snap));
  };

  // Asked of Start itself, not of Running beforehand: an engine that died in between
  // would be replaced unseen by one that holds nothing.
  auto started = gost_.Start();
  if (!started) {
    message = texts::kEngineStartFailed + started.error().text();
    snap.GostRunning = false;
    return finish();
  }
  // A new engine process holds nothing: everything must be created again.
  if (*started) forgetEngineConfiguration();
  if (Status healthy = waitHealthy(stop); !healthy) {
    message = texts::kEngineNotReady + healthy.error().text();
    snap.GostRunning = gost_.Running();
    return finish();
  }
  snap.GostRunning = gost_.Running();

  if (token().empty()) {
    message = texts::kNotLoggedIn;
    return finish();
  }
  snap.LoggedIn = true;

  std::string sentToken;
  auto config = cp_.Config(stop, &sentToken);
  if (!config) {
    const cp::Error* failure = config.error().find<cp::Error>();
    // A 401 for a token that a login has replaced meanwhile says nothing about the new one.
    if (failure && failure->Status == 401 && clearToken(sentToken)) {
      snap.LoggedIn = false;
      message = texts::kLoginExpired;
    } else {
      message = texts::kConfigFailed + config.error().text();
    }
    return finish();
  }

  snap.Plan = config->Plan;
  snap.ExpiresAt = config->ExpiresAt;
  snap.BandwidthMbps = config->BandwidthMbps;
  snap.QuotaName = config->Quota.Name;
  snap.QuotaLimit = config->Quota.Limit;
  if (!config->Quota.ExpiresAt.isZero()) snap.QuotaExpiresAt = config->Quota.ExpiresAt.unixSeconds;

  ensureQuota(stop, *config);

  std::set<std::string> wanted;
  std::set<std::string> chainsEnsured;
  std::vector<Applied> tunnels;
  tunnels.reserve(config->Tunnels.size());
  for (const cp::Tunnel& tunnel : config->Tunnels) {
    // The service decides how many tunnels it sends; the engine and this machine get
    // no more than a bound's worth of work, the first ones in the service's order.
    if (tunnels.size() >= kMaxTunnels) {
      tunnels.push_back(refuseTunnel(tunnel, strprintf(texts::kTooManyTunnels, static_cast<int>(kMaxTunnels))));
      continue;
    }
    wanted.insert(tunnel.Name);
    tunnels.push_back(applyTunnel(stop, tunnel, *config, chainsEnsured));
  }
  deleteStaleServices(stop, wanted);
  verifyTunnels(stop, tunnels);
  confirmWithEngine(stop, tunnels);

  auto states = std::make_shared<std::vector<TunnelState>>();
  states->reserve(tunnels.size());
  for (Applied& tunnel : tunnels) {
    noteFirst(message, tunnel.failure);
    states->push_back(std::move(tunnel.state));
  }
  if (!states->empty()) {
    std::vector<cp::TunnelStatusItem> items;
    items.reserve(states->size());
    for (const TunnelState& s : *states) items.push_back({s.ID, s.Status, s.Error});
    if (Status reported = cp_.ReportTunnelStatus(stop, items); !reported) {
      platform::logLine(texts::kLogStatusReportFailed + reported.error().text());
    }
    snap.Tunnels = std::move(states);
  }

  reportUsage(stop, *config, snap);
  finish();
}

Agent::Applied Agent::applyTunnel(std::stop_token stop, const cp::Tunnel& configured, const cp::Config& config,
                                  std::set<std::string>& chainsEnsured) {
  Applied result;
  TunnelState& state = result.state;
  state = stateOf(configured);
  cp::Tunnel tunnel = configured;
  if (tunnel.Chain.empty()) tunnel.Chain = deriveChain(tunnel.RelayAddr);

  if (tunnel.Name.size() > kMaxName || tunnel.Chain.size() > kMaxName || tunnel.LocalAddr.size() > kMaxAddress ||
      tunnel.RelayAddr.size() > kMaxAddress) {
    return refuseTunnel(configured, texts::kTunnelTooLong);
  }
  // Whoever set the target (the user, or the service), the engine never gets it.
  if (isOwnListener(tunnel.LocalAddr, options_.ownListeners)) {
    return refuseTunnel(configured, strprintf(texts::kOwnListenerTarget, tunnel.LocalAddr.c_str()));
  }

  // A chain ensured earlier in this cycle still exists (the daemon never deletes one, and
  // an existing chain is accepted whatever its node), so the tunnels of one relay cost
  // one chain call per cycle between them, not one each.
  if (!chainsEnsured.contains(tunnel.Chain)) {
    if (Status chained = api_.EnsureChain(stop, tunnel.Chain, tunnel.RelayAddr, true); !chained) {
      // The service made earlier for this name (if any) stays as it is.
      state.Status = "failed";
      state.Error = texts::kChainFailed + chained.error().text();
      result.failure = state.Error;
      return result;
    }
    chainsEnsured.insert(tunnel.Chain);
  }

  jsonx::Json service = buildService(tunnel, config, options_.tunnelFigures);
  std::string hash = hashSpec(service);
  auto known = applied_.find(tunnel.Name);
  if (known != applied_.end() && known->second == hash) {
    state.Status = "running";
    return result;
  }
  if (known != applied_.end()) {
    if (!known->second.empty()) (void)api_.DeleteService(stop, tunnel.Name);
    applied_.erase(known);
  }
  if (Status created = api_.CreateService(stop, service); !created) {
    state.Status = "failed";
    state.Error = created.error().text();
    result.failure = texts::kCreateFailed + state.Error;
    return result;
  }
  applied_[tunnel.Name] = hash;
  figures_.restart(tunnel.Name);  // the engine counts the new service from zero
  state.Status = "running";
  result.created = true;
  return result;
}

Agent::Applied Agent::refuseTunnel(const cp::Tunnel& tunnel, std::string reason) {
  Applied result;
  result.state = stateOf(tunnel);
  result.state.Status = "failed";
  result.state.Error = std::move(reason);
  result.failure = result.state.Error;
  return result;
}

void Agent::deleteStaleServices(std::stop_token stop, const std::set<std::string>& wanted) {
  for (auto it = applied_.begin(); it != applied_.end();) {
    if (wanted.count(it->first)) {
      ++it;
      continue;
    }
    (void)api_.DeleteService(stop, it->first);  // chains and quotas stay
    it = applied_.erase(it);
  }
}

}  // namespace tarnel::agent

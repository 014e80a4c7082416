// Where does a tunnel break? The control plane's port check after each apply, and
// on-demand TCP checks of the target and the relay from this machine.
#include "base/deadline.h"
#include "client/agent/agent.h"
#include "client/agent/texts.h"
#include "platform/net.h"

namespace tarnel::agent {

namespace {

// What one check answer does to a running tunnel; returns its failure text. No
// answer leaves the tunnel as it is: a check that cannot be made never fails it.
std::string judge(TunnelState& tunnel, const std::optional<cp::TunnelCheck>& check) {
  if (!check) return "";
  if (!check->PortOpen) {
    tunnel.Status = "failed";
    tunnel.Error = texts::kPortNotListening + check->PortError;
    return tunnel.Error;
  }
  tunnel.Status = "running";
  tunnel.Error.clear();
  return "";
}

}  // namespace

std::optional<cp::TunnelCheck> Agent::checkPort(std::stop_token stop, std::int64_t id) {
  ScopedDeadline deadline(stop, options_.verifyTimeout);
  auto check = cp_.CheckTunnel(deadline.token(), id);
  if (!check) return std::nullopt;
  return std::move(*check);
}

void Agent::verifyTunnels(std::stop_token stop, std::vector<Applied>& tunnels) {
  // Services created in this cycle whose port read closed, with the last answer.
  std::vector<std::pair<Applied*, cp::TunnelCheck>> binding;
  for (Applied& t : tunnels) {
    if (t.state.Status != "running" || t.state.Proto != "tcp") continue;
    auto check = checkPort(stop, t.state.ID);
    if (t.created && check && !check->PortOpen) {
      binding.emplace_back(&t, std::move(*check));
    } else {
      t.failure = judge(t.state, check);
    }
  }
  // Asked again together, so the cycle waits about 2 s once, not per tunnel.
  for (std::chrono::milliseconds pause : options_.recheckPauses) {
    if (binding.empty() || !pauseFor(stop, pause)) break;
    std::erase_if(binding, [&](auto& waiting) {
      auto check = checkPort(stop, waiting.first->state.ID);
      if (check && !check->PortOpen) {
        waiting.second = std::move(*check);
        return false;
      }
      waiting.first->failure = judge(waiting.first->state, check);
      return true;
    });
  }
  for (auto& [t, last] : binding) t->failure = judge(t->state, last);
}

CheckResult Agent::dialTunnelAddress(std::int64_t id, bool relay) const {
  agent::Snapshot snapshot = Snapshot();
  const TunnelState* found = nullptr;
  if (snapshot.Tunnels) {
    for (const TunnelState& t : *snapshot.Tunnels) {
      if (t.ID == id) {
        found = &t;
        break;
      }
    }
  }
  if (!found) return {false, "", texts::kNoTunnelState};
  const std::string& address = relay ? found->RelayAddr : found->LocalAddr;
  if (relay && address.empty()) return {false, "", texts::kNoRelay};
  if (Status reached = platform::tcpProbe(address, options_.dialTimeout); !reached) {
    return {false, address, reached.error().text()};
  }
  return {true, address, ""};
}

CheckResult Agent::CheckTarget(std::int64_t id) const { return dialTunnelAddress(id, false); }
CheckResult Agent::CheckRelay(std::int64_t id) const { return dialTunnelAddress(id, true); }

}  // namespace tarnel::agent

// Where does a tunnel break? The control plane's port check after each apply, and
// on-demand TCP checks of the target and the relay from this machine.
#include "base/deadline.h"
#include "client/agent/agent.h"
#include "platform/net.h"

namespace tarnel::agent {

std::string Agent::verifyTunnel(std::stop_token stop, std::int64_t id, TunnelState& tunnel) {
  ScopedDeadline deadline(stop, options_.verifyTimeout);
  auto check = cp_.CheckTunnel(deadline.token(), id);
  if (!check) return "";  // a check that cannot be made never marks a tunnel failed
  if (!check->PortOpen) {
    tunnel.Status = "failed";
    tunnel.Error = "节点端口未监听：" + check->PortError;
    return tunnel.Error;
  }
  tunnel.Status = "running";
  tunnel.Error.clear();
  return "";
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
  if (!found) return {false, "", "本地还没有这条隧道的运行状态，请先点「立即同步」"};
  const std::string& address = relay ? found->RelayAddr : found->LocalAddr;
  if (relay && address.empty()) return {false, "", "这条隧道没有下发中转地址"};
  if (Status reached = platform::tcpProbe(address, options_.dialTimeout); !reached) {
    return {false, address, reached.error().text()};
  }
  return {true, address, ""};
}

CheckResult Agent::CheckTarget(std::int64_t id) const { return dialTunnelAddress(id, false); }
CheckResult Agent::CheckRelay(std::int64_t id) const { return dialTunnelAddress(id, true); }

}  // namespace tarnel::agent

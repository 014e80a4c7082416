// The engine service object of a tunnel, its chain name and its spec hash.
#include "base/strings.h"
#include "client/agent/agent.h"
#include "platform/crypto.h"

namespace tarnel::agent {

std::string deriveChain(const std::string& relayAddr) {
  if (relayAddr.empty()) return "relay";
  std::string name = relayAddr;
  for (char& c : name) {
    if (c == ':' || c == '.' || c == '/') c = '_';
  }
  return "relay_" + name;
}

jsonx::Json buildService(const cp::Tunnel& tunnel, const cp::Config& config, bool withStats) {
  const std::string type = equalFold(tunnel.Proto, "udp") ? "rudp" : "rtcp";
  // Every address of the relay, spelt out: the engine's relay connector joins a port
  // alone (":20001") to "0.0.0.0::20001", which no relay can listen on.
  std::string addr = "0.0.0.0:";
  addr += std::to_string(tunnel.PublicPort);
  // jsonx::Json keeps object keys sorted, so the serialised form is canonical.
  jsonx::Json service{
      {"name", tunnel.Name},
      {"addr", addr},
      {"handler", {{"type", type}}},
      {"listener", {{"type", type}, {"chain", tunnel.Chain}}},
      {"forwarder", {{"nodes", jsonx::Json::array({{{"name", tunnel.Name + "-target"}, {"addr", tunnel.LocalAddr}}})}}},
      {"quotas", jsonx::Json::array({config.Quota.Name})},
  };
  // The engine keeps a service's connection and byte counters only when asked.
  if (withStats) service["metadata"] = {{"enableStats", true}};
  return service;
}

std::string hashSpec(const jsonx::Json& service) {
  return platform::sha256Hex(jsonx::dump(service)).substr(0, 16);
}

}  // namespace tarnel::agent

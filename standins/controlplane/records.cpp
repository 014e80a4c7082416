/*
 * Writes each record with the member names and order of the answers, using ordered_json so members
 * appear in the order listed here. Empty time texts become null, and a status item's error appears
 * only when set. dumpJson gives compact one-line text.
 */
#include "standins/controlplane/records.h"

namespace tarnel::controlplane {

namespace {

// The daemon decodes times as RFC 3339 text or null; an empty text would fail it.
OrderedJson timeOrNull(const std::string& text) {
  return text.empty() ? OrderedJson(nullptr) : OrderedJson(text);
}

}  // namespace

OrderedJson toJson(const Quota& q) {
  return {{"name", q.name},
          {"limit", q.limit},
          {"direction", q.direction},
          {"expires_at", timeOrNull(q.expiresAt)}};
}

OrderedJson toJson(const Tunnel& t) {
  return {{"id", t.id},
          {"name", t.name},
          {"proto", t.proto},
          {"public_port", t.publicPort},
          {"local_addr", t.localAddr},
          {"relay_addr", t.relayAddr},
          {"chain", t.chain},
          {"quota_name", t.quotaName},
          {"domain", t.domain},
          {"public_addr", t.publicAddr},
          {"access_url", t.accessUrl},
          {"node_id", t.nodeId}};
}

OrderedJson toJson(const Node& n) {
  return {{"id", n.id}, {"name", n.name}, {"region", n.region}, {"host", n.host}, {"status", n.status}};
}

OrderedJson toJson(const TrafficItem& i) {
  return {{"tunnel_id", i.tunnelId}, {"in", i.in}, {"out", i.out}};
}

OrderedJson toJson(const StatusItem& i) {
  // Only a non-empty error is written, so an item without one carries just tunnel_id and status.
  OrderedJson j = {{"tunnel_id", i.tunnelId}, {"status", i.status}};
  if (!i.error.empty()) j["error"] = i.error;
  return j;
}

OrderedJson toJson(const TunnelCheck& c) {
  return {{"port_open", c.portOpen},      {"port_error", c.portError}, {"latency_ms", c.latencyMs},
          {"access_url", c.accessUrl},    {"advice", c.advice},        {"client_status", c.clientStatus},
          {"client_error", c.clientError}};
}

OrderedJson toJson(const ConfigView& c) {
  // The configuration answer flattens the plan: its name, expiry and bandwidth sit at the top
  // level beside "quota", "traffic" and the tunnel list.
  return {{"plan", c.plan.name},
          {"expires_at", timeOrNull(c.plan.expiresAt)},
          {"bandwidth_mbps", c.plan.bandwidthMbps},
          {"quota", toJson(c.plan.quota)},
          {"traffic", {{"in", c.traffic.in}, {"out", c.traffic.out}}},
          {"tunnels", toJson(c.tunnels)}};
}

std::string dumpJson(const OrderedJson& value) {
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

std::string dumpJson(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tarnel::controlplane

// JSON member lists of the control plane's records (private to the package).
#pragma once

#include "client/cp/cp.h"

namespace tarnel::cp {

// Each jsonFields lists one record's JSON keys by calling the visitor `v` with a key and its
// member, and the same list serves any visitor passed. A key absent from an answer leaves its
// member at its default.
template <class V>
void jsonFields(V& v, Quota& r) {
  v("name", r.Name);
  v("limit", r.Limit);
  v("direction", r.Direction);
  v("expires_at", r.ExpiresAt);
}

template <class V>
void jsonFields(V& v, Traffic& r) {
  v("in", r.In);
  v("out", r.Out);
}

template <class V>
void jsonFields(V& v, Tunnel& r) {
  v("id", r.ID);
  v("name", r.Name);
  v("proto", r.Proto);
  v("public_port", r.PublicPort);
  v("local_addr", r.LocalAddr);
  v("relay_addr", r.RelayAddr);
  v("chain", r.Chain);
  v("quota_name", r.QuotaName);
  v("domain", r.Domain);
  v("public_addr", r.PublicAddr);
  v("access_url", r.AccessURL);
}

template <class V>
void jsonFields(V& v, Config& r) {
  v("plan", r.Plan);
  v("expires_at", r.ExpiresAt);
  v("bandwidth_mbps", r.BandwidthMbps);
  v("quota", r.Quota);
  v("traffic", r.Traffic);
  v("tunnels", r.Tunnels);
}

template <class V>
void jsonFields(V& v, ReportItem& r) {
  v("tunnel_id", r.TunnelID);
  v("in", r.In);
  v("out", r.Out);
}

// omitEmpty leaves "error" out when the text is empty, so a running tunnel goes out as
// {"tunnel_id":...,"status":"running"}.
template <class V>
void jsonFields(V& v, TunnelStatusItem& r) {
  v("tunnel_id", r.TunnelID);
  v("status", r.Status);
  v.omitEmpty("error", r.Error);
}

template <class V>
void jsonFields(V& v, Node& r) {
  v("id", r.ID);
  v("name", r.Name);
  v("region", r.Region);
  v("host", r.Host);
  v("status", r.Status);
}

// An unknown member such as "extra" is ignored, but a member of the wrong type, such as
// "port_open":"yes", fails the decode.
template <class V>
void jsonFields(V& v, TunnelCheck& r) {
  v("port_open", r.PortOpen);
  v("port_error", r.PortError);
  v("latency_ms", r.LatencyMs);
  v("access_url", r.AccessURL);
  v("advice", r.Advice);
  v("client_status", r.ClientStatus);
  v("client_error", r.ClientError);
}

template <class V>
void jsonFields(V& v, Error& r) {
  v("error", r.Code);
  v("message", r.Message);
}

}  // namespace tarnel::cp

#include "client/agent/agent.h"

namespace tarnel::agent {

// Found by argument lookup, so it stands in the record's own namespace.
template <class V>
void jsonFields(V& v, TunnelState& t) {
  v("id", t.ID);
  v("name", t.Name);
  v("proto", t.Proto);
  v("public_port", t.PublicPort);
  v("local_addr", t.LocalAddr);
  v("relay_addr", t.RelayAddr);
  v("domain", t.Domain);
  v("public_addr", t.PublicAddr);
  v("access_url", t.AccessURL);
  v("status", t.Status);
  v("conns", t.Conns);
  v("bytes_in", t.BytesIn);
  v("bytes_out", t.BytesOut);
  v("rates", t.Rates);
  v.omitEmpty("error", t.Error);
}

jsonx::OrderedJson toJson(const Snapshot& s) {
  jsonx::OrderedJson o = jsonx::OrderedJson::object();
  o["logged_in"] = s.LoggedIn;
  o["plan"] = s.Plan;
  o["expires_at"] = formatRfc3339Nano(s.ExpiresAt);
  o["bandwidth_mbps"] = s.BandwidthMbps;
  o["quota_name"] = s.QuotaName;
  o["quota_used"] = s.QuotaUsed;
  o["quota_limit"] = s.QuotaLimit;
  o["quota_known"] = s.QuotaKnown;
  o["quota_limit_bytes"] = s.QuotaLimitBytes;
  o["quota_active"] = s.QuotaActive;
  o["quota_expired"] = s.QuotaExpired;
  o["quota_blocked"] = s.QuotaBlocked;
  o["quota_expires_at"] = s.QuotaExpiresAt;
  o["today_bytes"] = s.TodayBytes;
  o["gost_running"] = s.GostRunning;
  o["tunnels"] = s.Tunnels && !s.Tunnels->empty() ? jsonx::encode(*s.Tunnels) : jsonx::OrderedJson(nullptr);
  o["last_sync"] = formatRfc3339Nano(s.LastSync);
  if (!s.Message.empty()) o["message"] = s.Message;
  return o;
}

}  // namespace tarnel::agent

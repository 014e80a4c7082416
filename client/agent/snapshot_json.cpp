/*
 * Turns an agent snapshot into the JSON status record, with keys in a fixed order. Each tunnel is
 * written together with the figures at the same index in the snapshot, or with zeros when that
 * index has no figures.
 */
#include "client/agent/agent.h"

namespace tarnel::agent {

namespace {

// One tunnel of the record with its figures (null: none read), as written.
struct TunnelRecord {
  // A reference into the snapshot's tunnel list, so the record must not outlive the snapshot.
  const TunnelState& t;
  const TunnelFigures* figures;
};

// Found by argument lookup, so it stands beside the record.
template <class V>
void jsonFields(V& v, TunnelRecord& r) {
  // Default figures that stand in for a missing entry: zero counts and no rates.
  static const TunnelFigures kNone;
  const TunnelState& t = r.t;
  const TunnelFigures& f = r.figures ? *r.figures : kNone;
  // The rates are copied into plain vectors so they encode as JSON arrays.
  std::vector<std::int32_t> ratesIn(f.ratesIn().begin(), f.ratesIn().end());
  std::vector<std::int32_t> ratesOut(f.ratesOut().begin(), f.ratesOut().end());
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
  v("conns", f.conns);
  v("bytes_in", f.bytesIn);
  v("bytes_out", f.bytesOut);
  v("rates_in", ratesIn);
  v("rates_out", ratesOut);
  // The error key is written only when the error is non-empty.
  v.omitEmpty("error", t.Error);
}

}  // namespace

const TunnelFigures* figuresOf(const Snapshot& s, std::size_t index) {
  // Returns null when the figures list is absent or shorter than the tunnel list.
  if (!s.Figures || index >= s.Figures->size()) return nullptr;
  return &(*s.Figures)[index];
}

jsonx::OrderedJson toJson(const Snapshot& s) {
  // An ordered object keeps the insertion order below, and that order is the order of the keys in
  // the output.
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
  o["rate_times"] = jsonx::Encoder::toJson(s.RateTimes);
  o["gost_running"] = s.GostRunning;
  // An absent or empty tunnel list is written as null, never as [].
  if (s.Tunnels && !s.Tunnels->empty()) {
    jsonx::OrderedJson tunnels = jsonx::OrderedJson::array();
    for (std::size_t i = 0; i < s.Tunnels->size(); ++i) {
      tunnels.push_back(jsonx::Encoder::toJson(TunnelRecord{(*s.Tunnels)[i], figuresOf(s, i)}));
    }
    o["tunnels"] = std::move(tunnels);
  } else {
    o["tunnels"] = nullptr;
  }
  o["last_sync"] = formatRfc3339Nano(s.LastSync);
  // The message key is added only when there is a message.
  if (!s.Message.empty()) o["message"] = s.Message;
  return o;
}

}  // namespace tarnel::agent

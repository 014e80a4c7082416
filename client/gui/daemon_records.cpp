// How the desktop client reads the daemon's records: the keys the status API writes.
// The rate history ("rate_times", "rates_in", "rates_out") and the quota's end
// ("quota_expires_at") are for the status page; the desktop client shows neither, so it
// does not read them.
#include "client/gui/daemon_records.h"
#include "base/jsonx.h"

namespace tarnel::gui {

template <class V>
void jsonFields(V& v, tunnelState& t) {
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
  v("error", t.Error);
}

template <class V>
void jsonFields(V& v, snapshot& s) {
  v("logged_in", s.LoggedIn);
  v("plan", s.Plan);
  v("expires_at", s.ExpiresAt);
  v("bandwidth_mbps", s.BandwidthMbps);
  v("quota_used", s.QuotaUsed);
  v("quota_limit", s.QuotaLimit);
  v("quota_known", s.QuotaKnown);
  v("quota_limit_bytes", s.QuotaLimitBytes);
  v("quota_active", s.QuotaActive);
  v("quota_expired", s.QuotaExpired);
  v("quota_blocked", s.QuotaBlocked);
  v("today_bytes", s.TodayBytes);
  v("gost_running", s.GostRunning);
  v("tunnels", s.Tunnels);
  v("message", s.Message);
}

template <class V>
void jsonFields(V& v, localCheck& c) {
  v("target", c.Target);
  v("ok", c.OK);
  v("error", c.Error);
  v("relay", c.Relay);
  v("relay_ok", c.RelayOK);
  v("relay_error", c.RelayError);
}

Result<snapshot> decodeSnapshot(std::string_view body) {
  snapshot s;
  if (Status decoded = jsonx::decode(body, s); !decoded) return decoded.error();
  return s;
}

Result<localCheck> decodeLocalCheck(std::string_view body) {
  localCheck check;
  if (Status decoded = jsonx::decode(body, check); !decoded) return decoded.error();
  return check;
}

}  // namespace tarnel::gui

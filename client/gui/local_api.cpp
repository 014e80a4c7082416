// The GUI's client of the daemon's loopback API.
#include "base/jsonx.h"
#include "base/strings.h"
#include "client/gui/local_api.h"
#include "client/gui/texts.h"
#include "platform/http.h"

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

Result<snapshot> localStatus(const std::string& base) {
  auto answer = sharedHttp().send({"GET", base + "/api/status", {}, ""});
  if (!answer) return answer.error();
  if (answer->status != 200) return Error(strprintf(texts::kStatusHttp, answer->status));
  return decodeSnapshot(answer->body);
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

Status localLogin(const std::string& base, const std::string& account, const std::string& password,
                  const platform::PeerIdentity& identity) {
  jsonx::OrderedJson body = {{"account", account}, {"password", password}};
  platform::HttpRequest request{"POST", base + "/api/login", {{"Content-Type", "application/json"}}, jsonx::dump(body)};
  // A connection of its own, whose other end is checked before the password goes out:
  // a kept-alive one may lead to a program that has since given up the port.
  request.checkPeer = [&identity](const std::string& local, const std::string& peer) {
    return checkDaemonPeer(identity, local, peer);
  };
  auto answer = sharedHttp().send(request);
  if (!answer) return answer.error();
  if (answer->status != 200) return Error(errText(answer->body, texts::kLoginFailed));
  return {};
}

void localRefresh(const std::string& base) { (void)sharedHttp().send({"POST", base + "/api/refresh", {}, ""}); }

Result<localCheck> checkTargetLocal(const std::string& base, std::int64_t tunnelId) {
  auto answer = sharedHttp().send({"GET", base + "/api/check?id=" + std::to_string(tunnelId), {}, ""});
  if (!answer) return answer.error();
  if (answer->status != 200) return Error(errText(answer->body, texts::kCheckFailed));
  return decodeLocalCheck(answer->body);
}

}  // namespace tarnel::gui

// The GUI's client of the daemon's loopback API.
#include <mutex>

#include "base/jsonx.h"
#include "base/strings.h"
#include "client/gui/local_api.h"
#include "client/gui/texts.h"
#include "platform/http.h"
#include "platform/log.h"
#include "platform/paths.h"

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

namespace {

// "host:port" of an "http://host:port" base.
std::string addressOf(const std::string& base) {
  std::string_view rest(base);
  if (rest.starts_with("http://")) rest.remove_prefix(7);
  return std::string(rest.substr(0, rest.find('/')));
}

// Whoever takes the port first would otherwise receive the password.
Status checkDaemon(const std::string& base, const platform::PeerIdentity& identity) {
  if (std::string why = identity.uncheckable(); !why.empty()) {
    static std::once_flag logged;
    std::call_once(logged, [&] { platform::logLine(strprintf(texts::kLogDaemonUnchecked, why.c_str())); });
    return {};
  }
  Status ours = identity.checkListener(addressOf(base), std::string("tarneld") + platform::exeSuffix());
  if (!ours) return Error(strprintf(texts::kDaemonNotOurs, ours.error().text().c_str()));
  return {};
}

}  // namespace

Status localLogin(const std::string& base, const std::string& account, const std::string& password,
                  const platform::PeerIdentity& identity) {
  if (Status ours = checkDaemon(base, identity); !ours) return ours;
  jsonx::OrderedJson body = {{"account", account}, {"password", password}};
  auto answer = sharedHttp().send(
      {"POST", base + "/api/login", {{"Content-Type", "application/json"}}, jsonx::dump(body)});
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

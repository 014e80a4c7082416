// The desktop client's calls of the daemon's status API.
#include "client/gui/daemon_api.h"
#include "base/jsonx.h"
#include "base/strings.h"
#include "client/gui/daemon_peer.h"
#include "client/gui/err_text.h"
#include "client/gui/shared_http.h"
#include "client/gui/texts.h"
#include "platform/http.h"

namespace tarnel::gui {

Result<snapshot> daemonStatus(const std::string& base, bool background) {
  auto answer = sharedHttp().send({"GET", base + (background ? "/api/status?background=1" : "/api/status"), {}, ""});
  if (!answer) return answer.error();
  if (answer->status != 200) return Error(strprintf(texts::kStatusHttp, answer->status));
  return decodeSnapshot(answer->body);
}

Status daemonLogin(const std::string& base, const std::string& account, const std::string& password,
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

void daemonRefresh(const std::string& base) { (void)sharedHttp().send({"POST", base + "/api/refresh", {}, ""}); }

Result<localCheck> checkTargetByDaemon(const std::string& base, std::int64_t tunnelId) {
  auto answer = sharedHttp().send({"GET", base + "/api/check?id=" + std::to_string(tunnelId), {}, ""});
  if (!answer) return answer.error();
  if (answer->status != 200) return Error(errText(answer->body, texts::kCheckFailed));
  return decodeLocalCheck(answer->body);
}

}  // namespace tarnel::gui

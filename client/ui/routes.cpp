// The local API's routes, independent of the HTTP transport.
#include <charconv>
#include <sstream>

#include "base/strings.h"
#include "client/ui/ui.h"

namespace tarnel::ui {

namespace {

constexpr std::size_t kLoginBodyLimit = 8192;

// Every API answer: JSON and a line end.
Response writeJSON(int status, const jsonx::OrderedJson& value) {
  return {status, "application/json; charset=utf-8", jsonx::dump(value) + "\n", ""};
}

Response errorJSON(int status, const std::string& text) {
  return writeJSON(status, jsonx::OrderedJson{{"error", text}});
}

Response ok() { return writeJSON(200, jsonx::OrderedJson{{"ok", true}}); }

std::string pathOf(const std::string& target) { return target.substr(0, target.find('?')); }

// The value of query parameter `name` (no percent-decoding needed for numbers).
std::string queryValue(const std::string& target, const std::string& name) {
  auto q = target.find('?');
  if (q == std::string::npos) return "";
  std::string_view query(target);
  query.remove_prefix(q + 1);
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    auto eq = pair.find('=');
    if (pair.substr(0, eq) == name) return std::string(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return "";
}

std::string portOf(const std::string& address) {
  auto colon = address.rfind(':');
  return colon == std::string::npos ? "" : address.substr(colon + 1);
}

// The names under which this server may be addressed: its listen address and
// localhost with the same port (and loopback addresses when it listens on all).
bool isOwnHost(const std::string& listenAddr, const std::string& host) {
  if (host.empty()) return false;
  const std::string port = portOf(listenAddr);
  if (equalFold(host, listenAddr) || equalFold(host, "localhost:" + port)) return true;
  const std::string listenHost = listenAddr.substr(0, listenAddr.rfind(':'));
  if (listenHost.empty() || listenHost == "0.0.0.0" || listenHost == "[::]") {
    return host == "127.0.0.1:" + port || host == "[::1]:" + port;
  }
  return false;
}

struct LoginRequest {
  std::string account, phone, password;
};
template <class V>
void jsonFields(V& v, LoginRequest& r) {
  v("account", r.account);
  v("phone", r.phone);
  v("password", r.password);
}

// Decodes the first JSON value of the body; what follows it is ignored.
Status decodeFirstValue(std::string_view body, LoginRequest& out) {
  if (trimSpace(body).empty()) return Error("unexpected end of JSON input");
  std::istringstream in{std::string(body)};
  jsonx::Json value;
  try {
    in >> value;  // reads one value and leaves the rest unread
  } catch (const jsonx::Json::exception& e) {
    return Error(e.what());
  }
  return jsonx::decodeValue(value, out);
}

Response login(const Hooks& hooks, const Request& request, std::stop_token stop) {
  // Only JSON is taken, which a plain cross-site form cannot send. An empty body has
  // nothing to decode and is simply invalid.
  std::string_view mediaType = trimSpace(std::string_view(request.contentType).substr(0, request.contentType.find(';')));
  if (!request.body.empty() && !equalFold(mediaType, "application/json")) {
    return errorJSON(415, "请求体必须是 JSON");
  }
  LoginRequest body;
  std::string_view limited = std::string_view(request.body).substr(0, kLoginBodyLimit);
  if (!decodeFirstValue(limited, body)) return errorJSON(400, "请求体非法");
  const std::string& account = body.account.empty() ? body.phone : body.account;
  if (account.empty() || body.password.empty()) return errorJSON(400, "账号（手机号或邮箱）和密码必填");
  if (Status s = hooks.login(stop, account, body.password); !s) return errorJSON(401, s.error().text());
  hooks.trigger();
  return ok();
}

Response check(const Hooks& hooks, const Request& request) {
  std::string text = queryValue(request.target, "id");
  std::int64_t id = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || id == 0) {
    return errorJSON(400, "隧道号非法");
  }
  agent::CheckResult target = hooks.checkTarget(id);
  agent::CheckResult relay = hooks.checkRelay(id);
  return writeJSON(200, jsonx::OrderedJson{{"error", target.error},
                                           {"ok", target.reachable},
                                           {"relay", relay.address},
                                           {"relay_error", relay.error},
                                           {"relay_ok", relay.reachable},
                                           {"target", target.address},
                                           {"tunnel_id", id}});
}

}  // namespace

Response route(const Hooks& hooks, const std::string& listenAddr, const Request& request, std::stop_token stop) {
  if (!isOwnHost(listenAddr, request.host)) return errorJSON(403, "拒绝：Host 不是本机管理界面");
  if (!request.origin.empty() && !isOwnHost(listenAddr, request.origin.starts_with("http://")
                                                            ? request.origin.substr(7)
                                                            : std::string())) {
    return errorJSON(403, "拒绝：跨站请求");
  }

  const std::string path = pathOf(request.target);
  if (path == "/api/status") return writeJSON(200, agent::toJson(hooks.snapshot()));
  if (path == "/api/refresh") {
    if (request.method != "POST") return errorJSON(405, "只支持 POST");
    hooks.trigger();
    return ok();
  }
  if (path == "/api/login") return login(hooks, request, stop);
  if (path == "/api/check") return check(hooks, request);
  if (path == "/") return {200, "text/html; charset=utf-8", std::string(indexHtml()), ""};
  if (path == "/index.html") return {301, "", "", "./"};
  return {404, "text/plain; charset=utf-8", "404 page not found\n", ""};
}

Hooks agentHooks(agent::Agent& agent, cp::Client& cp) {
  Hooks h;
  h.snapshot = [&agent] { return agent.Snapshot(); };
  h.trigger = [&agent] { agent.Trigger(); };
  h.checkTarget = [&agent](std::int64_t id) { return agent.CheckTarget(id); };
  h.checkRelay = [&agent](std::int64_t id) { return agent.CheckRelay(id); };
  h.login = [&agent, &cp](std::stop_token stop, const std::string& account, const std::string& password) -> Status {
    auto token = cp.Login(stop, account, password);
    if (!token) return token.error();
    agent.SetToken(cp.Token(), account);
    return {};
  };
  return h;
}

}  // namespace tarnel::ui

// The local API's routes, independent of the HTTP transport.
#include <charconv>
#include <map>

#include "base/strings.h"
#include "client/ui/texts.h"
#include "client/ui/ui.h"

namespace tarnel::ui {

namespace {

constexpr std::size_t kLoginBodyLimit = 8192;

// Every API answer: JSON and a line end.
constexpr const char* kJsonType = "application/json; charset=utf-8";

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
  auto value = jsonx::parseFirst(body);
  if (!value) return value.error();
  return jsonx::decodeValue(*value, out);
}

// Frees the login slot when the login ends, or when it never runs because the pool
// refused it.
class LoginSlot {
 public:
  explicit LoginSlot(std::shared_ptr<std::atomic<bool>> running) : running_(std::move(running)) {}
  LoginSlot(const LoginSlot&) = delete;
  LoginSlot& operator=(const LoginSlot&) = delete;
  ~LoginSlot() { *running_ = false; }

 private:
  std::shared_ptr<std::atomic<bool>> running_;
};

std::string contentTypeOf(std::string_view name) {
  if (name.ends_with(".html")) return "text/html; charset=utf-8";
  if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (name.ends_with(".css")) return "text/css; charset=utf-8";
  return "application/octet-stream";
}

using PageFiles = std::map<std::string, Response, std::less<>>;

// The page's answers by path, each file copied once into a body every answer shares.
const PageFiles& pageFiles() {
  static const PageFiles files = [] {
    PageFiles byPath;
    for (auto [name, bytes] : webFiles()) {
      Response r{200, contentTypeOf(name)};
      r.sharedBody = std::make_shared<const std::string>(bytes);
      r.policy = kPagePolicy;
      byPath.emplace(name == "index.html" ? "/" : "/" + std::string(name), std::move(r));
    }
    return byPath;
  }();
  return files;
}

bool fromElsewhere(const Request& request, const std::string& listenAddr) {
  if (!request.origin.empty() &&
      !isOwnHost(listenAddr, request.origin.starts_with("http://") ? request.origin.substr(7) : std::string())) {
    return true;
  }
  // Browsers say where a request comes from; "none" is the user's own navigation.
  return !request.fetchSite.empty() && request.fetchSite != "same-origin" && request.fetchSite != "none";
}

}  // namespace

Response writeJSON(int status, const jsonx::OrderedJson& value) {
  return {status, kJsonType, jsonx::dump(value) + "\n"};
}

Response errorJSON(int status, const std::string& text) {
  return writeJSON(status, jsonx::OrderedJson{{"error", text}});
}

std::shared_ptr<const std::string> StatusCache::body(const agent::Snapshot& current) {
  std::lock_guard lock(mu_);
  if (!body_ || !(current == encoded_)) {
    body_ = std::make_shared<const std::string>(jsonx::dump(agent::toJson(current)) + "\n");
    encoded_ = current;  // keeps its tunnel list alive, so the pointer compared is never reused
  }
  return body_;
}

Routes::Routes(Hooks hooks, std::string listenAddr) : hooks_(std::move(hooks)), listenAddr_(std::move(listenAddr)) {}

Response Routes::route(const Request& request) {
  if (!isOwnHost(listenAddr_, request.host)) return errorJSON(403, texts::kForeignHost);
  if (fromElsewhere(request, listenAddr_)) return errorJSON(403, texts::kCrossSite);

  const std::string path = pathOf(request.target);
  if (path == "/api/status") {
    if (hooks_.watched && queryValue(request.target, "background") != "1") hooks_.watched();
    Response r{200, kJsonType};
    r.sharedBody = status_.body(hooks_.snapshot());
    return r;
  }
  if (path == "/api/refresh") {
    if (request.method != "POST") return errorJSON(405, texts::kPostOnly);
    hooks_.trigger();
    return ok();
  }
  if (path == "/api/login") return login(request);
  if (path == "/api/check") return check(request);
  if (auto file = pageFiles().find(path); file != pageFiles().end()) return file->second;
  if (path == "/index.html") return {301, "", "", nullptr, "./"};
  return {404, "text/plain; charset=utf-8", texts::kNotFound};
}

Response Routes::login(const Request& request) {
  // Only JSON is taken, which a plain cross-site form cannot send. An empty body has
  // nothing to decode and is simply invalid.
  std::string_view mediaType = trimSpace(std::string_view(request.contentType).substr(0, request.contentType.find(';')));
  if (!request.body.empty() && !equalFold(mediaType, "application/json")) return errorJSON(415, texts::kBodyNotJson);
  LoginRequest body;
  std::string_view limited = std::string_view(request.body).substr(0, kLoginBodyLimit);
  if (!decodeFirstValue(limited, body)) return errorJSON(400, texts::kBadBody);
  std::string account = body.account.empty() ? body.phone : body.account;
  if (account.empty() || body.password.empty()) return errorJSON(400, texts::kAccountRequired);

  if (loginRunning_->exchange(true)) return errorJSON(429, texts::kLoginRunning);
  auto slot = std::make_shared<LoginSlot>(loginRunning_);
  Response r;
  r.later = [this, slot, account = std::move(account), password = std::move(body.password)](std::stop_token stop) {
    // The stop token ends the login when its caller goes away.
    if (Status s = hooks_.login(stop, account, password); !s) return errorJSON(401, s.error().text());
    hooks_.trigger();
    return ok();
  };
  return r;
}

Response Routes::check(const Request& request) {
  std::string text = queryValue(request.target, "id");
  std::int64_t id = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || id == 0) {
    return errorJSON(400, texts::kBadTunnelId);
  }
  Response r;
  r.later = [this, id](std::stop_token) {
    agent::CheckResult target = hooks_.checkTarget(id);
    agent::CheckResult relay = hooks_.checkRelay(id);
    return writeJSON(200, jsonx::OrderedJson{{"error", target.error},
                                             {"ok", target.reachable},
                                             {"relay", relay.address},
                                             {"relay_error", relay.error},
                                             {"relay_ok", relay.reachable},
                                             {"target", target.address},
                                             {"tunnel_id", id}});
  };
  return r;
}

Hooks agentHooks(agent::Agent& agent, cp::Client& cp, const gostx::Supervisor& engine) {
  Hooks h;
  h.enginePid = [&engine] { return engine.Pid(); };
  h.snapshot = [&agent] { return agent.Snapshot(); };
  h.watched = [&agent] { agent.Watched(); };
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

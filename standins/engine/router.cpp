#include "standins/engine/router.h"

#include <exception>
#include <optional>
#include <string_view>
#include <vector>

#include "base/base64.h"
#include "base/strings.h"
#include "standins/engine/texts.h"

namespace tarnel::engine {

namespace {

struct Route {
  const char* method;
  const char* pattern;  // "{name}" stands for one path segment
  ServerResponse (*handle)(Call&);
};

constexpr Route kRoutes[] = {
    {"GET", "/config", getConfig},
    {"GET", "/config/services", listServices},
    {"POST", "/config/services", createService},
    {"GET", "/config/services/{name}", getService},
    {"DELETE", "/config/services/{name}", deleteService},
    {"POST", "/config/chains", createChain},
    {"GET", "/config/chains/{name}", getChain},
    {"POST", "/config/quotas", createQuota},
    {"GET", "/config/quotas", listQuotas},
    {"GET", "/config/quotas/{name}", getQuota},
    {"DELETE", "/config/quotas/{name}", deleteQuota},
};

std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  if (path.starts_with('/')) path.remove_prefix(1);
  for (;;) {
    const auto slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return out;
    path.remove_prefix(slash + 1);
  }
}

// Matches segment by segment on the decoded path, as the engine's router does: a "/"
// inside a name, escaped or not, makes another segment. "{name}" takes one segment,
// never an empty one.
bool matchPattern(std::string_view pattern, std::string_view path, std::string& name) {
  const auto want = segments(pattern), have = segments(path);
  if (want.size() != have.size()) return false;
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (want[i] == "{name}") {
      if (have[i].empty()) return false;
      name = have[i];
    } else if (want[i] != have[i]) {
      return false;
    }
  }
  return true;
}

const Route* findRoute(const std::string& method, const std::string& path, std::string& name) {
  for (const Route& r : kRoutes) {
    if (method == r.method && matchPattern(r.pattern, path, name)) return &r;
  }
  return nullptr;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" becomes the byte XX; everything else stays ("+" is not a space in a path).
std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// Compares without stopping at the first difference, so the answer time does not
// tell how much of a guessed login was right.
bool sameSecret(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < given.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ expected[i]);
  return diff == 0;
}

}  // namespace

Router::Router(Store& store, const ApiAddress& api, LogFn log)
    : store_(store),
      loginRequired_(api.loginRequired),
      login_(api.user + ":" + api.password),
      log_(std::move(log)),
      apiUser_(api.user),
      apiPassword_(api.password),
      boundAddress_(api.hostPort) {}

void Router::setBoundAddress(const std::string& address) {
  std::lock_guard lock(mu_);
  boundAddress_ = address;
}

Json Router::apiSection() const {
  std::lock_guard lock(mu_);
  Json api = {{"addr", boundAddress_}};
  if (loginRequired_) api["auth"] = {{"username", apiUser_}, {"password", apiPassword_}};
  return api;
}

ServerResponse Router::handle(const ServerRequest& request) const {
  try {
    return dispatch(request);
  } catch (const std::exception& e) {
    return failure(500, texts::kCodeInternal, strprintf(texts::kInternal, e.what()));
  } catch (...) {
    return failure(500, texts::kCodeInternal, strprintf(texts::kInternal, "unknown"));
  }
}

bool Router::authorized(const ServerRequest& request) const {
  if (!loginRequired_) return true;
  const std::string header = request.header("Authorization");
  const std::string_view value = trimSpace(header);
  if (value.size() < 6 || !equalFold(value.substr(0, 6), "Basic ")) return false;
  const auto credential = base64Decode(trimSpace(value.substr(6)));
  return credential && sameSecret(*credential, login_);
}

ServerResponse Router::dispatch(const ServerRequest& request) const {
  if (!authorized(request)) return failure(401, texts::kCodeUnauthorized, texts::kUnauthorized);

  const auto path = percentDecode(request.path());
  if (!path) return badRequest();
  std::string name;
  if (const Route* route = findRoute(request.method, *path, name)) {
    Call call{request, store_, log_, std::move(name), apiSection()};
    return route->handle(call);
  }
  // The engine's web framework sends a path with a trailing "/" to the same path
  // without it, when that one has a route (301 for GET, 307 otherwise).
  if (path->size() > 1 && path->ends_with('/')) {
    const std::string shorter = path->substr(0, path->size() - 1);
    if (findRoute(request.method, shorter, name)) {
      ServerResponse answer = ServerResponse::text(request.method == "GET" ? 301 : 307, "");
      answer.headers.emplace_back("Location", request.path().substr(0, request.path().size() - 1));
      return answer;
    }
  }
  // Neither another method on a known path nor an unknown path gets more than this.
  return pageNotFound();
}

}  // namespace tarnel::engine

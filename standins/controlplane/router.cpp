/*
 * Turns each HTTP request into an answer. Admin paths go straight to the admin handler without
 * being logged. Every other request is logged with its token state, matched against the route
 * table, and given the first matching injected fault. Only then is its token checked and its
 * handler run. Style picks how errors are written, and any exception escaping dispatch becomes a
 * 500.
 */
#include "standins/controlplane/router.h"

#include <exception>
#include <optional>

#include "base/strings.h"
#include "standins/controlplane/admin.h"
#include "standins/controlplane/texts.h"

namespace tarnel::controlplane {

namespace {

// One endpoint: style chooses the error form of its answers, and needsToken requires a valid
// bearer token before handle runs.
struct Route {
  const char* method;
  const char* pattern;  // "{id}" stands for one path segment
  Style style;
  bool needsToken;
  Answer (*handle)(Call&);
};

constexpr Route kRoutes[] = {
    {"POST", "/api/v1/auth/login", Style::kDaemon, false, login},
    {"GET", "/api/v1/client/config", Style::kDaemon, true, clientConfig},
    {"POST", "/api/v1/client/report", Style::kDaemon, true, clientReport},
    {"POST", "/api/v1/client/tunnel-status", Style::kDaemon, true, clientTunnelStatus},
    // The GUI shows this one's failures to users; the daemon only looks at the status.
    {"POST", "/api/v1/tunnels/{id}/check", Style::kGui, true, checkTunnel},
    {"GET", "/api/v1/nodes", Style::kGui, true, listNodes},
    {"POST", "/api/v1/tunnels", Style::kGui, true, createTunnel},
    {"PUT", "/api/v1/tunnels/{id}", Style::kGui, true, updateTunnel},
    {"DELETE", "/api/v1/tunnels/{id}", Style::kGui, true, deleteTunnel},
    {"POST", "/api/v1/auth/send-code", Style::kGui, false, sendCode},
    {"POST", "/api/v1/auth/register", Style::kGui, false, registerAccount},
    {"GET", "/dl/latest.json", Style::kGui, false, latestRelease},
    {"GET", "/healthz", Style::kGui, false, healthz},
};

// Matches segment by segment; the "{id}" segment is captured.
bool matchPattern(std::string_view pattern, std::string_view path, std::string& id) {
  // Each step compares one "/segment" of both; "/api/v1/tunnels/{id}" against "/api/v1/tunnels/7"
  // captures "7". A trailing "/" is a segment of size one that "{id}" will not take, so
  // "/api/v1/tunnels/" fails.
  while (!pattern.empty() && !path.empty()) {
    const auto pe = std::min(pattern.find('/', 1), pattern.size());
    const auto qe = std::min(path.find('/', 1), path.size());
    const std::string_view ps = pattern.substr(0, pe), qs = path.substr(0, qe);
    if (ps == "/{id}" && qs.size() > 1) {
      id = std::string(qs.substr(1));
    } else if (ps != qs) {
      return false;
    }
    pattern.remove_prefix(pe);
    path.remove_prefix(qe);
  }
  // Both must run out together, so a path with more or fewer segments than the pattern does not
  // match.
  return pattern.empty() && path.empty();
}

std::optional<std::string> headerIfPresent(const ServerRequest& request, std::string_view name) {
  for (const auto& [n, v] : request.headers) {
    if (equalFold(n, name)) return v;
  }
  return std::nullopt;
}

// The token of a "Bearer" header, and what the log says about it.
struct Bearer {
  std::string token;
  std::string auth;
  std::string account;
};

Bearer readBearer(const ServerRequest& request, const Store& store) {
  Bearer b;
  const auto header = headerIfPresent(request, "Authorization");
  if (!header) {
    b.auth = "none";
    return b;
  }
  const std::string_view value = trimSpace(*header);
  // Header parsers drop trailing blanks, so "Bearer " with an empty token arrives as "Bearer".
  if (equalFold(value, "Bearer")) {
    b.auth = "empty";
    return b;
  }
  // The scheme comparison ignores case, so "bearer abc" is read as the token "abc".
  if (value.size() < 7 || !equalFold(value.substr(0, 7), "Bearer ")) {
    b.auth = "malformed";
    return b;
  }
  b.token = std::string(trimSpace(value.substr(7)));
  const auto account = b.token.empty() ? std::nullopt : store.accountForToken(b.token);
  b.auth = b.token.empty() ? "empty" : account ? "valid" : "unknown";
  if (account) b.account = *account;
  return b;
}

Answer unauthorized(Style style) {
  return errorAnswer(style, 401, texts::kCodeUnauthorized, texts::kUnauthorized);
}

Answer faultAnswer(const Fault& f, Style style) {
  if (f.unauthorized) return unauthorized(style);
  if (f.close) {
    Answer a;
    a.hangUp = true;
    return a;
  }
  if (!f.body) {
    // Success statuses get an empty body, so tests can order "200 with nothing in it".
    if (f.status < 400) return Answer::text(f.status, "");
    // Error statuses without a body get the style's error form with a text naming the status.
    return errorAnswer(style, f.status, texts::kCodeInjected, strprintf(texts::kInjected, f.status));
  }
  Answer a{f.status, {}, *f.body, {}};
  std::string type = f.contentType;
  if (type.empty()) {
    // For example a body of "{}" is sent as application/json and "oops" as text/plain.
    const bool json = !Json::parse(f.body->begin(), f.body->end(), nullptr, false).is_discarded();
    type = json ? "application/json" : "text/plain; charset=utf-8";
  }
  a.headers.emplace_back("Content-Type", type);
  return a;
}

}  // namespace

Answer Router::handle(const ServerRequest& request) {
  try {
    return dispatch(request);
  } catch (const std::exception& e) {
    return errorAnswer(Style::kDaemon, 500, texts::kCodeInternal, strprintf(texts::kInternal, e.what()));
  } catch (...) {
    return errorAnswer(Style::kDaemon, 500, texts::kCodeInternal, strprintf(texts::kInternal, "?"));
  }
}

Answer Router::dispatch(const ServerRequest& request) {
  const std::string path = request.path();
  // Admin requests skip logging and faults, so the log holds only the other requests.
  if (path == "/_admin" || path.starts_with("/_admin/")) return handleAdmin(request, store_, faults_, log_);

  const Bearer bearer = readBearer(request, store_);
  const auto query = request.target.find('?');
  log_.add({request.method, path, query == std::string::npos ? "" : request.target.substr(query + 1),
            bearer.auth, bearer.account, headerIfPresent(request, "X-Device-Fingerprint"),
            headerIfPresent(request, "X-Device-Platform"), headerIfPresent(request, "Content-Type"),
            redactBody(request.body)});

  // HEAD is answered like GET (the server leaves the body out).
  const std::string method = request.method == "HEAD" ? "GET" : request.method;
  const Route* route = nullptr;
  std::string allowed, id;
  for (const Route& r : kRoutes) {
    std::string candidateId;
    if (!matchPattern(r.pattern, path, candidateId)) continue;
    // Every method whose pattern matches the path is collected for a 405's Allow header; POST
    // "/api/v1/tunnels/7" matches PUT and DELETE only, so it gets 405 with "Allow: PUT, DELETE".
    allowed += (allowed.empty() ? "" : ", ") + std::string(r.method);
    if (r.method == method) {
      route = &r;
      id = candidateId;
    }
  }
  const Style style = route ? route->style : Style::kDaemon;

  // The fault is taken, using up one of its times, before the 404, 405 and token checks, so it
  // also applies to unknown paths and tokenless requests; HEAD is matched as GET.
  const auto fault = faults_.take(method, path);
  // A fault that only delays (status 0, neither flag) does not replace the answer; the normal
  // answer below is built and then delayed.
  if (fault && (fault->status != 0 || fault->unauthorized || fault->close)) {
    Answer a = faultAnswer(*fault, style);
    a.delay = fault->delay;
    return a;
  }

  Answer answer;
  if (!route && allowed.empty()) {
    answer = errorAnswer(style, 404, texts::kCodeNotFound, texts::kNoSuchEndpoint);
  } else if (!route) {
    answer = errorAnswer(style, 405, texts::kCodeMethodNotAllowed, texts::kMethodNotAllowed);
    answer.headers.emplace_back("Allow", allowed);
  } else if (route->needsToken && bearer.auth != "valid") {
    answer = unauthorized(style);
  } else {
    Call call{request, store_, style, bearer.account, id};
    answer = route->handle(call);
  }
  if (fault) answer.delay = fault->delay;
  return answer;
}

}  // namespace tarnel::controlplane

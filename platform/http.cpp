// What the HTTP client does the same on every platform: redirects, and reading URLs
// for them. The platform backends make single exchanges (http_internal.h).
#include "platform/http.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/http_internal.h"

namespace tarnel::platform {

namespace {

using namespace http_internal;

// Checked before following, so ten redirects are followed and the eleventh is refused.
constexpr int kMaxRedirects = 10;

// Folds ASCII letters byte by byte; strings of different lengths never match.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

int defaultPort(std::string_view scheme) { return scheme == "https" ? 443 : 80; }

// "scheme://host" with the port only when it is not the scheme's default.
std::string authority(const UrlOrigin& o) {
  std::string text = o.scheme + "://" + o.host;
  if (o.port != defaultPort(o.scheme)) text += ":" + std::to_string(o.port);
  return text;
}

// Whether `ref` starts with a scheme ("name:" before any "/", "?" or "#").
bool hasScheme(std::string_view ref) {
  const auto colon = ref.find(':');
  // A colon first, or one after "/", "?" or "#", is no scheme: "a/b:c" is a path; with none of
  // those, npos is larger, so "mailto:x" passes.
  if (colon == 0 || colon == std::string_view::npos || colon > ref.find_first_of("/?#")) return false;
  return std::all_of(ref.begin(), ref.begin() + colon, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

// A Location value resolved against the URL it came from.
std::string resolve(const UrlOrigin& base, std::string_view location) {
  // The fragment never goes to the server.
  location = location.substr(0, location.find('#'));
  if (hasScheme(location)) return std::string(location);
  // "//host/x" keeps the base's scheme.
  if (location.starts_with("//")) return base.scheme + ":" + std::string(location);
  if (location.starts_with('/')) return authority(base) + std::string(location);
  const std::string path = base.target.substr(0, base.target.find('?'));
  // Empty or query-only keeps the path: base "/dir/page?x" with "?y" gives "/dir/page?y".
  if (location.empty() || location.starts_with('?')) return authority(base) + path + std::string(location);
  // Otherwise it replaces the last segment: base "/dir/page" with "img" gives "/dir/img".
  return authority(base) + path.substr(0, path.rfind('/') + 1) + std::string(location);
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

class RedirectingClient : public HttpClient {
 public:
  explicit RedirectingClient(HttpClientOptions options)
      : options_(options), transport_(newHttpTransport(options)) {}

  Result<HttpResponse> send(const HttpRequest& request, std::stop_token stop) override {
    // One deadline for the whole chain of redirects.
    const Deadline deadline = std::chrono::steady_clock::now() + options_.timeout;
    HttpRequest current = request;
    if (request.onBody) {
      // A redirect's own body (the usual "moved" page) is not the caller's: it never
      // reaches the sink, whose download would take it for the file.
      current.onBody = [&sink = request.onBody](const HttpResponse& head, std::string_view piece) -> Status {
        // A redirect with a Location is what the loop follows, so its body is dropped; a 3xx
        // without one is returned as final and reaches the sink.
        if (isRedirect(head.status) && !head.header("Location").empty()) return {};
        return sink(head, piece);
      };
    }
    for (int hops = 0;; ++hops) {
      auto response = transport_->exchange(current, deadline, stop);
      if (!response || !isRedirect(response->status)) return response;
      const std::string location = response->header("Location");
      // A 3xx without Location is the final answer.
      if (location.empty()) return response;
      if (hops == kMaxRedirects) return Error("more than " + std::to_string(kMaxRedirects) + " redirects");
      auto next = redirected(current, response->status, location);
      // A refused redirect becomes send's error.
      if (!next) return next.error();
      // The onBody wrapper carries on, since next was copied from current.
      current = std::move(*next);
    }
  }

 private:
  const HttpClientOptions options_;
  const std::unique_ptr<HttpTransport> transport_;
};

}  // namespace

// Empty both when the header is absent and when its value is empty.
std::string HttpResponse::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (equalsIgnoreCase(n, name)) return v;
  }
  return {};
}

std::unique_ptr<HttpClient> newHttpClient(HttpClientOptions options) {
  return std::make_unique<RedirectingClient>(options);
}

namespace http_internal {

std::optional<UrlOrigin> parseUrl(std::string_view url) {
  const auto sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  UrlOrigin o;
  o.scheme = lower(url.substr(0, sep));
  if (o.scheme != "http" && o.scheme != "https") return std::nullopt;
  std::string_view rest = url.substr(sep + 3);
  // The authority ends at the first "/", "?" or "#".
  const auto end = std::min(rest.find_first_of("/?#"), rest.size());
  std::string_view hostPort = rest.substr(0, end);
  rest.remove_prefix(end);
  // rfind drops user info even when the password holds an "@".
  if (const auto at = hostPort.rfind('@'); at != std::string_view::npos) hostPort.remove_prefix(at + 1);

  std::string_view portText;
  // A bracketed IPv6 host keeps its brackets: "[::1]:8080" gives host "[::1]" and port 8080.
  if (hostPort.starts_with('[')) {
    const auto close = hostPort.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    o.host = lower(hostPort.substr(0, close + 1));
    std::string_view after = hostPort.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return std::nullopt;
    if (!after.empty()) portText = after.substr(1);
  } else {
    // Without brackets the last colon splits: "h:8080"; with none, substr keeps the whole text as
    // host.
    const auto colon = hostPort.rfind(':');
    o.host = lower(hostPort.substr(0, colon));
    if (colon != std::string_view::npos) portText = hostPort.substr(colon + 1);
  }
  // Rejects ":80" and "[]".
  if (o.host.empty() || o.host == "[]") return std::nullopt;
  o.port = defaultPort(o.scheme);
  if (!portText.empty()) {
    const auto [p, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), o.port);
    // The number must fill the whole text and be 1 to 65535: "80x", "0" and "70000" fail.
    if (ec != std::errc() || p != portText.data() + portText.size() || o.port < 1 || o.port > 65535) {
      return std::nullopt;
    }
  }
  rest = rest.substr(0, rest.find('#'));
  o.target = rest.starts_with('/') ? std::string(rest) : "/" + std::string(rest);
  return o;
}

// Credentials and bodies stay with the origin they were meant for, and https never
// falls back to http.
Result<HttpRequest> redirected(const HttpRequest& from, int status, std::string_view location) {
  const auto origin = parseUrl(from.url);
  HttpRequest next = from;
  // An unparsable origin gives an empty URL, which fails below with the same message.
  next.url = origin ? resolve(*origin, location) : std::string();
  const auto target = parseUrl(next.url);
  if (!origin || !target) return Error("a redirect to an address that is not http or https was not followed");
  if (origin->scheme == "https" && target->scheme == "http") {
    return Error("a redirect from https to http (" + authority(*target) + ") was not followed");
  }
  // 303, and 301/302 after a POST, go on as GET without the body, as browsers do.
  const bool toGet = (status == 303 && from.method != "HEAD") ||
                     ((status == 301 || status == 302) && from.method == "POST");
  if (toGet) {
    next.method = "GET";
    next.body.clear();
    // Content-Type described the body just cleared.
    std::erase_if(next.headers, [](const auto& h) { return equalsIgnoreCase(h.first, "Content-Type"); });
  }
  if (!origin->sameOrigin(*target)) {
    // A body that survived, as after a 307 POST, is never carried to another server.
    if (!next.body.empty()) {
      return Error("a redirect to another server (" + authority(*target) +
                   ") was not followed: the request body is not sent there");
    }
    // Credentials, including Proxy-Authorization, are left behind.
    std::erase_if(next.headers, [](const auto& h) {
      return equalsIgnoreCase(h.first, "Authorization") || equalsIgnoreCase(h.first, "Cookie") ||
             equalsIgnoreCase(h.first, "Proxy-Authorization");
    });
  }
  return next;
}

bool isLoopbackHost(std::string_view host) {
  // "[::1]" becomes "::1" and "localhost." becomes "localhost".
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  if (host.ends_with('.')) host.remove_suffix(1);
  const std::string name = lower(host);
  if (name == "localhost" || name == "::1" || name == "0:0:0:0:0:0:0:1") return true;
  // A dotted IPv4 address of four decimal parts, the first 127.
  int parts = 0, first = -1;
  std::string_view rest = name;
  // Runs at least once, so an empty name fails on its empty part.
  while (!rest.empty() || parts == 0) {
    const auto dot = std::min(rest.find('.'), rest.size());
    const std::string_view part = rest.substr(0, dot);
    int value = 0;
    const auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    // Each part is plain decimal up to 255; "127..1" fails on the empty part.
    if (part.empty() || ec != std::errc() || p != part.data() + part.size() || value > 255) return false;
    if (parts++ == 0) first = value;
    rest.remove_prefix(dot);
    if (!rest.empty()) {
      rest.remove_prefix(1);
      // A trailing dot left after the one already removed fails, as in "127.0.0.1..".
      if (rest.empty()) return false;
    }
  }
  return parts == 4 && first == 127;
}

}  // namespace http_internal

}  // namespace tarnel::platform

// Inside the HTTP client: one exchange without following redirects, provided by each
// platform backend (http_win.cpp, http_posix.cpp), and the rules by which HttpClient
// (http.cpp) follows redirects on top of it on every platform. Not for use outside
// platform/ and its tests.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/http.h"

namespace tarnel::platform::http_internal {

using Deadline = std::chrono::steady_clock::time_point;

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // One request and its answer, whatever the status (a 3xx is an answer too). Ends at
  // `deadline` or when `stop` is requested. Requests to a loopback host never go
  // through a proxy, so nothing meant for this machine (an engine login, a password
  // for the daemon) can be routed elsewhere by a proxy setting or script.
  virtual Result<HttpResponse> exchange(const HttpRequest& request, Deadline deadline, std::stop_token stop) = 0;
};

// `options.timeout` only names the limit in error texts; each exchange gets its deadline.
std::unique_ptr<HttpTransport> newHttpTransport(const HttpClientOptions& options);

// The parts of an http:// or https:// URL that decide where a request goes.
struct UrlOrigin {
  std::string scheme;  // "http" or "https", lower case
  std::string host;    // lower case; an IPv6 address keeps its brackets
  int port = 0;        // the scheme's default when the URL names none
  std::string target;  // path and query, "/" at least; the fragment is dropped

  bool sameOrigin(const UrlOrigin& other) const {
    return scheme == other.scheme && host == other.host && port == other.port;
  }
  std::string text() const { return scheme + "://" + host + ":" + std::to_string(port); }
};
std::optional<UrlOrigin> parseUrl(std::string_view url);

// localhost, 127.0.0.0/8 and ::1 (with or without brackets).
bool isLoopbackHost(std::string_view host);

// The request to send after `from` got a redirect `status` with header Location
// `location`, or why it is not sent (the rules are told in http.h).
Result<HttpRequest> redirected(const HttpRequest& from, int status, std::string_view location);

}  // namespace tarnel::platform::http_internal

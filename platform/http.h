// HTTP(S) client over the platform's own stack: WinHTTP on Windows (system TLS,
// certificate store and proxy), libcurl elsewhere.
//
// Redirects (301, 302, 303, 307, 308) are followed, at most 10, within the request's
// one time limit and by the same rules on every platform:
//  - never from https to http;
//  - to another origin (scheme, host or port) the Authorization and Cookie headers are
//    left behind, and a request body is never carried there: such a redirect that
//    would re-send a body fails instead;
//  - 303, and 301/302 after a POST, go on as GET without the body, as browsers do.
// Requests to a loopback host (localhost, 127.0.0.0/8, ::1) never use a proxy.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace tarnel::platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;  // names as the server sent them
  std::string body;     // at most HttpClientOptions::maxBody bytes; the rest is not read

  // First header with this name, compared without regard to letter case; empty if none.
  std::string header(std::string_view name) const;
};

// Takes a body piece by piece as it arrives; `head` carries the final answer's status
// and headers. An Error ends the transfer, and send() returns that error.
using HttpBodySink = std::function<Status(const HttpResponse& head, std::string_view piece)>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;  // absolute http:// or https:// URL
  HttpHeaders headers;
  std::string body;  // sent when not empty, or always for POST/PUT
  // When set, the answer's body goes here instead of into HttpResponse::body, and
  // maxBody does not apply: for downloads too large to hold in memory.
  HttpBodySink onBody = nullptr;
  // When set, the request goes on a connection opened for it alone (never one kept
  // from an earlier request nor kept for a later one, and never through a proxy), and
  // its body is written only once this passes for that connection's ends (local and
  // peer, "ip:port" or "[v6]:port"); a refusal is the request's error. For a password
  // that must reach only the process it is meant for.
  std::function<Status(const std::string& local, const std::string& peer)> checkPeer = nullptr;
};

struct HttpClientOptions {
  // One overall limit per request: connect, send, answer and body together.
  std::chrono::milliseconds timeout{15000};
  // Bodies longer than this are cut; the call still succeeds with the first maxBody bytes.
  std::size_t maxBody = 1 << 20;
  // "host:port" of an HTTP proxy to use instead of the system's proxy settings; empty:
  // the system's settings. Loopback hosts are reached directly either way.
  std::string proxy{};
};

// Safe for concurrent requests from several threads. Connections are kept alive
// and reused between requests to the same host.
class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // Sends the request and reads the answer. A transport failure (no connection,
  // TLS, time limit, cancellation through `stop`) is an Error; any HTTP status is
  // a successful result. A cancelled request returns promptly.
  virtual Result<HttpResponse> send(const HttpRequest& request, std::stop_token stop = {}) = 0;
};

std::unique_ptr<HttpClient> newHttpClient(HttpClientOptions options = {});

}  // namespace tarnel::platform

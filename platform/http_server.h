// A small HTTP/1.1 server (Boost.Beast) for the daemon's loopback API, the stand-in
// programs and tests: one handler function answers every request. Keep-alive is
// honoured; a header time limit, a body limit and a graceful shutdown are available.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace tarnel::platform {

struct ServerRequest {
  std::string method;
  std::string target;  // path and query as sent, e.g. "/api/check?id=7"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::uint64_t connectionId = 0;  // the same for requests on one kept-alive connection
  std::string peer;                // "ip:port" of the caller

  // First header with this name regardless of letter case; empty when absent.
  std::string header(std::string_view name) const;
  // `target` without the query string.
  std::string path() const;
};

struct ServerResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Length is added
  std::string body;
  // Wait this long before answering (for time-limit and cancellation tests).
  std::chrono::milliseconds delay{0};
  // Sent with chunked transfer coding and no Content-Length, as a server does that
  // does not know the length in advance (HTTP/1.1 callers only).
  bool chunked = false;

  static ServerResponse json(int status, std::string body);
  static ServerResponse text(int status, std::string body);
};

using ServerHandler = std::function<ServerResponse(const ServerRequest&)>;

struct HttpServerOptions {
  int threads = 2;  // threads running the connections
  // Time allowed to read one request (headers and body); zero: no limit.
  std::chrono::milliseconds requestReadTimeout{0};
  // Larger request bodies are refused with 413.
  std::uint64_t bodyLimit = 16u << 20;
  // Run each handler call on a thread of its own, so slow handlers (a login, a port
  // check) never hold up other connections.
  bool handlerPerThread = false;
};

class HttpServer {
 public:
  // Listens on `address` ("127.0.0.1:0" picks a free port); a listen failure (the
  // address in use, say) is returned at once. The handler may run concurrently.
  static Result<std::unique_ptr<HttpServer>> start(ServerHandler handler, const std::string& address = "127.0.0.1:0",
                                                   HttpServerOptions options = {});
  virtual ~HttpServer() = default;  // stops at once and joins

  virtual std::string address() const = 0;  // "127.0.0.1:PORT"
  std::string baseUrl() const { return "http://" + address(); }
  // Number of TCP connections accepted so far.
  virtual std::uint64_t connectionsAccepted() const = 0;
  // Stops accepting and waits up to `grace` for running requests to be answered.
  // Call stop() (or destroy the server) afterwards.
  virtual void shutdown(std::chrono::milliseconds grace) = 0;
  // Stops at once (after running handler calls return); safe to call twice.
  virtual void stop() = 0;
};

}  // namespace tarnel::platform

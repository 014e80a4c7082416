// A small HTTP/1.1 server on Boost.Beast for tests and the stand-in programs:
// one handler function answers every request. Keep-alive is honoured, so callers
// can check that their connections are reused.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace tarnel::testsupport {

struct ServerRequest {
  std::string method;
  std::string target;  // path and query as sent, e.g. "/api/v1/tunnels/7/check"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::uint64_t connectionId = 0;  // the same for requests on one kept-alive connection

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

  static ServerResponse json(int status, std::string body);
  static ServerResponse text(int status, std::string body);
};

using Handler = std::function<ServerResponse(const ServerRequest&)>;

class HttpServer {
 public:
  // Listens on `address` ("127.0.0.1:0" picks a free port). The handler runs on the
  // server's own threads, possibly concurrently.
  static Result<std::unique_ptr<HttpServer>> start(Handler handler, const std::string& address = "127.0.0.1:0",
                                                   int threads = 2);
  virtual ~HttpServer() = default;  // stops and joins

  virtual std::string address() const = 0;  // "127.0.0.1:PORT"
  std::string baseUrl() const { return "http://" + address(); }
  // Number of TCP connections accepted so far.
  virtual std::uint64_t connectionsAccepted() const = 0;
  virtual void stop() = 0;  // safe to call twice
};

}  // namespace tarnel::testsupport

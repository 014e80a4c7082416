// The HTTP server of the tests and the stand-in programs: net's server, with the faults
// a test orders on purpose (an answer that comes late, never, or without a length) and,
// for handlers that block, a thread of their own for every call. The product's server
// has none of these; they are made here over its exchanges (net/http_exchange.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "net/http_server.h"

namespace tarnel::testsupport {

using net::CallerVerdict;
using net::ServerRequest;

struct ServerResponse : net::ServerResponse {
  // Wait this long before answering (for time-limit and cancellation tests).
  std::chrono::milliseconds delay{0};
  // Sent with chunked transfer coding and no Content-Length, as a server does that
  // does not know the length in advance (HTTP/1.1 callers only).
  bool chunked = false;
  // Close the connection (after the delay) without answering, as a server does that
  // goes away mid-request.
  bool hangUp = false;

  ServerResponse() = default;
  ServerResponse(net::ServerResponse plain) : net::ServerResponse(std::move(plain)) {}
  ServerResponse(int status, std::vector<std::pair<std::string, std::string>> headers, std::string body = {},
                 std::shared_ptr<const std::string> sharedBody = {})
      : net::ServerResponse{status, std::move(headers), std::move(body), std::move(sharedBody)} {}

  static ServerResponse json(int status, std::string body) {
    return net::ServerResponse::json(status, std::move(body));
  }
  static ServerResponse text(int status, std::string body) {
    return net::ServerResponse::text(status, std::move(body));
  }
};

using Handler = std::function<ServerResponse(const ServerRequest&)>;

struct HttpServerOptions : net::HttpServerOptions {
  // Run each handler call on a thread of its own, so handlers that block never hold up
  // other connections (the number of threads has no bound).
  bool handlerPerThread = false;
};

class HttpServer {
 public:
  // As net::HttpServer::start.
  static Result<std::unique_ptr<HttpServer>> start(Handler handler, const std::string& address = "127.0.0.1:0",
                                                   HttpServerOptions options = {});
  ~HttpServer();  // stop()

  std::string address() const;
  std::string baseUrl() const { return "http://" + address(); }
  std::uint64_t connectionsAccepted() const;
  // As net::HttpServer::shutdown: answers still delayed count as running requests.
  void shutdown(std::chrono::milliseconds grace);
  // Ends the delays at once (their connections close unanswered), waits for handler
  // calls still running and stops the server; safe to call twice.
  void stop();

  struct Faults;  // what the server's threads share with it

 private:
  HttpServer(std::shared_ptr<Faults> faults, std::unique_ptr<net::HttpServer> server);

  std::shared_ptr<Faults> faults_;
  std::unique_ptr<net::HttpServer> server_;
};

}  // namespace tarnel::testsupport

// A small HTTP/1.1 server (Boost.Beast) for the daemon's loopback API, the stand-in
// programs and tests: one handler function answers every request. Keep-alive is
// honoured; time limits for reading a request and writing an answer, a body limit, a
// connection cap (overall and per caller), a bounded pool for slow work, a screen of
// each caller at accept and a graceful shutdown are available. Layers that shape the
// answer on the wire themselves start the server with a responder (net/http_exchange.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace tarnel::net {

struct ServerRequest {
  std::string method;
  std::string target;  // path and query as sent, e.g. "/api/check?id=7"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::uint64_t connectionId = 0;  // the same for requests on one kept-alive connection
  std::string peer;                // "ip:port" of the caller
  std::string local;               // "ip:port" of our end of the connection

  // First header with this name regardless of letter case; empty when absent.
  std::string header(std::string_view name) const;
  // `target` without the query string.
  std::string path() const;
};

struct ServerResponse;
// Slow work behind an answer. Its stop token is requested when the caller hangs up or
// the server stops.
using SlowWork = std::function<ServerResponse(std::stop_token)>;

struct ServerResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Length is added
  std::string body;
  // Sent instead of `body`, without a copy: one answer shared by many requests. It
  // must not change while shared.
  std::shared_ptr<const std::string> sharedBody{};
  // When set, the rest is ignored: the work runs on one of the server's workers and
  // what it returns is the answer. With every worker busy the request gets
  // `HttpServerOptions::busy` at once.
  SlowWork work{};

  static ServerResponse json(int status, std::string body);
  static ServerResponse text(int status, std::string body);
  static ServerResponse later(SlowWork work);
};

using ServerHandler = std::function<ServerResponse(const ServerRequest&)>;

class Exchange;  // net/http_exchange.h
// Called for every request read, in place of a handler; see net/http_exchange.h.
using Responder = std::function<void(const std::shared_ptr<Exchange>&)>;

// What the screen says of a new connection.
struct CallerVerdict {
  // Set: the caller is refused. This answer is written at once, without waiting for a
  // request, and the connection is closed: a refused caller holds no place.
  std::optional<ServerResponse> refusal{};
  // Whose connection it is, for HttpServerOptions::maxConnectionsPerCaller.
  std::string caller{};
};

struct HttpServerOptions {
  int threads = 2;  // threads running the connections (and every handler call)
  // Time allowed to read one request (headers and body), and to wait for the next one
  // on a kept-alive connection; zero: no limit.
  std::chrono::milliseconds requestReadTimeout{0};
  // Time allowed to write one answer to a caller who may not read it; zero: no limit.
  std::chrono::milliseconds writeTimeout{0};
  // Larger request bodies are refused with 413.
  std::uint64_t bodyLimit = 16u << 20;
  // Threads for slow work (ServerResponse::work), and the answer when all are busy.
  int workers = 0;
  ServerResponse busy = ServerResponse::text(503, "busy\n");
  // Open connections at most; one beyond is closed at once. Zero: no limit.
  std::size_t maxConnections = 0;
  // Headers on every answer, the server's own refusals included.
  std::vector<std::pair<std::string, std::string>> commonHeaders{};
  // Called on a server thread whenever the last open connection has closed, such as
  // after a burst of callers, to tidy up what they left.
  std::function<void()> whenIdle{};
  // Asked once per accepted connection with its ends (local, peer), before it counts
  // against the caps; see CallerVerdict.
  std::function<CallerVerdict(const std::string& local, const std::string& peer)> screen{};
  // Open connections of one caller (as the screen names it) at most; one beyond is
  // closed at once. Zero: no limit.
  std::size_t maxConnectionsPerCaller = 0;
};

class HttpServer {
 public:
  // Listens on `address` ("127.0.0.1:0" picks a free port); a listen failure (the
  // address in use, say) is returned at once. The handler may run concurrently.
  static Result<std::unique_ptr<HttpServer>> start(ServerHandler handler, const std::string& address = "127.0.0.1:0",
                                                   HttpServerOptions options = {});
  // The same with every request handed to `responder` (net/http_exchange.h).
  static Result<std::unique_ptr<HttpServer>> startResponder(Responder responder, const std::string& address,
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

// Whether a server started on `address` ("host:port") would listen on the loopback
// interface alone: 127.0.0.0/8, ::1 or localhost.
bool isLoopbackAddress(const std::string& address);

}  // namespace tarnel::net

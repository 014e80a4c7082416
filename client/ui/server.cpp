// The local server's transport: HTTP on the loopback address, callers of other users
// (and our user's sandboxed programs) refused as they connect, cheap routes on the I/O threads and slow ones on a small
// pool, time limits for reading a request and writing an answer, graceful shutdown.
#include <condition_variable>
#include <mutex>

#include "client/ui/texts.h"
#include "client/ui/ui.h"
#include "net/http_server.h"
#include "platform/log.h"
#include "platform/memory.h"

namespace tarnel::ui {

namespace {

// One event loop: the callers are one user's desktop client and browser, and a loop
// answers tens of thousands of status requests a second. A second one only shares the
// same busy core, and the callers it holds wait out its time slices.
constexpr int kIoThreads = 1;
constexpr int kSlowWorkers = 4;                 // logins and checks at once
constexpr std::size_t kMaxConnections = 512;
// One user's programs may not take every place (only ours are let in, but under Wine
// every caller passes as ours).
constexpr std::size_t kMaxConnectionsPerUser = 256;
constexpr std::uint64_t kBodyLimit = 16 * 1024;  // a login is far smaller
constexpr auto kReadTimeout = std::chrono::seconds(10);
constexpr auto kWriteTimeout = std::chrono::seconds(10);
constexpr auto kShutdownGrace = std::chrono::seconds(5);

net::ServerResponse toServer(Response answer) {
  net::ServerResponse out;
  if (answer.later) {
    out.work = [later = std::move(answer.later)](std::stop_token stop) { return toServer(later(std::move(stop))); };
    return out;
  }
  out.status = answer.status;
  if (!answer.contentType.empty()) out.headers.emplace_back("Content-Type", answer.contentType);
  if (!answer.location.empty()) out.headers.emplace_back("Location", answer.location);
  out.headers.emplace_back("Content-Security-Policy", answer.policy);
  out.body = std::move(answer.body);
  out.sharedBody = std::move(answer.sharedBody);
  return out;
}

net::ServerResponse errorAnswer(int status, const std::string& text) { return toServer(errorJSON(status, text)); }

}  // namespace

Server::Server(std::string addr, Hooks hooks, const platform::PeerIdentity& identity)
    : Addr(std::move(addr)), hooks_(std::move(hooks)), identity_(identity) {}
Server::~Server() = default;

Status Server::Run(std::stop_token stop) {
  if (std::string why = identity_.uncheckable(); !why.empty()) platform::logLine(texts::kCallersUnchecked + why);

  Routes routes(hooks_, Addr);
  auto handler = [&routes](const net::ServerRequest& r) {
    return toServer(routes.route({r.method, r.target, r.header("Host"), r.header("Origin"), r.header("Content-Type"),
                                  r.body, r.header("Sec-Fetch-Site")}));
  };

  net::HttpServerOptions options;
  options.threads = kIoThreads;
  options.workers = kSlowWorkers;
  options.busy = errorAnswer(503, texts::kBusy);
  options.maxConnections = kMaxConnections;
  options.maxConnectionsPerCaller = kMaxConnectionsPerUser;
  options.requestReadTimeout = kReadTimeout;
  options.writeTimeout = kWriteTimeout;
  options.bodyLimit = kBodyLimit;
  options.commonHeaders = {
      {"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}, {"X-Frame-Options", "DENY"}};
  // What a burst of status callers took goes back when the last one has left.
  options.whenIdle = platform::releaseFreeMemory;
  // A refused caller is answered and closed as it connects, so it holds no place.
  options.screen = [this](const std::string& local, const std::string& peer) -> net::CallerVerdict {
    auto user = identity_.checkPeer(local, peer);
    if (!user) return {errorAnswer(403, texts::kOtherUser)};
    // A tunnel whose target is this listener (by whatever name the engine resolved)
    // would hand the API to anyone on the internet. An engine that ended meanwhile
    // holds no connection: a failed lookup admits.
    if (const int engine = hooks_.enginePid ? hooks_.enginePid() : 0; engine > 0) {
      auto fromEngine = identity_.heldBy(engine, local, peer);
      if (fromEngine && *fromEngine) return {errorAnswer(403, texts::kFromEngine)};
    }
    return {std::nullopt, *user};
  };
  auto server = net::HttpServer::start(handler, Addr, options);
  if (!server) return server.error();

  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  cv.wait(lock, stop, [] { return false; });
  lock.unlock();
  (*server)->shutdown(kShutdownGrace);
  (*server)->stop();  // cancels what still runs after the grace period
  return {};
}

}  // namespace tarnel::ui

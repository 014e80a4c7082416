// The daemon's local HTTP server on the loopback interface: the status page and a
// small JSON API through which the page and the desktop client read the status,
// wake the sync loop, log in, and check one tunnel from this machine.
//
// Only the user the daemon runs as may use it: a connection from another user's
// process, or from a sandboxed one of ours (low integrity, AppContainer), gets 403 as
// it connects and is closed, before it takes a place. So may only this machine's own
// pages: a request whose Host is not the listen address (DNS rebinding), whose Origin
// is another site, or whose Sec-Fetch-Site says it comes from elsewhere gets 403; a
// login must be sent as JSON (415 otherwise), which no plain cross-site form can do.
//
// Work is bounded: the status, the page and a wake-up are answered on the I/O threads;
// logins and checks run on a small pool, and a request finding it full gets 503 at
// once; one login at a time (429 for another meanwhile).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "base/jsonx.h"
#include "base/result.h"
#include "client/agent/agent.h"
#include "platform/peer_identity.h"

namespace tarnel::ui {

// What the server needs from the rest of the daemon.
struct Hooks {
  std::function<agent::Snapshot()> snapshot;
  // Someone looks at the status (the page, or the desktop client's window) and wants
  // live figures; a background poll ("?background=1", a tray icon's) does not say so.
  std::function<void()> watched;
  std::function<void()> trigger;
  std::function<agent::CheckResult(std::int64_t)> checkTarget;
  std::function<agent::CheckResult(std::int64_t)> checkRelay;
  // Logs in at the control plane and stores the token.
  std::function<Status(std::stop_token, const std::string& account, const std::string& password)> login;
  // The engine process the daemon runs, 0 when none. It runs as our user, but what
  // reaches us through it comes from the tunnels' visitors on the internet.
  std::function<int()> enginePid;
};

// Hooks backed by the daemon's agent and control-plane client.
Hooks agentHooks(agent::Agent& agent, cp::Client& cp, const gostx::Supervisor& engine);

// One request as the routes see it.
struct Request {
  std::string method{};
  std::string target{};  // path and query
  std::string host{};    // the Host header
  std::string origin{};  // the Origin header; empty when absent
  std::string contentType{};
  std::string body{};
  std::string fetchSite{};  // the Sec-Fetch-Site header; empty when absent
};

// What a browser may do with an answer (its Content-Security-Policy). The page runs only
// its own script and style files and talks only to this server: no inline script or
// style, no other origin, no frames, no form posts. Any other answer may do nothing at
// all, even when opened as a document of its own.
inline constexpr const char* kPagePolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
inline constexpr const char* kAnswerPolicy =
    "default-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'; sandbox";

struct Response;
// Slow work behind an answer; the stop token ends it when its caller hangs up.
using SlowWork = std::function<Response(std::stop_token)>;

struct Response {
  int status = 200;
  std::string contentType{};
  std::string body{};
  std::shared_ptr<const std::string> sharedBody{};  // sent instead of `body` when set
  std::string location{};                           // for redirects
  SlowWork later{};  // when set, the answer is what this returns, run on the bounded pool
  std::string_view policy = kAnswerPolicy;  // Content-Security-Policy, one of the two above

  std::string_view text() const { return sharedBody ? std::string_view(*sharedBody) : std::string_view(body); }
};

// Every API answer: JSON and a line end; errors are {"error": text}.
Response writeJSON(int status, const jsonx::OrderedJson& value);
Response errorJSON(int status, const std::string& text);

// The status record's JSON, encoded once per published snapshot and shared, unchanged,
// by every answer until the next one.
class StatusCache {
 public:
  std::shared_ptr<const std::string> body(const agent::Snapshot& current);

 private:
  std::mutex mu_;
  agent::Snapshot encoded_;
  std::shared_ptr<const std::string> body_;
};

// The local API's routes, independent of the HTTP transport. Any thread.
class Routes {
 public:
  // `listenAddr` is the server's own address.
  Routes(Hooks hooks, std::string listenAddr);

  Response route(const Request& request);

 private:
  Response login(const Request& request);
  Response check(const Request& request);

  const Hooks hooks_;
  const std::string listenAddr_;
  StatusCache status_;
  std::shared_ptr<std::atomic<bool>> loginRunning_ = std::make_shared<std::atomic<bool>>(false);
};

class Server {
 public:
  // `identity` tells who is calling; it must outlive the server.
  Server(std::string addr, Hooks hooks, const platform::PeerIdentity& identity = platform::systemPeerIdentity());
  ~Server();

  const std::string Addr;

  // Serves until `stop` is requested (then shuts down gracefully: no new connections,
  // running requests get up to 5 seconds, then slow work is cancelled) or listening
  // fails (returned at once).
  Status Run(std::stop_token stop);

 private:
  Hooks hooks_;
  const platform::PeerIdentity& identity_;
};

// The status page's files, compiled into the program: each one's name ("index.html",
// "app.js", ...) and bytes.
std::span<const std::pair<std::string_view, std::string_view>> webFiles();

}  // namespace tarnel::ui

// The daemon's local HTTP server on the loopback interface: the status page and a
// small JSON API through which the page and the desktop client read the status,
// wake the sync loop, log in, and check one tunnel from this machine.
//
// Only this machine's own pages and programs may use it: a request whose Host is
// not the listen address (DNS rebinding), or whose Origin is another site, gets 403;
// a login must be sent as JSON (415 otherwise), which no plain cross-site form can do.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "base/jsonx.h"
#include "base/result.h"
#include "client/agent/agent.h"

namespace tarnel::ui {

// What the server needs from the rest of the daemon.
struct Hooks {
  std::function<agent::Snapshot()> snapshot;
  std::function<void()> trigger;
  std::function<agent::CheckResult(std::int64_t)> checkTarget;
  std::function<agent::CheckResult(std::int64_t)> checkRelay;
  // Logs in at the control plane and stores the token.
  std::function<Status(std::stop_token, const std::string& account, const std::string& password)> login;
};

// Hooks backed by the daemon's agent and control-plane client.
Hooks agentHooks(agent::Agent& agent, cp::Client& cp);

// One request as the routes see it.
struct Request {
  std::string method;
  std::string target;  // path and query
  std::string host;    // the Host header
  std::string origin;  // the Origin header; empty when absent
  std::string contentType;
  std::string body;
};

struct Response {
  int status = 200;
  std::string contentType;
  std::string body;
  std::string location;  // for redirects
};

// Answers one request (any thread). `listenAddr` is the server's own address.
Response route(const Hooks& hooks, const std::string& listenAddr, const Request& request, std::stop_token stop);

class Server {
 public:
  Server(std::string addr, Hooks hooks);
  ~Server();

  const std::string Addr;

  // Serves until `stop` is requested (then shuts down gracefully: no new connections,
  // running requests get up to 5 seconds) or listening fails (returned at once).
  Status Run(std::stop_token stop);

 private:
  Hooks hooks_;
};

// The status page, compiled into the program.
std::string_view indexHtml();

}  // namespace tarnel::ui

#include "standins/engine/engine.h"

#include "standins/engine/forwarding.h"
#include "standins/engine/router.h"
#include "standins/engine/store.h"
#include "testsupport/http_server.h"

namespace tarnel::engine {

// Declared in the order of construction; the server goes first on destruction, so no
// request runs while the router and the store are torn down.
struct Engine::Parts {
  explicit Parts(LogFn log) : forwarding(quotas, log), store(quotas, forwarding) {}
  QuotaBook quotas;
  // Outlives the store, whose services stop on its thread.
  Forwarding forwarding;
  Store store;
  std::unique_ptr<Router> router;
  std::unique_ptr<testsupport::HttpServer> server;
};

Engine::Engine(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

Engine::~Engine() {
  stop();
}

Result<std::unique_ptr<Engine>> Engine::start(Options options) {
  LogFn log = options.log ? std::move(options.log) : [](const std::string&) {};
  auto parts = std::make_unique<Parts>(log);
  parts->router = std::make_unique<Router>(parts->store, options.api, std::move(log));
  const Router* router = parts->router.get();
  auto server = testsupport::HttpServer::start([router](const ServerRequest& r) { return router->handle(r); },
                                               options.api.hostPort);
  if (!server) return server.error();
  parts->server = std::move(*server);
  return std::unique_ptr<Engine>(new Engine(std::move(parts)));
}

std::uint64_t Engine::connectionsAccepted() const { return parts_->server->connectionsAccepted(); }

std::string Engine::address() const {
  return parts_->server->address();
}

void Engine::stop() {
  parts_->server->stop();
  parts_->store.stopServices();
}

}  // namespace tarnel::engine

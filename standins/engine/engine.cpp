#include "standins/engine/engine.h"

#include "base/strings.h"
#include "platform/paths.h"
#include "standins/engine/forwarding.h"
#include "standins/engine/log_line.h"
#include "standins/engine/quota_file.h"
#include "standins/engine/router.h"
#include "standins/engine/store.h"
#include "standins/engine/texts.h"
#include "testsupport/http_server.h"

namespace tarnel::engine {

// Declared in the order of construction; the server goes first on destruction, so no
// request runs while the router and the store are torn down.
struct Engine::Parts {
  explicit Parts(LogFn log) : forwarding(quotas, log), store(quotas, forwarding) {}
  QuotaBook quotas;
  // Outlives the store and the keeper, whose work runs on its thread.
  Forwarding forwarding;
  Store store;
  std::unique_ptr<QuotaKeeper> keeper;  // none without a working folder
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
  if (!options.workDir.empty()) {
    const std::string path = platform::joinPath(options.workDir, kQuotaFileName);
    auto counts = readQuotaFile(path);
    if (!counts) {
      log(logLine("warn", "quota",
                  strprintf(texts::kLogQuotaFileUnreadable, path.c_str(), counts.error().text().c_str())));
      counts = QuotaCounts{};
    }
    parts->quotas.resume(*counts);
    parts->keeper = std::make_unique<QuotaKeeper>(parts->quotas, parts->forwarding, path, *counts, log);
    parts->keeper->start();
  }
  parts->router = std::make_unique<Router>(parts->store, options.api, std::move(log));
  const Router* router = parts->router.get();
  auto server = testsupport::HttpServer::start([router](const ServerRequest& r) { return router->handle(r); },
                                               options.api.hostPort);
  if (!server) {
    if (parts->keeper) parts->keeper->stop();
    return server.error();
  }
  parts->server = std::move(*server);
  parts->router->setBoundAddress(parts->server->address());
  return std::unique_ptr<Engine>(new Engine(std::move(parts)));
}

std::uint64_t Engine::connectionsAccepted() const {
  return parts_->server->connectionsAccepted();
}

std::string Engine::address() const {
  return parts_->server->address();
}

void Engine::stop() {
  parts_->server->stop();
  parts_->store.stopServices();
  if (parts_->keeper) parts_->keeper->stop();  // the last counts, once no traffic moves them
}

}  // namespace tarnel::engine

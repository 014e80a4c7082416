#include "standins/controlplane/controlplane.h"

#include "standins/controlplane/faults.h"
#include "standins/controlplane/files.h"
#include "standins/controlplane/request_log.h"
#include "standins/controlplane/router.h"
#include "standins/controlplane/seed.h"
#include "standins/controlplane/store.h"
#include "testsupport/http_server.h"

namespace tarnel::controlplane {

namespace {

// Overwrites relay_addr on every node of the seed.
void useRelay(Seed& seed, const std::string& relay) {
  for (Node& node : seed.nodes) node.relayAddr = relay;
}

}  // namespace

// Declared in the order of construction; the server goes first on destruction, so no
// handler runs while the router's parts are torn down.
struct ControlPlane::Parts {
  std::unique_ptr<Store> store;
  // Starts with the flag's faults; the admin switch changes it later through the router.
  FaultTable faults;
  RequestLog log;
  std::unique_ptr<Router> router;
  std::unique_ptr<FileShelf> files;
  std::unique_ptr<testsupport::HttpServer> server;
};

ControlPlane::ControlPlane(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

// stop runs before parts_ is released, and the member order in Parts then tears down the server
// before the router and store.
ControlPlane::~ControlPlane() {
  stop();
}

Result<std::unique_ptr<ControlPlane>> ControlPlane::start(const Options& options) {
  auto parts = std::make_unique<Parts>();
  Seed seed;
  if (!options.seed.empty()) {
    auto parsed = parseSeed(options.seed);
    if (!parsed) return parsed.error();
    seed = std::move(*parsed);
  }
  // Applied after parsing, so the given relay replaces whatever relay_addr the seed holds.
  if (!options.relay.empty()) useRelay(seed, options.relay);
  // A seed that parses can still be refused here; the error returns before any server exists.
  auto store = Store::open(std::move(seed));
  if (!store) return store.error();
  parts->store = std::move(*store);
  auto faults = parseFaultFlag(options.faults);
  if (!faults) return faults.error();
  for (Fault& f : *faults) parts->faults.add(std::move(f));
  parts->router = std::make_unique<Router>(*parts->store, parts->faults, parts->log);

  parts->files = std::make_unique<FileShelf>(options.filesDir, options.filesWithoutLength);

  // The handler holds plain pointers; they stay valid because the server that calls it is
  // destroyed before the router and the shelf.
  Router* router = parts->router.get();
  const FileShelf* files = parts->files.get();
  // A tunnel check waits for its port probe; other requests must not wait behind it.
  testsupport::HttpServerOptions serverOptions;
  serverOptions.handlerPerThread = true;
  auto server = testsupport::HttpServer::start([router, files](const ServerRequest& r) {
                                                 // Files on the shelf take precedence: the router
                                                 // sees only requests the shelf does not answer.
                                                 if (auto file = files->serve(r)) return *file;
                                                 return router->handle(r);
                                               },
                                               options.listen, serverOptions);
  if (!server) return server.error();
  parts->server = std::move(*server);
  // The constructor is private, so start is the only way to get a ControlPlane, and every one it
  // returns has a started server.
  return std::unique_ptr<ControlPlane>(new ControlPlane(std::move(parts)));
}

std::uint64_t ControlPlane::connectionsAccepted() const { return parts_->server->connectionsAccepted(); }

std::string ControlPlane::address() const {
  return parts_->server->address();
}

std::string ControlPlane::baseUrl() const {
  return parts_->server->baseUrl();
}

void ControlPlane::stop() {
  parts_->server->stop();
}

}  // namespace tarnel::controlplane

// The local server's transport: HTTP on the loopback address, each request on a
// thread of its own, a 10-second limit for reading a request, graceful shutdown.
#include <condition_variable>
#include <mutex>

#include "client/ui/ui.h"
#include "platform/http_server.h"

namespace tarnel::ui {

Server::Server(std::string addr, Hooks hooks) : Addr(std::move(addr)), hooks_(std::move(hooks)) {}
Server::~Server() = default;

Status Server::Run(std::stop_token stop) {
  std::stop_source requestsStop;  // ends running logins when the server goes away
  auto handler = [this, &requestsStop](const platform::ServerRequest& r) {
    Request request{r.method, r.target, r.header("Host"), r.header("Origin"), r.header("Content-Type"), r.body};
    Response answer = route(hooks_, Addr, request, requestsStop.get_token());
    platform::ServerResponse out;
    out.status = answer.status;
    if (!answer.contentType.empty()) out.headers.emplace_back("Content-Type", answer.contentType);
    if (!answer.location.empty()) out.headers.emplace_back("Location", answer.location);
    out.headers.emplace_back("Cache-Control", "no-store");
    out.body = std::move(answer.body);
    return out;
  };

  platform::HttpServerOptions options;
  options.threads = 1;
  options.requestReadTimeout = std::chrono::seconds(10);
  options.bodyLimit = 1 << 20;
  options.handlerPerThread = true;
  auto server = platform::HttpServer::start(handler, Addr, options);
  if (!server) return server.error();

  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  cv.wait(lock, stop, [] { return false; });
  lock.unlock();
  (*server)->shutdown(std::chrono::seconds(5));
  requestsStop.request_stop();  // what still runs after the grace period is cancelled
  (*server)->stop();
  return {};
}

}  // namespace tarnel::ui

// The faults are made over the server's exchanges: a late answer waits on a thread of
// its own (never on the server's threads, which serve other connections meanwhile) and
// is then posted back to its connection; a hang-up closes the connection unanswered; an
// answer without a length is the server's message with chunked coding in place of
// Content-Length. stop() ends the waits and lets every such thread finish before the
// server stops, so nothing posts to a stopped server.
#include "testsupport/http_server.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>

#include "net/http_exchange.h"

namespace tarnel::testsupport {

struct HttpServer::Faults : std::enable_shared_from_this<HttpServer::Faults> {
  Faults(Handler handler, bool handlerPerThread, net::ServerResponse busy)
      : handler(std::move(handler)), handlerPerThread(handlerPerThread), busy(std::move(busy)) {}

  const Handler handler;
  const bool handlerPerThread;
  const net::ServerResponse busy;  // when no thread can be started
  std::stop_source stopping;
  std::mutex mu;
  std::condition_variable_any changed;
  int threads = 0;  // threads still running

  // On the connection's loop.
  void respond(const std::shared_ptr<net::Exchange>& exchange) {
    if (handlerPerThread) return onOwnThread(exchange, [self = shared_from_this(), exchange] {
      return self->call(exchange->request());
    });
    ServerResponse response = call(exchange->request());
    if (response.delay.count() <= 0) return finish(*exchange, std::move(response));
    onOwnThread(exchange, [response = std::move(response)] { return response; });
  }

  ServerResponse call(const ServerRequest& request) const {
    try {
      return handler(request);
    } catch (const std::exception& e) {
      return net::ServerResponse::text(500, std::string("handler failed: ") + e.what());
    } catch (...) {
      return net::ServerResponse::text(500, "handler failed");
    }
  }

  // Makes the answer on a thread of its own, waits out its delay there and posts it
  // back to the connection.
  void onOwnThread(std::shared_ptr<net::Exchange> exchange, std::function<ServerResponse()> make) {
    if (!enter()) return exchange->hangUp();
    try {
      std::thread([self = shared_from_this(), exchange, make = std::move(make)]() mutable {
        ServerResponse response = make();
        if (!self->waitOut(response.delay)) response.hangUp = true;  // the server stops
        exchange->post([exchange, response = std::move(response)]() mutable {
          finish(*exchange, std::move(response));
        });
        // Once the count reaches 0 the server may stop and go: nothing here may hold a
        // connection then, which must not outlive the event loop it belongs to.
        exchange.reset();
        make = nullptr;
        std::lock_guard lock(self->mu);
        --self->threads;
        self->changed.notify_all();
      }).detach();
    } catch (const std::system_error&) {
      {
        std::lock_guard lock(mu);
        --threads;
      }
      exchange->answer(busy);
    }
  }

  // Counts a thread about to start; false once stop() has begun. Checked and counted at
  // once, so no thread starts after stop() has seen the count reach 0.
  bool enter() {
    std::lock_guard lock(mu);
    if (stopping.stop_requested()) return false;
    ++threads;
    return true;
  }

  // False when the server began to stop before the delay was over.
  bool waitOut(std::chrono::milliseconds delay) {
    if (delay.count() <= 0) return true;
    std::stop_token stop = stopping.get_token();
    std::unique_lock lock(mu);
    return !changed.wait_for(lock, stop, delay, [&stop] { return stop.stop_requested(); });
  }

  // On the connection's loop.
  static void finish(net::Exchange& exchange, ServerResponse response) {
    if (response.hangUp) return exchange.hangUp();
    if (!response.chunked) return exchange.answer(std::move(response));
    net::WireAnswer& message = exchange.prepare(std::move(response));
    // A HEAD answer keeps its length; HTTP/1.0 knows no chunks.
    if (exchange.request().method != "HEAD" && message.version() >= 11) {
      message.content_length(boost::none);
      message.chunked(true);
    }
    exchange.write();
  }

  // Ends the delays and starts no more threads; returns when the running ones have ended.
  void stop() {
    std::unique_lock lock(mu);
    stopping.request_stop();
    changed.wait(lock, [this] { return threads == 0; });
  }
};

Result<std::unique_ptr<HttpServer>> HttpServer::start(Handler handler, const std::string& address,
                                                     HttpServerOptions options) {
  auto faults = std::make_shared<Faults>(std::move(handler), options.handlerPerThread, options.busy);
  auto server = net::HttpServer::startResponder(
      [faults](const std::shared_ptr<net::Exchange>& exchange) { faults->respond(exchange); }, address,
      std::move(static_cast<net::HttpServerOptions&>(options)));
  if (!server) return server.error();
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(faults), std::move(*server)));
}

HttpServer::HttpServer(std::shared_ptr<Faults> faults, std::unique_ptr<net::HttpServer> server)
    : faults_(std::move(faults)), server_(std::move(server)) {}

HttpServer::~HttpServer() { stop(); }

std::string HttpServer::address() const { return server_->address(); }
std::uint64_t HttpServer::connectionsAccepted() const { return server_->connectionsAccepted(); }
void HttpServer::shutdown(std::chrono::milliseconds grace) { server_->shutdown(grace); }

void HttpServer::stop() {
  faults_->stop();
  server_->stop();
}

}  // namespace tarnel::testsupport

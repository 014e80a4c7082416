// For the local server's tests: the daemon's local server running on a free port.
#pragma once

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

#include "client/ui/ui.h"
#include "net/http_server.h"
#include "testsupport/raw_http.h"

namespace tarnel::ui {

// A running local server on a free port.
class RunningServer {
 public:
  RunningServer(Hooks hooks, const platform::PeerIdentity& identity) {
    // Take a free port by listening on it first, then hand the same address to Run.
    auto probe = net::HttpServer::start([](const net::ServerRequest&) { return net::ServerResponse{}; });
    addr = (*probe)->address();
    probe->reset();
    server_ = std::make_unique<Server>(addr, std::move(hooks), identity);
    runner_ = std::thread([this] { result = server_->Run(stop_.get_token()); });
    for (int attempt = 0; attempt < 1000; ++attempt) {
      try {
        testsupport::RawConnection probeConnection(addr);
        return;
      } catch (const boost::system::system_error&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
  }
  ~RunningServer() { stop(); }
  void stop() {
    stop_.request_stop();
    if (runner_.joinable()) runner_.join();
  }
  std::string get(const std::string& target) const {
    return "GET " + target + " HTTP/1.1\r\nHost: " + addr + "\r\n\r\n";
  }
  std::string post(const std::string& target, const std::string& body) const {
    return "POST " + target + " HTTP/1.1\r\nHost: " + addr + "\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  }

  std::string addr;
  Status result;

 private:
  std::unique_ptr<Server> server_;
  std::stop_source stop_;
  std::thread runner_;
};

}  // namespace tarnel::ui

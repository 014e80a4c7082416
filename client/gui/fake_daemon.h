// For the GUI's tests: a stand-in for the daemon's status API that answers every
// request with one fixed response and keeps what it was sent.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "testsupport/http_server.h"

namespace tarnel::gui {

class FakeDaemon {
 public:
  explicit FakeDaemon(testsupport::ServerResponse answer) : answer_(std::move(answer)) {
    server_ = testsupport::HttpServer::start([this](const testsupport::ServerRequest& r) {
                std::lock_guard lock(mu_);
                seen_.push_back(r);
                return answer_;
              }).value();
  }
  std::string base() const { return server_->baseUrl(); }
  testsupport::ServerRequest last() const {
    std::lock_guard lock(mu_);
    return seen_.empty() ? testsupport::ServerRequest{} : seen_.back();
  }
  // "METHOD target" of every request so far.
  std::vector<std::string> seen() const {
    std::lock_guard lock(mu_);
    std::vector<std::string> lines;
    for (const auto& r : seen_) lines.push_back(r.method + " " + r.target);
    return lines;
  }

 private:
  testsupport::ServerResponse answer_;
  mutable std::mutex mu_;
  std::vector<testsupport::ServerRequest> seen_;
  std::unique_ptr<testsupport::HttpServer> server_;
};

}  // namespace tarnel::gui

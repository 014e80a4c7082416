/*
 * Owns one io_context run by its own thread. runAndWait posts work there and blocks on a promise
 * until that work has run.
 */
#include "standins/engine/forwarding.h"

#include <boost/asio/post.hpp>

namespace tarnel::engine {

Forwarding::Forwarding(const QuotaBook& quotas, std::function<void(const std::string&)> log)
    : quotas_(quotas), log_(std::move(log)), busy_(io_.get_executor()), thread_([this] { io_.run(); }) {}

Forwarding::~Forwarding() {
  // Releasing the guard and stopping the context let run() return, so the join below can finish.
  busy_.reset();
  io_.stop();
  thread_.join();
}

void Forwarding::runAndWait(std::function<void()> work) {
  std::promise<void> done;
  boost::asio::post(io_, [&] {
    work();
    done.set_value();
  });
  done.get_future().wait();
}

}  // namespace tarnel::engine

// What the engine stand-in's traffic tests share: free ports, a plain connect, and
// waiting for a condition with a deadline.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "standins/relay/relay.h"

namespace tarnel::engine::test_net {

// A loopback port free for TCP and UDP right now (a relay binds both on its ports).
inline int freePort() {
  auto probe = relay::Relay::start({"127.0.0.1:0"});
  const std::string address = (*probe)->address();
  return std::stoi(address.substr(address.rfind(':') + 1));
}

inline std::string loopback(int port) {
  return "127.0.0.1:" + std::to_string(port);
}

// A plain connect, without the probe's timer: on loopback it is answered at once, and
// under Wine a timer that keeps being set and cancelled on this thread can hold up the
// engine's own timers (its binding again).
inline bool canConnect(const std::string& address) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  boost::system::error_code ec;
  const auto colon = address.rfind(':');
  socket.connect({boost::asio::ip::make_address(address.substr(0, colon)),
                  static_cast<unsigned short>(std::stoi(address.substr(colon + 1)))},
                 ec);
  return !ec;
}

// True as soon as `condition` holds; false when it still does not after `limit`.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

}  // namespace tarnel::engine::test_net

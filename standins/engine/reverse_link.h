// The engine's side of one service's relay link (inside the engine stand-in only): the
// control link that holds the public port, and one data connection per connection or
// datagram flow, carried to the forwarder's node. Lives on the forwarding thread:
// start() and stop() run there.
#pragma once

#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "standins/engine/forwarding.h"
#include "standins/engine/objects.h"
#include "standins/relay/pipe.h"

namespace tarnel::engine {

class ReverseLink : public std::enable_shared_from_this<ReverseLink> {
 public:
  ReverseLink(Forwarding& forwarding, ServiceSpec spec, std::string relayAddr);
  void start();
  // Closes the control link (the relay unbinds the port) and every flow.
  void stop();

 private:
  using tcp = relay::tcp;

  void dial();
  void awaitBound();
  void awaitConnects();
  void redialLater(const std::string& why);
  void openFlow(const std::string& token);
  void refuse(const std::string& token);
  void carryTcp(std::shared_ptr<tcp::socket> data, relay::Meter meter);
  void carryUdp(std::shared_ptr<tcp::socket> data, relay::Meter meter);
  // Registers a flow's closer; the returned function forgets it again.
  std::function<void()> keep(std::function<void()> closer);
  void say(const std::string& text) const;

  Forwarding& forwarding_;
  const ServiceSpec spec_;
  const std::string relayAddr_;
  relay::Proto proto_ = relay::Proto::kTcp;
  int publicPort_ = 0;
  std::string targetAddr_;

  tcp::resolver resolver_;
  tcp::resolver::results_type relayAt_;
  tcp::socket control_;
  relay::asio::streambuf input_{relay::kMaxLine + 1};
  relay::WriteQueue writes_{control_, 4096};
  relay::asio::steady_timer redial_;
  std::chrono::milliseconds backoff_{0};
  std::string lastProblem_;  // said once, not again on every redial
  bool warnedQuota_ = false;
  std::map<std::uint64_t, std::function<void()>> flows_;
  std::uint64_t nextFlow_ = 0;
  bool stopped_ = false;
};

}  // namespace tarnel::engine

// The engine's side of one service's relay link (inside the engine stand-in only): the
// control link that holds the public port, and one data connection per connection or
// datagram flow, carried to the forwarder's node. Lives on the forwarding thread:
// start() and stop() run there.
//
// Binding follows the engine's cycle: the service reads "ready" while a bind is tried;
// when the relay cannot be reached, refuses, or drops the link, it reads "failed" and
// the bind is tried again after a pause that doubles from one second.
#pragma once

#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "standins/engine/forwarding.h"
#include "standins/engine/objects.h"
#include "standins/engine/service.h"
#include "standins/engine/service_status.h"
#include "standins/relay/pipe.h"

namespace tarnel::engine {

class ReverseLink : public std::enable_shared_from_this<ReverseLink> {
 public:
  ReverseLink(Forwarding& forwarding, ServiceSpec spec, RelayLookup relayOf,
              std::shared_ptr<ServiceStatus> status);
  void start();
  // Closes the control link (the relay unbinds the port) and every flow.
  void stop();

 private:
  using tcp = relay::tcp;
  struct Flow;

  void attempt();
  void awaitBound();
  void awaitConnects();
  // The port is not held: says why and tries again after a pause.
  void fail(const char* format, const std::string& why);
  void openFlow(const std::string& token);
  void refuse(const std::string& token);
  void carryTcp(std::shared_ptr<tcp::socket> data, std::shared_ptr<Flow> flow);
  void carryUdp(std::shared_ptr<tcp::socket> data, std::shared_ptr<Flow> flow);
  // Registers a flow's closer; the returned function forgets it again.
  std::function<void()> keep(std::function<void()> closer);
  void say(const char* level, const std::string& msg) const;
  void sayFlow(const char* level, const Flow& flow, const std::string& msg,
               jsonx::Json fields = jsonx::Json::object()) const;

  Forwarding& forwarding_;
  const ServiceSpec spec_;
  const RelayLookup relayOf_;
  const std::shared_ptr<ServiceStatus> status_;
  relay::Proto proto_ = relay::Proto::kTcp;
  int publicPort_ = 0;
  bool portAlone_ = false;  // addr ":PORT", which the engine cannot bind
  std::string targetAddr_;
  std::string relayAddr_;

  tcp::resolver resolver_;
  tcp::resolver::results_type relayAt_;
  tcp::socket control_;
  relay::asio::streambuf input_{relay::kMaxLine + 1};
  relay::WriteQueue writes_{control_, 4096};
  relay::asio::steady_timer retry_;
  std::chrono::milliseconds pause_{0};
  bool failing_ = false;  // between a failure and the next attempt
  bool warnedQuota_ = false;
  std::map<std::uint64_t, std::function<void()>> flows_;
  std::uint64_t nextFlow_ = 0;
  bool stopped_ = false;
};

}  // namespace tarnel::engine

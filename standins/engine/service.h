// One configured service at run time: a reverse forward through its chain's relay.
// While it runs, the relay holds the service's public port, and every connection or
// datagram flow arriving there is carried to the forwarder's node, its bytes counted
// into the quotas the service names.
#pragma once

#include <memory>

#include "base/result.h"
#include "standins/engine/objects.h"

namespace tarnel::engine {

class Forwarding;
class ReverseLink;

class Service {
 public:
  // `forwarding` must outlive the service.
  Service(ServiceSpec spec, Forwarding& forwarding) : spec_(std::move(spec)), forwarding_(forwarding) {}
  ~Service() { stop(); }
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  const ServiceSpec& spec() const { return spec_; }

  // `chain` is the one the listener names; its first node is the relay. Returns at once:
  // the relay is dialled (and dialled again while it cannot be reached) in the
  // background, as the engine does. Fails only for a chain without a node.
  Status start(const ChainSpec& chain);
  // Lets go of the public port and ends every connection; safe to call twice.
  void stop();

 private:
  ServiceSpec spec_;
  Forwarding& forwarding_;
  std::shared_ptr<ReverseLink> link_;
};

}  // namespace tarnel::engine

// One configured service at run time: a reverse forward through its chain's relay.
// While it runs, the relay holds the service's public port, and every connection or
// datagram flow arriving there is carried to the forwarder's node, its bytes counted
// into the quotas the service names.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/jsonx.h"
#include "standins/engine/objects.h"
#include "standins/engine/service_status.h"

namespace tarnel::engine {

class Forwarding;
class ReverseLink;

// The relay of a chain (its first hop's first node), none when there is no such chain.
// Called on the forwarding thread before every bind.
using RelayLookup = std::function<std::optional<std::string>(const std::string& chain)>;

class Service {
 public:
  // `forwarding` must outlive the service. The status starts as the engine's does:
  // running, ready, listening on the addr.
  Service(ServiceSpec spec, Forwarding& forwarding, RelayLookup relayOf);
  ~Service() { stop(); }
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  const ServiceSpec& spec() const { return spec_; }
  // The service object as the engine answers it: as created, with its "status" (state,
  // events, the readings of its quotas, and "stats" when its metadata asks for them).
  jsonx::Json toJson() const;

  // Returns at once: the relay is dialled (and dialled again while the bind fails) in
  // the background, as the engine does.
  void start();
  // Lets go of the public port and ends every connection; safe to call twice.
  void stop();

 private:
  const ServiceSpec spec_;
  Forwarding& forwarding_;
  const RelayLookup relayOf_;
  const std::shared_ptr<ServiceStatus> status_;
  std::shared_ptr<ReverseLink> link_;
};

}  // namespace tarnel::engine

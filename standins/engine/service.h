// One configured service at run time.
//
// This is where forwarding lives. Today the stand-in only keeps configuration, so
// start() and stop() do nothing; when it carries traffic, start() will open the
// chain to the relay, have the relay bind the service's port and forward each
// connection to the forwarder's node, counting the bytes into the named quotas,
// and stop() will close all of that again.
#pragma once

#include "base/result.h"
#include "standins/engine/objects.h"

namespace tarnel::engine {

class Service {
 public:
  explicit Service(ServiceSpec spec) : spec_(std::move(spec)) {}
  ~Service() { stop(); }
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  const ServiceSpec& spec() const { return spec_; }

  // `chain` is the one the listener names; it must outlive the service. A failure
  // refuses the service's creation.
  Status start(const ChainSpec& chain);
  // Safe to call twice.
  void stop();

 private:
  ServiceSpec spec_;
};

}  // namespace tarnel::engine

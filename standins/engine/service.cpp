/*
 * Ties a service's spec to a running reverse link and to the status that the link and the API both
 * use. start builds a fresh ReverseLink and posts its start onto the forwarding io context, so it
 * returns before any dialling. stop takes the link out and waits while its stop runs on the
 * forwarding thread.
 */
#include "standins/engine/service.h"

#include <boost/asio/post.hpp>

#include "standins/engine/forwarding.h"
#include "standins/engine/reverse_link.h"

namespace tarnel::engine {

Service::Service(ServiceSpec spec, Forwarding& forwarding, RelayLookup relayOf)
    : spec_(std::move(spec)),
      forwarding_(forwarding),
      relayOf_(std::move(relayOf)),
      status_(std::make_shared<ServiceStatus>(spec_.name, spec_.addr)) {}

jsonx::Json Service::toJson() const {
  jsonx::Json j(jsonx::encode(spec_));
  jsonx::Json status = status_->toJson(statsEnabled(spec_));
  jsonx::Json quotas = forwarding_.quotas().readings(spec_.quotas);
  if (!quotas.empty()) status["quotas"] = std::move(quotas);
  j["status"] = std::move(status);
  return j;
}

void Service::start() {
  link_ = std::make_shared<ReverseLink>(forwarding_, spec_, relayOf_, status_);
  // The lambda holds its own shared_ptr, so the link stays alive while it is queued even if stop
  // clears link_ first.
  boost::asio::post(forwarding_.io(), [link = link_] { link->start(); });
}

void Service::stop() {
  if (!link_) return;
  // Clearing link_ before stopping makes a second stop, including the one in the destructor,
  // return at the check above.
  auto link = std::exchange(link_, nullptr);
  forwarding_.runAndWait([&] { link->stop(); });
}

}  // namespace tarnel::engine

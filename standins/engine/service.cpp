#include "standins/engine/service.h"

#include <boost/asio/post.hpp>

#include "standins/engine/forwarding.h"
#include "standins/engine/reverse_link.h"

namespace tarnel::engine {

Status Service::start(const ChainSpec& chain) {
  if (chain.hops.empty() || chain.hops.front().nodes.empty())
    return Error("chain " + quotedName(chain.name) + " has no node");
  link_ = std::make_shared<ReverseLink>(forwarding_, spec_, chain.hops.front().nodes.front().addr);
  boost::asio::post(forwarding_.io(), [link = link_] { link->start(); });
  return {};
}

void Service::stop() {
  if (!link_) return;
  auto link = std::exchange(link_, nullptr);
  forwarding_.runAndWait([&] { link->stop(); });
}

}  // namespace tarnel::engine

#include "standins/engine/service.h"

namespace tarnel::engine {

// No traffic yet: see service.h.
Status Service::start(const ChainSpec& chain) {
  return {};
}

void Service::stop() {}

}  // namespace tarnel::engine

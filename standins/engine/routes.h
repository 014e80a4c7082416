// The endpoints of the configuration API, one function each. The router has checked
// the login and decoded the path before any of them runs.
#pragma once

#include <functional>
#include <string>

#include "standins/engine/envelope.h"
#include "standins/engine/store.h"

namespace tarnel::engine {

using LogFn = std::function<void(const std::string& line)>;

struct Call {
  const ServerRequest& request;
  Store& store;
  const LogFn& log;
  std::string name;  // the {name} segment of the decoded path, if the route has one
  Json api;          // the configuration's "api" section: {"addr", "auth":{"username","password"}}
};

ServerResponse getConfig(Call& call);
ServerResponse listServices(Call& call);
ServerResponse createService(Call& call);
ServerResponse getService(Call& call);
ServerResponse deleteService(Call& call);
ServerResponse createChain(Call& call);
ServerResponse getChain(Call& call);
ServerResponse createQuota(Call& call);
ServerResponse listQuotas(Call& call);
ServerResponse getQuota(Call& call);
ServerResponse deleteQuota(Call& call);

}  // namespace tarnel::engine

// Turns one HTTP request into one answer: test switches under "/_admin/", otherwise the
// request is recorded, an injected fault applied, the endpoint found, the token checked.
#pragma once

#include "standins/controlplane/api.h"
#include "standins/controlplane/faults.h"
#include "standins/controlplane/request_log.h"
#include "standins/controlplane/store.h"

namespace tarnel::controlplane {

class Router {
 public:
  // The three must outlive the router.
  Router(Store& store, FaultTable& faults, RequestLog& log) : store_(store), faults_(faults), log_(log) {}

  // Never throws: a failure inside becomes a 500 answer.
  Answer handle(const ServerRequest& request);

 private:
  Answer dispatch(const ServerRequest& request);

  Store& store_;
  FaultTable& faults_;
  RequestLog& log_;
};

}  // namespace tarnel::controlplane

// Turns one HTTP request into one answer: checks the login, decodes the path, finds
// the endpoint and hands over to the endpoint's function.
#pragma once

#include <mutex>
#include <string>

#include "standins/engine/engine.h"
#include "standins/engine/routes.h"

namespace tarnel::engine {

class Router {
 public:
  // `store` must outlive the router.
  Router(Store& store, const ApiAddress& api, LogFn log);

  // Never throws: a failure inside becomes a 500 refusal.
  ServerResponse handle(const ServerRequest& request) const;
  // The address the API listens on, as "GET /config" shows it (until this is called:
  // the address it was asked to listen on).
  void setBoundAddress(const std::string& address);

 private:
  ServerResponse dispatch(const ServerRequest& request) const;
  bool authorized(const ServerRequest& request) const;
  Json apiSection() const;

  Store& store_;
  const bool loginRequired_;
  const std::string login_;  // "user:password"
  const LogFn log_;
  const std::string apiUser_, apiPassword_;
  mutable std::mutex mu_;
  std::string boundAddress_;
};

}  // namespace tarnel::engine

// What a service's "status" shows besides its quotas: when it was created, its state
// ("ready" or "failed"), its newest events, and counters of its connections. Written
// from the forwarding thread and read by the API, so it is guarded by a mutex.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "base/jsonx.h"

namespace tarnel::engine {

class ServiceStatus {
 public:
  // Events "service NAME is running", "... is ready", "... is listening on ADDR": the
  // engine says all three as it creates a service, before anything is bound.
  ServiceStatus(std::string service, const std::string& addr);

  // A bind is tried (again): state "ready", event "... is ready".
  void ready();
  // A bind failed or the relay link was lost: state "failed", event "... is failed".
  void failed();
  bool isReady() const;

  void connectionOpened();
  void connectionClosed(bool failed);
  void countBytes(bool inbound, std::size_t bytes);

  // {"createTime","state","events":[{"time","msg"}...]}, and "stats" when asked for.
  jsonx::Json toJson(bool withStats) const;

 private:
  void addEvent(const std::string& msg);  // under mu_

  static constexpr std::size_t kEventsKept = 20;
  const std::string service_;
  const std::int64_t createTime_;
  mutable std::mutex mu_;
  bool ready_ = true;
  std::deque<std::pair<std::int64_t, std::string>> events_;
  std::int64_t totalConns_ = 0, currentConns_ = 0, totalErrs_ = 0, inputBytes_ = 0, outputBytes_ = 0;
};

}  // namespace tarnel::engine

// The engine's configuration in memory: chains, services and quotas. Starts empty,
// as the engine does after every start; lists come in the order of creation, as the
// engine lists them. Safe for concurrent use: chains and services have a mutex each
// (a service looks up its chain's relay from the forwarding thread, while a service
// is stopped under the services' mutex), the quota book has its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "standins/engine/objects.h"
#include "standins/engine/quota_book.h"
#include "standins/engine/service.h"

namespace tarnel::engine {

class Forwarding;

// Why the store refused a change; carried as the detail of the refusal's Error.
enum class Refusal { kInvalid, kDuplicate, kNotFound };

class Store {
 public:
  // Both must outlive the store.
  Store(QuotaBook& quotas, Forwarding& forwarding) : quotas_(quotas), forwarding_(forwarding) {}

  // Refused when the name is taken; an existing chain is never changed.
  Status addChain(ChainSpec chain);
  std::optional<ChainSpec> chain(const std::string& name) const;
  std::vector<ChainSpec> chains() const;

  // Refused when the name is taken. Neither the chain nor the quotas need exist: a
  // service without its chain is kept, but every bind of it fails. The service is
  // started before the call returns.
  Status addService(ServiceSpec service);
  // Stops the service and forgets it.
  Status deleteService(const std::string& name);
  // The service object with its status (Service::toJson).
  std::optional<Json> service(const std::string& name) const;
  std::vector<Json> services() const;
  // Stops every service and forgets it, so no traffic (and no log line) follows.
  void stopServices();

  Status addQuota(QuotaSpec quota);
  Status deleteQuota(const std::string& name);
  std::optional<Json> quota(const std::string& name) const;
  std::vector<Json> quotas() const;

 private:
  std::optional<std::string> relayOf(const std::string& chain) const;

  mutable std::mutex chainsMu_;
  std::map<std::string, std::pair<std::uint64_t, ChainSpec>> chains_;  // name -> (order, chain)
  // Services start and stop under servicesMu_, so a name is never half created.
  mutable std::mutex servicesMu_;
  std::map<std::string, std::pair<std::uint64_t, std::unique_ptr<Service>>> services_;
  std::atomic<std::uint64_t> nextOrder_{0};  // creation order of chains and services
  QuotaBook& quotas_;
  Forwarding& forwarding_;
};

}  // namespace tarnel::engine

// The engine's configuration in memory: chains, services and quotas. Starts empty,
// as the engine does after every start. Safe for concurrent use (one mutex for chains
// and services; the quota book has its own).
#pragma once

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

  // Refused when the name is taken or the listener's chain does not exist. Quota
  // names need not exist. The service is started before the call returns.
  Status addService(ServiceSpec service);
  // Stops the service and forgets it.
  Status deleteService(const std::string& name);
  std::vector<ServiceSpec> services() const;  // sorted by name
  // Stops every service and forgets it, so no traffic (and no log line) follows.
  void stopServices();

  Status addQuota(QuotaSpec quota);
  std::optional<QuotaState> quota(const std::string& name) const;
  std::vector<QuotaState> quotas() const;  // sorted by name

 private:
  mutable std::mutex mu_;
  std::map<std::string, ChainSpec> chains_;
  // Services start and stop under mu_, so a name is never half created.
  std::map<std::string, std::unique_ptr<Service>> services_;
  QuotaBook& quotas_;
  Forwarding& forwarding_;
};

}  // namespace tarnel::engine

/*
 * Holds chains and services in maps keyed by name. Each entry also carries a creation number from
 * one atomic counter shared by both kinds, so listings sort back into creation order. Quota calls
 * go straight to the QuotaBook. A service is built and started under the services' mutex, and
 * stopped there before it is erased, so no other API call sees it half set up.
 */
#include "standins/engine/store.h"

#include <algorithm>

#include "base/strings.h"
#include "standins/engine/texts.h"

namespace tarnel::engine {

namespace {

// The name is formatted into the text, and the refusal kind is attached as the Error's detail for
// callers to map to a code.
Error refuse(Refusal why, const char* format, const std::string& name) {
  return Error::withDetail(strprintf(format, name.c_str()), why);
}

// The entries of a name -> (order, value) map, in the order of creation.
template <class V>
std::vector<const V*> inOrder(const std::map<std::string, std::pair<std::uint64_t, V>>& entries) {
  std::vector<const std::pair<std::uint64_t, V>*> sorted;
  for (const auto& [name, entry] : entries) sorted.push_back(&entry);
  // Map iteration goes by name, so the entries are re-sorted by creation number: chains created as
  // "b" then "a" (numbers 0, 1) come out b, a. Numbers are unique because nextOrder_ is atomic.
  std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  std::vector<const V*> out;
  for (const auto* entry : sorted) out.push_back(&entry->second);
  return out;
}

}  // namespace

Status Store::addChain(ChainSpec chain) {
  std::lock_guard lock(chainsMu_);
  if (chains_.contains(chain.name)) return refuse(Refusal::kDuplicate, texts::kChainExists, chain.name);
  // The name is copied out because chain is moved into the map on the next line.
  const std::string name = chain.name;
  chains_.emplace(name, std::pair(nextOrder_++, std::move(chain)));
  return {};
}

std::optional<ChainSpec> Store::chain(const std::string& name) const {
  std::lock_guard lock(chainsMu_);
  auto it = chains_.find(name);
  if (it == chains_.end()) return std::nullopt;
  // A copy is returned, so the caller can use it after the lock is released.
  return it->second.second;
}

std::vector<ChainSpec> Store::chains() const {
  std::lock_guard lock(chainsMu_);
  std::vector<ChainSpec> out;
  for (const ChainSpec* chain : inOrder(chains_)) out.push_back(*chain);
  return out;
}

std::optional<std::string> Store::relayOf(const std::string& name) const {
  std::lock_guard lock(chainsMu_);
  auto it = chains_.find(name);
  if (it == chains_.end()) return std::nullopt;
  const ChainSpec& chain = it->second.second;
  // Reading checked that every hop has a node.
  return chain.hops.front().nodes.front().addr;
}

Status Store::addService(ServiceSpec spec) {
  std::lock_guard lock(servicesMu_);
  if (services_.contains(spec.name)) return refuse(Refusal::kDuplicate, texts::kServiceExists, spec.name);
  // The lookup takes only chainsMu_, so a bind on the forwarding thread never waits on
  // servicesMu_, which may be held while a stop waits on that thread.
  auto service = std::make_unique<Service>(std::move(spec), forwarding_,
                                           [this](const std::string& chain) { return relayOf(chain); });
  service->start();
  // The name is read back from the service because spec was moved into it.
  const std::string name = service->spec().name;
  services_.emplace(name, std::pair(nextOrder_++, std::move(service)));
  return {};
}

Status Store::deleteService(const std::string& name) {
  std::lock_guard lock(servicesMu_);
  auto it = services_.find(name);
  if (it == services_.end()) return refuse(Refusal::kNotFound, texts::kServiceMissing, name);
  // The stop runs under the lock and before the erase, so the name stays taken until its port is
  // let go.
  it->second.second->stop();
  services_.erase(it);
  return {};
}

std::optional<Json> Store::service(const std::string& name) const {
  std::lock_guard lock(servicesMu_);
  auto it = services_.find(name);
  if (it == services_.end()) return std::nullopt;
  return it->second.second->toJson();
}

std::vector<Json> Store::services() const {
  std::lock_guard lock(servicesMu_);
  std::vector<Json> out;
  for (const auto* service : inOrder(services_)) out.push_back((*service)->toJson());
  return out;
}

void Store::stopServices() {
  std::lock_guard lock(servicesMu_);
  // Clearing destroys each Service, and each destructor calls stop, waiting on the forwarding
  // thread.
  services_.clear();
}

Status Store::addQuota(QuotaSpec quota) {
  return quotas_.add(std::move(quota));
}

Status Store::deleteQuota(const std::string& name) {
  return quotas_.remove(name);
}

std::optional<Json> Store::quota(const std::string& name) const {
  return quotas_.find(name);
}

std::vector<Json> Store::quotas() const {
  return quotas_.list();
}

}  // namespace tarnel::engine

#include "standins/engine/store.h"

#include "base/strings.h"
#include "standins/engine/texts.h"

namespace tarnel::engine {

namespace {

Error refuse(Refusal why, const char* format, const std::string& name) {
  return Error::withDetail(strprintf(format, quotedName(name).c_str()), why);
}

}  // namespace

Status Store::addChain(ChainSpec chain) {
  std::lock_guard lock(mu_);
  if (chains_.contains(chain.name)) return refuse(Refusal::kDuplicate, texts::kChainExists, chain.name);
  const std::string name = chain.name;
  chains_.emplace(name, std::move(chain));
  return {};
}

std::optional<ChainSpec> Store::chain(const std::string& name) const {
  std::lock_guard lock(mu_);
  auto it = chains_.find(name);
  if (it == chains_.end()) return std::nullopt;
  return it->second;
}

Status Store::addService(ServiceSpec spec) {
  std::lock_guard lock(mu_);
  if (services_.contains(spec.name)) return refuse(Refusal::kDuplicate, texts::kServiceExists, spec.name);
  auto chain = chains_.find(spec.listener.chain);
  if (chain == chains_.end()) return refuse(Refusal::kInvalid, texts::kChainMissing, spec.listener.chain);
  auto service = std::make_unique<Service>(std::move(spec), forwarding_);
  if (auto s = service->start(chain->second); !s)
    return Error::withDetail(s.error().text(), Refusal::kInvalid);
  const std::string name = service->spec().name;
  services_.emplace(name, std::move(service));
  return {};
}

Status Store::deleteService(const std::string& name) {
  std::lock_guard lock(mu_);
  auto it = services_.find(name);
  if (it == services_.end()) return refuse(Refusal::kNotFound, texts::kServiceMissing, name);
  it->second->stop();
  services_.erase(it);
  return {};
}

std::vector<ServiceSpec> Store::services() const {
  std::lock_guard lock(mu_);
  std::vector<ServiceSpec> out;
  for (const auto& [name, service] : services_) out.push_back(service->spec());
  return out;
}

void Store::stopServices() {
  std::lock_guard lock(mu_);
  services_.clear();
}

Status Store::addQuota(QuotaSpec quota) {
  return quotas_.add(std::move(quota));
}

std::optional<QuotaState> Store::quota(const std::string& name) const {
  return quotas_.find(name);
}

std::vector<QuotaState> Store::quotas() const {
  return quotas_.list();
}

}  // namespace tarnel::engine

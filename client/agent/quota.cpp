// The account's traffic quota in the engine, and the report of its growth.
#include "client/agent/agent.h"
#include "client/agent/texts.h"
#include "platform/log.h"

namespace tarnel::agent {

void Agent::ensureQuota(std::stop_token stop, const cp::Config& config) {
  const cp::Quota& quota = config.Quota;
  if (quota.Name.empty()) return;
  auto exists = api_.QuotaExists(stop, quota.Name);
  if (!exists) {
    platform::logf(texts::kLogQuotaLookupFailed, quota.Name.c_str(), exists.error().text().c_str());
    return;
  }
  if (*exists) {
    quotas_.insert(quota.Name);
    return;
  }
  // Created earlier in this engine process but not listed now: do not create it twice.
  if (quotas_.count(quota.Name)) return;
  // The end time at whole seconds, in the zone offset in which it was received.
  std::string expiresAt = quota.ExpiresAt.isZero() ? "" : formatRfc3339(quota.ExpiresAt);
  if (Status created = api_.CreateQuota(stop, quota.Name, quota.Limit, expiresAt); !created) {
    platform::logf(texts::kLogQuotaCreateFailed, quota.Name.c_str(), created.error().text().c_str());
    return;
  }
  quotas_.insert(quota.Name);
}

void Agent::reportUsage(std::stop_token stop, const cp::Config& config, agent::Snapshot& snapshot) {
  const std::string& name = config.Quota.Name;
  auto used = api_.QuotaUsed(stop, name);
  if (!used) {
    platform::logLine(texts::kLogQuotaReadFailed + used.error().text());
    return;
  }
  std::int64_t counter = *used;
  // The engine's answer is outside input: a count below zero is no traffic.
  if (counter < 0) {
    platform::logf(texts::kLogQuotaInvalid, name.c_str(), static_cast<long long>(counter));
    return;
  }
  snapshot.QuotaUsed = counter;

  const std::int64_t last = quotaLast(name);
  std::int64_t growth = 0;
  if (__builtin_sub_overflow(counter, last, &growth)) {
    platform::logf(texts::kLogQuotaOverflow, name.c_str(),
                   static_cast<long long>(counter), static_cast<long long>(last));
    return;
  }
  if (growth < 0) growth = counter;  // the engine's counter started again from zero
  if (growth <= 0) return;
  if (config.Tunnels.empty()) {
    setQuotaUsed(name, counter);  // nothing to report against; the growth is dropped
    return;
  }
  // All traffic goes against the first tunnel, as incoming traffic.
  if (Status reported = cp_.Report(stop, {{config.Tunnels.front().ID, growth, 0}}); !reported) {
    platform::logLine(texts::kLogTrafficReportFailed + reported.error().text());
    return;  // the baseline stays, so the next report carries the sum
  }
  setQuotaUsed(name, counter);
}

std::int64_t Agent::quotaLast(const std::string& name) const {
  std::lock_guard lock(stMu_);
  auto it = state_.QuotaUsed.find(name);
  return it == state_.QuotaUsed.end() ? 0 : it->second;
}

void Agent::setQuotaUsed(const std::string& name, std::int64_t value) {
  std::lock_guard lock(stMu_);
  state_.QuotaUsed[name] = value;
  (void)state::Save(state_, statePath_);
}

}  // namespace tarnel::agent

// The account's traffic quota in the engine, and the report of its growth.
#include "base/strings.h"
#include "client/agent/agent.h"
#include "client/agent/texts.h"
#include "platform/log.h"

namespace tarnel::agent {

namespace {

// The service's quota name and limit text, as a log line shows them.
std::string shown(const std::string& text) { return boundedText(text, kMaxOutsideText); }

}  // namespace

void Agent::ensureQuota(std::stop_token stop, const cp::Config& config) {
  const cp::Quota& quota = config.Quota;
  if (quota.Name.empty()) return;
  auto exists = api_.QuotaExists(stop, quota.Name);
  if (!exists) {
    platform::logf(texts::kLogQuotaLookupFailed, shown(quota.Name).c_str(), exists.error().text().c_str());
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
    platform::logf(texts::kLogQuotaCreateFailed, shown(quota.Name).c_str(), created.error().text().c_str());
    return;
  }
  quotas_.insert(quota.Name);
  rebaseQuota(stop, quota.Name);
}

void Agent::rebaseQuota(std::stop_token stop, const std::string& name) {
  // Read before any service of this engine can count: whatever it reads now was
  // counted by an earlier engine. At or above the baseline, the part above it is
  // traffic not yet reported; below it, the engine lost part of its count (its
  // counter file is gone or older than our last report), and only what it counts from
  // here on is new.
  auto start = api_.Quota(stop, name);
  if (!start || start->used < 0) return;  // the usage step copes, as before
  const std::int64_t last = quotaLast(name);
  if (start->used >= last) return;
  platform::logf(texts::kLogQuotaResumed, shown(name).c_str(), static_cast<long long>(start->used),
                 static_cast<long long>(last));
  setQuotaUsed(name, start->used);
}

void Agent::reportUsage(std::stop_token stop, const cp::Config& config, agent::Snapshot& snapshot) {
  const std::string& name = config.Quota.Name;
  auto quota = api_.Quota(stop, name);
  if (!quota) {
    platform::logLine(texts::kLogQuotaReadFailed + quota.error().text());
    return;
  }
  std::int64_t counter = quota->used;
  // The engine's answer is outside input: a count below zero is no traffic.
  if (counter < 0) {
    platform::logf(texts::kLogQuotaInvalid, shown(name).c_str(), static_cast<long long>(counter));
    return;
  }
  snapshot.QuotaUsed = counter;
  // What the engine enforces, which is not always what the limit text says.
  snapshot.QuotaKnown = true;
  snapshot.QuotaLimitBytes = quota->limit > 0 ? quota->limit : 0;
  snapshot.QuotaActive = quota->active;
  snapshot.QuotaExpired = quota->expired;
  snapshot.QuotaBlocked = quota->blocked;
  const std::string& limitText = config.Quota.Limit;
  if (quota->limit <= 0 && !limitText.empty() && limitsWarned_.insert(limitText).second) {
    platform::logf(texts::kLogLimitNotEnforced, shown(name).c_str(), shown(limitText).c_str());
  }

  const std::int64_t last = quotaLast(name);
  std::int64_t growth = 0;
  if (__builtin_sub_overflow(counter, last, &growth)) {
    platform::logf(texts::kLogQuotaOverflow, shown(name).c_str(),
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

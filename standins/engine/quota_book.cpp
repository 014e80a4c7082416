#include "standins/engine/quota_book.h"

#include <charconv>
#include <chrono>

#include "base/strings.h"
#include "base/time.h"
#include "standins/engine/store.h"
#include "standins/engine/texts.h"

namespace tarnel::engine {

std::optional<std::int64_t> parseByteSize(std::string_view text) {
  text = trimSpace(text);
  std::int64_t number = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (ec != std::errc() || end == text.data() || number < 0) return std::nullopt;
  std::string_view unit = trimSpace(text.substr(static_cast<std::size_t>(end - text.data())));
  static constexpr struct {
    const char* names[3];
    int shift;
  } kUnits[] = {{{"", "b", "b"}, 0},     {{"k", "kb", "kib"}, 10}, {{"m", "mb", "mib"}, 20},
                {{"g", "gb", "gib"}, 30}, {{"t", "tb", "tib"}, 40}};
  for (const auto& u : kUnits) {
    for (const char* name : u.names) {
      if (!equalFold(unit, name)) continue;
      if (number > (INT64_MAX >> u.shift)) return std::nullopt;
      return number << u.shift;
    }
  }
  return std::nullopt;
}

QuotaMeter::QuotaMeter(QuotaSpec spec) : spec_(std::move(spec)) {
  if (!spec_.limit.empty()) limit_ = parseByteSize(spec_.limit);
  if (!spec_.expiresAt.empty()) {
    if (auto t = parseRfc3339(spec_.expiresAt)) endsAtUnix_ = t->unixSeconds;
  }
}

bool QuotaMeter::exhausted() const {
  if (limit_ && used_.load() >= *limit_) return true;
  if (endsAtUnix_) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    if (now.count() >= *endsAtUnix_) return true;
  }
  return false;
}

bool QuotaMeter::count(bool inbound, std::size_t bytes) {
  if (exhausted()) return false;
  const bool counted = spec_.direction == "in" ? inbound : spec_.direction == "out" ? !inbound : true;
  if (counted) used_.fetch_add(static_cast<std::int64_t>(bytes));
  return true;
}

Status QuotaBook::add(QuotaSpec quota) {
  std::lock_guard lock(mu_);
  if (quotas_.contains(quota.name))
    return Error::withDetail(strprintf(texts::kQuotaExists, quotedName(quota.name).c_str()), Refusal::kDuplicate);
  const std::string name = quota.name;
  quotas_.emplace(name, std::make_shared<QuotaMeter>(std::move(quota)));
  return {};
}

std::optional<QuotaState> QuotaBook::find(const std::string& name) const {
  std::lock_guard lock(mu_);
  auto it = quotas_.find(name);
  if (it == quotas_.end()) return std::nullopt;
  return QuotaState{it->second->spec(), it->second->used()};
}

std::vector<QuotaState> QuotaBook::list() const {
  std::lock_guard lock(mu_);
  std::vector<QuotaState> out;
  for (const auto& [name, meter] : quotas_) out.push_back({meter->spec(), meter->used()});
  return out;
}

std::vector<std::shared_ptr<QuotaMeter>> QuotaBook::meters(const std::vector<std::string>& names) const {
  std::lock_guard lock(mu_);
  std::vector<std::shared_ptr<QuotaMeter>> out;
  for (const std::string& name : names) {
    if (auto it = quotas_.find(name); it != quotas_.end()) out.push_back(it->second);
  }
  return out;
}

}  // namespace tarnel::engine

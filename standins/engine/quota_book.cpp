/*
 * Turns quota specs into live byte meters and keeps them in a book keyed by name. Services count
 * through the meters that meters() hands out, without the book's lock. Removing a quota moves its
 * count into earlier_, and adding one under that name takes it back, so counts() can give the
 * quota file every count it knows.
 */
#include "standins/engine/quota_book.h"

#include <algorithm>
#include <charconv>

#include "base/strings.h"
#include "base/time.h"
#include "platform/clock.h"
#include "standins/engine/store.h"
#include "standins/engine/texts.h"

namespace tarnel::engine {

namespace {

// The spec as its jsonFields write it, plus the live reading under "status"; find and list answer
// in this shape.
Json quotaObject(const QuotaMeter& meter) {
  Json j(jsonx::encode(meter.spec()));
  j["status"] = meter.reading();
  return j;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

// Worked through for "1.5GB": whole "1", fraction "5", unit "GB" with shift 30; 1 << 30 is
// 1073741824 and the fraction adds 0.5 * 2^30 = 536870912, so the result is 1610612736. "10."
// fails at its empty fraction, "-1" at the missing first digit.
std::optional<std::int64_t> parseQuotaLimit(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isDigit(text[i])) ++i;
  if (i == 0) return std::nullopt;
  const std::string_view whole = text.substr(0, i);
  std::string_view fraction;
  if (i < text.size() && text[i] == '.') {
    const std::size_t start = ++i;
    while (i < text.size() && isDigit(text[i])) ++i;
    fraction = text.substr(start, i - start);
    if (fraction.empty()) return std::nullopt;
  }
  static constexpr struct {
    std::string_view name;
    int shift;
  } kUnits[] = {{"B", 0},    {"KB", 10},  {"MB", 20},  {"GB", 30}, {"TB", 40},
                {"KiB", 10}, {"MiB", 20}, {"GiB", 30}, {"TiB", 40}};
  // The unit must be the whole rest of the text, so a blank before it or anything after it matches
  // no entry.
  const std::string_view unit = text.substr(i);
  const auto found =
      std::find_if(std::begin(kUnits), std::end(kUnits), [&](const auto& u) { return u.name == unit; });
  if (found == std::end(kUnits)) return std::nullopt;

  std::int64_t number = 0;
  // Comparing with INT64_MAX shifted right by the unit's shift keeps the left shift below from
  // overflowing.
  if (std::from_chars(whole.data(), whole.data() + whole.size(), number).ec != std::errc() ||
      number > (INT64_MAX >> found->shift)) {
    return std::nullopt;  // too big to count
  }
  // The fraction of a unit, in whole bytes (rounded down); 18 digits are finer than a byte.
  long double part = 0, scale = 1;
  for (char c : fraction.substr(0, 18)) {
    scale /= 10;
    part += (c - '0') * scale;
  }
  const auto extra =
      static_cast<std::int64_t>(part * static_cast<long double>(std::int64_t{1} << found->shift));
  const std::int64_t bytes = number << found->shift;
  if (bytes > INT64_MAX - extra) return std::nullopt;
  return bytes + extra;
}

QuotaMeter::QuotaMeter(QuotaSpec spec, std::int64_t used) : spec_(std::move(spec)), used_(used) {
  // A limit that does not parse, or that parses to 0 as "0B" does, leaves limit_ at 0, which
  // blocked() reads as no cap.
  limit_ = parseQuotaLimit(spec_.limit).value_or(0);
  // An end that is no RFC 3339 time is ignored, as the engine ignores it.
  if (auto t = parseRfc3339(spec_.expiresAt)) endsAtUnix_ = t->unixSeconds;
}

bool QuotaMeter::expired() const {
  return endsAtUnix_ && platform::nowLocal().unixSeconds >= *endsAtUnix_;
}

bool QuotaMeter::count(bool inbound, std::size_t bytes) {
  if (exhausted()) return false;
  // Direction "in" counts only inbound chunks, "out" only outbound ones, and any other text counts
  // both; an uncounted chunk still returns true, because the quota has not run out.
  const bool counted = spec_.direction == "in" ? inbound : spec_.direction == "out" ? !inbound : true;
  if (counted) used_.fetch_add(static_cast<std::int64_t>(bytes));
  return true;
}

Json QuotaMeter::reading() const {
  const bool ended = expired();
  Json j = {{"used", used()},
            {"limit", limit_},
            {"active", !ended},
            {"blocked", blocked()},
            {"direction", spec_.direction}};
  if (endsAtUnix_) j["expiresAt"] = *endsAtUnix_;
  if (ended) j["expired"] = true;
  return j;
}

void QuotaBook::resume(std::map<std::string, std::int64_t> counts) {
  std::lock_guard lock(mu_);
  earlier_ = std::move(counts);
}

Status QuotaBook::add(QuotaSpec quota) {
  std::lock_guard lock(mu_);
  if (quotas_.contains(quota.name)) {
    return Error::withDetail(strprintf(texts::kQuotaExists, quota.name.c_str()), Refusal::kDuplicate);
  }
  const std::string name = quota.name;
  std::int64_t used = 0;
  // The stored count moves into the meter and leaves earlier_, so add and remove never keep one
  // name in both maps.
  if (auto it = earlier_.find(name); it != earlier_.end()) {
    used = it->second;
    earlier_.erase(it);
  }
  // nextOrder_ only grows, which gives list() the creation order even though quotas_ is sorted by
  // name.
  quotas_.emplace(name, Entry{nextOrder_++, std::make_shared<QuotaMeter>(std::move(quota), used)});
  return {};
}

Status QuotaBook::remove(const std::string& name) {
  std::lock_guard lock(mu_);
  auto it = quotas_.find(name);
  if (it == quotas_.end()) {
    return Error::withDetail(strprintf(texts::kQuotaMissing, name.c_str()), Refusal::kNotFound);
  }
  // The count at removal goes into earlier_, where counts() still reports it to the quota file.
  earlier_[name] = it->second.meter->used();
  quotas_.erase(it);
  return {};
}

std::optional<Json> QuotaBook::find(const std::string& name) const {
  std::lock_guard lock(mu_);
  auto it = quotas_.find(name);
  if (it == quotas_.end()) return std::nullopt;
  return quotaObject(*it->second.meter);
}

std::vector<Json> QuotaBook::list() const {
  std::lock_guard lock(mu_);
  std::vector<const Entry*> entries;
  for (const auto& [name, entry] : quotas_) entries.push_back(&entry);
  // Sorted by order, quotas created as "b" and then "a" are listed as b, a.
  std::sort(entries.begin(), entries.end(),
            [](const Entry* a, const Entry* b) { return a->order < b->order; });
  std::vector<Json> out;
  for (const Entry* e : entries) out.push_back(quotaObject(*e->meter));
  return out;
}

Json QuotaBook::readings(const std::vector<std::string>& names) const {
  Json out = Json::array();
  // No lock here, because meters() takes mu_ and a std::mutex locked twice by one thread
  // deadlocks; the readings come from the shared meters without the lock.
  for (const auto& meter : meters(names)) {
    Json reading = meter->reading();
    reading["name"] = meter->spec().name;
    out.push_back(std::move(reading));
  }
  return out;
}

std::vector<std::shared_ptr<QuotaMeter>> QuotaBook::meters(const std::vector<std::string>& names) const {
  std::lock_guard lock(mu_);
  std::vector<std::shared_ptr<QuotaMeter>> out;
  for (const std::string& name : names) {
    auto it = quotas_.find(name);
    // A name given twice counts once.
    if (it != quotas_.end() && std::find(out.begin(), out.end(), it->second.meter) == out.end()) {
      out.push_back(it->second.meter);
    }
  }
  return out;
}

std::map<std::string, std::int64_t> QuotaBook::counts() const {
  std::lock_guard lock(mu_);
  // earlier_ is copied first, then each live meter with a count above 0 is written over it.
  std::map<std::string, std::int64_t> out = earlier_;
  // A quota that has counted nothing adds nothing to keep.
  for (const auto& [name, entry] : quotas_) {
    if (entry.meter->used() > 0) out[name] = entry.meter->used();
  }
  return out;
}

}  // namespace tarnel::engine

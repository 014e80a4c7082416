/*
 * Keeps recorded requests in a bounded deque, each paired with a sequence number. The number keeps
 * growing when the oldest entries are dropped and when the log is cleared, so a number is never
 * reused. list filters by the same path patterns as faults and writes headers that were not sent
 * as null.
 */
#include "standins/controlplane/request_log.h"

#include "base/strings.h"
#include "standins/controlplane/faults.h"

namespace tarnel::controlplane {

namespace {

constexpr std::size_t kMaxRequests = 10000;
constexpr std::size_t kMaxBody = 64 * 1024;

OrderedJson optionalText(const std::optional<std::string>& v) {
  return v ? OrderedJson(*v) : OrderedJson(nullptr);
}

}  // namespace

std::string redactBody(std::string_view body) {
  // ordered_json keeps the members in the order the client wrote them.
  OrderedJson j = OrderedJson::parse(body.begin(), body.end(), nullptr, false);
  if (j.is_object()) {
    bool redacted = false;
    for (auto& [key, value] : j.items()) {
      // The key comparison ignores case, so "Password" and "PASSWORD" are hidden too; only
      // top-level members are looked at, not nested objects.
      if (equalFold(key, "password")) {
        value = "***";
        redacted = true;
      }
    }
    // A body that changed is written back compactly, so its spacing may differ from what was sent;
    // bodies with nothing to hide are kept as sent.
    if (redacted) return dumpJson(j).substr(0, kMaxBody);
  }
  return std::string(body.substr(0, kMaxBody));
}

void RequestLog::add(RecordedRequest r) {
  std::lock_guard lock(mu_);
  if (requests_.size() >= kMaxRequests) requests_.pop_front();
  requests_.emplace_back(++seq_, std::move(r));
}

OrderedJson RequestLog::list(std::string_view pathPattern) const {
  std::lock_guard lock(mu_);
  OrderedJson out = OrderedJson::array();
  for (const auto& [seq, r] : requests_) {
    if (!pathPattern.empty() && !pathMatches(pathPattern, r.path)) continue;
    out.push_back({{"seq", seq},
                   {"method", r.method},
                   {"path", r.path},
                   {"query", r.query},
                   {"auth", r.auth},
                   {"account", r.account},
                   {"fingerprint", optionalText(r.fingerprint)},
                   {"platform", optionalText(r.platform)},
                   {"content_type", optionalText(r.contentType)},
                   {"body", r.body}});
  }
  return out;
}

void RequestLog::clear() {
  std::lock_guard lock(mu_);
  requests_.clear();
}

}  // namespace tarnel::controlplane

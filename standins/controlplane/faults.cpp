/*
 * Turns fault rules into validated Fault values and keeps them in a mutex-guarded FaultTable that
 * requests consult. Rules come from a JSON object (parseFault) or a semicolon-separated flag
 * string (parseFaultFlag), and both paths end in the same checkFault validation. take picks the
 * first stored rule whose method and path match and whose percent roll succeeds, then counts down
 * its remaining uses. list serialises the table back through toJson.
 */
#include "standins/controlplane/faults.h"

#include <algorithm>
#include <charconv>

#include "base/strings.h"
#include "standins/controlplane/json_input.h"
#include "standins/controlplane/texts.h"

namespace tarnel::controlplane {

namespace {

// Upper bound for delays, in milliseconds, shared by the flag and JSON parsers.
constexpr int kMaxDelayMs = 600000;

// Uppercases ASCII letters only; other bytes are copied unchanged.
std::string upper(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
  return out;
}

Status checkFault(const Fault& f) {
  if (f.path.empty() || f.path.front() != '/') return Error(texts::kFaultBadPath);
  // Status, unauthorized and close are alternative answers, so at most one may be set; a nonzero
  // status counts as one.
  if ((f.status != 0) + f.unauthorized + f.close > 1) return Error(texts::kFaultOneAnswer);
  if (f.body && f.status == 0) return Error(texts::kFaultBodyNeedsStatus);
  // A rule with only a delay is valid, but a rule with no answer and a zero delay does nothing and
  // is rejected.
  if (f.status == 0 && !f.unauthorized && !f.close && f.delay.count() == 0) return Error(texts::kFaultNeedsEffect);
  return {};
}

// Succeeds only if the whole text is a decimal integer within [min, max]; out is left untouched on
// failure.
bool readNumber(std::string_view text, int min, int max, int& out) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max) return false;
  out = value;
  return true;
}

// Parses one entry such as "get /x=503,delay=200,times=2". This gives method GET, path /x, status
// 503, a 200 ms delay and two uses.
Result<Fault> parseOneFlag(std::string_view entry) {
  const Error bad(strprintf(texts::kFaultBadFlag, std::string(entry).c_str()));
  // Paths hold no "=" (the query is not compared), so the first one ends the target.
  const auto eq = entry.find('=');
  if (eq == std::string_view::npos) return bad;
  std::string_view target = trimSpace(entry.substr(0, eq));
  std::string_view effects = entry.substr(eq + 1);
  Fault f;
  // The method is optional; a target without a space is taken as a bare path that matches any
  // method.
  if (const auto space = target.find(' '); space != std::string_view::npos) {
    f.method = upper(target.substr(0, space));
    target = trimSpace(target.substr(space + 1));
  }
  f.path = std::string(target);
  while (!effects.empty()) {
    const auto comma = std::min(effects.find(','), effects.size());
    const std::string_view effect = trimSpace(effects.substr(0, comma));
    effects = comma < effects.size() ? effects.substr(comma + 1) : std::string_view();
    int ms = 0;
    if (effect == "unauthorized") {
      f.unauthorized = true;
    } else if (effect == "close") {
      f.close = true;
    } else if (effect.starts_with("percent=") && readNumber(effect.substr(8), 1, 100, f.percent)) {
    } else if (effect.starts_with("delay=") && readNumber(effect.substr(6), 0, kMaxDelayMs, ms)) {
      f.delay = std::chrono::milliseconds(ms);
    } else if (effect.starts_with("times=") && readNumber(effect.substr(6), 1, 1000000000, f.times)) {
    } else if (!readNumber(effect, 100, 599, f.status)) {
      return bad;
    }
  }
  if (auto s = checkFault(f); !s) return Error(bad.text() + "：" + s.error().text());
  return f;
}

}  // namespace

bool pathMatches(std::string_view pattern, std::string_view path) {
  while (true) {
    const auto pe = std::min(pattern.find('/', 1), pattern.size());
    const auto qe = std::min(path.find('/', 1), path.size());
    const std::string_view ps = pattern.substr(0, pe), qs = path.substr(0, qe);
    if (ps != qs && !(ps == "/*" && qs.size() > 1)) return false;
    pattern.remove_prefix(pe);
    path.remove_prefix(qe);
    // Both inputs must run out together, so a longer or shorter path fails.
    if (pattern.empty() || path.empty()) return pattern.empty() && path.empty();
  }
}

Result<Fault> parseFault(const Json& j) {
  FieldReader r(j);
  Fault f;
  std::string method;
  std::int64_t delayMs = 0;
  r.text("path", f.path, true);
  r.text("method", method);
  r.integer("status", f.status, false, 100, 599);
  std::string body;
  // body is set only when the key is present, so an empty body stays distinct from no body.
  if (r.has("body")) {
    r.text("body", body);
    f.body = body;
  }
  r.text("content_type", f.contentType);
  r.integer("delay_ms", delayMs, false, 0, kMaxDelayMs);
  r.boolean("unauthorized", f.unauthorized);
  r.boolean("close", f.close);
  r.integer("times", f.times, false, 1);
  r.integer("percent", f.percent, false, 1, 100);
  // FieldReader gathers field errors, and they are checked once here before any value is used.
  if (!r.ok()) return r.status().error();
  f.method = upper(method);
  f.delay = std::chrono::milliseconds(delayMs);
  if (auto s = checkFault(f); !s) return s.error();
  return f;
}

Result<std::vector<Fault>> parseFaultFlag(std::string_view text) {
  std::vector<Fault> out;
  while (!text.empty()) {
    const auto semi = std::min(text.find(';'), text.size());
    const std::string_view entry = trimSpace(text.substr(0, semi));
    text = semi < text.size() ? text.substr(semi + 1) : std::string_view();
    // Empty entries, such as those from ";;" or a trailing ";", are skipped.
    if (entry.empty()) continue;
    auto f = parseOneFlag(entry);
    if (!f) return f.error();
    out.push_back(std::move(*f));
  }
  return out;
}

OrderedJson toJson(const Fault& f) {
  OrderedJson j = {{"method", f.method}, {"path", f.path}};
  if (f.status != 0) j["status"] = f.status;
  if (f.body) j["body"] = *f.body;
  if (!f.contentType.empty()) j["content_type"] = f.contentType;
  if (f.unauthorized) j["unauthorized"] = true;
  if (f.close) j["close"] = true;
  if (f.delay.count() != 0) j["delay_ms"] = f.delay.count();
  if (f.times != 0) j["times"] = f.times;
  if (f.percent != 100) j["percent"] = f.percent;
  return j;
}

void FaultTable::add(Fault f) {
  std::lock_guard lock(mu_);
  faults_.push_back(std::move(f));
}

void FaultTable::clear() {
  std::lock_guard lock(mu_);
  faults_.clear();
}

// Returns a copy of the first matching rule in insertion order.
std::optional<Fault> FaultTable::take(std::string_view method, std::string_view path) {
  std::lock_guard lock(mu_);
  auto drawn = [this](int percent) {
    return percent >= 100 || std::uniform_int_distribution<int>(1, 100)(dice_) <= percent;
  };
  auto it = std::find_if(faults_.begin(), faults_.end(), [&](const Fault& f) {
    // Short-circuiting means the percent roll happens only for rules whose method and path already
    // match; a failed roll moves on to later rules.
    return (f.method.empty() || f.method == method) && pathMatches(f.path, path) && drawn(f.percent);
  });
  if (it == faults_.end()) return std::nullopt;
  Fault taken = *it;
  // A times of 0 means unlimited; otherwise the rule is erased after its last use. The returned
  // copy keeps the count from before this decrement.
  if (it->times > 0 && --it->times == 0) faults_.erase(it);
  return taken;
}

OrderedJson FaultTable::list() const {
  std::lock_guard lock(mu_);
  OrderedJson out = OrderedJson::array();
  for (const Fault& f : faults_) out.push_back(toJson(f));
  return out;
}

}  // namespace tarnel::controlplane

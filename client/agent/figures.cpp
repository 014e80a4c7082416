#include "client/agent/figures.h"

#include <algorithm>
#include <limits>

namespace tarnel::agent {

namespace {

// The engine's counters are outside input: a negative one counts as nothing.
std::int64_t counter(std::int64_t value) { return std::max<std::int64_t>(value, 0); }

// Growth since the last reading; a counter that went down restarted from zero.
std::int64_t growth(std::int64_t last, std::int64_t now) { return now >= last ? now - last : now; }

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  return a > std::numeric_limits<std::int64_t>::max() - b ? std::numeric_limits<std::int64_t>::max() : a + b;
}

std::int64_t perSecond(std::int64_t bytes, std::int64_t elapsedMs) {
  // In floating point: a counter near the top of its range times 1000 would overflow.
  const double rate = static_cast<double>(bytes) * 1000.0 / static_cast<double>(elapsedMs);
  return rate >= 9e18 ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(rate);
}

}  // namespace

void FigureBook::record(const std::vector<gostx::ServiceStatus>& services, std::int64_t unixMs,
                        std::int64_t localDay) {
  if (localDay != day_) {
    day_ = localDay;
    todayBytes_ = 0;
  }
  std::map<std::string, Entry, std::less<>> next;
  for (const gostx::ServiceStatus& service : services) {
    auto found = entries_.find(service.name);
    Entry entry = found != entries_.end() ? std::move(found->second) : Entry{};
    const std::int64_t in = counter(service.stats.inputBytes);
    const std::int64_t out = counter(service.stats.outputBytes);
    const std::int64_t grewIn = growth(entry.shown.bytesIn, in);
    const std::int64_t grewOut = growth(entry.shown.bytesOut, out);
    todayBytes_ = saturatingAdd(saturatingAdd(todayBytes_, grewIn), grewOut);
    if (entry.lastAtMs > 0 && unixMs > entry.lastAtMs) {
      const std::int64_t elapsed = unixMs - entry.lastAtMs;
      entry.samples.push_back({unixMs, perSecond(grewIn, elapsed), perSecond(grewOut, elapsed)});
      if (entry.samples.size() > kMaxSamples) entry.samples.pop_front();
    }
    entry.lastAtMs = unixMs;
    entry.shown.conns = counter(service.stats.currentConns);
    entry.shown.bytesIn = in;
    entry.shown.bytesOut = out;
    entry.shown.rates.assign(entry.samples.begin(), entry.samples.end());
    next.emplace(service.name, std::move(entry));
  }
  entries_ = std::move(next);
}

void FigureBook::restart(const std::string& name) {
  auto found = entries_.find(name);
  if (found == entries_.end()) return;
  found->second.shown.bytesIn = 0;
  found->second.shown.bytesOut = 0;
  found->second.shown.conns = 0;
}

void FigureBook::restartAll() {
  for (auto& [name, entry] : entries_) restart(name);
}

const TunnelFigures* FigureBook::find(const std::string& name) const {
  auto found = entries_.find(name);
  return found != entries_.end() ? &found->second.shown : nullptr;
}

}  // namespace tarnel::agent

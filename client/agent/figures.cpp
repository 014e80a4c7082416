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

// 2 GiB/s is beyond any tunnel; the cap keeps a sample in 4 bytes.
std::int32_t perSecond(std::int64_t bytes, std::int64_t elapsedMs) {
  const double rate = static_cast<double>(bytes) * 1000.0 / static_cast<double>(elapsedMs);
  return rate >= std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                           : static_cast<std::int32_t>(rate);
}

// The engine starts the service again: its counters begin at zero, its history stays.
void startFromZero(TunnelFigures& f) { f.bytesIn = f.bytesOut = f.conns = 0; }

}  // namespace

void TunnelFigures::addRates(std::int32_t in, std::int32_t out) {
  if (samples_ == kMaxSamples) {
    std::copy(in_.begin() + 1, in_.end(), in_.begin());
    std::copy(out_.begin() + 1, out_.end(), out_.begin());
    --samples_;
  }
  in_[samples_] = in;
  out_[samples_] = out;
  ++samples_;
}

void FigureBook::record(const std::vector<gostx::ServiceStatus>& services, std::int64_t unixMs,
                        std::int64_t localDay) {
  if (localDay != day_) {
    day_ = localDay;
    todayBytes_ = 0;
  }
  // A clock that went back gives no rate; the history starts again so that every
  // tunnel's rates still line up with the times.
  const bool later = unixMs > lastReadingMs_;
  if (!later) {
    times_.clear();
    for (auto& [name, entry] : entries_) entry.figures.clearRates();
  }
  const std::int64_t elapsed = unixMs - lastReadingMs_;
  const std::uint64_t reading = ++readings_;
  bool sampled = false;

  for (const gostx::ServiceStatus& service : services) {
    // A service in the book was in the last reading too: its rate covers `elapsed`.
    auto [it, added] = entries_.try_emplace(service.name);
    if (it->second.reading == reading) continue;  // listed twice: the first counts
    it->second.reading = reading;
    TunnelFigures& f = it->second.figures;
    const std::int64_t in = counter(service.stats.inputBytes);
    const std::int64_t out = counter(service.stats.outputBytes);
    const std::int64_t grewIn = growth(f.bytesIn, in);
    const std::int64_t grewOut = growth(f.bytesOut, out);
    todayBytes_ = saturatingAdd(saturatingAdd(todayBytes_, grewIn), grewOut);
    if (!added && later) {
      f.addRates(perSecond(grewIn, elapsed), perSecond(grewOut, elapsed));
      sampled = true;
    }
    f.conns = counter(service.stats.currentConns);
    f.bytesIn = in;
    f.bytesOut = out;
  }
  std::erase_if(entries_, [&](const auto& entry) { return entry.second.reading != reading; });
  lastReadingMs_ = unixMs;
  if (sampled) {
    times_.push_back(unixMs);
    if (times_.size() > TunnelFigures::kMaxSamples) times_.pop_front();
  }
}

void FigureBook::restart(const std::string& name) {
  if (auto found = entries_.find(name); found != entries_.end()) startFromZero(found->second.figures);
}

void FigureBook::restartAll() {
  for (auto& [name, entry] : entries_) startFromZero(entry.figures);
}

const TunnelFigures* FigureBook::find(const std::string& name) const {
  auto found = entries_.find(name);
  return found != entries_.end() ? &found->second.figures : nullptr;
}

}  // namespace tarnel::agent

// The tunnels' traffic figures between cycles: read from the engine every couple of
// seconds while someone looks at the status, not at all otherwise.
#include <chrono>

#include "client/agent/agent.h"
#include "platform/clock.h"

namespace tarnel::agent {

namespace {

std::int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void Agent::Watched() { watchedAt_.store(steadyMs(), std::memory_order_relaxed); }

bool Agent::watchedRecently() const {
  return steadyMs() - watchedAt_.load(std::memory_order_relaxed) < options_.watchedFor.count();
}

void Agent::refreshFigures(std::stop_token stop) {
  while (pauseFor(stop, options_.figuresInterval)) {
    // A cycle reads the figures itself, with the services' state.
    if (!watchedRecently() || cycling_.load()) continue;
    auto services = api_.Services(stop);
    if (!services) continue;  // the next cycle says what is wrong with the engine
    recordFigures(*services);
    // Under the record's lock: a cycle's record published meanwhile is not replaced by
    // an older one.
    std::unique_lock lock(mu_);
    addFigures(snap_);
  }
}

void Agent::recordFigures(const std::vector<gostx::ServiceStatus>& services) {
  if (!options_.tunnelFigures) return;
  const Time now = platform::nowLocal();
  const std::int64_t unixMs = now.unixSeconds * 1000 + now.nanos / 1000000;
  const std::int64_t localDay = (now.unixSeconds + now.offsetSeconds) / 86400;
  std::lock_guard lock(figMu_);
  figures_.record(services, unixMs, localDay);
}

void Agent::addFigures(agent::Snapshot& snapshot) const {
  if (!options_.tunnelFigures) return;
  std::lock_guard lock(figMu_);
  snapshot.TodayBytes = figures_.todayBytes();
  if (!snapshot.Tunnels || snapshot.Tunnels->empty()) return;
  auto tunnels = std::make_shared<std::vector<TunnelState>>(*snapshot.Tunnels);
  for (TunnelState& t : *tunnels) {
    const TunnelFigures* figures = figures_.find(t.Name);
    t.Conns = figures ? figures->conns : 0;
    t.BytesIn = figures ? figures->bytesIn : 0;
    t.BytesOut = figures ? figures->bytesOut : 0;
    if (figures) {
      t.Rates = figures->rates;
    } else {
      t.Rates.clear();
    }
  }
  snapshot.Tunnels = std::move(tunnels);
}

}  // namespace tarnel::agent

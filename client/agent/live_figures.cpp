// The tunnels' traffic figures: read with every cycle and, between cycles, every couple
// of seconds while someone looks at the status (not at all otherwise), all on the sync
// thread.
#include <chrono>

#include "client/agent/agent.h"
#include "platform/clock.h"
#include "platform/memory.h"

namespace tarnel::agent {

namespace {

std::int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void Agent::Watched() {
  const bool wasIdle = !watchedRecently();
  watchedAt_.store(steadyMs(), std::memory_order_relaxed);
  if (!wasIdle || !options_.tunnelFigures) return;
  // The run loop waits for the next cycle: fresh figures now, and every interval after.
  {
    std::lock_guard lock(wakeMu_);
    figuresDue_ = true;
  }
  wakeCv_.notify_one();
}

bool Agent::watchedRecently() const {
  return steadyMs() - watchedAt_.load(std::memory_order_relaxed) < options_.watchedFor.count();
}

void Agent::refreshFigures(std::stop_token stop) {
  // The engine's login goes only to the engine we started, as in a cycle: a program that
  // took its port since gets nothing.
  auto listener = gost_.ApiListener();
  if (!gost_.Running() || !listener || *listener != platform::ListenerProcess::kOnlyThat) return;
  {
    auto services = api_.Services(stop);
    if (!services) return;  // the next cycle says what is wrong with the engine
    recordFigures(*services);
  }
  {
    // Under the record's lock: readers see the whole record before or after.
    std::unique_lock lock(mu_);
    addFigures(snap_);
  }
  // The engine's answer was parsed afresh: hand its pages back, as after a cycle.
  platform::releaseFreeMemory();
}

void Agent::recordFigures(const std::vector<gostx::ServiceStatus>& services) {
  if (!options_.tunnelFigures) return;
  const Time now = platform::nowLocal();
  const std::int64_t unixMs = now.unixSeconds * 1000 + now.nanos / 1000000;
  const std::int64_t localDay = (now.unixSeconds + now.offsetSeconds) / 86400;
  figures_.record(services, unixMs, localDay);
}

void Agent::addFigures(agent::Snapshot& snapshot) const {
  if (!options_.tunnelFigures) return;
  snapshot.TodayBytes = figures_.todayBytes();
  snapshot.RateTimes = figures_.times();
  if (!snapshot.Tunnels || snapshot.Tunnels->empty()) {
    snapshot.Figures = nullptr;
    return;
  }
  auto figures = std::make_shared<std::vector<TunnelFigures>>(snapshot.Tunnels->size());
  for (std::size_t i = 0; i < snapshot.Tunnels->size(); ++i) {
    if (const TunnelFigures* f = figures_.find((*snapshot.Tunnels)[i].Name)) (*figures)[i] = *f;
  }
  snapshot.Figures = std::move(figures);
}

}  // namespace tarnel::agent

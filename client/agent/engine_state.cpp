// What the engine itself says of each service. A create that the engine accepted does
// not mean the tunnel carries traffic: its listener binds the public port on the relay
// only afterwards, and retries for as long as the relay refuses or cannot be reached.
#include <chrono>
#include <map>
#include <string_view>

#include "base/strings.h"
#include "client/agent/agent.h"
#include "client/agent/texts.h"
#include "platform/log.h"

namespace tarnel::agent {

namespace {

// While the engine retries, its state flips back to "ready" for each attempt; a
// failure this recent means the attempt in progress is most likely failing too.
constexpr std::int64_t kRecentFailureSeconds = 20;
// Engine texts are outside input; the snapshot and the control plane get a line, not a page.
constexpr std::size_t kMaxReason = 256;

bool failing(const gostx::ServiceStatus& service, std::int64_t now) {
  if (service.state == "failed" || service.state == "closed") return true;
  return service.state == "ready" && service.lastFailedAt > 0 && now - service.lastFailedAt < kRecentFailureSeconds;
}

std::int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

void Agent::confirmWithEngine(std::stop_token stop, std::vector<Applied>& tunnels) {
  if (std::none_of(tunnels.begin(), tunnels.end(), [](const Applied& t) { return t.state.Status == "running"; })) {
    return;
  }
  auto services = api_.Services(stop);
  if (!services) {
    // Nothing is known: the tunnels keep what the apply found.
    platform::logLine(texts::kLogServicesReadFailed + services.error().text());
    return;
  }
  recordFigures(*services);
  std::map<std::string_view, const gostx::ServiceStatus*> byName;
  for (const gostx::ServiceStatus& service : *services) byName.emplace(service.name, &service);
  const auto problems = gost_.ServiceProblems();
  const std::int64_t now = unixNow();

  for (Applied& t : tunnels) {
    TunnelState& state = t.state;
    if (state.Status != "running") continue;
    auto found = byName.find(state.Name);
    if (found == byName.end()) {
      // Removed behind our back: forgotten here, so the next cycle creates it again.
      applied_.erase(state.Name);
      state.Status = "failed";
      state.Error = texts::kServiceMissing;
    } else if (failing(*found->second, now)) {
      auto problem = problems.find(state.Name);
      std::string_view reason = problem != problems.end() ? problem->second.text : found->second->lastEvent;
      state.Status = "failed";
      state.Error = texts::kServiceNotServing + std::string(cutUtf8(reason, kMaxReason));
    } else {
      continue;
    }
    t.failure = state.Error;
  }
}

}  // namespace tarnel::agent

// The agent keeps the control plane's tunnels live in the local tunnel engine: one
// sync cycle at start, then every 30 seconds and on wake-up. Each cycle makes sure the
// engine runs and answers, fetches the configuration, creates, re-creates or deletes
// engine services, reports status and traffic, and publishes a Snapshot.
//
// Threads: Run, every cycle and the readings of the tunnels' figures between cycles are
// on the sync thread. Snapshot, Watched, Trigger, SetToken, CheckTarget and CheckRelay
// may be called from any thread.
// Locks: `mu_` guards the published snapshot (and the replacement of `applied_` and
// `quotas_`); `stMu_` guards the persisted state and every save of it. No path holds
// both, and no network call runs under either.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "base/jsonx.h"
#include "base/time.h"
#include "client/cp/cp.h"
#include "client/gostx/gostx.h"
#include "client/agent/figures.h"
#include "client/state/state.h"

namespace tarnel::agent {

struct TunnelState {
  std::int64_t ID = 0;
  std::string Name;
  std::string Proto;
  int PublicPort = 0;
  std::string LocalAddr;
  std::string RelayAddr;
  std::string Domain;
  std::string PublicAddr;
  std::string AccessURL;
  std::string Status;  // "running" or "failed"
  std::string Error;   // left out of the JSON when empty
};

struct Snapshot {
  bool LoggedIn = false;
  std::string Plan;
  Time ExpiresAt;
  std::int64_t BandwidthMbps = 0;
  std::string QuotaName;
  std::int64_t QuotaUsed = 0;
  std::string QuotaLimit;
  // The engine's own reading of the quota: whether it answered this cycle, its limit
  // in bytes (0: no cap), and whether it lets traffic through.
  bool QuotaKnown = false;
  std::int64_t QuotaLimitBytes = 0;
  bool QuotaActive = false;
  bool QuotaExpired = false;
  bool QuotaBlocked = false;
  std::int64_t QuotaExpiresAt = 0;  // unix seconds; 0: no end
  std::int64_t TodayBytes = 0;      // in + out of every tunnel since local midnight
  // The engine's figures of each tunnel, in the order of Tunnels (zero where none were
  // read; no list: none at all), and the unix ms of the readings their rates end at,
  // oldest first. Apart from the tunnels, so that refreshing the figures copies no
  // tunnel; one block, made afresh and shared like the tunnels.
  std::shared_ptr<const std::vector<TunnelFigures>> Figures;
  std::vector<std::int64_t> RateTimes;
  bool GostRunning = false;
  // Shared by every copy; a published list is never changed. Null: no tunnels.
  std::shared_ptr<const std::vector<TunnelState>> Tunnels;
  Time LastSync;
  std::string Message;  // left out of the JSON when empty

  // Equal records share their tunnel list (compared by identity, not content).
  bool operator==(const Snapshot&) const = default;
};

// The figures of the record's tunnel at `index`; null when the record has none.
const TunnelFigures* figuresOf(const Snapshot& snapshot, std::size_t index);

// The status record as the local API writes it: members in declaration order,
// "tunnels" null when there are none; each tunnel with its figures (zero when unknown).
jsonx::OrderedJson toJson(const Snapshot& snapshot);

// The engine service object of one tunnel (`tunnel.Chain` already holds the chain name);
// `withStats` asks the engine to count its connections and bytes.
jsonx::Json buildService(const cp::Tunnel& tunnel, const cp::Config& config, bool withStats = true);
// "relay_" + the relay address with ":", "." and "/" replaced by "_"; "relay" when empty.
std::string deriveChain(const std::string& relayAddr);
// First 16 hex characters of the SHA-256 of the compact, key-sorted JSON of `service`.
std::string hashSpec(const jsonx::Json& service);

// Whether `target` ("host:port") names one of `ownListeners` (this client's loopback
// API addresses) on this machine, by any of the names that reach it.
bool isOwnListener(const std::string& target, const std::vector<std::string>& ownListeners);

// Result of an on-demand reachability check.
struct CheckResult {
  bool reachable = false;
  std::string address;
  std::string error;
};

struct Options {
  std::chrono::milliseconds interval{30000};      // between cycles
  int healthAttempts = 25;                        // engine API readiness probes
  std::chrono::milliseconds healthPause{200};     // between probes
  std::chrono::milliseconds verifyTimeout{6000};  // control plane's port check of a TCP tunnel
  std::chrono::milliseconds dialTimeout{3000};    // on-demand target and relay checks
  // This client's own loopback APIs (the status API, the engine's API): never a
  // tunnel's target, or the tunnel would put them on the internet.
  std::vector<std::string> ownListeners{"127.0.0.1:18090", "127.0.0.1:18081"};
  // The relay binds a new service's public port a moment after the engine took it:
  // ports of services created in this cycle that read closed are asked again, all
  // together, after each of these pauses (about 2 s in all) before they count as closed.
  std::vector<std::chrono::milliseconds> recheckPauses{
      std::chrono::milliseconds(250), std::chrono::milliseconds(250), std::chrono::milliseconds(500),
      std::chrono::milliseconds(1000)};
  // The engine counts each service's connections and bytes, read with the services'
  // state each cycle and, while the status was read within `watchedFor`, every
  // `figuresInterval` between cycles.
  bool tunnelFigures = true;
  std::chrono::milliseconds figuresInterval{2000};
  std::chrono::milliseconds watchedFor{10000};
};

class Agent {
 public:
  // The agent owns `state` from here on; the clients and the supervisor must outlive it.
  Agent(cp::Client& cp, gostx::Supervisor& gost, gostx::Client& api, state::State state, std::string statePath,
        Options options = {});

  // Runs cycles until `stop` is requested, then stops the engine and returns.
  void Run(std::stop_token stop);
  // Asks for a cycle as soon as possible; never blocks. Requests made while one is
  // pending (or during a cycle) are remembered once.
  void Trigger();
  // A copy of the last published record.
  agent::Snapshot Snapshot() const;
  // Someone reads the status: the tunnels' figures are kept fresh for a while.
  void Watched();
  // Stores a new login in state.json (a save error is ignored). Does not trigger a cycle.
  void SetToken(const std::string& token, const std::string& account);
  // Whether this machine can open a TCP connection to the tunnel's target / relay.
  CheckResult CheckTarget(std::int64_t id) const;
  CheckResult CheckRelay(std::int64_t id) const;

  // One sync cycle (public for tests).
  void sync(std::stop_token stop);

  // Test view of the persisted state.
  state::State stateCopy() const;

 private:
  // One tunnel's outcome within a cycle.
  struct Applied {
    TunnelState state;
    std::string failure;   // its text for the cycle message; empty when none
    bool created = false;  // its service was created in this cycle
  };

  void syncAndTidy(std::stop_token stop);
  // Waits until the engine we started, and no other program, answers on its API
  // address; the error says why not (the supervisor's last error, or who holds the port).
  Status waitHealthy(std::stop_token stop);
  std::string engineApiAddress() const;
  // Waits `pause`; false when `stop` came first.
  bool pauseFor(std::stop_token stop, std::chrono::milliseconds pause);
  std::string token() const;
  // Empties the stored token if it is still `expired`; false when a login has
  // replaced it meanwhile.
  bool clearToken(const std::string& expired);
  void publish(agent::Snapshot snapshot);
  void forgetEngineConfiguration();

  // Between cycles: one reading of the engine's counters, published.
  void refreshFigures(std::stop_token stop);
  bool watchedRecently() const;
  // Takes one reading of the engine's counters into the figures.
  void recordFigures(const std::vector<gostx::ServiceStatus>& services);
  // Gives the record's tunnels their current figures (a new tunnel list when it has any).
  void addFigures(agent::Snapshot& snapshot) const;

  // `chainsEnsured`: the chains this cycle has ensured so far (read and added to).
  Applied applyTunnel(std::stop_token stop, const cp::Tunnel& configured, const cp::Config& config,
                      std::set<std::string>& chainsEnsured);
  // A tunnel that never reaches the engine, failed with `reason`.
  static Applied refuseTunnel(const cp::Tunnel& tunnel, std::string reason);
  void deleteStaleServices(std::stop_token stop, const std::set<std::string>& wanted);
  // Tunnels the engine does not really serve (its listener cannot bind on the relay)
  // turn "failed" with the engine's reason; one request for all of them.
  void confirmWithEngine(std::stop_token stop, std::vector<Applied>& tunnels);

  void ensureQuota(std::stop_token stop, const cp::Config& config);
  // A quota created in a new engine resumes from the engine's stored counter, or from
  // zero when that is gone: the report baseline follows it down.
  void rebaseQuota(std::stop_token stop, const std::string& name);
  void reportUsage(std::stop_token stop, const cp::Config& config, agent::Snapshot& snapshot);
  std::int64_t quotaLast(const std::string& name) const;
  void setQuotaUsed(const std::string& name, std::int64_t value);

  // The post-apply port checks of every running lower-case "tcp" tunnel of the cycle.
  void verifyTunnels(std::stop_token stop, std::vector<Applied>& tunnels);
  // The control plane's check of the tunnel's public port; none when it cannot be made.
  std::optional<cp::TunnelCheck> checkPort(std::stop_token stop, std::int64_t id);
  CheckResult dialTunnelAddress(std::int64_t id, bool relay) const;

  cp::Client& cp_;
  gostx::Supervisor& gost_;
  gostx::Client& api_;
  const std::string statePath_;
  const Options options_;

  mutable std::shared_mutex mu_;
  agent::Snapshot snap_;
  std::map<std::string, std::string> applied_;  // service name -> spec hash (sync thread only)
  std::set<std::string> quotas_;                // quotas known in this engine (sync thread only)
  std::set<std::string> limitsWarned_;          // limit texts the engine reads as no cap, logged once

  mutable std::mutex stMu_;
  state::State state_;

  FigureBook figures_;  // sync thread only
  std::atomic<std::int64_t> watchedAt_{std::numeric_limits<std::int64_t>::min() / 2};  // steady ms

  std::mutex wakeMu_;
  std::condition_variable_any wakeCv_;
  bool wakePending_ = false;
  bool figuresDue_ = false;  // someone began to read the status
};

}  // namespace tarnel::agent

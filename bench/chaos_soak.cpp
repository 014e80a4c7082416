// The chaos soak: the real daemon with 20 tunnels under faults, with traffic throughout.
//   chaos_soak [seconds]        (default 600)
// In rounds until the time is over: faults for up to 100 s (the engine killed every 5 s;
// 30 % of control-plane requests fail as 500s, 2 s delays or closed connections; once a
// minute a 401, after which the run logs in again through the local API, as the
// desktop client would), then no faults until every tunnel runs and carries bytes again.
// Meanwhile state.json is read every 100 ms. Prints the figures listed at the end.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "base/strings.h"
#include "bench/chaos_rig.h"
#include "client/state/state.h"
#include "platform/args.h"
#include "platform/files.h"
#include "tests/e2e/program.h"

namespace tarnel::chaos {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kTcpTunnels = 15, kUdpTunnels = 5;
constexpr auto kEngineKillEvery = 5s;
constexpr auto kUnauthorizedEvery = 60s;
constexpr auto kFaultPhase = 100s;
constexpr auto kRecoveryLimit = 180s;
constexpr auto kSyncInterval = 30s;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A failing share of 30 % of every request, a third each way: the faults are drawn one
// after another, so the later ones take a larger share of what is left.
std::vector<Json> shareFaults(const std::string& path) {
  return {{{"path", path}, {"status", 500}, {"percent", 10}},
          {{"path", path}, {"delay_ms", 2000}, {"percent", 11}},
          {{"path", path}, {"close", true}, {"percent", 13}}};
}
const char* const kFaultedPaths[] = {"/api/v1/auth/login", "/api/v1/client/config", "/api/v1/client/report",
                                     "/api/v1/client/tunnel-status", "/api/v1/tunnels/*/check"};

struct Figures {
  std::atomic<int> daemonCrashes{0}, stateSamples{0}, stateUnreadable{0}, engineKills{0}, unauthorized{0}, logins{0};
  std::atomic<std::int64_t> exchanges{0}, exchangesCut{0}, bytesSent{0}, bytesBack{0}, wrongBytes{0};
  std::vector<double> recoveries;
};

class Soak {
 public:
  Soak(Rig& rig, Clock::duration length) : rig_(rig), length_(length) {}

  int run() {
    if (Status s = rig_.startDaemon(true); !s) return fail("the daemon did not start: " + s.error().text());
    if (!waitUntil([&] { return rig_.allRunning() && everyTunnelCarries(); }, kRecoveryLimit)) {
      return fail("the tunnels never ran");
    }
    // Warm up with traffic and a login through the local API, so what is allocated once
    // (the HTTP clients keep a connection per caller thread) is there before the first figure.
    if (Status s = rig_.login(); !s) return fail("the first login through the local API failed: " + s.error().text());
    startTraffic();
    std::this_thread::sleep_for(length_ >= 300s ? 40s : 10s);
    stopTraffic();
    std::this_thread::sleep_for(2s);
    auto first = platform::processUsage(rig_.daemonPid());

    const auto started = Clock::now();
    nextUnauthorized_ = started + kUnauthorizedEvery;
    std::jthread sampler([&](std::stop_token stop) { sampleState(stop); });
    std::jthread keeper([&](std::stop_token stop) { keepLoggedIn(stop); });
    startTraffic();
    int round = 0;
    while (Clock::now() - started < length_) {
      const auto faultEnd = std::min(Clock::now() + kFaultPhase, started + length_);
      std::printf("round %d: faults for %.0f s\n", ++round, seconds(faultEnd - Clock::now()));
      std::fflush(stdout);
      faults(faultEnd);
      const auto calm = Clock::now();
      if (!waitUntil([&] { return rig_.allRunning() && everyTunnelCarries(); }, kRecoveryLimit)) {
        std::printf("round %d: the tunnels did not all run again within %.0f s\n", round, seconds(kRecoveryLimit));
        describeStuckTunnels();
        figures_.recoveries.push_back(seconds(kRecoveryLimit));
        break;
      }
      figures_.recoveries.push_back(seconds(Clock::now() - calm));
      std::printf("round %d: every tunnel ran again %.1f s after the faults ended; daemon %s\n", round,
                  figures_.recoveries.back(), usageText(platform::processUsage(rig_.daemonPid())).c_str());
      std::fflush(stdout);
    }
    stopTraffic();
    keeper.request_stop();
    keeper.join();
    std::this_thread::sleep_for(2s);
    auto last = platform::processUsage(rig_.daemonPid());
    sampler.request_stop();
    sampler.join();
    print(first, last, Clock::now() - started);
    rig_.stopDaemon();
    const bool recovered = !figures_.recoveries.empty() && figures_.recoveries.back() < seconds(kRecoveryLimit);
    return recovered && figures_.daemonCrashes + figures_.stateUnreadable + figures_.wrongBytes == 0 ? 0 : 1;
  }

 private:
  static int fail(const std::string& why) {
    std::fprintf(stderr, "chaos_soak: %s\n", why.c_str());
    return 1;
  }

  template <class F>
  bool waitUntil(F condition, Clock::duration limit) {
    for (auto deadline = Clock::now() + limit; Clock::now() < deadline;) {
      restartCrashedDaemon();
      if (condition()) return true;
      std::this_thread::sleep_for(250ms);
    }
    return false;
  }

  // Why a recovery did not come: what the status says of each tunnel that does not
  // run, and which tunnels carry no payload.
  void describeStuckTunnels() {
    const Json status = rig_.status();
    std::printf("   status: %s\n", status.is_object() ? status.value("message", "").c_str() : "(no answer)");
    if (status.is_object() && status.contains("tunnels") && status["tunnels"].is_array()) {
      for (const Json& t : status["tunnels"]) {
        if (t.value("status", "") == "running") continue;
        std::printf("   %s: %s %s\n", t.value("name", "?").c_str(), t.value("status", "?").c_str(),
                    t.value("error", "").c_str());
      }
    }
    for (const Tunnel& t : rig_.tunnels()) {
      Exchange e = rig_.exchange(t, 4096, 3s);
      if (!e.complete) {
        std::printf("   %s (%s %s) carries no payload: %lld of %lld bytes back\n", t.name.c_str(), t.udp ? "udp" : "tcp",
                    t.publicAddress.c_str(), static_cast<long long>(e.returned), static_cast<long long>(e.sent));
      }
    }
    std::fflush(stdout);
  }

  bool everyTunnelCarries() {
    return std::all_of(rig_.tunnels().begin(), rig_.tunnels().end(),
                       [&](const Tunnel& t) { return rig_.exchange(t, 4096, 3s).complete; });
  }

  // A daemon that ended by itself is a crash: counted, and started again so the run goes on.
  void restartCrashedDaemon() {
    if (!rig_.daemonEnded()) return;
    ++figures_.daemonCrashes;
    std::printf("the daemon ended by itself (exit code %d); see %s\n", rig_.daemonExitCode(),
                rig_.daemonLog().c_str());
    if (Status s = rig_.startDaemon(false); !s) std::printf("and could not start again: %s\n", s.error().text().c_str());
  }

  void faults(Clock::time_point end) {
    for (const char* path : kFaultedPaths) {
      for (const Json& fault : shareFaults(path)) rig_.admin("POST", "/_admin/fault", fault.dump());
    }
    auto nextKill = Clock::now() + kEngineKillEvery;
    while (Clock::now() < end) {
      restartCrashedDaemon();
      if (Clock::now() >= nextKill) {
        for (const auto& engine : rig_.engines()) {
          if (platform::killProcess(engine.pid)) ++figures_.engineKills;
        }
        nextKill += kEngineKillEvery;
      }
      // Once a minute of the run; one that fell into a quiet phase comes at the next round's start.
      if (Clock::now() >= nextUnauthorized_) {
        rig_.admin("POST", "/_admin/fault", R"({"path":"/api/v1/client/config","unauthorized":true,"times":1})");
        ++figures_.unauthorized;
        nextUnauthorized_ += kUnauthorizedEvery;
      }
      std::this_thread::sleep_for(100ms);
    }
    rig_.admin("DELETE", "/_admin/fault");
  }

  // The desktop client's part: a daemon that lost its login is logged in again.
  void keepLoggedIn(std::stop_token stop) {
    while (!stop.stop_requested()) {
      const Json s = rig_.status();
      if (s.is_object() && s.value("logged_in", true) == false && rig_.login()) ++figures_.logins;
      std::this_thread::sleep_for(1s);
    }
  }

  void sampleState(std::stop_token stop) {
    while (!stop.stop_requested()) {
      auto file = platform::readFile(rig_.statePath());
      const bool readable = file && file->exists && jsonx::parse(file->bytes) && state::Load(rig_.statePath());
      ++figures_.stateSamples;
      if (!readable) ++figures_.stateUnreadable;
      std::this_thread::sleep_for(100ms);
    }
  }

  void startTraffic() {
    trafficStop_ = std::stop_source();
    // One visitor per tunnel kind at a time, round the tunnels, so the two cores keep
    // time for the daemon.
    for (bool udp : {false, true}) {
      traffic_.emplace_back([this, udp, stop = trafficStop_.get_token()] {
        std::size_t size = 1024;
        while (!stop.stop_requested()) {
          for (const Tunnel& t : rig_.tunnels()) {
            if (t.udp != udp || stop.stop_requested()) continue;
            Exchange e = rig_.exchange(t, size, 10s);
            ++figures_.exchanges;
            figures_.bytesSent += e.sent;
            figures_.bytesBack += e.returned;
            figures_.wrongBytes += e.wrongBytes;
            if (e.wrongBytes > 0) {
              std::printf("wrong bytes through %s (%s): %lld sent, %lld back, %lld wrong from offset %lld on\n",
                          t.name.c_str(), udp ? "udp" : "tcp", static_cast<long long>(e.sent),
                          static_cast<long long>(e.returned), static_cast<long long>(e.wrongBytes),
                          static_cast<long long>(e.firstWrong));
              std::fflush(stdout);
            }
            if (!e.complete) {
              ++figures_.exchangesCut;
              std::this_thread::sleep_for(100ms);  // a tunnel that is down refuses at once
            }
            size = size >= (udp ? 16u << 10 : 256u << 10) ? 1024 : size * 2;
          }
        }
      });
    }
  }

  void stopTraffic() {
    trafficStop_.request_stop();
    for (std::thread& t : traffic_) t.join();
    traffic_.clear();
  }

  static std::string usageText(const Result<platform::ProcessUsage>& u) {
    if (!u) return "unreadable (" + u.error().text() + ")";
    return strprintf("%lld kB resident, %d threads, %d handles", static_cast<long long>(u->residentBytes / 1024),
                     u->threads, u->handles);
  }

  void print(const Result<platform::ProcessUsage>& first, const Result<platform::ProcessUsage>& last,
             Clock::duration took) {
    const double longest =
        figures_.recoveries.empty() ? -1 : *std::max_element(figures_.recoveries.begin(), figures_.recoveries.end());
    std::printf("== chaos soak: %d tunnels (%d TCP, %d UDP), %.0f s, %zu rounds of faults\n", kTcpTunnels + kUdpTunnels,
                kTcpTunnels, kUdpTunnels, seconds(took), figures_.recoveries.size());
    std::printf("   faults: engine killed %d times (every 5 s while one ran), 30 %% of control-plane requests failing, %d injected 401s, %d logins "
                "through the local API\n",
                figures_.engineKills.load(), figures_.unauthorized.load(), figures_.logins.load());
    std::printf("   daemon crashes                          %d\n", figures_.daemonCrashes.load());
    std::printf("   state.json unreadable                   %d of %d samples (every 100 ms)\n",
                figures_.stateUnreadable.load(), figures_.stateSamples.load());
    std::printf("   longest recovery after the faults       %.1f s (sync interval %.0f s)\n", longest,
                seconds(kSyncInterval));
    std::printf("   bytes back wrong through the tunnels    %lld of %lld back, %lld sent (%lld exchanges, %lld cut "
                "short by faults)\n",
                static_cast<long long>(figures_.wrongBytes.load()), static_cast<long long>(figures_.bytesBack.load()),
                static_cast<long long>(figures_.bytesSent.load()),
                static_cast<long long>(figures_.exchanges.load()), static_cast<long long>(figures_.exchangesCut.load()));
    std::printf("   daemon at the start                     %s\n", usageText(first).c_str());
    std::printf("   daemon at the end                       %s\n", usageText(last).c_str());
    if (first && last) {
      std::printf("   growth                                  %+lld kB, %+d threads, %+d handles\n",
                  static_cast<long long>((last->residentBytes - first->residentBytes) / 1024),
                  last->threads - first->threads, last->handles - first->handles);
    }
    std::fflush(stdout);
  }

  Rig& rig_;
  Clock::duration length_;
  Figures figures_;
  Clock::time_point nextUnauthorized_;
  std::stop_source trafficStop_;
  std::vector<std::thread> traffic_;
};

int run(const std::vector<std::string>& args) {
  int length = 600;
  if (args.size() > 2 || (args.size() == 2 && (length = std::atoi(args[1].c_str())) <= 0)) {
    std::fprintf(stderr, "usage: chaos_soak [seconds]\n");
    return 2;
  }
  const std::string dir = e2e::freshDir("chaos-soak");
  auto rig = Rig::start(kTcpTunnels, kUdpTunnels, dir);
  if (!rig) {
    std::fprintf(stderr, "chaos_soak: %s\n", rig.error().text().c_str());
    return 1;
  }
  std::printf("daemon log and state in %s\n", dir.c_str());
  return Soak(**rig, std::chrono::seconds(length)).run();
}

}  // namespace
}  // namespace tarnel::chaos

int main(int argc, char** argv) { return tarnel::chaos::run(tarnel::platform::commandLineArgs(argc, argv)); }

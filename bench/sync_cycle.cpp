// One sync cycle against the stand-ins, in one process: wall time and the requests it
// makes to the engine and the control plane, for a first cycle (everything created)
// and an unchanged one, with 1, 100 and 1000 TCP tunnels.
//   build/linux-release/bench/bench_sync_cycle [tunnel counts...]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "base/jsonx.h"
#include "client/agent/agent.h"
#include "platform/http.h"
#include "platform/paths.h"
#include "standins/controlplane/controlplane.h"
#include "standins/engine/engine.h"
#include "standins/relay/relay.h"

namespace tarnel {
namespace {

// Counts the requests that pass, by method and the first two path segments.
class CountingClient : public platform::HttpClient {
 public:
  // Every request from the agent to one client passes here: it is counted under a lock, then sent
  // on to the wrapped client outside the lock.
  explicit CountingClient(std::unique_ptr<platform::HttpClient> inner) : inner_(std::move(inner)) {}
  Result<platform::HttpResponse> send(const platform::HttpRequest& r, std::stop_token stop) override {
    {
      std::lock_guard lock(mu_);
      ++total_;
      auto path = r.url.substr(r.url.find('/', 8));
      auto third = path.find('/', path.find('/', 1) + 1);
      ++byKind_[r.method + " " + path.substr(0, third)];
    }
    return inner_->send(r, stop);
  }
  // Returns the total since the last take, optionally copies the per-kind counts, then zeroes
  // both, so each cycle's figures stand alone.
  int take(std::map<std::string, int>* kinds = nullptr) {
    std::lock_guard lock(mu_);
    int n = total_;
    if (kinds) *kinds = byKind_;
    total_ = 0;
    byKind_.clear();
    return n;
  }

 private:
  std::unique_ptr<platform::HttpClient> inner_;
  std::mutex mu_;
  int total_ = 0;
  std::map<std::string, int> byKind_;
};

// The engine process is always there: the benchmark measures the cycle, not a start.
class RunningEngine : public gostx::Supervisor {
 public:
  // The benchmark's supervisor reports the engine as already running with no error, so the cycle
  // never waits for a start.
  Result<bool> Start() override { return false; }  // never a new process
  bool Running() const override { return true; }
  std::string LastError() const override { return ""; }
  void Stop() override {}
  // In this process: nobody else holds its port.
  Result<platform::ListenerProcess> ApiListener() const override { return platform::ListenerProcess::kOnlyThat; }
};

// Every tunnel's relay is one of `relays`, so the cycle's port checks find real ports.
std::string seedWith(int tunnels, const std::vector<std::string>& relays) {
  // Tunnel i gets public port 20000+i, local port 1000+i and relay i modulo the relay count: with
  // four relays, tunnel 1 uses relays[1] and tunnel 4 uses relays[0].
  jsonx::Json list = jsonx::Json::array();
  for (int i = 1; i <= tunnels; ++i) {
    list.push_back({{"id", i},
                    {"name", "t" + std::to_string(i)},
                    {"proto", "tcp"},
                    {"public_port", 20000 + i},
                    {"local_addr", "127.0.0.1:" + std::to_string(1000 + i)},
                    {"relay_addr", relays[static_cast<std::size_t>(i) % relays.size()]}});
  }
  // The token "tok" here is the one the agent's state and its control-plane client carry, so the
  // fetched account is this one.
  jsonx::Json account = {{"account", "bench"}, {"password", "bench-password"}, {"token", "tok"},
                         {"quota", {{"name", "q"}, {"limit", "100"}}}, {"tunnels", list}};
  return jsonx::Json{{"accounts", {account}}}.dump();
}

// Four relays on ephemeral loopback ports, a control plane seeded with `tunnels` TCP tunnels
// spread over them, and an engine whose API needs the credential set below.
void run(int tunnels) {
  std::vector<std::unique_ptr<relay::Relay>> relays;
  std::vector<std::string> relayAddresses;
  for (int i = 0; i < 4; ++i) {
    auto r = relay::Relay::start({"127.0.0.1:0"});
    if (!r) {
      std::fprintf(stderr, "relay did not start: %s\n", r.error().text().c_str());
      std::exit(1);
    }
    relayAddresses.push_back((*r)->address());
    relays.push_back(std::move(*r));
  }
  controlplane::Options cpOptions;
  cpOptions.seed = seedWith(tunnels, relayAddresses);
  auto cp = controlplane::ControlPlane::start(cpOptions);
  engine::Options engineOptions;
  engineOptions.api = *engine::parseApiAddress("bench:secret@127.0.0.1:0");
  auto engine = engine::Engine::start(engineOptions);
  if (!cp || !engine) {
    std::fprintf(stderr, "stand-ins did not start\n");
    std::exit(1);
  }

  // Both clients are wrapped, so engine and control-plane requests are counted apart.
  auto cpHttp = std::make_shared<CountingClient>(platform::newHttpClient({std::chrono::seconds(15), 1 << 20}));
  auto engineHttp = std::make_shared<CountingClient>(platform::newHttpClient({std::chrono::seconds(10), 1 << 20}));
  auto credential = std::make_shared<gostx::ApiCredential>();
  credential->set("bench:secret");
  auto cpClient = cp::Client::New((*cp)->baseUrl(), "0123456789abcdef01234567", "windows", cpHttp);
  cpClient->SetToken("tok");
  auto api = gostx::Client::New("http://" + (*engine)->address(), credential, engineHttp);
  RunningEngine supervisor;
  state::State st;
  st.Token = "tok";
  // The agent saves its state to this file in the temp directory during the cycle.
  std::string statePath = platform::joinPath(platform::tempDir(), "tarnel-bench-state.json");
  agent::Agent agent(*cpClient, supervisor, *api, st, statePath);

  // The first cycle finds no services and creates them all; the second runs against the same
  // configuration, so its counts show what an unchanged cycle still asks.
  for (const char* which : {"first", "unchanged"}) {
    auto start = std::chrono::steady_clock::now();
    // A default stop token is never stopped, so each cycle runs to its end.
    agent.sync({});
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::map<std::string, int> engineKinds;
    int engineRequests = engineHttp->take(&engineKinds);
    int cpRequests = cpHttp->take();
    // operator[] yields zero for a kind that never occurred, so a cycle with no service writes
    // prints 0.
    int serviceWrites = engineKinds["POST /config/services"] + engineKinds["DELETE /config/services"];
    int running = 0;
    // Counts the tunnels the published record shows as "running" after this cycle.
    for (const auto& t : *agent.Snapshot().Tunnels) running += t.Status == "running";
    std::printf("%6d  %-9s  %9.1f  %8d  %8d  %8d  %7d\n", tunnels, which, ms, engineRequests, serviceWrites,
                cpRequests, running);
  }
  std::printf("        connections: engine %llu, control plane %llu\n",
              static_cast<unsigned long long>((*engine)->connectionsAccepted()),
              static_cast<unsigned long long>((*cp)->connectionsAccepted()));
}

}  // namespace
}  // namespace tarnel

int main(int argc, char** argv) {
  std::printf("tunnels  cycle       wall ms   engine   service  control  running\n");
  std::printf("                              requests   writes  requests\n");
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) tarnel::run(std::atoi(argv[i]));
  } else {
    for (int n : {1, 100, 1000}) tarnel::run(n);
  }
}

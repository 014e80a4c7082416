#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "base/strings.h"
#include "client/agent/agent.h"
#include "client/agent/texts.h"
#include "client/cp/texts.h"
#include "client/gostx/texts.h"
#include "platform/files.h"
#include "platform/log.h"
#include "testsupport/http_server.h"

namespace tarnel::agent {
namespace {

using jsonx::Json;
using testsupport::ServerRequest;
using testsupport::ServerResponse;

ServerResponse envelope(int status, int code, const std::string& message, const Json& data = nullptr) {
  return ServerResponse::json(status, Json{{"code", code}, {"message", message}, {"data", data}}.dump());
}

// The errors of the clients below the agent, as they word a refusal by the fakes here.
std::string controlPlaneRefused(int status) { return strprintf(cp::texts::kRefused, status, "e", "m"); }
std::string engineRefused(const char* code, const char* message) {
  return strprintf(gostx::texts::kApiFailure, code, message);
}

// An engine API in the same process, with the behaviour the agent relies on and
// switches to make chains or services fail.
class FakeEngine {
 public:
  ServerResponse handle(const ServerRequest& r) {
    std::lock_guard lock(mu);
    std::string path = r.path();
    std::string kind = r.method + " " + path.substr(0, path.find('/', 8));
    ++calls[kind];
    Json body = r.body.empty() ? Json() : Json::parse(r.body, nullptr, false);
    if (down) return ServerResponse::text(503, "starting");
    if (kind == "GET /config/services") {
      if (garbledList) return envelope(200, 0, "", {{"list", "not a list"}});  // the probe passes
      Json list = Json::array();
      for (const auto& [name, service] : services) {
        if (hidden.count(name)) continue;
        auto status = serviceStatus.find(name);
        list.push_back({{"name", name},
                        {"status", status != serviceStatus.end() ? status->second : Json{{"state", "ready"}}}});
      }
      return envelope(200, 0, "", {{"count", list.size()}, {"list", list.empty() ? Json() : list}});
    }
    if (kind == "POST /config/chains") {
      std::string name = body.value("name", "");
      if (failChains.count(name)) return envelope(500, 500, "chain refused");
      if (!chains.emplace(name, body).second) return envelope(400, 40001, "chain exists");
      return envelope(200, 0, "OK");
    }
    if (kind == "GET /config/chains") {
      auto it = chains.find(path.substr(15));
      return it == chains.end() ? envelope(404, 40400, "not found") : envelope(200, 0, "", it->second);
    }
    if (kind == "POST /config/services") {
      std::string name = body.value("name", "");
      if (failServices.count(name)) return envelope(400, 40002, "bad service " + name);
      if (!services.emplace(name, body).second) return envelope(400, 40001, "service exists");
      return envelope(200, 0, "OK");
    }
    if (kind == "DELETE /config/services") {
      return services.erase(path.substr(17)) ? envelope(200, 0, "OK") : envelope(404, 40400, "not found");
    }
    if (kind == "POST /config/quotas") {
      quotas[body.value("name", "")] = body;
      return envelope(200, 0, "OK");
    }
    if (kind == "GET /config/quotas") {
      if (path == "/config/quotas") {
        Json list = Json::array();
        for (const auto& [name, q] : quotas) list.push_back({{"name", name}});
        return envelope(200, 0, "", {{"list", list}});
      }
      auto it = quotas.find(path.substr(15));
      if (it == quotas.end()) return envelope(200, 0, "", nullptr);
      Json status = quotaStatus;
      status["used"] = used;
      return envelope(200, 0, "", {{"status", status}});
    }
    return envelope(404, 404, "no route");
  }

  // What a freshly started engine holds: nothing.
  void restart() {
    std::lock_guard lock(mu);
    chains.clear();
    services.clear();
    quotas.clear();
  }
  int count(const std::string& kind) {
    std::lock_guard lock(mu);
    return calls[kind];
  }
  int total() {
    std::lock_guard lock(mu);
    int sum = 0;
    for (const auto& [kind, n] : calls) sum += n;
    return sum;
  }
  void resetCounts() {
    std::lock_guard lock(mu);
    calls.clear();
  }

  std::mutex mu;
  std::map<std::string, int> calls;
  std::map<std::string, Json> chains, services, quotas;
  std::set<std::string> failChains, failServices;
  std::map<std::string, Json> serviceStatus;  // a service's "status" in the list; "ready" when absent
  std::set<std::string> hidden;               // services left out of the list
  bool garbledList = false;
  std::int64_t used = 0;
  Json quotaStatus = {{"limit", 107374182400}, {"active", true}};  // besides "used"
  bool down = false;
};

class FakeControlPlane {
 public:
  ServerResponse handle(const ServerRequest& r) {
    std::unique_lock lock(mu);
    std::string path = r.path();
    if (path == "/api/v1/client/config") {
      ++configFetches;
      if (onConfig) {
        auto hook = onConfig;
        lock.unlock();
        hook();
        lock.lock();
      }
      return ServerResponse::json(configStatus, configStatus == 200 ? config.dump() : R"({"error":"e","message":"m"})");
    }
    if (path == "/api/v1/client/tunnel-status") {
      statusReports.push_back(Json::parse(r.body)["items"]);
      return ServerResponse::json(200, "{}");
    }
    if (path == "/api/v1/client/report") {
      trafficReports.push_back(Json::parse(r.body)["items"]);
      return ServerResponse::json(reportStatus, "{}");
    }
    if (path.starts_with("/api/v1/tunnels/")) {
      std::int64_t id = std::stoll(path.substr(16));
      ++checksMade[id];
      if (closedFor[id] > 0) {
        --closedFor[id];
        return ServerResponse::json(200, R"({"port_open": false, "port_error": "connection refused"})");
      }
      auto it = checks.find(id);
      return ServerResponse::json(200, it == checks.end() ? R"({"port_open": true})" : it->second);
    }
    return ServerResponse::json(404, "{}");
  }

  std::mutex mu;
  Json config;
  int configStatus = 200;
  int reportStatus = 200;
  int configFetches = 0;
  std::function<void()> onConfig;
  std::map<std::int64_t, std::string> checks;
  std::map<std::int64_t, int> closedFor;  // checks that still find the port closed
  std::map<std::int64_t, int> checksMade;
  std::vector<Json> statusReports, trafficReports;
};

class FakeSupervisor : public gostx::Supervisor {
 public:
  explicit FakeSupervisor(FakeEngine& engine) : engine_(engine) {}
  Result<bool> Start() override {
    if (!startError.empty()) return Error(startError);
    bool fresh = !alive;
    if (fresh) {
      ++starts;
      engine_.restart();
    }
    running = alive = true;
    return fresh;
  }
  bool Running() const override { return running; }
  std::string LastError() const override { return lastError; }
  void Stop() override {
    running = alive = false;
    ++stops;
  }
  Result<platform::ListenerProcess> ApiListener() const override {
    if (!listeners.empty()) {
      auto next = listeners.front();
      listeners.erase(listeners.begin());
      return next;
    }
    return alive ? platform::ListenerProcess::kOnlyThat : platform::ListenerProcess::kNone;
  }

  // The engine process ends; `seen`: the watcher has noticed it already.
  void engineDies(bool seen) {
    alive = false;
    if (seen) running = false;
  }

  bool running = false;
  bool alive = false;  // the held process still runs
  int starts = 0, stops = 0;
  std::string startError, lastError;
  // What the next API port lookups answer, in turn; then the held process's port.
  mutable std::vector<Result<platform::ListenerProcess>> listeners;

 private:
  FakeEngine& engine_;
};

Json tunnelJson(std::int64_t id, const std::string& name, const std::string& proto, int port,
                const std::string& local) {
  return {{"id", id},           {"name", name},       {"proto", proto},
          {"public_port", port}, {"local_addr", local}, {"relay_addr", "relay.example:8443"}};
}

class SyncCycle : public ::testing::Test {
 protected:
  void SetUp() override {
    auto engineServer = testsupport::HttpServer::start([this](const ServerRequest& r) { return engine.handle(r); });
    auto cpServer = testsupport::HttpServer::start([this](const ServerRequest& r) { return cp.handle(r); });
    ASSERT_TRUE(engineServer.ok() && cpServer.ok());
    engineServer_ = std::move(*engineServer);
    cpServer_ = std::move(*cpServer);

    statePath_ = (std::filesystem::temp_directory_path() /
                  ("tarnel-agent-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name())) /
                  "state.json")
                     .string();
    std::filesystem::remove_all(std::filesystem::path(statePath_).parent_path());

    cpClient_ = cp::Client::New(cpServer_->baseUrl(), "fp", "windows");
    cpClient_->SetToken("tok");
    apiClient_ = gostx::Client::New(engineServer_->baseUrl(), std::make_shared<gostx::ApiCredential>());

    cp.config = {{"plan", "pro"},
                 {"bandwidth_mbps", 10},
                 {"quota", {{"name", "q-1"}, {"limit", "100GB"}, {"expires_at", "2025-06-30T23:59:59+08:00"}}},
                 {"tunnels",
                  {tunnelJson(1, "web", "tcp", 20001, "127.0.0.1:80"),
                   tunnelJson(2, "dns", "udp", 20002, "127.0.0.1:53")}}};
  }

  Agent& agent(state::State st = {}) {
    if (st.Token.empty() && st.Phone.empty()) {
      st.Token = "tok";
      st.Phone = "13800000000";
    }
    Options options = options_;
    options.healthAttempts = 3;
    options.healthPause = std::chrono::milliseconds(1);
    options.interval = std::chrono::hours(1);
    options.recheckPauses = {std::chrono::milliseconds(1), std::chrono::milliseconds(1)};
    agent_ = std::make_unique<Agent>(*cpClient_, supervisor, *apiClient_, st, statePath_, options);
    return *agent_;
  }

  const TunnelState& tunnel(const Snapshot& s, size_t i) { return (*s.Tunnels).at(i); }

  FakeEngine engine;
  FakeControlPlane cp;
  FakeSupervisor supervisor{engine};
  Options options_;  // what agent() does not set
  std::unique_ptr<testsupport::HttpServer> engineServer_, cpServer_;
  std::unique_ptr<cp::Client> cpClient_;
  std::unique_ptr<gostx::Client> apiClient_;
  std::unique_ptr<Agent> agent_;
  std::string statePath_;
};

TEST_F(SyncCycle, FirstCycleCreatesEverythingAndTheSecondTouchesNoService) {
  Agent& a = agent();
  a.sync({});
  Snapshot s = a.Snapshot();
  EXPECT_TRUE(s.LoggedIn);
  EXPECT_TRUE(s.GostRunning);
  EXPECT_EQ(s.Plan, "pro");
  EXPECT_EQ(s.QuotaName, "q-1");
  EXPECT_EQ(s.Message, "");
  ASSERT_EQ(s.Tunnels->size(), 2u);
  EXPECT_EQ(tunnel(s, 0).Status, "running");
  EXPECT_EQ(tunnel(s, 1).Status, "running");

  EXPECT_EQ(engine.services.size(), 2u);
  EXPECT_EQ(engine.services["web"].dump(), buildService(
                                               [] {
                                                 cp::Tunnel t;
                                                 t.Name = "web";
                                                 t.Proto = "tcp";
                                                 t.PublicPort = 20001;
                                                 t.LocalAddr = "127.0.0.1:80";
                                                 t.Chain = "relay_relay_example_8443";
                                                 return t;
                                               }(),
                                               [] {
                                                 cp::Config c;
                                                 c.Quota.Name = "q-1";
                                                 return c;
                                               }())
                                               .dump());
  EXPECT_EQ(engine.quotas["q-1"].dump(),
            R"({"direction":"total","expiresAt":"2025-06-30T23:59:59+08:00","limit":"100GB","name":"q-1"})");
  EXPECT_EQ(engine.chains.count("relay_relay_example_8443"), 1u);
  ASSERT_EQ(cp.statusReports.size(), 1u);
  EXPECT_EQ(cp.statusReports[0].dump(), R"([{"status":"running","tunnel_id":1},{"status":"running","tunnel_id":2}])");

  engine.resetCounts();
  a.sync({});
  EXPECT_EQ(engine.count("POST /config/chains"), 1);  // both tunnels' relay: once per cycle
  EXPECT_EQ(engine.count("POST /config/services"), 0);
  EXPECT_EQ(engine.count("DELETE /config/services"), 0);
  EXPECT_EQ(engine.count("POST /config/quotas"), 0);
  EXPECT_EQ(a.Snapshot().Tunnels->at(0).Status, "running");
}

TEST_F(SyncCycle, ChangedTunnelIsRecreatedAndRemovedOneDeleted) {
  Agent& a = agent();
  a.sync({});
  cp.config["tunnels"] = {tunnelJson(1, "web", "tcp", 20001, "127.0.0.1:8080")};
  engine.resetCounts();
  a.sync({});
  EXPECT_EQ(engine.count("DELETE /config/services"), 2);  // web (changed) and dns (removed)
  EXPECT_EQ(engine.count("POST /config/services"), 1);
  EXPECT_EQ(engine.services.count("dns"), 0u);
  EXPECT_EQ(engine.services["web"]["forwarder"]["nodes"][0]["addr"], "127.0.0.1:8080");
  EXPECT_EQ(engine.chains.size(), 1u);  // chains are never deleted
  EXPECT_EQ(a.Snapshot().Tunnels->size(), 1u);
}

TEST_F(SyncCycle, KilledEngineGetsEverythingBackNextCycle) {
  // Seen by the watcher before the cycle, or dying between the cycle's look and its start.
  for (bool seen : {true, false}) {
    Agent& a = agent();
    a.sync({});
    supervisor.engineDies(seen);
    a.sync({});
    EXPECT_EQ(supervisor.starts, 2) << seen;
    EXPECT_EQ(engine.services.size(), 2u) << seen;
    EXPECT_EQ(engine.quotas.count("q-1"), 1u) << seen;
    EXPECT_EQ(a.Snapshot().Tunnels->at(1).Status, "running") << seen;
    supervisor.Stop();
    supervisor.starts = 0;
  }
}

TEST_F(SyncCycle, ExpiredLoginClearsTheTokenAndKeepsThePhone) {
  Agent& a = agent();
  a.sync({});
  cp.configStatus = 401;
  a.sync({});
  Snapshot s = a.Snapshot();
  EXPECT_FALSE(s.LoggedIn);
  EXPECT_EQ(s.Message, texts::kLoginExpired);
  EXPECT_EQ(s.Tunnels, nullptr);
  auto saved = state::Load(statePath_);
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->Token, "");
  EXPECT_EQ(saved->Phone, "13800000000");

  int fetches = cp.configFetches;
  a.sync({});
  EXPECT_EQ(cp.configFetches, fetches);  // no token, no control-plane call
  EXPECT_EQ(a.Snapshot().Message, texts::kNotLoggedIn);
  EXPECT_EQ(engine.services.size(), 2u);  // what runs keeps running
}

// A login through the local API while a fetch with the old token is under way: the
// fetch's 401 belongs to the old token and must not wipe the new one.
TEST_F(SyncCycle, AnExpiredFetchKeepsALoginMadeMeanwhile) {
  Agent& a = agent();
  cp.configStatus = 401;
  cp.onConfig = [&] {
    cpClient_->SetToken("new-token");
    a.SetToken("new-token", "user@example.com");
  };
  a.sync({});
  EXPECT_EQ(a.stateCopy().Token, "new-token");
  EXPECT_EQ(state::Load(statePath_)->Token, "new-token");
  EXPECT_EQ(a.Snapshot().Message, texts::kConfigFailed + controlPlaneRefused(401));

  cp.onConfig = nullptr;
  a.sync({});  // now the stored token itself is refused
  EXPECT_EQ(a.stateCopy().Token, "");
  EXPECT_EQ(a.Snapshot().Message, texts::kLoginExpired);
}

// null is no answer: no configuration (so nothing is deleted) and no check result.
TEST_F(SyncCycle, NullAnswersChangeNothing) {
  cp.checks[1] = "null";
  Agent& a = agent();
  a.sync({});
  EXPECT_EQ(tunnel(a.Snapshot(), 0).Status, "running");

  cp.config = nullptr;
  engine.resetCounts();
  a.sync({});
  EXPECT_EQ(a.Snapshot().Message,
            texts::kConfigFailed + std::string(cp::texts::kAnswerUnreadable) + cp::texts::kNullAnswer);
  EXPECT_EQ(engine.count("DELETE /config/services"), 0);
  EXPECT_EQ(engine.services.size(), 2u);
}

TEST_F(SyncCycle, EarlyFailuresEndTheCycle) {
  Agent& a = agent();
  supervisor.startError = "exec: gost.exe: not found";
  a.sync({});
  EXPECT_EQ(a.Snapshot().Message, texts::kEngineStartFailed + supervisor.startError);
  EXPECT_FALSE(a.Snapshot().GostRunning);

  supervisor.startError.clear();
  supervisor.lastError = "exit status 1";
  engine.down = true;
  a.sync({});
  EXPECT_EQ(a.Snapshot().Message, texts::kEngineNotReady + supervisor.lastError);
  EXPECT_EQ(engine.count("GET /config/services"), 3);

  engine.down = false;
  cp.configStatus = 500;
  a.sync({});
  EXPECT_TRUE(a.Snapshot().LoggedIn);
  EXPECT_EQ(a.Snapshot().Message, texts::kConfigFailed + controlPlaneRefused(500));
}

// The engine's login goes only to the engine the supervisor started.
TEST_F(SyncCycle, NothingGoesToAnotherProgramOnTheEnginePort) {
  Agent& a = agent();
  const std::string port = engineServer_->baseUrl().substr(std::string("http://").size());
  // A squatter holds the port: the engine is stopped, nothing is sent, the port is named.
  supervisor.listeners = {platform::ListenerProcess::kNone, platform::ListenerProcess::kAnother};
  a.sync({});
  EXPECT_EQ(a.Snapshot().Message, texts::kEngineNotReady + strprintf(texts::kPortTaken, port.c_str()));
  EXPECT_EQ(supervisor.stops, 1);
  EXPECT_FALSE(a.Snapshot().GostRunning);
  EXPECT_EQ(engine.total(), 0);

  // The port cannot be looked up: nothing is sent either, and the message says why.
  supervisor.listeners.assign(3, Error("read /proc/net/tcp: denied"));
  a.sync({});
  EXPECT_EQ(a.Snapshot().Message,
            texts::kEngineNotReady + std::string(texts::kPortLookupFailed) + "read /proc/net/tcp: denied");
  EXPECT_EQ(engine.total(), 0);

  // The next cycle starts a new engine; it is asked once it listens.
  supervisor.listeners = {platform::ListenerProcess::kNone};
  a.sync({});
  EXPECT_EQ(a.Snapshot().Message, "");
  EXPECT_EQ(engine.count("GET /config/services"), 2);  // the probe, then the services' state
  EXPECT_EQ(tunnel(a.Snapshot(), 0).Status, "running");
}

TEST_F(SyncCycle, FirstFailureWinsTheMessage) {
  cp.config["tunnels"] = {tunnelJson(1, "a", "tcp", 20001, "127.0.0.1:1"), tunnelJson(2, "b", "tcp", 20002, "x"),
                          tunnelJson(3, "c", "tcp", 20003, "127.0.0.1:3")};
  cp.config["tunnels"][0]["chain"] = "broken";
  engine.failChains = {"broken"};
  engine.failServices = {"b"};
  cp.checks[3] = R"({"port_open": false, "port_error": "connection refused"})";
  Agent& a = agent();
  a.sync({});
  Snapshot s = a.Snapshot();
  EXPECT_EQ(tunnel(s, 0).Status, "failed");
  const std::string chainFailure = texts::kChainFailed + engineRefused("500", "chain refused");
  EXPECT_EQ(tunnel(s, 0).Error, chainFailure);
  EXPECT_EQ(tunnel(s, 1).Error, engineRefused("40002", "bad service b"));
  EXPECT_EQ(tunnel(s, 2).Status, "failed");
  EXPECT_EQ(tunnel(s, 2).Error, texts::kPortNotListening + std::string("connection refused"));
  EXPECT_EQ(s.Message, chainFailure);
  const Json serviceFailed = {
      {"error", engineRefused("40002", "bad service b")}, {"status", "failed"}, {"tunnel_id", 2}};
  EXPECT_EQ(cp.statusReports.back()[1], serviceFailed);
}

TEST_F(SyncCycle, ChainFailureKeepsTheOldService) {
  Agent& a = agent();
  a.sync({});
  engine.failChains = {"relay_relay_example_8443"};
  engine.chains.clear();  // force the POST (and the read-back) to fail
  engine.resetCounts();
  a.sync({});
  EXPECT_EQ(engine.count("DELETE /config/services"), 0);
  EXPECT_EQ(engine.services.size(), 2u);
  EXPECT_EQ(a.Snapshot().Tunnels->at(0).Status, "failed");
}

// The relay binds a new service's port a moment later: a new service is asked again
// before it counts as failed; one that ran before is failed at the first answer.
TEST_F(SyncCycle, OnlyNewServicesGetTheirPortCheckedAgain) {
  cp.closedFor[1] = 2;
  Agent& a = agent();
  a.sync({});
  EXPECT_EQ(tunnel(a.Snapshot(), 0).Status, "running");
  EXPECT_EQ(a.Snapshot().Message, "");
  EXPECT_EQ(cp.checksMade[1], 3);

  cp.closedFor[1] = 100;
  a.sync({});
  EXPECT_EQ(tunnel(a.Snapshot(), 0).Status, "failed");
  EXPECT_EQ(tunnel(a.Snapshot(), 0).Error, texts::kPortNotListening + std::string("connection refused"));
  EXPECT_EQ(cp.checksMade[1], 4);
}

TEST_F(SyncCycle, OnlyLowerCaseTcpGetsThePortCheck) {
  cp.config["tunnels"] = {tunnelJson(1, "a", "TCP", 20001, "x:1"), tunnelJson(2, "b", "udp", 20002, "x:2"),
                          tunnelJson(3, "c", "http", 20003, "x:3")};
  for (std::int64_t id : {1, 2, 3}) cp.checks[id] = R"({"port_open": false, "port_error": "closed"})";
  Agent& a = agent();
  a.sync({});
  for (const TunnelState& t : *a.Snapshot().Tunnels) EXPECT_EQ(t.Status, "running") << t.Name;
}

TEST_F(SyncCycle, NoTunnelsMeansNoStatusReportAndNullList) {
  Agent& a = agent();
  a.sync({});
  cp.config["tunnels"] = Json::array();
  a.sync({});
  EXPECT_EQ(cp.statusReports.size(), 1u);
  EXPECT_EQ(a.Snapshot().Tunnels, nullptr);
  EXPECT_TRUE(engine.services.empty());
}

TEST_F(SyncCycle, TrafficGrowthIsReportedAgainstTheFirstTunnel) {
  state::State st;
  st.Token = "tok";
  st.QuotaUsed["q-1"] = 1000;
  Agent& a = agent(st);

  struct Step {
    std::int64_t counter;
    int reportStatus;
    const char* report;  // expected report items (keys sorted as parsed), or "" for none
    std::int64_t baseline;
  };
  const Step steps[] = {
      {1500, 200, R"([{"in":500,"out":0,"tunnel_id":1}])", 1500},
      {1500, 200, "", 1500},                                     // unchanged: nothing
      {200, 200, R"([{"in":200,"out":0,"tunnel_id":1}])", 200},  // engine restarted
      {900, 500, R"([{"in":700,"out":0,"tunnel_id":1}])", 200},  // rejected: baseline stays
      {1800, 200, R"([{"in":1600,"out":0,"tunnel_id":1}])", 1800},
  };
  for (const Step& step : steps) {
    engine.used = step.counter;
    cp.reportStatus = step.reportStatus;
    size_t before = cp.trafficReports.size();
    a.sync({});
    EXPECT_EQ(a.Snapshot().QuotaUsed, step.counter);
    if (*step.report) {
      ASSERT_EQ(cp.trafficReports.size(), before + 1) << step.counter;
      EXPECT_EQ(cp.trafficReports.back().dump(), step.report);
    } else {
      EXPECT_EQ(cp.trafficReports.size(), before) << step.counter;
    }
    EXPECT_EQ(a.stateCopy().QuotaUsed["q-1"], step.baseline) << step.counter;
  }
  EXPECT_EQ(state::Load(statePath_)->QuotaUsed["q-1"], 1800);

  cp.config["tunnels"] = Json::array();
  engine.used = 2500;
  size_t before = cp.trafficReports.size();
  a.sync({});
  EXPECT_EQ(cp.trafficReports.size(), before);  // no tunnel to report against
  EXPECT_EQ(a.stateCopy().QuotaUsed["q-1"], 2500);
}

// A counter below zero, or one whose growth since the baseline does not fit, is no
// traffic: nothing is reported and the baseline stays.
TEST_F(SyncCycle, CountersThatCannotBeTrafficAreRefused) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::int64_t baseline, counter, shown;
  };
  const Case cases[] = {{1000, -5, 0}, {0, kMin, 0}, {-10, kMax, kMax}, {kMin, 1, 1}};
  for (const Case& c : cases) {
    state::State st;
    st.Token = "tok";
    st.QuotaUsed["q-1"] = c.baseline;
    Agent& a = agent(st);
    engine.used = c.counter;
    size_t before = cp.trafficReports.size();
    a.sync({});
    EXPECT_EQ(cp.trafficReports.size(), before) << c.counter;
    EXPECT_EQ(a.stateCopy().QuotaUsed["q-1"], c.baseline) << c.counter;
    EXPECT_EQ(a.Snapshot().QuotaUsed, c.shown) << c.counter;
  }
}

TEST_F(SyncCycle, QuotaIsCreatedOncePerEngine) {
  cp.config["quota"]["expires_at"] = nullptr;
  Agent& a = agent();
  a.sync({});
  EXPECT_EQ(engine.quotas["q-1"].dump(), R"({"direction":"total","limit":"100GB","name":"q-1"})");
  a.sync({});
  EXPECT_EQ(engine.count("POST /config/quotas"), 1);
  EXPECT_EQ(engine.count("GET /config/quotas"), 5);  // the list and the usage every cycle; the start once
}

// The engine keeps its counter across its own restarts (in a file in its folder), so a
// quota created again resumes where it stood; without the file it starts from zero.
// Neither may repeat nor lose traffic in the report.
TEST_F(SyncCycle, TrafficAcrossEngineRestarts) {
  struct Case {
    const char* what;
    std::int64_t resumedAt;  // the counter of the quota created again
    std::int64_t later;      // the counter after some traffic in the new engine
    std::int64_t reported;   // the sum reported in both cycles
  };
  const Case cases[] = {
      {"counter kept, all reported", 1000, 1500, 500},
      {"counter kept with traffic not yet reported", 1200, 1500, 500},
      {"counter file removed", 0, 300, 300},
      {"counter file older than the last report", 900, 1100, 200},
  };
  for (const Case& c : cases) {
    state::State st;
    st.Token = "tok";
    st.QuotaUsed["q-1"] = 1000;  // reported before the restart
    Agent& a = agent(st);
    supervisor.engineDies(true);  // a daemon restart brings a new engine too
    engine.used = c.resumedAt;
    cp.trafficReports.clear();
    a.sync({});
    engine.used = c.later;
    a.sync({});
    std::int64_t sum = 0;
    for (const Json& report : cp.trafficReports) sum += report[0]["in"].get<std::int64_t>();
    EXPECT_EQ(sum, c.reported) << c.what;
    EXPECT_EQ(a.stateCopy().QuotaUsed["q-1"], c.later) << c.what;
  }
}

// What the status says of the quota is what the engine enforces, not the limit text.
TEST_F(SyncCycle, QuotaAsTheEngineReadsIt) {
  engine.quotaStatus = {{"limit", 10737418240}, {"active", false}, {"expired", true}, {"blocked", false}};
  engine.used = 1610612736;
  Agent& a = agent();
  EXPECT_FALSE(a.Snapshot().QuotaKnown);
  a.sync({});
  Snapshot s = a.Snapshot();
  EXPECT_TRUE(s.QuotaKnown);
  EXPECT_EQ(s.QuotaUsed, 1610612736);
  EXPECT_EQ(s.QuotaLimitBytes, 10737418240);
  EXPECT_FALSE(s.QuotaActive);
  EXPECT_TRUE(s.QuotaExpired);
  EXPECT_EQ(s.QuotaLimit, "100GB");  // the control plane's text, as it came

  const std::string json = jsonx::dump(toJson(s));
  EXPECT_NE(json.find(R"("quota_limit":"100GB","quota_known":true,"quota_limit_bytes":10737418240,)"
                      R"("quota_active":false,"quota_expired":true,"quota_blocked":false)"),
            std::string::npos)
      << json;

  engine.down = true;  // nothing read: nothing claimed
  a.sync({});
  EXPECT_FALSE(a.Snapshot().QuotaKnown);
}

// A limit text the engine reads as no cap at all is worth one warning, not one a cycle.
TEST_F(SyncCycle, ALimitTheEngineCannotReadIsLoggedOncePerText) {
  const std::string log = std::filesystem::path(statePath_).parent_path().string() + "/agent.log";
  std::filesystem::create_directories(std::filesystem::path(log).parent_path());
  ASSERT_TRUE(platform::setupLog("", log));
  engine.quotaStatus = {{"limit", 0}, {"active", true}};
  Agent& a = agent();
  for (const char* limit : {"100", "100", "10 GB", "10 GB", "100"}) {
    cp.config["quota"]["limit"] = limit;
    a.sync({});
  }
  platform::setupLog("");
  const std::string written = platform::readFile(log)->bytes;
  auto count = [&](const char* limit) {
    const std::string line = strprintf(texts::kLogLimitNotEnforced, "q-1", limit);
    std::size_t n = 0;
    for (auto at = written.find(line); at != std::string::npos; at = written.find(line, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("100"), 1u) << written;
  EXPECT_EQ(count("10 GB"), 1u) << written;
}

// A service the engine accepted but cannot bind on the relay carries nothing: the
// tunnel reads failed with the engine's reason, and running again once it binds.
TEST_F(SyncCycle, TunnelsReadWhatTheEngineSays) {
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  auto events = [](std::int64_t failedAt) {
    return Json::array({{{"time", failedAt - 1}, {"msg", "service web is ready"}},
                        {{"time", failedAt}, {"msg", "service web is failed"}},
                        {{"time", failedAt + 1}, {"msg", "service web is ready"}}});
  };
  struct Case {
    const char* what;
    Json status;
    const char* error;  // nullptr: running
  };
  const Case cases[] = {
      {"ready, never failed", {{"state", "ready"}}, nullptr},
      {"failed", {{"state", "failed"}, {"events", events(now)}}, "service web is ready"},
      {"ready while retrying", {{"state", "ready"}, {"events", events(now - 3)}}, "service web is ready"},
      {"bound again long since", {{"state", "ready"}, {"events", events(now - 600)}}, nullptr},
      {"no status at all", Json::object(), nullptr},
  };
  Agent& a = agent();
  for (const Case& c : cases) {
    engine.serviceStatus["web"] = c.status;
    a.sync({});
    ASSERT_TRUE(a.Snapshot().Tunnels) << c.what << ": " << a.Snapshot().Message;
    const TunnelState& web = tunnel(a.Snapshot(), 0);
    if (!c.error) {
      EXPECT_EQ(web.Status, "running") << c.what;
      EXPECT_EQ(web.Error, "") << c.what;
    } else {
      EXPECT_EQ(web.Status, "failed") << c.what;
      EXPECT_EQ(web.Error, texts::kServiceNotServing + std::string(c.error)) << c.what;
      EXPECT_EQ(a.Snapshot().Message, web.Error) << c.what;
    }
    EXPECT_EQ(tunnel(a.Snapshot(), 1).Status, "running") << c.what;
  }
  engine.serviceStatus.clear();

  // Gone from the engine behind our back: failed now, created again next cycle.
  engine.hidden.insert("dns");
  a.sync({});
  EXPECT_EQ(tunnel(a.Snapshot(), 1).Error, texts::kServiceMissing);
  engine.hidden.clear();
  engine.services.erase("dns");
  engine.resetCounts();
  a.sync({});
  EXPECT_EQ(engine.count("POST /config/services"), 1);
  EXPECT_EQ(tunnel(a.Snapshot(), 1).Status, "running");

  // The list cannot be read: the apply's result stands.
  engine.garbledList = true;
  engine.serviceStatus["web"] = {{"state", "failed"}};
  a.sync({});
  EXPECT_EQ(tunnel(a.Snapshot(), 0).Status, "running");
}

TEST_F(SyncCycle, TrafficFiguresAreReadBetweenCyclesOnlyWhileSomeoneWatches) {
  options_.figuresInterval = std::chrono::milliseconds(10);
  options_.watchedFor = std::chrono::milliseconds(300);
  auto trafficOfWeb = [&](std::int64_t in, std::int64_t out) {
    std::lock_guard lock(engine.mu);
    engine.serviceStatus["web"] = {{"state", "ready"},
                                   {"stats", {{"currentConns", 1}, {"inputBytes", in}, {"outputBytes", out}}}};
  };
  trafficOfWeb(1000, 2000);
  Agent& a = agent();
  std::stop_source stop;
  std::thread loop([&] { a.Run(stop.get_token()); });
  auto waitFor = [](auto done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  };
  ASSERT_TRUE(waitFor([&] { return a.Snapshot().Tunnels != nullptr; }));
  auto figures = [&](std::size_t i) {
    static const TunnelFigures kNone;
    const Snapshot s = a.Snapshot();
    const TunnelFigures* f = figuresOf(s, i);
    return f ? *f : kNone;
  };
  EXPECT_EQ(figures(0).bytesIn, 1000);  // read with the services' state
  EXPECT_EQ(figures(0).conns, 1);
  EXPECT_EQ(a.Snapshot().TodayBytes, 3000);

  // Nobody has read the status: the engine is left alone between cycles.
  const int readsAfterCycle = engine.count("GET /config/services");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(engine.count("GET /config/services"), readsAfterCycle);

  a.Watched();
  trafficOfWeb(5000, 2000);
  ASSERT_TRUE(waitFor([&] { return figures(0).bytesIn == 5000; }));
  const TunnelFigures web = figures(0), dns = figures(1);
  EXPECT_EQ(a.Snapshot().TodayBytes, 7000);
  ASSERT_FALSE(web.ratesIn().empty());
  EXPECT_GT(web.ratesIn().back(), 0);
  EXPECT_GE(a.Snapshot().RateTimes.size(), web.ratesIn().size());
  EXPECT_EQ(dns.bytesIn, 0);  // another tunnel's traffic is not this one's
  for (std::int32_t rate : dns.ratesIn()) EXPECT_EQ(rate, 0);

  // Nobody reads any more: the reads stop.
  std::this_thread::sleep_for(options_.watchedFor + std::chrono::milliseconds(50));
  const int readsWhenIdle = engine.count("GET /config/services");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(engine.count("GET /config/services"), readsWhenIdle);
  stop.request_stop();
  loop.join();
}

// A tunnel to the status API or the engine's API would put them on the internet:
// refused with a clear error, before the engine hears of it.
TEST_F(SyncCycle, TunnelsToOurOwnListenersAreRefused) {
  const char* refused[] = {"127.0.0.1:18090", "localhost:18090", "LOCALHOST:18090", "[::1]:18090", "0.0.0.0:18090",
                           "127.0.0.2:18090", "[::ffff:127.0.0.1]:18090", "[::]:18090", "127.0.0.1:18081",
                           " 127.0.0.1:18081"};
  const char* allowed[] = {"127.0.0.1:18091", "192.168.1.5:18090", "127.example.net:18090", "127.0.0.1:3389",
                           "localhost", ""};
  Json tunnels = Json::array();
  int id = 0;
  for (const char* target : refused) {
    ++id;
    tunnels.push_back(tunnelJson(id, "r" + std::to_string(id), "tcp", 20000 + id, target));
  }
  for (const char* target : allowed) {
    ++id;
    tunnels.push_back(tunnelJson(id, "a" + std::to_string(id), "udp", 20000 + id, target));
  }
  cp.config["tunnels"] = tunnels;
  Agent& a = agent();
  a.sync({});
  Snapshot s = a.Snapshot();
  for (std::size_t i = 0; i < std::size(refused); ++i) {
    EXPECT_EQ(tunnel(s, i).Status, "failed") << refused[i];
    EXPECT_EQ(tunnel(s, i).Error, strprintf(texts::kOwnListenerTarget, refused[i])) << refused[i];
    EXPECT_EQ(engine.services.count(tunnel(s, i).Name), 0u) << refused[i];
  }
  for (std::size_t i = std::size(refused); i < s.Tunnels->size(); ++i) {
    EXPECT_EQ(engine.services.count(tunnel(s, i).Name), 1u) << tunnel(s, i).LocalAddr;
  }
  EXPECT_EQ(s.Message, strprintf(texts::kOwnListenerTarget, refused[0]));
}

TEST_F(SyncCycle, WakeUpsDuringACycleGiveOneMoreCycle) {
  Agent& a = agent();
  std::mutex mu;
  std::condition_variable cv;
  int fetches = 0;
  bool release = false, extraTriggerSent = false, thirdAfterTrigger = false;
  std::stop_source stop;
  cp.onConfig = [&] {
    std::unique_lock lock(mu);
    ++fetches;
    cv.notify_all();
    if (fetches == 1) cv.wait(lock, [&] { return release; });
    if (fetches == 3) thirdAfterTrigger = extraTriggerSent;
  };
  std::thread loop([&] { a.Run(stop.get_token()); });
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return fetches == 1; });
    a.Trigger();
    a.Trigger();
    a.Trigger();
    release = true;
    cv.notify_all();
    cv.wait(lock, [&] { return fetches == 2; });
  }
  // Wait until the second cycle has published, then ask once more.
  auto secondPublished = [&] {
    std::lock_guard lock(cp.mu);
    return cp.statusReports.size() >= 2;
  };
  while (!secondPublished()) std::this_thread::yield();
  {
    std::lock_guard lock(mu);
    extraTriggerSent = true;
  }
  a.Trigger();
  // Stop only once the third cycle is over, so no request is cut off in flight.
  auto thirdPublished = [&] {
    std::lock_guard lock(cp.mu);
    return cp.statusReports.size() >= 3;
  };
  while (!thirdPublished()) std::this_thread::yield();
  stop.request_stop();
  loop.join();
  EXPECT_EQ(fetches, 3);
  EXPECT_TRUE(thirdAfterTrigger);  // no backlog: the third cycle came from the last request
  EXPECT_FALSE(supervisor.running);  // Run stops the engine when it ends
}

TEST_F(SyncCycle, OnDemandChecks) {
  Agent& a = agent();
  auto unknown = a.CheckTarget(1);
  EXPECT_FALSE(unknown.reachable);
  EXPECT_EQ(unknown.error, texts::kNoTunnelState);

  // Tunnel 1's target is our fake engine (reachable); tunnel 2's relay is empty.
  cp.config["tunnels"] = {tunnelJson(1, "web", "udp", 20001, engineServer_->address()),
                          tunnelJson(2, "x", "udp", 20002, "127.0.0.1:1")};
  cp.config["tunnels"][0]["relay_addr"] = cpServer_->address();
  cp.config["tunnels"][1]["relay_addr"] = "";
  a.sync({});
  auto target = a.CheckTarget(1);
  EXPECT_TRUE(target.reachable) << target.error;
  EXPECT_EQ(target.address, engineServer_->address());
  EXPECT_TRUE(a.CheckRelay(1).reachable);
  auto refused = a.CheckTarget(2);
  EXPECT_FALSE(refused.reachable);
  EXPECT_EQ(refused.address, "127.0.0.1:1");
  EXPECT_TRUE(refused.error.starts_with("dial tcp 127.0.0.1:1: ")) << refused.error;
  auto noRelay = a.CheckRelay(2);
  EXPECT_EQ(noRelay.error, texts::kNoRelay);
  EXPECT_EQ(noRelay.address, "");
}

}  // namespace
}  // namespace tarnel::agent

namespace tarnel::agent {
namespace {

// An engine that keeps everything in memory: for sizes where real requests would
// only measure the transport.
class MemoryEngine : public gostx::Client {
 public:
  MemoryEngine() : gostx::Client("http://unused", nullptr, nullptr) {}
  Status Health(std::stop_token) override { return {}; }
  Status EnsureChain(std::stop_token, const std::string&, const std::string&, bool) override { return {}; }
  Status CreateService(std::stop_token, const jsonx::Json& service) override {
    if (!services.insert(service.value("name", "")).second) return Error("gost api code=40002 message=exists");
    return {};
  }
  Status DeleteService(std::stop_token, const std::string& name) override {
    services.erase(name);
    return {};
  }
  Status CreateQuota(std::stop_token, const std::string&, const std::string&, const std::string&) override {
    return {};
  }
  Result<gostx::QuotaStatus> Quota(std::stop_token, const std::string&) override { return gostx::QuotaStatus{}; }
  Result<bool> QuotaExists(std::stop_token, const std::string&) override { return true; }
  Result<std::vector<gostx::ServiceStatus>> Services(std::stop_token) override {
    std::vector<gostx::ServiceStatus> list;
    for (const std::string& name : services) list.push_back({.name = name, .state = "ready"});
    return list;
  }
  std::set<std::string> services;
};

// The service decides how many tunnels it sends; the engine gets the first thousand.
TEST_F(SyncCycle, FiveThousandTunnelsWithDuplicateNames) {
  Json tunnels = Json::array();
  for (int i = 1; i <= 5000; ++i) {
    // Every tenth name repeats the one before: the later tunnel takes the service over.
    std::string name = i % 10 == 0 ? "t" + std::to_string(i - 1) : "t" + std::to_string(i);
    tunnels.push_back(tunnelJson(i, name, "udp", 20000 + i % 40000, "127.0.0.1:1"));
  }
  cp.config["tunnels"] = tunnels;
  MemoryEngine engine5000;
  Options options;
  options.healthAttempts = 1;
  state::State loggedIn;
  loggedIn.Token = "tok";
  Agent a(*cpClient_, supervisor, engine5000, loggedIn, statePath_, options);
  a.sync({});
  Snapshot s = a.Snapshot();
  ASSERT_EQ(s.Tunnels->size(), 5000u);
  const std::string tooMany = strprintf(texts::kTooManyTunnels, 1000);
  for (std::size_t i = 0; i < s.Tunnels->size(); ++i) {
    const TunnelState& t = (*s.Tunnels)[i];
    ASSERT_EQ(t.Status, i < 1000 ? "running" : "failed") << i;
    if (i >= 1000) {
      ASSERT_EQ(t.Error, tooMany) << i;
    }
  }
  EXPECT_EQ(engine5000.services.size(), 900u);  // the first thousand, a tenth of them repeated names
  EXPECT_EQ(s.Message, tooMany);
  EXPECT_EQ(cp.statusReports.back().size(), 5000u);  // every tunnel's state still reaches the service
}

TEST_F(SyncCycle, OverlongNamesAndAddressesAreRefused) {
  const std::string longName(256, 'n'), longAddr = std::string(300, 'h') + ":80";
  cp.config["tunnels"] = {tunnelJson(1, longName, "tcp", 20001, "127.0.0.1:80"),
                          tunnelJson(2, "web", "tcp", 20002, longAddr), tunnelJson(3, "ok", "tcp", 20003, "127.0.0.1:80")};
  Agent& a = agent();
  a.sync({});
  Snapshot s = a.Snapshot();
  EXPECT_EQ(tunnel(s, 0).Error, texts::kTunnelTooLong);
  EXPECT_EQ(tunnel(s, 1).Error, texts::kTunnelTooLong);
  EXPECT_EQ(tunnel(s, 2).Status, "running");
  EXPECT_EQ(engine.services.size(), 1u);
}

}  // namespace
}  // namespace tarnel::agent

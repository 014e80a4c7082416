// The daemon, the engine stand-in and the control-plane stand-in as real processes:
// tunnels go live, changes arrive with one wake-up, a killed engine is repaired, and
// stopping the daemon leaves no engine behind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/jsonx.h"
#include "base/strings.h"
#include "client/agent/texts.h"
#include "client/gostx/texts.h"
#include "net/http_server.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/paths.h"
#include "platform/peer_identity.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/sysinfo.h"
#include "standins/controlplane/controlplane.h"
#include "tests/e2e/daemon_harness.h"

namespace tarnel::e2e {
namespace {

using jsonx::Json;
using namespace std::chrono_literals;

constexpr const char* kSeed = R"({
  "accounts": [{"account": "13800000000", "password": "pw", "token": "tok", "plan": "专业版",
                "quota": {"name": "q-demo", "limit": "100"},
                "tunnels": [{"id": 1, "name": "web", "proto": "tcp", "public_port": 20001,
                             "local_addr": "127.0.0.1:8080", "relay_addr": "127.0.0.1:7000"}]}]
})";

class DaemonSync : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h_.startControlPlane(kSeed).ok());
    // No relay runs here: let the check say the public port is open.
    admin("POST", "/_admin/fault", R"({"path": "/api/v1/tunnels/*/check", "status": 200, "body": "{\"port_open\": true}"})");
    ASSERT_TRUE(h_.startDaemon(testing::UnitTest::GetInstance()->current_test_info()->name(), "13800000000", "tok").ok());
    daemon_ = &h_.daemon();
    statePath_ = h_.statePath();
  }

  Json admin(const std::string& method, const std::string& path, const std::string& body) {
    return h_.admin(method, path, body);
  }
  Json status() { return h_.status(); }
  void refresh() { h_.refresh(); }
  bool tunnelStatus(const std::string& name, const std::string& wanted) { return h_.tunnelStatus(name, wanted); }

  DaemonHarness h_;
  Program* daemon_ = nullptr;
  std::string statePath_;
};

TEST_F(DaemonSync, TunnelsGoLiveFollowChangesAndSurviveAnEngineKill) {
  ASSERT_TRUE(eventually([&] { return tunnelStatus("web", "running"); })) << daemon_->output();
  Json s = status();
  EXPECT_TRUE(s["logged_in"]);
  EXPECT_TRUE(s["gost_running"]);
  EXPECT_EQ(s["plan"], "专业版");
  // The engine got exactly the service object of the tunnel.
  EXPECT_NE(daemon_->output().find(
                R"(created: {"addr":":20001","forwarder":{"nodes":[{"addr":"127.0.0.1:8080","name":"web-target"}]},)"
                R"("handler":{"type":"rtcp"},"listener":{"chain":"relay_127_0_0_1_7000","type":"rtcp"},)"
                R"("name":"web","quotas":["q-demo"]})"),
            std::string::npos)
      << daemon_->output();
  EXPECT_EQ(daemon_->output().find("tok"), std::string::npos);  // no token in the log

  // The engine runs beside the state and reads its API login from a file there; its
  // command line, which every local user can read, holds no secret.
  auto config = platform::readFile(platform::joinPath(platform::dirName(statePath_), "gost-api.json"));
  ASSERT_TRUE(config.ok() && config->exists);
  const std::string password = Json::parse(config->bytes)["api"]["auth"]["password"];
  ASSERT_GE(password.size(), 16u);
  EXPECT_EQ(daemon_->output().find(password), std::string::npos);
  if (std::string(platform::osName()) == "linux") {
    const int engine = enginePidIn(daemon_->output());
    auto commandLine = platform::readFile("/proc/" + std::to_string(engine) + "/cmdline");
    ASSERT_TRUE(commandLine.ok() && commandLine->exists);
    EXPECT_NE(commandLine->bytes.find("gost-api.json"), std::string::npos) << commandLine->bytes;
    EXPECT_EQ(commandLine->bytes.find(password), std::string::npos);
  }

  // A change on the control plane arrives with one wake-up.
  admin("PUT", "/_admin/tunnels",
        R"({"account": "13800000000", "tunnels": [{"id": 1, "name": "web", "proto": "tcp", "public_port": 20001,
            "local_addr": "127.0.0.1:9090", "relay_addr": "127.0.0.1:7000"}]})");
  refresh();
  ASSERT_TRUE(daemon_->waitForOutput(R"("addr":"127.0.0.1:9090")")) << daemon_->output();

  // An engine killed from outside is replaced and configured again by the next cycle.
  int first = enginePidIn(daemon_->output());
  ASSERT_GT(first, 0);
  ASSERT_TRUE(platform::killProcess(first).ok());
  ASSERT_TRUE(daemon_->waitForOutput(gostx::texts::kLogExited)) << daemon_->output();
  refresh();
  ASSERT_TRUE(eventually([&] {
    int now = enginePidIn(daemon_->output().substr(daemon_->output().find(gostx::texts::kLogExited)));
    return now > 0 && now != first && tunnelStatus("web", "running");
  })) << daemon_->output();

  // Stopping the daemon leaves no engine behind: on Ctrl+C it stops the engine itself;
  // where Ctrl+C cannot be sent, even a killed daemon takes its engine along.
  int engine = enginePidIn(daemon_->output().substr(daemon_->output().find(gostx::texts::kLogExited)));
  if (platform::sendInterrupt(daemon_->pid())) {
    EXPECT_EQ(daemon_->wait(), 0) << daemon_->output();
  } else {
    daemon_->kill();
    daemon_->wait();
  }
  EXPECT_TRUE(eventually([&] { return !platform::processAlive(engine); }));
}

// A daemon that is killed cleans nothing up, yet no engine of its outlives it to hold
// the engine API's port.
TEST_F(DaemonSync, AKilledDaemonTakesItsEngineAlong) {
  ASSERT_TRUE(eventually([&] { return tunnelStatus("web", "running"); })) << daemon_->output();
  int engine = enginePidIn(daemon_->output());
  ASSERT_GT(engine, 0);
  daemon_->kill();
  daemon_->wait();
  EXPECT_TRUE(eventually([&] { return !platform::processAlive(engine); }));
  if (platform::processAlive(engine)) (void)platform::killProcess(engine);
}

// Another program that holds the engine's API port gets neither the login nor a
// configuration; the cycle names the port.
TEST(DaemonEnginePort, ASquatterGetsNothing) {
  if (!platform::systemPeerIdentity().uncheckable().empty()) {
    GTEST_SKIP() << platform::systemPeerIdentity().uncheckable();
  }
  std::atomic<int> requests = 0;
  auto squatter = net::HttpServer::start([&](const net::ServerRequest&) {
    ++requests;
    return net::ServerResponse{};
  });
  ASSERT_TRUE(squatter.ok());
  DaemonHarness h;
  ASSERT_TRUE(h.startControlPlane(kSeed).ok());
  ASSERT_TRUE(h.startDaemon("ASquatterGetsNothing", "13800000000", "tok", (*squatter)->address()).ok());
  const std::string wanted =
      agent::texts::kEngineNotReady + strprintf(agent::texts::kPortTaken, (*squatter)->address().c_str());
  ASSERT_TRUE(eventually([&] {
    Json s = h.status();
    return s.is_object() && s["message"] == wanted;
  })) << h.daemon().output();
  EXPECT_EQ(requests, 0);
}

TEST_F(DaemonSync, BadConfigurationFailsOnlyItsOwnTunnels) {
  ASSERT_TRUE(eventually([&] { return tunnelStatus("web", "running"); })) << daemon_->output();
  // The configuration exactly as a faulty control plane might send it (the stand-in's
  // own store would fill the empty members in).
  Json config = {
      {"plan", "专业版"},
      {"quota", {{"name", "q-demo"}, {"limit", "lots"}}},
      {"tunnels",
       {{{"id", 1}, {"name", "web"}, {"proto", "tcp"}, {"public_port", 20001}, {"local_addr", "127.0.0.1:8080"},
         {"relay_addr", "127.0.0.1:7000"}},
        {{"id", 2}, {"name", ""}, {"proto", "udp"}, {"public_port", 20002}, {"local_addr", "127.0.0.1:1"},
         {"relay_addr", "127.0.0.1:7000"}},
        {{"id", 3}, {"name", "zero"}, {"proto", "udp"}, {"public_port", 0}, {"local_addr", "127.0.0.1:1"},
         {"relay_addr", "127.0.0.1:7000"}},
        {{"id", 4}, {"name", "a b/c"}, {"proto", "udp"}, {"public_port", 20004}, {"local_addr", "127.0.0.1:1"},
         {"relay_addr", "127.0.0.1:7000"}},
        {{"id", 5}, {"name", "garbage"}, {"proto", "udp"}, {"public_port", 20005}, {"local_addr", "127.0.0.1:1"},
         {"relay_addr", "::::%%"}}}}};
  admin("POST", "/_admin/fault",
        Json{{"path", "/api/v1/client/config"}, {"status", 200}, {"body", config.dump()}}.dump());
  refresh();
  ASSERT_TRUE(eventually([&] {
    Json s = status();
    return s.is_object() && s["tunnels"].is_array() && s["tunnels"].size() == 5;
  })) << daemon_->output();
  Json tunnels = status()["tunnels"];
  EXPECT_EQ(tunnels[0]["status"], "running");
  for (const char* failing : {"", "zero"}) {
    bool found = false;
    for (const Json& t : tunnels) {
      if (t["name"] != failing) continue;
      found = true;
      EXPECT_EQ(t["status"], "failed") << failing;
      EXPECT_FALSE(t.value("error", "").empty()) << failing;
    }
    EXPECT_TRUE(found) << failing;
  }
  // A limit that is no number is passed through as text; nothing else is disturbed.
  EXPECT_EQ(status()["quota_limit"], "lots");
  auto state = jsonx::parse(platform::readFile(statePath_)->bytes);
  ASSERT_TRUE(state.ok());
  EXPECT_EQ((*state)["phone"], "13800000000");
}

}  // namespace
}  // namespace tarnel::e2e

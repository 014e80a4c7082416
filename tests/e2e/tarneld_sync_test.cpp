// The daemon, its engine and a relay node as real processes, the control-plane stand-in
// in-process: tunnels go live, changes arrive with one wake-up, a killed engine is
// repaired, and stopping the daemon leaves no engine behind. The engine is the real
// GOST v3 where the environment names one (engine_choice.h).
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
#include "tests/e2e/relay_node.h"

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

// With a relay node for the engine: an engine whose relay is gone fails its services,
// and the daemon says so.
class DaemonSync : public ::testing::Test {
 protected:
  void SetUp() override {
    auto relay = RelayNode::start(testEngine(), freeAddress());
    ASSERT_TRUE(relay.ok()) << relay.error().text();
    relay_ = std::move(*relay);
    publicPort_ = freeAddress().substr(std::string("127.0.0.1:").size());
    ASSERT_TRUE(h_.startControlPlane(seeded(kSeed)).ok());
    ASSERT_TRUE(h_.startDaemon(testing::UnitTest::GetInstance()->current_test_info()->name(), "13800000000",
                               "tok", "", testEngine())
                    .ok());
    daemon_ = &h_.daemon();
    statePath_ = h_.statePath();
  }
  void TearDown() override {
    h_.stopDaemon();
    if (relay_) relay_->stop();
  }

  // `text` with the relay's address in place of 127.0.0.1:7000 (in the chain's name too)
  // and the tunnel's own public port in place of 20001.
  std::string seeded(std::string text) {
    std::string chain = "relay_" + relay_->address();
    for (char& c : chain) {
      if (c == '.' || c == ':') c = '_';
    }
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"127.0.0.1:7000", relay_->address()},
                                   std::pair<std::string, std::string>{"relay_127_0_0_1_7000", chain},
                                   std::pair<std::string, std::string>{"20001", publicPort_}}) {
      for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
      }
    }
    return text;
  }

  Json admin(const std::string& method, const std::string& path, const std::string& body) {
    return h_.admin(method, path, body);
  }
  Json status() { return h_.status(); }
  void refresh() { h_.refresh(); }
  bool tunnelStatus(const std::string& name, const std::string& wanted) { return h_.tunnelStatus(name, wanted); }

  std::unique_ptr<RelayNode> relay_;
  std::string publicPort_;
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
  // The engine holds exactly the service object of the tunnel (beside its status), with
  // the public port on every address of the relay: a port alone would bind nothing there.
  Json web = h_.engineService("web");
  ASSERT_TRUE(web.is_object()) << h_.engineServices();
  web.erase("status");
  EXPECT_EQ(
      web,
      Json::parse(seeded(
          R"({"addr":"0.0.0.0:20001","forwarder":{"nodes":[{"addr":"127.0.0.1:8080","name":"web-target"}]},)"
          R"("handler":{"type":"rtcp"},"listener":{"chain":"relay_127_0_0_1_7000","type":"rtcp"},)"
          R"("metadata":{"enableStats":true},"name":"web","quotas":["q-demo"]})")));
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
  admin(
      "PUT", "/_admin/tunnels",
      seeded(
          R"({"account": "13800000000", "tunnels": [{"id": 1, "name": "web", "proto": "tcp", "public_port": 20001,
            "local_addr": "127.0.0.1:9090", "relay_addr": "127.0.0.1:7000"}]})"));
  refresh();
  ASSERT_TRUE(eventually([&] {
    const Json edited = h_.engineService("web");
    return edited.is_object() && edited["forwarder"]["nodes"][0]["addr"] == "127.0.0.1:9090";
  })) << h_.engineServices();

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
        Json{{"path", "/api/v1/client/config"}, {"status", 200}, {"body", seeded(config.dump())}}.dump());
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

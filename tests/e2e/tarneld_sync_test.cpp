// The daemon, the engine stand-in and the control-plane stand-in as real processes:
// tunnels go live, changes arrive with one wake-up, a killed engine is repaired, and
// stopping the daemon leaves no engine behind.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "base/jsonx.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/http_server.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "standins/controlplane/controlplane.h"
#include "tests/e2e/program.h"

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

// A port nobody listens on right now.
std::string freeAddress() {
  auto probe = platform::HttpServer::start([](const platform::ServerRequest&) { return platform::ServerResponse{}; });
  std::string address = (*probe)->address();
  (*probe)->stop();
  return address;
}

int pidIn(const std::string& line) {
  std::smatch m;
  return std::regex_search(line, m, std::regex(R"(gost 已启动 pid=(\d+))")) ? std::stoi(m[1]) : 0;
}

class DaemonSync : public ::testing::Test {
 protected:
  void SetUp() override {
    auto cp = controlplane::ControlPlane::start({"127.0.0.1:0", kSeed, ""});
    ASSERT_TRUE(cp.ok()) << cp.error().text();
    cp_ = std::move(*cp);
    http_ = platform::newHttpClient({10s, 4 << 20});
    // The stand-in has no port probe; let the relay say the public port is open.
    admin("POST", "/_admin/fault", R"({"path": "/api/v1/tunnels/*/check", "status": 200, "body": "{\"port_open\": true}"})");

    dir_ = freshDir(testing::UnitTest::GetInstance()->current_test_info()->name());
    statePath_ = dir_ + "/state.json";
    ASSERT_TRUE(platform::writeFile(statePath_, R"({"server": ")" + cp_->baseUrl() + R"(", "token": "tok", "phone": "13800000000"})", 0600).ok());
    ui_ = freeAddress();
    daemon_ = Program::start(built("client", "tarneld"),
                             {"-state", statePath_, "-gost", built("standins/engine", "gost"), "-local-api",
                              freeAddress(), "-ui", ui_});
    ASSERT_NE(daemon_, nullptr);
  }

  // A daemon stopped by Ctrl+C stops its engine; where Ctrl+C cannot be sent, its
  // engine ends with it anyway.
  void TearDown() override {
    if (daemon_ && !daemon_->waited() && platform::sendInterrupt(daemon_->pid())) daemon_->wait();
  }

  Json admin(const std::string& method, const std::string& path, const std::string& body) {
    auto answer = http_->send({method, cp_->baseUrl() + path, {{"Content-Type", "application/json"}}, body});
    EXPECT_TRUE(answer.ok() && answer->status == 200) << path;
    return answer ? jsonx::parse(answer->body).value() : Json();
  }

  Json status() {
    auto answer = http_->send({"GET", "http://" + ui_ + "/api/status", {}, ""});
    if (!answer || answer->status != 200) return Json();
    auto parsed = jsonx::parse(answer->body);
    return parsed ? *parsed : Json();
  }

  void refresh() { (void)http_->send({"POST", "http://" + ui_ + "/api/refresh", {}, ""}); }

  // The daemon's status changes only when a cycle ends, and its log is a process's
  // output: both are asked again until they say yes or the minute is over.
  bool eventually(const std::function<bool()>& condition) {
    for (auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;) {
      if (condition()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return condition();
  }

  bool tunnelStatus(const std::string& name, const std::string& wanted) {
    Json s = status();
    if (!s.is_object() || !s["tunnels"].is_array()) return false;
    for (const Json& t : s["tunnels"]) {
      if (t["name"] == name) return t["status"] == wanted;
    }
    return false;
  }

  std::unique_ptr<controlplane::ControlPlane> cp_;
  std::unique_ptr<platform::HttpClient> http_;
  std::unique_ptr<Program> daemon_;
  std::string dir_, statePath_, ui_;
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

  // A change on the control plane arrives with one wake-up.
  admin("PUT", "/_admin/tunnels",
        R"({"account": "13800000000", "tunnels": [{"id": 1, "name": "web", "proto": "tcp", "public_port": 20001,
            "local_addr": "127.0.0.1:9090", "relay_addr": "127.0.0.1:7000"}]})");
  refresh();
  ASSERT_TRUE(daemon_->waitForOutput(R"("addr":"127.0.0.1:9090")")) << daemon_->output();

  // An engine killed from outside is replaced and configured again by the next cycle.
  int first = pidIn(daemon_->output());
  ASSERT_GT(first, 0);
  ASSERT_TRUE(platform::killProcess(first).ok());
  ASSERT_TRUE(daemon_->waitForOutput("gost 进程退出: ")) << daemon_->output();
  refresh();
  ASSERT_TRUE(eventually([&] {
    int now = pidIn(daemon_->output().substr(daemon_->output().find("gost 进程退出")));
    return now > 0 && now != first && tunnelStatus("web", "running");
  })) << daemon_->output();

  // Stopping the daemon leaves no engine behind: on Ctrl+C it stops the engine itself;
  // where Ctrl+C cannot be sent, even a killed daemon takes its engine along.
  int engine = pidIn(daemon_->output().substr(daemon_->output().find("gost 进程退出")));
  if (platform::sendInterrupt(daemon_->pid())) {
    EXPECT_EQ(daemon_->wait(), 0) << daemon_->output();
  } else {
    daemon_->kill();
    daemon_->wait();
  }
  EXPECT_TRUE(eventually([&] { return !platform::processAlive(engine); }));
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

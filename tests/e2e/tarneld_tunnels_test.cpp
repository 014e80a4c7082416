// Real tunnels end to end: the daemon and its engine, the relay stand-in as processes,
// the control-plane stand-in and a local echo service in-process. Bytes cross a TCP and
// a UDP tunnel intact, the traffic report matches what the engine counted, a tunnel
// deleted on the control plane closes its public port, and a spent quota stops traffic.
#include <gtest/gtest.h>

#include <regex>

#include "platform/net.h"
#include "standins/echo/echo.h"
#include "tests/e2e/daemon_harness.h"

namespace tarnel::e2e {
namespace {

using namespace std::chrono_literals;

int portOf(const std::string& address) {
  return std::stoi(address.substr(address.rfind(':') + 1));
}

class DaemonTunnels : public ::testing::Test {
 protected:
  // `quota`: the account's quota object in the seed.
  void start(const Json& quota) {
    auto echo = echo::EchoService::start();
    ASSERT_TRUE(echo.ok()) << echo.error().text();
    echo_ = std::move(*echo);
    relay_ = Program::start(built("standins/relay", "relay"), {"-listen", "127.0.0.1:0"});
    ASSERT_NE(relay_, nullptr);
    ASSERT_TRUE(relay_->waitForOutput("relay listening on ")) << relay_->output();
    std::smatch m;
    const std::string out = relay_->output();
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(relay listening on (\S+))")));

    web_ = "127.0.0.1:" + std::to_string(portOf(freeAddress()));
    dns_ = "127.0.0.1:" + std::to_string(portOf(freeAddress()));
    const Json seed = {
        {"nodes", {{{"id", 1}, {"host", "127.0.0.1"}, {"relay_addr", "127.0.0.1:1"}}}},
        {"accounts",
         {{{"account", "e2e@example.com"},
           {"password", "password-1"},
           {"token", "tok"},
           {"quota", quota},
           {"tunnels",
            {{{"id", 1}, {"name", "web"}, {"proto", "tcp"}, {"node_id", 1}, {"public_port", portOf(web_)},
              {"local_addr", echo_->tcpAddress()}},
             {{"id", 2}, {"name", "dns"}, {"proto", "udp"}, {"node_id", 1}, {"public_port", portOf(dns_)},
              {"local_addr", echo_->udpAddress()}}}}}}}};
    ASSERT_TRUE(h_.startControlPlane(seed.dump(), m[1]).ok());
    ASSERT_TRUE(h_.startDaemon(testing::UnitTest::GetInstance()->current_test_info()->name(), "e2e@example.com", "tok").ok());
    ASSERT_TRUE(eventually([&] { return open(web_); })) << relay_->output() << h_.daemon().output();
    ASSERT_TRUE(eventually([&] { return h_.tunnelStatus("web", "running") && h_.tunnelStatus("dns", "running"); }))
        << h_.daemon().output();
  }

  void TearDown() override {
    h_.stopDaemon();
    if (relay_) relay_->kill();
  }

  static bool open(const std::string& address) { return platform::tcpProbe(address, 2s).ok(); }

  // The sum of every traffic report the control plane received.
  std::int64_t reported() {
    std::int64_t sum = 0;
    const Json reports = h_.admin("GET", "/_admin/reports", "");
    for (const Json& report : reports["traffic"]) {
      for (const Json& item : report["items"]) sum += item["in"].get<std::int64_t>() + item["out"].get<std::int64_t>();
    }
    return sum;
  }

  std::int64_t engineCounted() {
    Json s = h_.status();
    return s.is_object() ? s.value("quota_used", std::int64_t{-1}) : -1;
  }

  std::unique_ptr<echo::EchoService> echo_;
  std::unique_ptr<Program> relay_;
  DaemonHarness h_;
  std::string web_, dns_;
};

TEST_F(DaemonTunnels, CarryBytesIntactAndReportWhatTheEngineCounted) {
  start({{"name", "q-e2e"}});
  const std::string payload = echo::randomPayload(1 << 20);
  auto back = echo::tcpExchange(web_, payload);
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_TRUE(*back == payload) << back->size() << " bytes back through TCP";
  auto echoed = echo::udpExchange(dns_, payload);
  ASSERT_TRUE(echoed.ok()) << echoed.error().text();
  EXPECT_TRUE(*echoed == payload) << echoed->size() << " bytes back through UDP";

  // Every byte both ways, plus the datagrams' numbers: the engine counted at least that,
  // and the next cycle reports exactly what it counted.
  h_.refresh();
  ASSERT_TRUE(eventually([&] { return engineCounted() >= 4 * std::int64_t{1 << 20}; })) << h_.status();
  EXPECT_TRUE(eventually([&] { return reported() == engineCounted(); }))
      << "reported " << reported() << ", counted " << engineCounted();
}

TEST_F(DaemonTunnels, ATunnelDeletedOnTheControlPlaneClosesItsPortWithinOneWakeUp) {
  start({{"name", "q-e2e"}});
  h_.admin("DELETE", "/_admin/tunnels", R"({"account": "e2e@example.com", "id": 1})");
  h_.refresh();
  EXPECT_TRUE(eventually([&] { return !open(web_); })) << relay_->output();
  EXPECT_TRUE(h_.tunnelStatus("dns", "running"));
}

TEST_F(DaemonTunnels, AQuotaPastItsLimitStopsTrafficAndTheStatusShowsIt) {
  start({{"name", "q-small"}, {"limit", "64KB"}});
  const std::string payload = echo::randomPayload(1 << 20);
  auto cut = echo::tcpExchange(web_, payload, 20s);
  EXPECT_LT(cut.ok() ? cut->size() : 0, payload.size());
  auto refused = echo::tcpExchange(web_, "hello", 20s);
  EXPECT_TRUE(!refused.ok() || refused->empty());

  h_.refresh();
  ASSERT_TRUE(eventually([&] { return engineCounted() >= 64 * 1024; })) << h_.status();
  const Json s = h_.status();
  EXPECT_EQ(s["quota_limit"], "64KB");
  EXPECT_LT(s["quota_used"].get<std::int64_t>(), 1 << 20);
}

// The relay binds a public port a moment after the engine took the service, for each of
// them: the port checks of the first cycle must not take that moment for a closed port.
TEST(DaemonStart, AHundredNewTcpTunnelsAllReadRunningAfterTheFirstCycle) {
  auto echo = echo::EchoService::start();
  ASSERT_TRUE(echo.ok()) << echo.error().text();
  auto relay = Program::start(built("standins/relay", "relay"), {"-listen", "127.0.0.1:0"});
  ASSERT_NE(relay, nullptr);
  ASSERT_TRUE(relay->waitForOutput("relay listening on ")) << relay->output();
  std::smatch m;
  const std::string out = relay->output();
  ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(relay listening on (\S+))")));

  Json tunnels = Json::array();
  for (int id = 1; id <= 100; ++id) {
    tunnels.push_back({{"id", id}, {"name", "t" + std::to_string(id)}, {"proto", "tcp"}, {"node_id", 1},
                       {"public_port", portOf(freeAddress())}, {"local_addr", (*echo)->tcpAddress()}});
  }
  const Json seed = {{"nodes", {{{"id", 1}, {"host", "127.0.0.1"}, {"relay_addr", "127.0.0.1:1"}}}},
                     {"accounts",
                      {{{"account", "e2e@example.com"}, {"password", "password-1"}, {"token", "tok"},
                        {"quota", {{"name", "q-e2e"}}}, {"tunnels", tunnels}}}}};
  DaemonHarness h;
  ASSERT_TRUE(h.startControlPlane(seed.dump(), m[1]).ok());
  ASSERT_TRUE(h.startDaemon("AHundredNewTcpTunnels", "e2e@example.com", "tok").ok());

  // Nothing wakes the loop, so the first record published is the first cycle's.
  Json first;
  ASSERT_TRUE(eventually([&] {
    first = h.status();
    return first.is_object() && !first.value("last_sync", "0001-").starts_with("0001-");
  }, std::chrono::minutes(2))) << h.daemon().output();
  ASSERT_TRUE(first["tunnels"].is_array()) << first;
  ASSERT_EQ(first["tunnels"].size(), 100u);
  for (const Json& t : first["tunnels"]) EXPECT_EQ(t["status"], "running") << t;
  h.stopDaemon();
  relay->kill();
}

}  // namespace
}  // namespace tarnel::e2e

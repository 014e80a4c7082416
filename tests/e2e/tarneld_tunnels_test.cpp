// Real tunnels end to end: the daemon and its engine, the relay node as processes,
// the control-plane stand-in and a local echo service in-process. Bytes cross a TCP and
// a UDP tunnel intact, the traffic report matches what the engine counted, a tunnel
// deleted on the control plane closes its public port, and a spent quota stops traffic.
// The engine is the real GOST v3 where the environment names one (engine_choice.h).
#include <gtest/gtest.h>

#include "tests/e2e/tunnel_fixture.h"

namespace tarnel::e2e {
namespace {

using namespace std::chrono_literals;

class DaemonTunnels : public TunnelTest {
 protected:
  // `quota`: the account's quota object in the seed.
  void start(const Json& quota) {
    web_ = tunnel(1, "web", "tcp");
    dns_ = tunnel(2, "dns", "udp");
    TunnelTest::start({web_, dns_}, quota);
  }

  Json web_, dns_;
};

TEST_F(DaemonTunnels, CarryBytesIntactAndReportWhatTheEngineCounted) {
  ASSERT_NO_FATAL_FAILURE(start({{"name", "q-e2e"}, {"limit", "10GB"}}));
  // 1 MiB each way: 128 datagrams over UDP.
  EXPECT_TRUE(carries(web_, 1 << 20));
  EXPECT_TRUE(carries(dns_, 1 << 20));

  // Every byte both ways, plus the datagrams' numbers: the engine counted at least that,
  // and the next cycle reports exactly what it counted.
  h_.refresh();
  ASSERT_TRUE(eventually([&] { return engineCounted() >= 4 * std::int64_t{1 << 20}; })) << h_.status();
  EXPECT_TRUE(eventually([&] { return reported() == engineCounted(); }))
      << "reported " << reported() << ", counted " << engineCounted();
  // The engine reads "10GB" as 10 GiB, and lets traffic through.
  const Json s = h_.status();
  EXPECT_EQ(s["quota_known"], true) << s;
  EXPECT_EQ(s["quota_limit_bytes"], std::int64_t{10} << 30) << s;
  EXPECT_EQ(s["quota_active"], true) << s;
  EXPECT_EQ(s["quota_expired"], false) << s;
}

TEST_F(DaemonTunnels, ATunnelDeletedOnTheControlPlaneClosesItsPortWithinOneWakeUp) {
  ASSERT_NO_FATAL_FAILURE(start({{"name", "q-e2e"}, {"limit", "10GB"}}));
  h_.admin("DELETE", "/_admin/tunnels", Json{{"account", kAccount}, {"id", 1}}.dump());
  h_.refresh();
  EXPECT_TRUE(eventually([&] { return !open(publicAddress(web_)); })) << outputs();
  EXPECT_TRUE(h_.tunnelStatus("dns", "running"));
  EXPECT_TRUE(carries(dns_));
}

TEST_F(DaemonTunnels, AQuotaPastItsLimitStopsTrafficAndTheStatusShowsIt) {
  ASSERT_NO_FATAL_FAILURE(start({{"name", "q-small"}, {"limit", "64KB"}}));
  const std::string payload = echo::randomPayload(1 << 20);
  auto cut = echo::tcpExchange(publicAddress(web_), payload, 20s);
  EXPECT_LT(cut.ok() ? cut->size() : 0, payload.size());
  auto refused = echo::tcpExchange(publicAddress(web_), "hello", 20s);
  EXPECT_TRUE(!refused.ok() || refused->empty());

  h_.refresh();
  ASSERT_TRUE(eventually([&] { return engineCounted() >= 64 * 1024; })) << h_.status();
  const Json s = h_.status();
  EXPECT_EQ(s["quota_limit"], "64KB");
  EXPECT_EQ(s["quota_limit_bytes"], 64 * 1024) << s;
  EXPECT_LT(s["quota_used"].get<std::int64_t>(), 1 << 20);
}

// The relay binds a public port a moment after the engine took the service, for each of
// them: the port checks of the first cycle must not take that moment for a closed port.
using DaemonStart = TunnelTest;
TEST_F(DaemonStart, AHundredNewTcpTunnelsAllReadRunningAfterTheFirstCycle) {
  Json tunnels = Json::array();
  for (int id = 1; id <= 100; ++id) tunnels.push_back(tunnel(id, "t" + std::to_string(id), "tcp"));
  ASSERT_NO_FATAL_FAILURE(launch(tunnels, {{"name", "q-e2e"}, {"limit", "10GB"}}));

  // Nothing wakes the loop, so the first record published is the first cycle's.
  Json first;
  ASSERT_TRUE(eventually(
      [&] {
        first = h_.status();
        return first.is_object() && !first.value("last_sync", "0001-").starts_with("0001-");
      },
      std::chrono::minutes(2)))
      << outputs();
  ASSERT_TRUE(first["tunnels"].is_array()) << first;
  ASSERT_EQ(first["tunnels"].size(), 100u);
  for (const Json& t : first["tunnels"]) EXPECT_EQ(t["status"], "running") << t;
}

}  // namespace
}  // namespace tarnel::e2e

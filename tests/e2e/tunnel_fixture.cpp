/*
 * Builds live tunnels for end-to-end tests. SetUp starts the echo service. launch starts a relay
 * on a free address, seeds the control plane with one node and one account holding the given
 * tunnels and quota, and logs the daemon in with the test engine. start then waits until the TCP
 * public ports answer and every tunnel reads "running". The remaining helpers push payloads
 * through public ports, read traffic totals from the control plane and the daemon, and gather
 * output for failure messages. TearDown stops the daemon before the relay.
 */
#include "tests/e2e/tunnel_fixture.h"

#include "platform/net.h"

namespace tarnel::e2e {

using namespace std::chrono_literals;

namespace {

int portOf(const std::string& address) {
  return std::stoi(address.substr(address.rfind(':') + 1));
}

}  // namespace

void TunnelTest::SetUp() {
  auto echo = echo::EchoService::start();
  // A fatal failure in SetUp makes gtest skip the test body, so no test runs with echo_ empty.
  ASSERT_TRUE(echo.ok()) << echo.error().text();
  echo_ = std::move(*echo);
}

void TunnelTest::TearDown() {
  h_.stopDaemon();
  // relay_ stays null when launch was never reached or failed before the relay started.
  if (relay_) relay_->stop();
}

Json TunnelTest::tunnel(int id, const std::string& name, const std::string& proto) {
  // Each call asks freeAddress() again, and only its port is kept. node_id 1 is the single node
  // that launch seeds. Any proto other than "udp" leads to the echo service's TCP address.
  return {{"id", id},
          {"name", name},
          {"proto", proto},
          {"node_id", 1},
          {"public_port", portOf(freeAddress())},
          {"local_addr", proto == "udp" ? echo_->udpAddress() : echo_->tcpAddress()}};
}

void TunnelTest::launch(const Json& tunnels, const Json& quota) {
  // The relay comes first because its address is handed to startControlPlane below.
  auto relay = RelayNode::start(testEngine(), freeAddress());
  ASSERT_TRUE(relay.ok()) << relay.error().text();
  relay_ = std::move(*relay);
  // The node's relay_addr is the relay's, whatever the seed says.
  const Json seed = {{"nodes", {{{"id", 1}, {"host", "127.0.0.1"}, {"relay_addr", "127.0.0.1:1"}}}},
                     {"accounts",
                      {{{"account", kAccount},
                        {"password", "password-1"},
                        {"token", "tok"},
                        {"quota", quota},
                        {"tunnels", tunnels}}}}};
  Status cp = h_.startControlPlane(seed.dump(), relay_->address());
  ASSERT_TRUE(cp.ok()) << cp.error().text();
  // The current gtest test name goes to the daemon as its first argument, and "tok" matches the
  // token seeded for kAccount.
  ASSERT_TRUE(h_.startDaemon(testing::UnitTest::GetInstance()->current_test_info()->name(), kAccount, "tok",
                             "", testEngine())
                  .ok());
}

void TunnelTest::start(const Json& tunnels, const Json& quota) {
  // An ASSERT inside launch only returns from launch. Without this wrapper, start would go on
  // waiting on a half-started setup.
  ASSERT_NO_FATAL_FAILURE(launch(tunnels, quota));
  for (const Json& t : tunnels) {
    if (t["proto"] != "tcp") continue;
    // Only TCP tunnels are probed, since a UDP port cannot be checked by connecting. Each one is
    // retried until a 2 s probe succeeds.
    ASSERT_TRUE(eventually([&] { return open(publicAddress(t)); })) << t << outputs();
  }
  // The first cycle may check a port before the relay bound it; the next one sees it open.
  ASSERT_TRUE(eventually([&] {
    for (const Json& t : tunnels) {
      // At the first tunnel not yet running, the lambda asks the daemon for another cycle and
      // returns false so eventually polls again. It returns true only when one pass sees all of
      // them running.
      if (!h_.tunnelStatus(t["name"], "running")) {
        h_.cycle();
        return false;
      }
    }
    return true;
  })) << h_.status()
      << outputs();
}

::testing::AssertionResult TunnelTest::carries(const Json& tunnel, std::size_t bytes) {
  const std::string payload = echo::randomPayload(bytes);
  const std::string address = publicAddress(tunnel);
  auto back =
      tunnel["proto"] == "udp" ? echo::udpExchange(address, payload) : echo::tcpExchange(address, payload);
  if (!back) return ::testing::AssertionFailure() << tunnel["name"] << ": " << back.error().text();
  // Separates a short reply from an altered one. For example, 65536 bytes sent and 40000 returned
  // reads "40000 of 65536 bytes came back"; 65536 returned but different adds ", changed".
  if (*back != payload) {
    return ::testing::AssertionFailure() << tunnel["name"] << ": " << back->size() << " of " << bytes
                                         << " bytes came back" << (back->size() == bytes ? ", changed" : "");
  }
  return ::testing::AssertionSuccess();
}

std::string TunnelTest::publicAddress(const Json& tunnel) {
  return "127.0.0.1:" + std::to_string(tunnel["public_port"].get<int>());
}

bool TunnelTest::open(const std::string& address) {
  return platform::tcpProbe(address, 2s).ok();
}

void TunnelTest::replaceTunnels(const Json& tunnels) {
  h_.admin("PUT", "/_admin/tunnels", Json{{"account", kAccount}, {"tunnels", tunnels}}.dump());
}

std::int64_t TunnelTest::reported() {
  // Adds in and out of every item of every report. For example, items {in 10, out 5} and {in 3,
  // out 2} give 20.
  std::int64_t sum = 0;
  const Json reports = h_.admin("GET", "/_admin/reports", "");
  for (const Json& report : reports["traffic"]) {
    for (const Json& item : report["items"]) {
      sum += item["in"].get<std::int64_t>() + item["out"].get<std::int64_t>();
    }
  }
  return sum;
}

std::int64_t TunnelTest::engineCounted() {
  Json s = h_.status();
  // Gives -1 when the status is not an object or has no quota_used.
  return s.is_object() ? s.value("quota_used", std::int64_t{-1}) : -1;
}

std::string TunnelTest::outputs() {
  const std::string relay = relay_ ? relay_->output() : "";
  const std::string daemon = h_.daemonRunning() ? h_.daemon().output() : "";
  // With a real engine, the first output that unrunnableEngine explains (the relay's, then the
  // daemon's) replaces the full dump.
  if (testEngine().real) {
    for (const std::string* output : {&relay, &daemon}) {
      if (std::string why = unrunnableEngine(*output); !why.empty()) return "\n" + why;
    }
  }
  return "\nrelay:\n" + relay + "\ndaemon:\n" + daemon;
}

}  // namespace tarnel::e2e

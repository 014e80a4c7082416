// The daemon keeping its tunnels alive through what happens to the engine and the
// relay: a tunnel edited on the control plane, the engine killed, the relay gone and
// back, names the engine finds only by their escaped path, a quota past its end. Every
// tunnel is judged by the traffic its public port carries, not by the daemon's word
// alone. The engine is the real GOST v3 where the environment names one
// (engine_choice.h), the stand-ins otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "client/gostx/texts.h"
#include "net/http_server.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "tests/e2e/tunnel_fixture.h"

namespace tarnel::e2e {
namespace {

using namespace std::chrono_literals;

const Json kQuota = {{"name", "q-e2e"}, {"limit", "10GB"}};

// Whether the engine has said since `since` (Unix seconds) that the service failed: its
// state flips back to "ready" each time it tries again, its events keep the failure.
bool engineSaysFailed(const Json& service, std::int64_t since) {
  if (!service.is_object()) return false;
  const Json status = service.value("status", Json::object());
  if (status.value("state", "") == "failed") return true;
  for (const Json& e : status.value("events", Json::array())) {
    if (e.is_object() && e.value("time", std::int64_t{0}) >= since &&
        e.value("msg", "").ends_with(" is failed")) {
      return true;
    }
  }
  return false;
}

class DaemonEngine : public TunnelTest {
 protected:
  void start() {
    web_ = tunnel(1, "web", "tcp");
    dns_ = tunnel(2, "dns", "udp");
    TunnelTest::start({web_, dns_}, kQuota);
  }

  // Both tunnels read "running" (a cycle at a time) and carry traffic again.
  void expectBothCarryAgain() {
    EXPECT_TRUE(eventually([&] {
      if (h_.tunnelStatus("web", "running") && h_.tunnelStatus("dns", "running")) return true;
      h_.cycle();
      return false;
    })) << h_.status()
        << outputs();
    for (const Json* t : {&web_, &dns_}) {
      EXPECT_TRUE(eventually([&] { return carries(*t); })) << (*t)["name"] << outputs();
    }
  }

  Json web_, dns_;
};

// The old service gives way to one that forwards to the new address: with the first
// echo service gone, traffic still comes back, from the second.
TEST_F(DaemonEngine, AnEditedTunnelIsReplacedAndForwardsToItsNewAddress) {
  ASSERT_NO_FATAL_FAILURE(start());
  auto second = echo::EchoService::start();
  ASSERT_TRUE(second.ok()) << second.error().text();
  web_["local_addr"] = (*second)->tcpAddress();
  dns_["local_addr"] = (*second)->udpAddress();
  replaceTunnels({web_, dns_});
  ASSERT_TRUE(h_.cycle());
  echo_->stop();
  expectBothCarryAgain();
}

TEST_F(DaemonEngine, AKilledEngineIsReplacedWithinOneCycleAndCarriesAgain) {
  ASSERT_NO_FATAL_FAILURE(start());
  const int first = latestEnginePidIn(h_.daemon().output());
  ASSERT_GT(first, 0) << h_.daemon().output();
  ASSERT_TRUE(platform::killProcess(first).ok());
  ASSERT_TRUE(h_.daemon().waitForOutput(gostx::texts::kLogExited)) << h_.daemon().output();

  ASSERT_TRUE(h_.cycle());
  const int second = latestEnginePidIn(h_.daemon().output());
  EXPECT_NE(second, first) << h_.daemon().output();
  EXPECT_EQ(h_.status()["gost_running"], true) << h_.status();
  expectBothCarryAgain();
}

// The engine says a service failed as soon as its relay is gone; the daemon says so,
// with the engine's reason, within two cycles of that.
TEST_F(DaemonEngine, ARelayGoneFailsTheTunnelsWithAReasonAndTheyComeBackWithIt) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::int64_t stopped = platform::nowLocal().unixSeconds;
  relay_->stop();
  for (const Json* t : {&web_, &dns_}) {
    EXPECT_TRUE(eventually([&] { return engineSaysFailed(h_.engineService((*t)["name"]), stopped); }))
        << (*t)["name"] << ": " << h_.engineServices() << outputs();
  }
  ASSERT_TRUE(h_.cycle());
  ASSERT_TRUE(h_.cycle());
  for (const char* name : {"web", "dns"}) {
    const Json t = h_.tunnel(name);
    ASSERT_TRUE(t.is_object()) << name << ": " << h_.status();
    EXPECT_EQ(t["status"], "failed") << t << outputs();
    EXPECT_TRUE(t["error"].is_string() && !t["error"].get<std::string>().empty()) << t;
  }

  ASSERT_TRUE(relay_->startAgain().ok()) << relay_->output();
  expectBothCarryAgain();
}

// A public port another program holds on the relay's host: the relay cannot listen
// there, the tunnel fails with that reason, and binds by itself once the port is free.
TEST_F(DaemonEngine, APublicPortTakenOnTheRelayFailsWithItsReasonUntilItIsFree) {
  web_ = tunnel(1, "web", "tcp");
  auto squatter = net::HttpServer::start([](const net::ServerRequest&) { return net::ServerResponse{}; },
                                         publicAddress(web_));
  ASSERT_TRUE(squatter.ok()) << squatter.error().text();
  ASSERT_NO_FATAL_FAILURE(launch(Json::array({web_}), kQuota));
  auto inUse = [](const Json& t) {
    std::string error = t.is_object() ? t.value("error", "") : "";
    for (char& c : error) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t.is_object() && t["status"] == "failed" && error.find("already in use") != std::string::npos;
  };
  EXPECT_TRUE(eventually([&] {
    if (inUse(h_.tunnel("web"))) return true;
    h_.cycle();
    return false;
  })) << h_.status() << outputs();

  (*squatter)->stop();
  squatter->reset();
  EXPECT_TRUE(eventually([&] {
    if (h_.tunnelStatus("web", "running")) return true;
    h_.cycle();
    return false;
  })) << h_.status() << outputs();
  EXPECT_TRUE(eventually([&] { return carries(web_); })) << outputs();
}

// The engine finds services by the decoded path: each of these names must be created,
// carry traffic, and be deleted again by the name it was created under.
TEST_F(DaemonEngine, NamesWithBlanksNonAsciiLettersDotsPercentAndHashCarryTraffic) {
  const char* names[] = {"家里的 NAS", "two words", "café", ".", "..", "%", "%25", "#", "a#b"};
  Json tunnels = Json::array();  // TCP and UDP by turns
  int id = 0;
  for (const char* name : names) {
    ++id;
    tunnels.push_back(tunnel(id, name, id % 2 ? "tcp" : "udp"));
  }
  ASSERT_NO_FATAL_FAILURE(TunnelTest::start(tunnels, kQuota));
  for (const Json& t : tunnels) EXPECT_TRUE(carries(t));

  replaceTunnels(Json::array());
  ASSERT_TRUE(h_.cycle());
  EXPECT_TRUE(eventually([&] { return h_.engineServices() == Json::array(); })) << h_.engineServices();
  for (const Json& t : tunnels) {
    if (t["proto"] != "tcp") continue;
    EXPECT_TRUE(eventually([&] { return !open(publicAddress(t)); })) << t["name"];
  }
}

// The figures of one tunnel as the status shows them, and whether every rate it holds
// is one a graph can draw (no negative one).
struct Figures {
  std::int64_t in = -1, out = -1;
  bool ratesSound = false;
  std::int64_t peakRate = 0;
};

Figures figuresOf(const Json& tunnel) {
  Figures f;
  if (!tunnel.is_object()) return f;
  f.in = tunnel.value("bytes_in", std::int64_t{-1});
  f.out = tunnel.value("bytes_out", std::int64_t{-1});
  const Json in = tunnel.value("rates_in", Json());
  const Json out = tunnel.value("rates_out", Json());
  f.ratesSound = in.is_array() && out.is_array() && in.size() == out.size();
  for (std::size_t i = 0; f.ratesSound && i < in.size(); ++i) {
    f.ratesSound = in[i].is_number_integer() && out[i].is_number_integer() && in[i].get<std::int64_t>() >= 0 &&
                   out[i].get<std::int64_t>() >= 0;
    if (f.ratesSound) f.peakRate = std::max(f.peakRate, in[i].get<std::int64_t>() + out[i].get<std::int64_t>());
  }
  return f;
}

// Each tunnel shows what the engine counted for it alone, refreshed between cycles while
// the status is read; a new engine counts from zero, and no rate goes below it.
TEST_F(DaemonEngine, TrafficMovesTheFiguresOfItsOwnTunnelAndANewEngineCountsFromZero) {
  ASSERT_NO_FATAL_FAILURE(start());
  // The port checks of the start may have made a connection or two: the baseline.
  const Figures webBefore = figuresOf(h_.tunnel("web"));
  const Figures dnsBefore = figuresOf(h_.tunnel("dns"));
  ASSERT_GE(webBefore.in, 0) << h_.status();
  ASSERT_GE(dnsBefore.in, 0) << h_.status();

  constexpr std::int64_t kPayload = 64 << 10;
  ASSERT_TRUE(carries(web_, kPayload)) << outputs();
  // No cycle is asked for: reading the status keeps the figures fresh by itself.
  Figures web;
  EXPECT_TRUE(eventually(
      [&] {
        web = figuresOf(h_.tunnel("web"));
        return web.in >= webBefore.in + kPayload && web.out >= webBefore.out + kPayload && web.peakRate > 0;
      },
      20s))
      << h_.status();
  EXPECT_TRUE(web.ratesSound) << h_.tunnel("web");
  const Figures dns = figuresOf(h_.tunnel("dns"));
  EXPECT_EQ(dns.in, dnsBefore.in) << h_.tunnel("dns");
  EXPECT_EQ(dns.out, dnsBefore.out) << h_.tunnel("dns");
  EXPECT_GE(h_.status().value("today_bytes", std::int64_t{0}), 2 * kPayload) << h_.status();

  const int engine = latestEnginePidIn(h_.daemon().output());
  ASSERT_GT(engine, 0) << h_.daemon().output();
  ASSERT_TRUE(platform::killProcess(engine).ok());
  ASSERT_TRUE(h_.daemon().waitForOutput(gostx::texts::kLogExited)) << h_.daemon().output();
  ASSERT_TRUE(h_.cycle());
  // The new engine's counters hold only what it carried itself.
  const Figures restarted = figuresOf(h_.tunnel("web"));
  EXPECT_GE(restarted.in, 0) << h_.tunnel("web");
  EXPECT_LT(restarted.in, webBefore.in + kPayload) << h_.tunnel("web");
  EXPECT_TRUE(restarted.ratesSound) << h_.tunnel("web");
  ASSERT_TRUE(eventually([&] { return carries(web_, kPayload); })) << outputs();
  Figures after;
  EXPECT_TRUE(eventually(
      [&] {
        after = figuresOf(h_.tunnel("web"));
        return after.in >= restarted.in + kPayload;
      },
      20s))
      << h_.tunnel("web");
  EXPECT_TRUE(after.ratesSound) << h_.tunnel("web");
}

// The daemon hands the quota's end to the engine and shows the engine's reading of it.
TEST_F(DaemonEngine, AQuotaPastItsEndReadsExpired) {
  ASSERT_NO_FATAL_FAILURE(
      launch(Json::array({tunnel(1, "web", "tcp")}),
             {{"name", "q-old"}, {"limit", "10GB"}, {"expires_at", "2020-01-01T00:00:00Z"}}));
  ASSERT_TRUE(eventually([&] { return h_.status().is_object() && h_.status()["quota_known"] == true; }))
      << h_.status() << outputs();
  const Json s = h_.status();
  EXPECT_EQ(s["quota_expired"], true) << s;
  EXPECT_EQ(s["quota_active"], false) << s;
  EXPECT_EQ(s["quota_limit_bytes"], std::int64_t{10} << 30) << s;
}

}  // namespace
}  // namespace tarnel::e2e

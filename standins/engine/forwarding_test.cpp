// Real traffic through the engine stand-in and the relay stand-in, both in-process:
// bytes arrive intact both ways, quotas count them and stop traffic once they run out,
// a bind that cannot be had reads as the engine's "failed" with the reason in the log,
// and a deleted service lets go of its public port at once.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "standins/echo/echo.h"
#include "standins/engine/engine.h"
#include "standins/engine/test_api.h"
#include "standins/engine/test_net.h"
#include "standins/relay/relay.h"

namespace tarnel::engine {
namespace {

using namespace test_api;
using namespace std::chrono_literals;
using test_net::canConnect;
using test_net::eventually;
using test_net::freePort;
using test_net::loopback;

class Forwarding : public ::testing::Test {
 protected:
  void SetUp() override {
    auto echo = echo::EchoService::start();
    ASSERT_TRUE(echo.ok()) << echo.error().text();
    echo_ = std::move(*echo);
    relayAddress_ = loopback(freePort());
    auto engine = Engine::start({*parseApiAddress("127.0.0.1:0"), [this](const std::string& line) {
                                   std::lock_guard lock(logMu_);
                                   log_ += line + "\n";
                                 }});
    ASSERT_TRUE(engine.ok()) << engine.error().text();
    engine_ = std::move(*engine);
    post("/config/chains", {{"name", "relay"}, {"hops", {{{"nodes", {{{"addr", relayAddress_}}}}}}}});
  }
  // Both log into members declared after them, so they go first.
  void TearDown() override {
    engine_.reset();
    relay_.reset();
  }

  // The relay asks for a sign of life far more often than a real one: an engine that
  // did not answer would lose its ports within every test here.
  static constexpr auto kSilenceLimit = 500ms;
  void startRelay() {
    relay::Options options{relayAddress_};
    options.pingEvery = 50ms;
    options.silenceLimit = kSilenceLimit;
    options.log = [this](const std::string& line) {
      std::lock_guard lock(logMu_);
      relayLog_ += line + "\n";
    };
    auto relay = relay::Relay::start(options);
    ASSERT_TRUE(relay.ok()) << relay.error().text();
    relay_ = std::move(*relay);
  }

  void post(const std::string& path, const Json& body) {
    expectDone(send(engine_->address(), "", "POST", path, body.dump()), path);
  }

  // A service as the daemon builds it.
  Json serviceObject(const std::string& name, const std::string& type, const std::string& addr,
                     const std::string& quota, const std::string& chain = "relay") {
    const std::string target = type == "rudp" ? echo_->udpAddress() : echo_->tcpAddress();
    return {{"name", name},
            {"addr", addr},
            {"handler", {{"type", type}}},
            {"listener", {{"type", type}, {"chain", chain}}},
            {"forwarder", {{"nodes", {{{"name", name + "-target"}, {"addr", target}}}}}},
            {"quotas", quota.empty() ? Json::array() : Json{quota}}};
  }
  // Answers the service's public address on the relay.
  std::string addService(const std::string& name, const std::string& type, const std::string& quota) {
    const int port = freePort();
    post("/config/services", serviceObject(name, type, "0.0.0.0:" + std::to_string(port), quota));
    return loopback(port);
  }

  std::int64_t used(const std::string& quota) {
    Json q = expectData(send(engine_->address(), "", "GET", "/config/quotas/" + quota), "used");
    return q.is_object() ? q["status"]["used"].get<std::int64_t>() : -1;
  }
  Json status(const std::string& service) {
    return expectData(send(engine_->address(), "", "GET", "/config/services/" + service), service)["status"];
  }
  std::vector<std::string> events(const std::string& service) {
    const Json now = status(service);
    std::vector<std::string> out;
    for (const Json& e : now["events"]) out.push_back(e["msg"]);
    return out;
  }
  // The engine's log lines (JSON objects) that have this "msg".
  std::vector<Json> logged(const std::string& msg) {
    std::lock_guard lock(logMu_);
    std::vector<Json> out;
    for (std::size_t at = 0, end; (end = log_.find('\n', at)) != std::string::npos; at = end + 1) {
      Json line = Json::parse(log_.substr(at, end - at));
      if (line["msg"] == msg) out.push_back(std::move(line));
    }
    return out;
  }
  std::string log() {
    std::lock_guard lock(logMu_);
    return log_ + "--- relay:\n" + relayLog_;
  }

  std::unique_ptr<echo::EchoService> echo_;
  std::unique_ptr<relay::Relay> relay_;
  std::unique_ptr<Engine> engine_;
  std::string relayAddress_;
  std::mutex logMu_;
  std::string log_, relayLog_;
};

TEST_F(Forwarding, CarriesTcpAndUdpIntactAndCountsEveryByte) {
  post("/config/quotas", {{"name", "q"}});
  const std::string web = addService("web", "rtcp", "q");
  const std::string dns = addService("dns", "rudp", "q");
  // The relay comes up after the services: the engine keeps trying until it is there.
  std::this_thread::sleep_for(300ms);
  startRelay();
  ASSERT_TRUE(eventually([&] { return canConnect(web); })) << log();
  std::this_thread::sleep_for(3 * kSilenceLimit);  // the engine answers the relay's pings

  const std::string payload = echo::randomPayload(1 << 20);
  auto back = echo::tcpExchange(web, payload);
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_TRUE(*back == payload) << back->size() << " bytes back";
  // Both directions count, every byte: the quota sees what went in and what came out.
  EXPECT_EQ(used("q"), 2 * std::int64_t{1 << 20});

  ASSERT_TRUE(eventually([&] { return echo::udpExchange(dns, "ping", 8192, 1s).ok(); }));
  const std::int64_t before = used("q");
  const std::string datagrams = payload.substr(0, 256 << 10);
  auto echoed = echo::udpExchange(dns, datagrams);
  ASSERT_TRUE(echoed.ok()) << echoed.error().text();
  EXPECT_TRUE(*echoed == datagrams) << echoed->size() << " bytes back";
  // 32 datagrams of 8 KiB each behind a 4-byte number, each way (more if one was sent again).
  EXPECT_GE(used("q") - before, 2 * (256 << 10) + 2 * 32 * 4);
}

TEST_F(Forwarding, AQuotaPastItsLimitOrItsEndCarriesNoNewTraffic) {
  startRelay();
  post("/config/quotas", {{"name", "small"}, {"limit", "64KB"}});
  post("/config/quotas", {{"name", "ended"}, {"expiresAt", "2020-01-01T00:00:00Z"}});
  const std::string small = addService("small", "rtcp", "small");
  const std::string ended = addService("ended", "rtcp", "ended");
  ASSERT_TRUE(eventually([&] { return canConnect(small) && canConnect(ended); }));

  const std::string payload = echo::randomPayload(1 << 20);
  auto cut = echo::tcpExchange(small, payload, 10s);
  EXPECT_LT(cut.ok() ? cut->size() : 0, payload.size());
  const std::int64_t counted = used("small");
  EXPECT_GE(counted, 64 << 10);
  EXPECT_LT(counted, (64 << 10) + 4 * (64 << 10));  // stopped within a few chunks
  // A new connection gets nothing through, and nothing more is counted.
  auto refused = echo::tcpExchange(small, "hello", 10s);
  EXPECT_TRUE(!refused.ok() || refused->empty());
  EXPECT_EQ(used("small"), counted);

  auto late = echo::tcpExchange(ended, "hello", 10s);
  EXPECT_TRUE(!late.ok() || late->empty());
  EXPECT_EQ(used("ended"), 0);

  // How the engine reads them: blocked past the limit, inactive past the end.
  auto reading = [&](const std::string& quota) {
    return expectData(send(engine_->address(), "", "GET", "/config/quotas/" + quota), quota)["status"];
  };
  EXPECT_EQ(reading("small"), Json({{"used", counted},
                                    {"limit", 65536},
                                    {"active", true},
                                    {"blocked", true},
                                    {"direction", "total"}}));
  EXPECT_EQ(reading("ended"), Json({{"used", 0},
                                    {"limit", 0},
                                    {"expiresAt", 1577836800},
                                    {"active", false},
                                    {"expired", true},
                                    {"blocked", false},
                                    {"direction", "total"}}));
}

// A limit that is no size with a unit is no cap: the quota counts and never blocks.
TEST_F(Forwarding, ALimitWithoutAUnitCapsNothing) {
  startRelay();
  post("/config/quotas", {{"name", "bare"}, {"limit", "100"}});
  const std::string web = addService("web", "rtcp", "bare");
  ASSERT_TRUE(eventually([&] { return canConnect(web); }));
  const std::string payload = echo::randomPayload(64 << 10);
  for (int i = 0; i < 2; ++i) {
    auto back = echo::tcpExchange(web, payload);
    ASSERT_TRUE(back.ok() && *back == payload) << i;
  }
  EXPECT_TRUE(eventually([&] { return used("bare") == 4 * (64 << 10); })) << used("bare");
}

TEST_F(Forwarding, ADeletedServiceLetsGoOfItsPortAtOnce) {
  startRelay();
  const std::string web = addService("web", "rtcp", "");
  ASSERT_TRUE(eventually([&] { return canConnect(web); }));
  expectDone(send(engine_->address(), "", "DELETE", "/config/services/web"), "delete");
  EXPECT_TRUE(eventually([&] { return !canConnect(web); }));
  // The port can be bound again (the tunnel comes back after an edit, say).
  post("/config/services", serviceObject("web", "rtcp", "0.0.0.0:" + web.substr(web.rfind(':') + 1), ""));
  ASSERT_TRUE(eventually([&] { return canConnect(web); }));
  auto back = echo::tcpExchange(web, "again");
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(*back, "again");
}

// The relay binds the port of the addr whatever its host; the engine joins "0.0.0.0"
// with an addr of a port alone into an address no relay takes, so that never binds:
// the service fails, is tried again a second later, fails again.
TEST_F(Forwarding, TheAddrsPortIsBoundWhateverItsHostButAPortAloneNeverBinds) {
  startRelay();
  for (const std::string host : {"0.0.0.0", "[::]", "127.0.0.1"}) {
    const int port = freePort();
    post("/config/services", serviceObject("web-" + host, "rtcp", host + ":" + std::to_string(port), ""));
    ASSERT_TRUE(eventually([&] { return canConnect(loopback(port)); })) << host;
    auto back = echo::tcpExchange(loopback(port), "hello");
    EXPECT_TRUE(back.ok() && *back == "hello") << host;
    EXPECT_EQ(status("web-" + host)["state"], "ready") << host;
  }

  const int port = freePort();
  const std::string addr = ":" + std::to_string(port);
  post("/config/services", serviceObject("alone", "rtcp", addr, ""));
  const std::vector<std::string> cycle = {
      "service alone is running", "service alone is ready", "service alone is listening on " + addr,
      "service alone is failed",  "service alone is ready", "service alone is failed"};
  ASSERT_TRUE(eventually([&] { return events("alone").size() >= cycle.size(); })) << status("alone").dump();
  const Json now = status("alone");
  std::vector<std::string> seen;
  for (const Json& e : now["events"]) seen.push_back(e["msg"]);
  EXPECT_EQ(std::vector(seen.begin(), seen.begin() + 6), cycle);
  EXPECT_EQ(now["state"], seen.back() == "service alone is ready" ? "ready" : "failed");
  EXPECT_FALSE(canConnect(loopback(port)));
  const auto failures = logged("bind on " + addr + " failed: listen tcp: address 0.0.0.0:" + addr +
                               ": too many colons in address");
  ASSERT_GE(failures.size(), 2u) << log();
  EXPECT_EQ(failures[0]["level"], "error");
  EXPECT_EQ(failures[0]["kind"], "service");
  EXPECT_EQ(failures[0]["service"], "alone");
}

// A bind the relay refuses, or a relay that is down, leaves the service "failed" with
// the reason in the log; it binds once the reason is gone.
TEST_F(Forwarding, AFailedBindSaysWhyAndIsTriedAgainUntilItHolds) {
  const int port = freePort();
  const std::string addr = "0.0.0.0:" + std::to_string(port);
  post("/config/services", serviceObject("first", "rtcp", addr, ""));
  ASSERT_TRUE(eventually([&] { return status("first")["state"] == "failed"; }));
  EXPECT_FALSE(
      logged("bind on " + addr + " failed: dial tcp " + relayAddress_ + ": connect: connection refused")
          .empty())
      << log();

  startRelay();
  ASSERT_TRUE(eventually([&] { return canConnect(loopback(port)); })) << log();
  EXPECT_EQ(status("first")["state"], "ready");
  // A second service on the same public port: the relay refuses, and says why.
  post("/config/services", serviceObject("second", "rtcp", addr, ""));
  ASSERT_TRUE(eventually([&] { return status("second")["state"] == "failed"; }));
  std::string relayReason;
  {
    std::lock_guard lock(logMu_);
    const std::string refused = "bind tcp " + std::to_string(port) + " refused: ";
    const auto at = relayLog_.find(refused);
    ASSERT_NE(at, std::string::npos) << relayLog_;
    relayReason = relayLog_.substr(at + refused.size(), relayLog_.find('\n', at) - at - refused.size());
  }
  EXPECT_FALSE(logged("bind on " + addr + " failed: " + relayReason).empty()) << log();

  // Once the first lets go of the port, the second gets it on a later try.
  expectDone(send(engine_->address(), "", "DELETE", "/config/services/first"), "delete");
  ASSERT_TRUE(eventually([&] {
    return canConnect(loopback(port)) && events("second").back() == "service second is ready";
  })) << log();
  auto back = echo::tcpExchange(loopback(port), "second");
  EXPECT_TRUE(back.ok() && *back == "second");
}

// The engine takes a service whose chain does not exist yet; it binds once the chain does.
TEST_F(Forwarding, AServiceWaitsForItsChain) {
  startRelay();
  const int port = freePort();
  const std::string addr = "0.0.0.0:" + std::to_string(port);
  post("/config/services", serviceObject("web", "rtcp", addr, "", "relay_later"));
  ASSERT_TRUE(eventually([&] { return status("web")["state"] == "failed"; }));
  EXPECT_FALSE(logged("bind on " + addr + " failed: chain relay_later not found").empty()) << log();
  post("/config/chains", {{"name", "relay_later"}, {"hops", {{{"nodes", {{{"addr", relayAddress_}}}}}}}});
  EXPECT_TRUE(eventually([&] { return canConnect(loopback(port)); })) << log();
}

// With "enableStats" in its metadata a service's status counts its connections; every
// connection is logged as it starts and as it ends, under one "sid".
TEST_F(Forwarding, StatisticsAndLogLinesFollowEveryConnection) {
  startRelay();
  const int port = freePort(), deadPort = freePort();
  Json counted = serviceObject("counted", "rtcp", "0.0.0.0:" + std::to_string(port), "");
  counted["metadata"] = {{"enableStats", true}};
  post("/config/services", counted);
  Json broken = serviceObject("broken", "rtcp", "0.0.0.0:" + std::to_string(deadPort), "");
  broken["forwarder"]["nodes"][0]["addr"] = loopback(freePort());  // nothing listens there
  post("/config/services", broken);
  const std::string plain = addService("plain", "rtcp", "");
  ASSERT_TRUE(eventually([&] {
    return !logged("bound tcp port " + std::to_string(port) + " on relay " + relayAddress_).empty();
  }));

  const std::string payload = echo::randomPayload(3000);
  auto back = echo::tcpExchange(loopback(port), payload);
  ASSERT_TRUE(back.ok() && *back == payload);
  const Json stats = {
      {"totalConns", 1}, {"currentConns", 0}, {"totalErrs", 0}, {"inputBytes", 3000}, {"outputBytes", 3000}};
  EXPECT_TRUE(eventually([&] { return status("counted")["stats"] == stats; })) << status("counted").dump();
  EXPECT_EQ(expectData(send(engine_->address(), "", "GET", "/config/services/counted"), "read")["metadata"],
            counted["metadata"]);
  EXPECT_FALSE(status("plain").contains("stats"));

  const std::string start = relayAddress_ + " <> 0.0.0.0:" + std::to_string(port);
  const std::string end = relayAddress_ + " >< 0.0.0.0:" + std::to_string(port);
  ASSERT_TRUE(eventually([&] { return logged(end).size() == 1; })) << log();
  const Json first = logged(start).at(0), last = logged(end).at(0);
  EXPECT_EQ(first["level"], "info");
  EXPECT_EQ(first["kind"], "handler");
  EXPECT_EQ(first["service"], "counted");
  EXPECT_EQ(first["sid"], last["sid"]);
  EXPECT_EQ(last["inputBytes"], 3000);
  EXPECT_EQ(last["outputBytes"], 3000);
  EXPECT_TRUE(last["duration"].is_number_integer());

  // A target that cannot be reached: the visitor's connection ends, and the log says why.
  ASSERT_TRUE(eventually([&] { return canConnect(loopback(deadPort)); }));
  EXPECT_TRUE(eventually([&] {
    return !logged("dial tcp " + broken["forwarder"]["nodes"][0]["addr"].get<std::string>() +
                   ": connect: connection refused")
                .empty();
  })) << log();
}

}  // namespace
}  // namespace tarnel::engine

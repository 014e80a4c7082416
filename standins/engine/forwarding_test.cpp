// Real traffic through the engine stand-in and the relay stand-in, both in-process:
// bytes arrive intact both ways, quotas count them and stop traffic once they run out,
// and a deleted service lets go of its public port at once.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "standins/echo/echo.h"
#include "standins/engine/engine.h"
#include "standins/engine/test_api.h"
#include "standins/relay/relay.h"

namespace tarnel::engine {
namespace {

using namespace test_api;
using namespace std::chrono_literals;

// A port free for TCP and UDP right now.
int freePort() {
  auto probe = relay::Relay::start({"127.0.0.1:0"});
  const std::string address = (*probe)->address();
  return std::stoi(address.substr(address.rfind(':') + 1));
}

class Forwarding : public ::testing::Test {
 protected:
  void SetUp() override {
    auto echo = echo::EchoService::start();
    ASSERT_TRUE(echo.ok()) << echo.error().text();
    echo_ = std::move(*echo);
    relayAddress_ = "127.0.0.1:" + std::to_string(freePort());
    auto engine = Engine::start({*parseApiAddress("127.0.0.1:0"), nullptr});
    ASSERT_TRUE(engine.ok()) << engine.error().text();
    engine_ = std::move(*engine);
    post("/config/chains", {{"name", "relay"}, {"hops", {{{"nodes", {{{"addr", relayAddress_}}}}}}}});
  }

  // The relay asks for a sign of life far more often than a real one: an engine that
  // did not answer would lose its ports within every test here.
  static constexpr auto kSilenceLimit = 500ms;
  void startRelay() {
    relay::Options options{relayAddress_};
    options.pingEvery = 50ms;
    options.silenceLimit = kSilenceLimit;
    auto relay = relay::Relay::start(options);
    ASSERT_TRUE(relay.ok()) << relay.error().text();
    relay_ = std::move(*relay);
  }

  void post(const std::string& path, const Json& body) {
    expectDone(send(engine_->address(), "", "POST", path, body.dump()), path);
  }

  // A service as the daemon builds it; answers its public address.
  std::string addService(const std::string& name, const std::string& type, const std::string& quota) {
    const int port = freePort();
    const std::string target = type == "rudp" ? echo_->udpAddress() : echo_->tcpAddress();
    post("/config/services", {{"name", name},
                              {"addr", ":" + std::to_string(port)},
                              {"handler", {{"type", type}}},
                              {"listener", {{"type", type}, {"chain", "relay"}}},
                              {"forwarder", {{"nodes", {{{"name", name + "-target"}, {"addr", target}}}}}},
                              {"quotas", {quota}}});
    return "127.0.0.1:" + std::to_string(port);
  }

  std::int64_t used(const std::string& quota) {
    Json q = expectData(send(engine_->address(), "", "GET", "/config/quotas/" + quota), "used");
    return q.is_object() ? q["status"]["used"].get<std::int64_t>() : -1;
  }

  static bool eventually(const std::function<bool()>& condition) {
    for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
      if (condition()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // A plain connect, without the probe's timer: on loopback it is answered at once, and
  // under Wine a timer that keeps being set and cancelled on this thread can hold up the
  // engine's own timers (its dialling again).
  static bool open(const std::string& address) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    boost::system::error_code ec;
    const auto colon = address.rfind(':');
    socket.connect({boost::asio::ip::make_address(address.substr(0, colon)),
                    static_cast<unsigned short>(std::stoi(address.substr(colon + 1)))},
                   ec);
    return !ec;
  }

  std::unique_ptr<echo::EchoService> echo_;
  std::unique_ptr<relay::Relay> relay_;
  std::unique_ptr<Engine> engine_;
  std::string relayAddress_;
};

TEST_F(Forwarding, CarriesTcpAndUdpIntactAndCountsEveryByte) {
  post("/config/quotas", {{"name", "q"}});
  const std::string web = addService("web", "rtcp", "q");
  const std::string dns = addService("dns", "rudp", "q");
  // The relay comes up after the services: the engine keeps dialling until it is there.
  std::this_thread::sleep_for(300ms);
  startRelay();
  ASSERT_TRUE(eventually([&] { return open(web); }));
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
  ASSERT_TRUE(eventually([&] { return open(small) && open(ended); }));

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
}

TEST_F(Forwarding, ADeletedServiceLetsGoOfItsPortAtOnce) {
  startRelay();
  const std::string web = addService("web", "rtcp", "");
  ASSERT_TRUE(eventually([&] { return open(web); }));
  expectDone(send(engine_->address(), "", "DELETE", "/config/services/web"), "delete");
  EXPECT_TRUE(eventually([&] { return !open(web); }));
  // The port can be bound again at once (the tunnel comes back after an edit, say).
  const int port = std::stoi(web.substr(web.rfind(':') + 1));
  post("/config/services", {{"name", "web"},
                            {"addr", ":" + std::to_string(port)},
                            {"handler", {{"type", "rtcp"}}},
                            {"listener", {{"type", "rtcp"}, {"chain", "relay"}}},
                            {"forwarder", {{"nodes", {{{"addr", echo_->tcpAddress()}}}}}},
                            {"quotas", Json::array()}});
  ASSERT_TRUE(eventually([&] { return open(web); }));
  auto back = echo::tcpExchange(web, "again");
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(*back, "again");
}

}  // namespace
}  // namespace tarnel::engine

// The relay as an engine and a visitor see it, spoken to by hand: a bound port hands
// its connections over, closing the control link unbinds it at once, and whatever a
// hostile peer sends gets an ERROR line and leaves the relay working.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include "standins/relay/relay.h"
#include "standins/relay/wire.h"

namespace tarnel::relay {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

tcp::endpoint endpointOf(const std::string& address) {
  auto colon = address.rfind(':');
  return {asio::ip::make_address(address.substr(0, colon)),
          static_cast<unsigned short>(std::stoi(address.substr(colon + 1)))};
}

// A port nobody listens on right now.
int freePort() {
  asio::io_context io;
  tcp::acceptor a(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();
}

struct Peer {
  Peer(asio::io_context& io, const std::string& address) : socket(io) { socket.connect(endpointOf(address)); }
  void say(const std::string& text) { asio::write(socket, asio::buffer(text)); }
  std::string hear() {
    boost::system::error_code ec;
    std::size_t n = asio::read_until(socket, input, '\n', ec);
    if (ec) return "closed";
    std::string line(asio::buffers_begin(input.data()), asio::buffers_begin(input.data()) + n - 1);
    input.consume(n);
    return line;
  }
  tcp::socket socket;
  asio::streambuf input;
};

class RelayStandin : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = freePort();
    auto r = Relay::start({"127.0.0.1:0", "127.0.0.1", port_, port_, nullptr});
    ASSERT_TRUE(r.ok()) << r.error().text();
    relay_ = std::move(*r);
  }
  bool publicPortOpen() {
    tcp::socket s(io_);
    boost::system::error_code ec;
    s.connect(endpointOf("127.0.0.1:" + std::to_string(port_)), ec);
    return !ec;
  }

  asio::io_context io_;
  int port_ = 0;
  std::unique_ptr<Relay> relay_;
};

TEST_F(RelayStandin, HandsConnectionsOverAndUnbindsWhenTheEngineLetsGo) {
  Peer control(io_, relay_->address());
  control.say("BIND tcp " + std::to_string(port_) + "\n");
  ASSERT_EQ(control.hear(), "OK");
  // The same port a second time is refused while the first binding holds it.
  Peer again(io_, relay_->address());
  again.say("BIND tcp " + std::to_string(port_) + "\n");
  EXPECT_EQ(again.hear().rfind("ERROR ", 0), 0u);

  tcp::socket visitor(io_);
  visitor.connect(endpointOf("127.0.0.1:" + std::to_string(port_)));
  auto connect = parseLine(control.hear());
  ASSERT_TRUE(connect.ok() && connect->kind == Line::Kind::kConnect);
  Peer data(io_, relay_->address());
  // Bytes right behind the ACCEPT line belong to the connection already.
  data.say("ACCEPT " + connect->text + "\nhello");
  std::string got(5, '\0');
  asio::read(visitor, asio::buffer(got));
  EXPECT_EQ(got, "hello");
  asio::write(visitor, asio::buffer(std::string("back")));
  std::string back(4, '\0');
  asio::read(data.socket, asio::buffer(back));
  EXPECT_EQ(back, "back");
  // A token is good for one data connection only.
  Peer thief(io_, relay_->address());
  thief.say("ACCEPT " + connect->text + "\n");
  EXPECT_EQ(thief.hear().rfind("ERROR ", 0), 0u);

  control.socket.close();
  // Unbinding is at once: the visitor's connection ends and the port is closed.
  boost::system::error_code ec;
  asio::read(visitor, asio::buffer(got), ec);
  EXPECT_TRUE(ec);
  bool closed = false;
  for (int i = 0; i < 100 && !closed; ++i) closed = !publicPortOpen();
  EXPECT_TRUE(closed);
}

TEST_F(RelayStandin, RefusesBadRequestsAndKeepsWorking) {
  const std::string cases[] = {"HELLO\n", "BIND tcp 1\n", "ACCEPT " + std::string(32, 'a') + "\n",
                               std::string(1000, 'x') + "\n", std::string("\0\1\2\n", 4), "OK\n"};
  for (const std::string& bad : cases) {
    Peer peer(io_, relay_->address());
    peer.say(bad);
    EXPECT_EQ(peer.hear().rfind("ERROR ", 0), 0u) << bad.substr(0, 20);
    EXPECT_EQ(peer.hear(), "closed") << bad.substr(0, 20);
  }
  { Peer leaves(io_, relay_->address()); }  // gone without a word
  Peer control(io_, relay_->address());
  control.say("BIND udp " + std::to_string(port_) + "\n");
  EXPECT_EQ(control.hear(), "OK");
}

// An engine that answers the relay's pings keeps its port; one that falls silent (dead,
// with its connection still open) loses it, and the port can be bound again.
TEST(RelayKeepAlive, DropsAControlLinkThatStopsAnswering) {
  asio::io_context io;
  const int port = freePort();
  Options options{"127.0.0.1:0", "127.0.0.1", port, port, nullptr};
  options.pingEvery = std::chrono::milliseconds(50);
  options.silenceLimit = std::chrono::milliseconds(300);
  auto relay = Relay::start(options);
  ASSERT_TRUE(relay.ok()) << relay.error().text();
  const std::string bind = "BIND tcp " + std::to_string(port) + "\n";

  Peer alive(io, (*relay)->address());
  alive.say(bind);
  ASSERT_EQ(alive.hear(), "OK");
  for (int i = 0; i < 12; ++i) {  // 600 ms, twice the silence limit
    ASSERT_EQ(alive.hear(), "PING");
    alive.say("PONG\n");
  }
  Peer refused(io, (*relay)->address());
  refused.say(bind);
  EXPECT_EQ(refused.hear().rfind("ERROR ", 0), 0u);

  alive.say("");  // from now on it stays silent
  std::string heard;
  while ((heard = alive.hear()) == "PING") {
  }
  EXPECT_EQ(heard, "closed");
  Peer next(io, (*relay)->address());
  next.say(bind);
  EXPECT_EQ(next.hear(), "OK");
}

}  // namespace
}  // namespace tarnel::relay

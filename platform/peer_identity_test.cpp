// The system's lookup against this process's own connections and listeners.
#include "platform/peer_identity.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "platform/paths.h"

namespace tarnel::platform {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

std::string text(const tcp::endpoint& ep) {
  const std::string host = ep.address().to_string();
  return (ep.address().is_v6() ? "[" + host + "]" : host) + ":" + std::to_string(ep.port());
}

// (Under Wine every check passes, since it reports no owners: only the first half runs.)
TEST(PeerIdentity, OurOwnConnectionsAndListenersPassAndStrangersDoNot) {
  const PeerIdentity& identity = systemPeerIdentity();
  const std::string self = std::string("http_test") + exeSuffix();
  asio::io_context io;
  for (const char* host : {"127.0.0.1", "::1"}) {
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address(host), 0));
    tcp::socket client(io);
    client.connect(acceptor.local_endpoint());
    tcp::socket served = acceptor.accept();
    const std::string local = text(served.local_endpoint()), peer = text(served.remote_endpoint());
    Status caller = identity.checkPeer(local, peer);
    EXPECT_TRUE(caller.ok()) << host << ": " << caller.error().text();
    Status listener = identity.checkListener(text(acceptor.local_endpoint()), self);
    EXPECT_TRUE(listener.ok()) << host << ": " << listener.error().text();
    if (!identity.uncheckable().empty()) continue;

    // A connection that does not exist, and a port nobody listens on.
    Status unknown = identity.checkPeer(local, std::string(host) == "::1" ? "[::1]:1" : "127.0.0.1:1");
    EXPECT_FALSE(unknown.ok()) << host;
    tcp::acceptor closed(io, tcp::endpoint(asio::ip::make_address(host), 0));
    const std::string freed = text(closed.local_endpoint());
    closed.close();
    EXPECT_FALSE(identity.checkListener(freed, self).ok()) << freed;
    EXPECT_FALSE(identity.checkPeer(local, "nonsense").ok());
  }
}

}  // namespace
}  // namespace tarnel::platform

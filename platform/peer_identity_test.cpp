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
    auto caller = identity.checkPeer(local, peer);
    EXPECT_TRUE(caller.ok()) << host << ": " << caller.error().text();
    Status listener = identity.checkListener(text(acceptor.local_endpoint()), self);
    EXPECT_TRUE(listener.ok()) << host << ": " << listener.error().text();
    if (!identity.uncheckable().empty()) continue;

    // A connection that does not exist, and a port nobody listens on.
    auto unknown = identity.checkPeer(local, std::string(host) == "::1" ? "[::1]:1" : "127.0.0.1:1");
    EXPECT_FALSE(unknown.ok()) << host;
    tcp::acceptor closed(io, tcp::endpoint(asio::ip::make_address(host), 0));
    const std::string freed = text(closed.local_endpoint());
    closed.close();
    EXPECT_FALSE(identity.checkListener(freed, self).ok()) << freed;
    EXPECT_FALSE(identity.checkPeer(local, "nonsense").ok());
  }
}

// Who may call, on the facts the system gives: the same user's ordinary programs only.
// (On Windows a sandboxed browser renderer or a tool started at low integrity runs as
// the same user; the decision is the same code on every system.)
TEST(PeerIdentity, OnlyOurUsersOrdinaryProgramsAreAdmitted) {
  struct Case {
    PeerProcess process;
    std::string refusal;  // empty: admitted
  } cases[] = {
      {{"uid 1000", true}, ""},
      {{"S-1-5-21-1", true, Integrity::kHigh}, ""},
      {{"S-1-5-18", true, Integrity::kSystem}, ""},
      {{"S-1-5-21-1", true, static_cast<Integrity>(0x2100)}, ""},  // medium plus
      {{"uid 65534", false}, "the caller runs as uid 65534, not as our user"},
      {{"S-1-5-21-2", false, Integrity::kHigh}, "the caller runs as S-1-5-21-2, not as our user"},
      {{"S-1-5-21-1", true, Integrity::kLow}, "the caller runs at low integrity"},
      {{"S-1-5-21-1", true, static_cast<Integrity>(0x1fff)}, "the caller runs at low integrity"},
      {{"S-1-5-21-1", true, Integrity::kUntrusted}, "the caller runs at untrusted integrity"},
      {{"S-1-5-21-1", true, Integrity::kMedium, true}, "the caller runs in an AppContainer sandbox"},
      {{"S-1-5-21-1", true, Integrity::kLow, true}, "the caller runs in an AppContainer sandbox"},
  };
  for (const Case& c : cases) {
    Status s = admitPeer(c.process, "the caller");
    EXPECT_EQ(s.ok() ? "" : s.error().text(), c.refusal) << c.process.user << " " << static_cast<unsigned long>(c.process.integrity);
  }
}

// Plays the system: the processes at the other end are given.
class GivenProcesses : public PeerIdentity {
 public:
  explicit GivenProcesses(Result<std::vector<PeerProcess>> processes) : processes_(std::move(processes)) {}
  std::string uncheckable() const override { return {}; }
  Result<std::vector<PeerProcess>> peerProcesses(const std::string&, const std::string&) const override { return processes_; }
  Status checkListener(const std::string&, const std::string&) const override { return {}; }

 private:
  Result<std::vector<PeerProcess>> processes_;
};

TEST(PeerIdentity, EveryProcessAtTheOtherEndMustBeAdmitted) {
  const PeerProcess ours{"S-1-5-21-1", true}, sandboxed{"S-1-5-21-1", true, Integrity::kLow};
  auto one = GivenProcesses(std::vector{ours}).checkPeer("127.0.0.1:18090", "127.0.0.1:5000");
  ASSERT_TRUE(one.ok()) << one.error().text();
  EXPECT_EQ(*one, "S-1-5-21-1");
  auto shared = GivenProcesses(std::vector{ours, sandboxed}).checkPeer("127.0.0.1:18090", "127.0.0.1:5000");
  ASSERT_FALSE(shared.ok());
  EXPECT_EQ(shared.error().text(), "the process at 127.0.0.1:5000 runs at low integrity");
  EXPECT_FALSE(GivenProcesses(std::vector<PeerProcess>{}).checkPeer("127.0.0.1:18090", "127.0.0.1:5000").ok());
  auto unknown = GivenProcesses(Error("GetExtendedTcpTable: failed")).checkPeer("127.0.0.1:18090", "127.0.0.1:5000");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().text(), "GetExtendedTcpTable: failed");
}

}  // namespace
}  // namespace tarnel::platform

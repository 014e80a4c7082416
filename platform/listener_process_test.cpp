// Who listens on a port, compared with one process: ours, a child's, nobody's.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "platform/peer_identity.h"
#include "platform/process.h"
#include "platform/process_info.h"
#include "platform/test_helpers.h"

namespace tarnel::platform {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// A hidden child that only sleeps gives a live process that holds no listener. Each loop pass
// opens an acceptor on a free port the system picks (port 0), once on IPv4 loopback and once on
// IPv6 loopback.
TEST(ListenerProcess, TellsTheProcessAskedAboutFromAnotherAndFromNobody) {
  SpawnOptions sleeper;
  sleeper.program = testing::childPath();
  sleeper.args = {"sleep"};
  sleeper.hidden = true;
  auto child = spawn(sleeper);
  ASSERT_TRUE(child.ok()) << child.error().text();
  // When systemPeerIdentity reports something it cannot check, listenerProcess cannot tell owners
  // apart, so the expectations below fall back to kOnlyThat.
  const bool ownersKnown = systemPeerIdentity().uncheckable().empty();

  asio::io_context io;
  for (const char* host : {"127.0.0.1", "::1"}) {
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address(host), 0));
    const auto port = std::to_string(acceptor.local_endpoint().port());
    const std::string address = std::string(host) == "::1" ? "[::1]:" + port : "127.0.0.1:" + port;

    auto ours = listenerProcess(address, currentProcessId());
    ASSERT_TRUE(ours.ok()) << ours.error().text();
    EXPECT_EQ(*ours, ListenerProcess::kOnlyThat) << address;
    auto theirs = listenerProcess(address, (*child)->pid());
    ASSERT_TRUE(theirs.ok()) << theirs.error().text();
    // Wine cannot tell listeners' processes: there every question has the same answer.
    EXPECT_EQ(*theirs, ownersKnown ? ListenerProcess::kAnother : ListenerProcess::kOnlyThat) << address;

    // Once the acceptor is closed, nothing listens on the port, so the answer for our own pid
    // becomes kNone.
    acceptor.close();
    auto nobody = listenerProcess(address, currentProcessId());
    ASSERT_TRUE(nobody.ok()) << nobody.error().text();
    EXPECT_EQ(*nobody, ownersKnown ? ListenerProcess::kNone : ListenerProcess::kOnlyThat) << address;
  }
  // An address with no host or port must come back as an error, not as an answer.
  EXPECT_FALSE(listenerProcess("nonsense", currentProcessId()).ok());
  (void)(*child)->kill();
  (void)(*child)->wait();
}

}  // namespace
}  // namespace tarnel::platform

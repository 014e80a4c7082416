// Another user, played by a child process that drops to the user "nobody" (which needs
// root, as the build machines run): its request to a screened server is refused, and
// its listener does not pass for ours.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "platform/http.h"
#include "platform/peer_identity.h"
#include "platform/socket_owners_posix.h"
#include "testsupport/http_server.h"
#include "testsupport/nobody_posix.h"

namespace tarnel::platform {
namespace {

using testsupport::CallerVerdict;
using testsupport::HttpServer;
using testsupport::HttpServerOptions;
using testsupport::kNobody;
using testsupport::Nobody;
using testsupport::ServerRequest;
using testsupport::ServerResponse;

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

std::uint16_t portOf(const std::string& address) {
  return static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
}

// Sends one request on a new connection and copies the answer to `out`.
void request(std::uint16_t port, const char* raw, int out) {
  const sockaddr_in to = loopback(port);
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) ::_exit(112);
  (void)!::write(s, raw, std::strlen(raw));
  char chunk[4096];
  ssize_t n;
  while ((n = ::read(s, chunk, sizeof chunk)) > 0) (void)!::write(out, chunk, static_cast<size_t>(n));
  ::close(s);
}

// In the child: listens on a free loopback port and writes "127.0.0.1:PORT" to `out`.
int listenAndSayWhere(int out) {
    sockaddr_in any = loopback(0);
    socklen_t size = sizeof any;
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::bind(s, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 || ::listen(s, 1) != 0) ::_exit(113);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&any), &size);
    char text[32];
    const int length = std::snprintf(text, sizeof text, "127.0.0.1:%u", ntohs(any.sin_port));
    (void)!::write(out, text, static_cast<size_t>(length));
  return s;
}

class OtherUser : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::geteuid(), 0u) << "playing another user needs root"; }
};

TEST_F(OtherUser, ARequestOfAnotherUserIsRefused) {
  HttpServerOptions options;
  options.screen = [](const std::string& local, const std::string& peer) -> CallerVerdict {
    auto user = systemPeerIdentity().checkPeer(local, peer);
    if (!user) return {ServerResponse::text(403, user.error().text())};
    return {std::nullopt, *user};
  };
  auto server = HttpServer::start([](const ServerRequest&) { return ServerResponse::text(200, "welcome"); },
                                  "127.0.0.1:0", options);
  ASSERT_TRUE(server.ok()) << server.error().text();
  const std::uint16_t port = portOf((*server)->address());
  const char* raw = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";

  Nobody child([&](int out, int) { request(port, raw, out); });
  const std::string theirs = child.read();
  EXPECT_EQ(child.finish(), 0);
  EXPECT_TRUE(theirs.starts_with("HTTP/1.1 403")) << theirs;
  EXPECT_NE(theirs.find("runs as uid 65534, not as our user"), std::string::npos) << theirs;

  int ours[2];
  ASSERT_EQ(::pipe(ours), 0);
  request(port, raw, ours[1]);
  ::close(ours[1]);
  char answer[4096] = {};
  ASSERT_GT(::read(ours[0], answer, sizeof answer - 1), 0);
  ::close(ours[0]);
  EXPECT_TRUE(std::string(answer).starts_with("HTTP/1.1 200")) << answer;
}

TEST_F(OtherUser, AListenerOfAnotherUserIsNotOurs) {
  // The child listens, says where, and keeps listening until the test finishes it.
  Nobody child([](int out, int in) {
    listenAndSayWhere(out);
    char c;
    (void)!::read(in, &c, 1);
  });
  const std::string address = child.read(/*once=*/true);
  Status s = systemPeerIdentity().checkListener(address, "tarneld");
  ASSERT_FALSE(s.ok()) << address;
  EXPECT_EQ(s.error().text(), "the program listening on " + address + " runs as uid 65534, not as uid 0");
  EXPECT_EQ(child.finish(), 0);
}

// The desktop client's login: the body goes only to a process of ours, checked on the
// very connection it would travel.
TEST_F(OtherUser, ACheckedRequestSendsNoBodyToAnotherUsersProgram) {
  Nobody child([](int out, int) {
    const int s = listenAndSayWhere(out);
    // Everything the caller sends, until it hangs up, goes back to the test.
    const int served = ::accept(s, nullptr, nullptr);
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(served, chunk, sizeof chunk)) > 0) (void)!::write(out, chunk, static_cast<size_t>(n));
  });
  const std::string address = child.read(/*once=*/true);
  auto client = newHttpClient({std::chrono::seconds(5)});
  HttpRequest login{"POST", "http://" + address + "/api/login", {{"Content-Type", "application/json"}}, "secret-password"};
  login.checkPeer = [](const std::string& local, const std::string& peer) -> Status {
    auto user = systemPeerIdentity().checkPeer(local, peer);
    if (!user) return user.error();
    return {};
  };
  auto answer = client->send(login);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().text(), "the process at " + address + " runs as uid 65534, not as our user");
  const std::string received = child.read();
  EXPECT_EQ(received.find("secret-password"), std::string::npos) << received;
  EXPECT_EQ(child.finish(), 0);
}

// A connection to `listener` (an IPv4 or IPv6 socket) from a socket of `family`: with an
// IPv6 socket towards an IPv4 listener, the dual-stack form ::ffff:127.0.0.1. Returns the
// connected socket.
int connectFrom(int family, const sockaddr_storage& listener) {
  const int s = ::socket(family, SOCK_STREAM, 0);
  sockaddr_storage to = listener;
  socklen_t size = listener.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  if (family == AF_INET6 && listener.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(listener);
    sockaddr_in6 mapped{};
    mapped.sin6_family = AF_INET6;
    mapped.sin6_port = v4.sin_port;
    mapped.sin6_addr.s6_addr[10] = mapped.sin6_addr.s6_addr[11] = 0xff;
    std::memcpy(&mapped.sin6_addr.s6_addr[12], &v4.sin_addr, 4);
    std::memcpy(&to, &mapped, sizeof mapped);
    size = sizeof mapped;
  }
  if (::connect(s, reinterpret_cast<const sockaddr*>(&to), size) != 0) ::_exit(114);
  return s;
}

std::string endpointText(const sockaddr_storage& a) {
  char host[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
    ::inet_ntop(AF_INET, &v4.sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(v4.sin_port));
  }
  const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
  ::inet_ntop(AF_INET6, &v6.sin6_addr, host, sizeof host);
  return "[" + std::string(host) + "]:" + std::to_string(ntohs(v6.sin6_port));
}

// Netlink and the /proc tables name the same owner for the caller's end of a connection,
// whoever the caller is and whichever address family it connects with.
TEST_F(OtherUser, BothSourcesFindTheCallersUser) {
  ASSERT_TRUE(netlinkAnswersSocketLookups());
  struct Case {
    int listenFamily, callerFamily;
  };
  for (const Case c : {Case{AF_INET, AF_INET}, Case{AF_INET6, AF_INET6}, Case{AF_INET, AF_INET6}}) {
    for (const bool asNobody : {true, false}) {
      SCOPED_TRACE(std::to_string(c.listenFamily) + "/" + std::to_string(c.callerFamily) + (asNobody ? " nobody" : " us"));
      sockaddr_storage address{};
      socklen_t size = sizeof address;
      if (c.listenFamily == AF_INET) {
        reinterpret_cast<sockaddr_in&>(address) = loopback(0);
      } else {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
        v6.sin6_family = AF_INET6;
        v6.sin6_addr = in6addr_loopback;
      }
      const int listener = ::socket(c.listenFamily, SOCK_STREAM, 0);
      ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
      ASSERT_EQ(::listen(listener, 1), 0);
      ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);

      std::unique_ptr<Nobody> child;
      if (asNobody) {
        child = std::make_unique<Nobody>([&](int, int in) {
          connectFrom(c.callerFamily, address);
          char wait;
          (void)!::read(in, &wait, 1);
        });
      }
      const int ownCaller = asNobody ? -1 : connectFrom(c.callerFamily, address);
      sockaddr_storage local{}, peer{};
      socklen_t localSize = sizeof local, peerSize = sizeof peer;
      const int served = ::accept(listener, reinterpret_cast<sockaddr*>(&peer), &peerSize);
      ASSERT_GE(served, 0);
      ::getsockname(served, reinterpret_cast<sockaddr*>(&local), &localSize);
      auto ours = parseTcpEndpoint(endpointText(local));
      auto theirs = parseTcpEndpoint(endpointText(peer));
      ASSERT_TRUE(ours.ok() && theirs.ok());

      auto uids = [](const std::vector<SocketOwner>& owners) {
        std::vector<unsigned long> out;
        for (const SocketOwner& o : owners) out.push_back(o.uid);
        return out;
      };
      const std::vector<unsigned long> expected{asNobody ? kNobody : 0ul};
      for (const SocketSource source : {SocketSource::kNetlink, SocketSource::kProcTables}) {
        auto owners = connectionOwners(*theirs, *ours, source);
        ASSERT_TRUE(owners.ok()) << owners.error().text();
        EXPECT_EQ(uids(*owners), expected) << (source == SocketSource::kNetlink ? "netlink" : "tables");
        // Our own end of it is ours; a connection that does not exist has no owner.
        auto ourEnd = connectionOwners(*ours, *theirs, source);
        ASSERT_TRUE(ourEnd.ok());
        EXPECT_EQ(uids(*ourEnd), std::vector<unsigned long>{0ul});
        TcpEndpoint elsewhere = *theirs;
        elsewhere.port = 1;
        auto none = connectionOwners(elsewhere, *ours, source);
        ASSERT_TRUE(none.ok());
        EXPECT_TRUE(none->empty());
      }
      // Which process holds the caller's end: the child, or this process itself.
      const int caller = child ? child->pid() : ::getpid();
      const int bystander = child ? ::getpid() : 1;
      auto held = systemPeerIdentity().heldBy(caller, endpointText(local), endpointText(peer));
      ASSERT_TRUE(held.ok()) << held.error().text();
      EXPECT_TRUE(*held);
      auto notHeld = systemPeerIdentity().heldBy(bystander, endpointText(local), endpointText(peer));
      EXPECT_TRUE(notHeld.ok() && !*notHeld);
      if (child) {
        EXPECT_EQ(child->finish(), 0);
      }
      if (ownCaller >= 0) ::close(ownCaller);
      ::close(served);
      ::close(listener);
    }
  }
}

}  // namespace
}  // namespace tarnel::platform

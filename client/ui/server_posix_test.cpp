// The local server against a real second user: a child process that runs as "nobody".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <vector>

#include "client/ui/running_server.h"
#include "platform/http.h"
#include "testsupport/nobody_posix.h"

namespace tarnel::ui {
namespace {

// Another user's idle connections are closed as they come, so they never fill the
// places that the user's own desktop client needs.
TEST(LocalServerAndAnotherUser, IdleConnectionsOfAnotherUserLeaveRoomForOurs) {
  ASSERT_EQ(::geteuid(), 0u) << "playing another user needs root";
  Hooks hooks;
  hooks.snapshot = [] { return agent::Snapshot{}; };
  hooks.trigger = [] {};
  RunningServer server(hooks, platform::systemPeerIdentity());
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(std::stoi(server.addr.substr(server.addr.rfind(':') + 1))));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

  // The child connects 600 times, sends nothing, and holds on until the test ends.
  constexpr int kIdle = 600;
  testsupport::Nobody child([&to](int out, int in) {
    int connected = 0;
    for (int i = 0; i < kIdle; ++i) {
      const int s = ::socket(AF_INET, SOCK_STREAM, 0);
      if (s >= 0 && ::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) ++connected;
    }
    (void)!::write(out, connected == kIdle ? "held" : "fail", 4);
    char wait;
    (void)!::read(in, &wait, 1);
  });
  ASSERT_EQ(child.read(/*once=*/true), "held");

  auto client = platform::newHttpClient({std::chrono::seconds(5), 1 << 20});
  auto answer = client->send({"GET", "http://" + server.addr + "/api/status", {}, ""});
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(child.finish(), 0);
}

}  // namespace
}  // namespace tarnel::ui

/*
 * Tests tcpProbe against a real loopback server and against injected lookups. One test shows that
 * a lookup hanging past the timeout is given up on rather than awaited. The other runs address
 * forms through the three-argument overload. It then uses the system's own lookup for a port where
 * nothing listens and for "localhost".
 */
#include "platform/net.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "testsupport/http_server.h"

namespace tarnel::platform {
namespace {

using namespace std::chrono_literals;
using testsupport::HttpServer;
using testsupport::ServerRequest;
using testsupport::ServerResponse;

// A name lookup that hangs until the test lets it go, as a resolver does whose server
// never answers.
struct HangingLookup {
  std::mutex mu;
  std::condition_variable cv;
  // Both flags are guarded by `mu` and share one condition variable: the lookup waits on it for
  // `released`, and the test waits on it for `finished`.
  bool released = false, finished = false;

  void release() {
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  }
  bool waitFinished() {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 1min, [&] { return finished; });
  }
};

TEST(TcpProbe, ASlowNameLookupIsBoundedByTheTimeout) {
  // Held by shared_ptr and captured by value in the lookup, so it outlives this test body while
  // the abandoned lookup thread still waits on it.
  auto hanging = std::make_shared<HangingLookup>();
  NameLookup lookup = [hanging](const std::string&) -> Result<std::vector<std::string>> {
    std::unique_lock lock(hanging->mu);
    // Waits at most a minute, so the detached lookup thread ends even if the test fails before
    // releasing it.
    hanging->cv.wait_for(lock, 1min, [&] { return hanging->released; });
    hanging->finished = true;
    hanging->cv.notify_all();
    return std::vector<std::string>{"127.0.0.1"};
  };
  Status probed = tcpProbe("slow.example:80", 200ms, lookup);
  bool finishedFirst;
  {
    // Read under the lock before release(): the 200 ms deadline has passed while the lookup is
    // still blocked, so `finished` must still be false here.
    std::lock_guard lock(hanging->mu);
    finishedFirst = hanging->finished;
  }
  hanging->release();
  EXPECT_FALSE(finishedFirst);  // the probe gave up without waiting for the lookup
  ASSERT_FALSE(probed.ok());
  EXPECT_EQ(probed.error().text(), "dial tcp slow.example:80: i/o timeout");
  // Confirms that the lookup thread, once released, still runs to its end after the probe has
  // returned.
  EXPECT_TRUE(hanging->waitFinished());
}

TEST(TcpProbe, Addresses) {
  auto server = HttpServer::start([](const ServerRequest&) { return ServerResponse{}; });
  ASSERT_TRUE(server.ok());
  const std::string port = (*server)->address().substr((*server)->address().rfind(':') + 1);
  // Started and at once stopped only to obtain a loopback address where nothing listens any more,
  // for the refusal case below.
  auto refusedServer = HttpServer::start([](const ServerRequest&) { return ServerResponse{}; });
  ASSERT_TRUE(refusedServer.ok());
  const std::string refused = (*refusedServer)->address();
  (*refusedServer)->stop();

  NameLookup toLoopback = [](const std::string& host) -> Result<std::vector<std::string>> {
    if (host == "unknown.example") return Error("lookup unknown.example: no such host");
    return std::vector<std::string>{"::1", "127.0.0.1"};  // the first one is not listening
  };
  struct Case {
    std::string address;
    std::string error;  // empty: reachable
  };
  const Case cases[] = {
      {"127.0.0.1:" + port, ""},
      {"named.example:" + port, ""},
      {"unknown.example:" + port,
       "dial tcp unknown.example:" + port + ": lookup unknown.example: no such host"},
      {"127.0.0.1", "dial tcp 127.0.0.1: missing port in address"},
      {"127.0.0.1:http", "dial tcp 127.0.0.1:http: unknown port"},
  };
  for (const Case& c : cases) {
    Status probed = tcpProbe(c.address, 3s, toLoopback);
    EXPECT_EQ(probed.ok() ? "" : probed.error().text(), c.error) << c.address;
  }
  // Only the prefix is fixed; the wording after it comes from the system.
  Status closed = tcpProbe(refused, 3s);
  ASSERT_FALSE(closed.ok());
  EXPECT_TRUE(closed.error().text().starts_with("dial tcp " + refused + ": ")) << closed.error().text();
  EXPECT_TRUE(tcpProbe("localhost:" + port, 3s).ok());  // the system's own lookup
}

}  // namespace
}  // namespace tarnel::platform

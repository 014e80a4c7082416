// The faults of the test server, seen from raw sockets as a client sees them.
#include "testsupport/http_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "testsupport/gate.h"
#include "testsupport/raw_http.h"

namespace tarnel::testsupport {
namespace {

using namespace std::chrono_literals;

// Starts on a free loopback port, and turns a start error into a std::runtime_error carrying the
// error's text, so the test stops there instead of using an empty result.
std::unique_ptr<HttpServer> mustStart(Handler handler, HttpServerOptions options) {
  auto server = HttpServer::start(std::move(handler), "127.0.0.1:0", std::move(options));
  if (!server) throw std::runtime_error(server.error().text());
  return std::move(*server);
}

// With a single server thread and a 30 s delay on /slow, /fast can only be answered if the delay
// is waited out on a thread of its own, away from the server's only thread.
TEST(TestServer, DelayDoesNotHoldUpOtherConnections) {
  // One thread only: the delay must not be a sleep on that thread.
  auto server = mustStart(
      [](const ServerRequest& r) {
        ServerResponse answer = ServerResponse::text(200, r.path());
        if (r.path() == "/slow") answer.delay = 30s;
        return answer;
      },
      {{.threads = 1}});
  RawConnection slow(server->address());
  slow.write("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
  RawConnection fast(server->address());
  fast.write("GET /fast HTTP/1.1\r\nHost: x\r\n\r\n");
  // This read would block for the whole 30 s if the delay slept on the server thread.
  EXPECT_EQ(fast.read().body, "/fast");

  // stop() does not wait for the delayed answer, closes the connection and can be called again.
  const auto start = std::chrono::steady_clock::now();
  server->stop();
  // The 20 s bound is below the 30 s delay, so passing shows that stop() cut the delay short
  // rather than waiting it out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  // A cut delay turns into a hang-up, so the slow caller sees the connection closed and never
  // receives an answer.
  EXPECT_TRUE(slow.closedByPeer());
  server->stop();
  // After stop() nothing listens on the old address, so a connection attempt throws.
  EXPECT_THROW(RawConnection{server->address()}, boost::system::system_error);
}

// /now hangs up at once, /later hangs up after 300 ms, and /fine is answered normally, so hangUp
// is shown to act per response.
TEST(TestServer, AHangUpClosesWithoutAnAnswerAfterItsDelay) {
  auto server = mustStart(
      [](const ServerRequest& r) {
        ServerResponse answer = ServerResponse::text(200, "never sent");
        answer.hangUp = r.path() != "/fine";
        if (r.path() == "/later") answer.delay = 300ms;
        return answer;
      },
      {});
  for (const char* path : {"/now", "/later"}) {
    RawConnection c(server->address());
    c.write(std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
    const auto start = std::chrono::steady_clock::now();
    // Zero bytes means the connection was closed before any part of the "never sent" answer went
    // out.
    EXPECT_EQ(c.drain(), 0u) << path;
    if (std::string(path) == "/later") {
      // The clock starts only after the write, so the server may already have begun the delay; 250
      // ms leaves room for that gap.
      EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
    }
  }
  RawConnection c(server->address());
  c.write("GET /fine HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(c.read().body, "never sent");
}

TEST(TestServer, ChunkedAnswersGoOnlyToHttp11Callers) {
  auto server = mustStart(
      [](const ServerRequest&) {
        ServerResponse answer = ServerResponse::text(200, "hello");
        answer.chunked = true;
        return answer;
      },
      {});
  struct Case {
    const char* request;
    bool chunked;
    const char* ending;  // the end of what the caller receives
  };
  // For HTTP/1.1 "hello" goes out as one chunk with hex length 5, followed by the empty last
  // chunk. HTTP/1.0 and HEAD keep Content-Length 5, and HEAD sends no body; Connection: close
  // makes readToEnd stop when the server closes.
  const Case cases[] = {
      {"GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", true, "\r\n\r\n5\r\nhello\r\n0\r\n\r\n"},
      {"GET / HTTP/1.0\r\nHost: x\r\n\r\n", false, "Content-Length: 5\r\n\r\nhello"},
      {"HEAD / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", false, "Content-Length: 5\r\n\r\n"},
  };
  for (const Case& c : cases) {
    RawConnection connection(server->address());
    connection.write(c.request);
    const std::string received = connection.readToEnd();
    EXPECT_TRUE(received.starts_with("HTTP/1.")) << c.request << received;
    const bool chunked = received.find("Transfer-Encoding: chunked") != std::string::npos;
    EXPECT_EQ(chunked, c.chunked) << c.request << received;
    // Content-Length is missing exactly when the answer is chunked, because the length is removed
    // only where chunked coding is set.
    EXPECT_EQ(received.find("Content-Length") == std::string::npos, c.chunked) << c.request << received;
    EXPECT_TRUE(received.ends_with(c.ending)) << c.request << received;
  }
}

// With one server thread and handlerPerThread, the /blocked handler waits at the gate on its own
// thread while /other is still answered.
TEST(TestServer, HandlersOnThreadsOfTheirOwnDoNotHoldUpOthers) {
  Gate gate;
  HttpServerOptions options{{.threads = 1}};
  options.handlerPerThread = true;
  auto server = mustStart(
      [&gate](const ServerRequest& r) {
        if (r.path() == "/blocked") gate.wait();
        return ServerResponse::text(200, r.path());
      },
      options);
  RawConnection blocked(server->address());
  blocked.write("GET /blocked HTTP/1.1\r\nHost: x\r\n\r\n");
  // Makes sure the blocked handler is really waiting before the second request goes out, so /other
  // cannot pass merely by arriving first.
  ASSERT_TRUE(gate.awaitWaiting(1));
  RawConnection other(server->address());
  other.write("GET /other HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(other.read().body, "/other");
  // Releases the handler; its answer is then posted back to the blocked connection.
  gate.open();
  EXPECT_EQ(blocked.read().body, "/blocked");
  // The connection goes on.
  blocked.write("GET /again HTTP/1.1\r\nHost: x\r\n\r\n");
  // After a posted answer the connection stays usable, and a further request on it is answered.
  EXPECT_EQ(blocked.read().body, "/again");
}

}  // namespace
}  // namespace tarnel::testsupport

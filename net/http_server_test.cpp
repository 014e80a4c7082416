// The HTTP server, spoken to over raw sockets so that malformed input can be sent.
#include "net/http_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/http_exchange.h"
#include "testsupport/gate.h"
#include "testsupport/raw_http.h"

namespace tarnel::net {
namespace {

using namespace std::chrono_literals;
using testsupport::Gate;
using testsupport::RawConnection;

// Starts the server on a free loopback port and turns a start failure into an exception carrying
// the error's text, so a test that cannot listen fails at once instead of going on with an empty
// result.
std::unique_ptr<HttpServer> mustStart(ServerHandler handler, HttpServerOptions options) {
  auto server = HttpServer::start(std::move(handler), "127.0.0.1:0", std::move(options));
  if (!server) throw std::runtime_error(server.error().text());
  return std::move(*server);
}

// Shorthand for tests that only choose the number of server threads; every other option keeps its
// default.
std::unique_ptr<HttpServer> mustStart(ServerHandler handler, int threads = 2) {
  return mustStart(std::move(handler), HttpServerOptions{.threads = threads});
}


TEST(HttpServerTest, AnswersAndKeepsConnectionsAlive) {
  // The handler appends without a lock: with one server thread and the test reading each answer
  // before it sends the next request or looks at `seen`, the accesses never overlap.
  std::vector<ServerRequest> seen;
  auto server = mustStart(
      [&seen](const ServerRequest& r) {
        seen.push_back(r);
        auto answer = ServerResponse::json(201, R"({"path":")" + r.path() + "\"}");
        answer.headers.emplace_back("X-Custom", "1");
        // Only the second answer gets a sharedBody, and the test expects "shared" on the wire
        // instead of the JSON text, so sharedBody takes the place of body.
        if (r.path() == "/second") answer.sharedBody = std::make_shared<const std::string>("shared");
        return answer;
      },
      1);
  EXPECT_EQ(server->baseUrl(), "http://" + server->address());
  RawConnection c(server->address());
  // Content-Length 5 matches "hello" exactly, so the request ends where the body ends and the same
  // socket can carry the next request.
  c.write("POST /a/b?q=1 HTTP/1.1\r\nHost: x\r\nX-Thing: Value\r\nContent-Length: 5\r\n\r\nhello");
  auto first = c.read();
  EXPECT_EQ(first.status, 201);
  EXPECT_EQ(first.body, R"({"path":"/a/b"})");
  // ServerResponse::json is expected to set the JSON content type itself; on failure the whole
  // head is printed.
  EXPECT_NE(first.head.find("Content-Type: application/json"), std::string::npos) << first.head;
  EXPECT_NE(first.head.find("X-Custom: 1"), std::string::npos) << first.head;
  c.write("GET /second HTTP/1.1\r\nHost: x\r\n\r\n");
  auto second = c.read();
  EXPECT_EQ(second.status, 201);
  EXPECT_EQ(second.body, "shared");

  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/a/b?q=1");
  // The lookup ignores letter case: "x-thing" finds the header sent as "X-Thing".
  EXPECT_EQ(seen[0].header("x-thing"), "Value");
  EXPECT_EQ(seen[0].body, "hello");
  EXPECT_EQ(seen[1].method, "GET");
  // Both requests came over one kept-alive socket, so they share an id, and only one connection
  // has been accepted so far.
  EXPECT_EQ(seen[0].connectionId, seen[1].connectionId);
  EXPECT_EQ(server->connectionsAccepted(), 1u);

  RawConnection other(server->address());
  other.write("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(other.read().status, 201);
  // "Connection: close" makes the server end the connection after its answer.
  EXPECT_TRUE(other.closedByPeer());
  EXPECT_NE(seen.back().connectionId, seen.front().connectionId);
  EXPECT_EQ(server->connectionsAccepted(), 2u);
}

// The idle hook runs once the last of several open connections has gone, not before.
TEST(HttpServerTest, WhenIdleRunsAfterTheLastConnectionCloses) {
  // The hook runs on a server thread, so the count is guarded by `mu` and `changed` wakes the test
  // when it moves.
  std::mutex mu;
  std::condition_variable changed;
  int idleCalls = 0;
  HttpServerOptions options;
  options.whenIdle = [&] {
    std::lock_guard lock(mu);
    ++idleCalls;
    changed.notify_all();
  };
  auto server = mustStart([](const ServerRequest&) { return ServerResponse::text(200, "fine"); }, options);
  // Waits up to `wait` for the first idle call and returns the count then; when no call comes it
  // returns 0 only after the full wait, so the not-yet-idle check costs 200 ms.
  auto idleCallsAfter = [&](std::chrono::milliseconds wait) {
    std::unique_lock lock(mu);
    changed.wait_for(lock, wait, [&] { return idleCalls > 0; });
    return idleCalls;
  };

  auto first = std::make_unique<RawConnection>(server->address());
  RawConnection second(server->address());
  for (RawConnection* c : {first.get(), &second}) {
    c->write("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(c->read().status, 200);
  }
  // Destroying the first RawConnection closes its socket while the second stays open, so the
  // server goes from two open connections to one.
  first.reset();  // one of two gone: not idle yet
  EXPECT_EQ(idleCallsAfter(200ms), 0);
  // The close header makes the server end the second connection itself, bringing the open count to
  // zero; the test expects exactly one hook call then.
  second.write("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(second.read().status, 200);
  EXPECT_EQ(idleCallsAfter(5s), 1);
}

TEST(HttpServerTest, BadInputIsRefusedAndTheServerGoesOn) {
  auto server = mustStart([](const ServerRequest&) { return ServerResponse::text(200, "fine"); });
  // Each case breaks a different part: the request line, a Content-Length that is not a number,
  // and a header line with no colon; each must get 400 and a closed connection.
  const std::string cases[] = {
      "THIS IS NOT HTTP\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: nope\r\n\r\n",
      "GET / HTTP/1.1\r\nBroken header line\r\n\r\n",
  };
  for (const auto& raw : cases) {
    RawConnection c(server->address());
    c.write(raw);
    auto answer = c.read();
    EXPECT_EQ(answer.status, 400) << raw;
    EXPECT_TRUE(c.closedByPeer()) << raw;
  }
  {
    RawConnection c(server->address());
    // 100000000 is above the default bodyLimit of 16 << 20 (16777216), so 413 comes back although
    // no body bytes are sent.
    c.write("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100000000\r\n\r\n");
    EXPECT_EQ(c.read().status, 413);
  }
  // A fresh connection after every refusal shows the server still answers normally.
  RawConnection c(server->address());
  c.write("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(c.read().body, "fine");
}

TEST(HttpServerTest, HandlerExceptionsBecome500) {
  // The exception's message is expected inside the 500 body.
  auto server = mustStart([](const ServerRequest&) -> ServerResponse { throw std::runtime_error("boom"); });
  RawConnection c(server->address());
  c.write("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  auto answer = c.read();
  EXPECT_EQ(answer.status, 500);
  EXPECT_NE(answer.body.find("boom"), std::string::npos);
}

TEST(HttpServerTest, AnswersHttpForbidsBecome500) {
  auto server = mustStart([](const ServerRequest& r) {
    // 1234 is not a three-digit HTTP status, and a 204 answer may not carry a body, so both
    // answers are ones HTTP forbids and the server must replace them.
    return ServerResponse::text(r.path() == "/huge" ? 1234 : 204, "a body where none may be");
  });
  for (const char* path : {"/huge", "/no-content"}) {
    RawConnection c(server->address());
    c.write(std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
    auto answer = c.read();
    EXPECT_EQ(answer.status, 500) << path;
    EXPECT_NE(answer.body.find("bad answer"), std::string::npos) << path << ": " << answer.body;
  }
}

TEST(HttpServerTest, HeadAnnouncesTheLengthWithoutABody) {
  auto server = mustStart([](const ServerRequest&) { return ServerResponse::text(200, "twelve bytes"); });
  RawConnection c(server->address());
  // Both requests go in one write; if the HEAD answer carried its 12 body bytes, the next read
  // would take them as the start of the GET answer and fail.
  c.write("HEAD / HTTP/1.1\r\nHost: x\r\n\r\nGET / HTTP/1.1\r\nHost: x\r\n\r\n");
  auto head = c.read(/*headOnly=*/true);
  EXPECT_EQ(head.status, 200);
  EXPECT_NE(head.head.find("Content-Length: 12"), std::string::npos) << head.head;
  // The GET answer follows the HEAD answer's head directly.
  EXPECT_EQ(c.read().body, "twelve bytes");
}

// A large shared answer leaves from an in-memory file where the system has one; on the
// wire it is the same answer as the copied one, also when the caller reads slowly, asks
// for it again, or for another.
TEST(HttpServerTest, ALargeSharedAnswerIsTheSameOnTheWire) {
  // 4 << 20 is 4194304 bytes; the pattern 'a' + i % 23 depends on position, so a dropped or
  // repeated chunk shows up as a mismatch.
  std::string bytes(4u << 20, '\0');  // more than the socket buffers hold
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 23);
  auto shared = std::make_shared<const std::string>(bytes);
  // `other` is `bytes` minus its first 1000 bytes, so sending one shared body for the other would
  // be caught.
  auto other = std::make_shared<const std::string>(bytes.substr(1000));
  auto server = mustStart([&](const ServerRequest& r) {
    // All three kinds share this empty JSON answer as a base, so their heads can be compared byte
    // for byte.
    auto answer = ServerResponse::json(200, "");
    if (r.path() == "/shared") answer.sharedBody = shared;
    else if (r.path() == "/other") answer.sharedBody = other;
    else answer.body = bytes;
    return answer;
  });
  RawConnection c(server->address());
  const auto get = [](const std::string& path) { return "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n"; };
  // Six requests pipelined in one write: owned, shared twice, other, HEAD of shared, and shared
  // with close; the answers must come back whole and in this order.
  c.write(get("/owned") + get("/shared") + get("/shared") + get("/other") + "HEAD /shared HTTP/1.1\r\nHost: x\r\n\r\n" +
          "GET /shared HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  const auto owned = c.read();
  // Reading nothing for a while leaves the following multi-megabyte answers queued against full
  // buffers, so they must still arrive intact after the server has had to wait.
  std::this_thread::sleep_for(100ms);  // the server meets a full socket
  for (int again = 0; again < 2; ++again) {
    const auto answer = c.read();
    // The shared answer's head, Content-Length included, must equal the copied answer's head.
    EXPECT_EQ(answer.head, owned.head);
    EXPECT_EQ(answer.body, bytes);
  }
  EXPECT_EQ(c.read().body, *other);
  // The HEAD answer to a shared body announces the same head as the full answer and sends no body.
  const auto head = c.read(/*headOnly=*/true);
  EXPECT_EQ(head.head, owned.head);
  const auto last = c.read();
  EXPECT_EQ(last.body, bytes);
  // The close requested by the last request shows in the answer's head before the server closes
  // the socket.
  EXPECT_NE(last.head.find("Connection: close"), std::string::npos) << last.head;
  EXPECT_TRUE(c.closedByPeer());
  EXPECT_EQ(owned.body, bytes);
}

TEST(HttpServerTest, StopClosesOpenConnectionsAndCanBeCalledAgain) {
  auto server = mustStart([](const ServerRequest& r) { return ServerResponse::text(200, r.path()); }, 1);
  RawConnection open(server->address());
  open.write("GET /kept HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(open.read().body, "/kept");
  // stop ends the kept-alive connection instead of waiting for the caller to close it.
  server->stop();
  EXPECT_TRUE(open.closedByPeer());
  // A second stop must return without effect.
  server->stop();
  // After stop nothing listens on the address, so connecting throws Boost's system_error.
  EXPECT_THROW(RawConnection{server->address()}, boost::system::system_error);
}

// A responder in place of a handler shapes the message on the wire, answers from
// another thread or hangs up; the connection goes on after an answer either way.
TEST(HttpServerTest, AResponderAnswersOnTheWireItself) {
  // The threads started for "/elsewhere" are kept here and cleared at the end, so each is joined
  // while the server still exists.
  std::vector<std::jthread> helpers;  // joined before the server goes
  auto started = HttpServer::startResponder(
      [&helpers](const std::shared_ptr<Exchange>& exchange) {
        const std::string path = exchange->request().path();
        // hangUp ends the connection without any answer; `drain` later reads zero bytes before the
        // close.
        if (path == "/gone") return exchange->hangUp();
        if (path == "/elsewhere") {
          // The helper thread does not call answer itself but passes it through exchange->post;
          // both lambdas hold the shared_ptr, keeping the exchange alive until the answer is
          // given.
          helpers.emplace_back([exchange] {
            exchange->post([exchange] { exchange->answer(ServerResponse::text(200, "from elsewhere")); });
          });
          return;
        }
        // prepare returns the message about to be sent, which can still be changed before write;
        // the X-Shaped header set here must appear in the head.
        WireAnswer& message = exchange->prepare(ServerResponse::text(200, "shaped"));
        message.set("X-Shaped", "yes");
        exchange->write();
      },
      "127.0.0.1:0", HttpServerOptions{.threads = 1});
  ASSERT_TRUE(started.ok()) << started.error().text();
  auto server = std::move(*started);

  RawConnection c(server->address());
  c.write("GET /shaped HTTP/1.1\r\nHost: x\r\n\r\n");
  auto shaped = c.read();
  EXPECT_EQ(shaped.body, "shaped");
  EXPECT_NE(shaped.head.find("X-Shaped: yes"), std::string::npos) << shaped.head;
  c.write("GET /elsewhere HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(c.read().body, "from elsewhere");
  c.write("GET /gone HTTP/1.1\r\nHost: x\r\n\r\n");
  // drain returns the number of bytes read until the server closed; zero confirms that no answer
  // went out.
  EXPECT_EQ(c.drain(), 0u);
  helpers.clear();
}

TEST(HttpServerTest, SlowWorkRunsOnTheWorkersAndFindsThemBusyAtOnce) {
  Gate gate;
  // One I/O thread and one worker: a second slow request finds the worker taken, and a fast
  // request shows the I/O thread is not held by the waiting work.
  HttpServerOptions options{.threads = 1, .workers = 1};
  options.busy = ServerResponse::text(503, "busy");
  auto server = mustStart(
      [&gate](const ServerRequest& r) {
        if (r.path() != "/slow") return ServerResponse::text(200, "fast");
        // The work returns "done" once the gate opens and "stopped" when its stop token fires
        // first.
        return ServerResponse::later([&gate](std::stop_token stop) {
          return ServerResponse::text(200, gate.wait(stop) ? "done" : "stopped");
        });
      },
      options);
  RawConnection first(server->address());
  first.write("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
  // Waiting until the work blocks in the gate makes sure the only worker is taken before the
  // second request arrives.
  ASSERT_TRUE(gate.awaitWaiting(1));

  RawConnection second(server->address());
  second.write("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
  // The busy answer comes back at once; the request is not queued behind the worker.
  auto refused = second.read();
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.body, "busy");
  // The only I/O thread is free while the worker waits.
  RawConnection other(server->address());
  other.write("GET /fast HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(other.read().body, "fast");

  // Opening the gate lets the first work return, and its answer goes out on the first connection.
  gate.open();
  EXPECT_EQ(first.read().body, "done");
  // The connection goes on, and the worker is free again.
  first.write("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
  // The gate stays open, so the next slow request returns "done" at once, which needs the single
  // worker to be free after the first.
  EXPECT_EQ(first.read().body, "done");
}

TEST(HttpServerTest, SlowWorkEndsWhenItsCallerHangsUpOrTheServerStops) {
  Gate gate;
  std::mutex mu;
  std::condition_variable ended;
  int stopped = 0;
  // `stopped` counts the works that ended through their stop token rather than the gate opening.
  auto server = mustStart(
      [&](const ServerRequest&) {
        return ServerResponse::later([&](std::stop_token stop) {
          const bool opened = gate.wait(stop);
          std::lock_guard lock(mu);
          if (!opened) ++stopped;
          ended.notify_all();
          return ServerResponse::text(200, "late");
        });
      },
      HttpServerOptions{.workers = 2});
  {
    // Leaving this scope destroys the connection, closing the socket while its work is still
    // blocked in the gate.
    RawConnection caller(server->address());
    caller.write("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(gate.awaitWaiting(1));
  }  // hangs up
  {
    std::unique_lock lock(mu);
    // Up to a minute for the hang-up to reach the work as a stop request and for the work to
    // report it.
    ASSERT_TRUE(ended.wait_for(lock, std::chrono::minutes(1), [&] { return stopped == 1; }));
  }

  RawConnection waiting(server->address());
  waiting.write("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(gate.awaitWaiting(2));
  server->stop();  // returns: the work is told to stop
  // Both works ended through their stop token: one for the hang-up, one for the server stopping.
  EXPECT_EQ(stopped, 2);
  waiting.drain();  // and the connection ends (whether or not the late answer made it out)
}

TEST(HttpServerTest, ConnectionsBeyondTheCapAreClosedAtOnce) {
  auto server = mustStart([](const ServerRequest&) { return ServerResponse::text(200, "ok"); },
                          HttpServerOptions{.maxConnections = 2});
  auto answered = [](RawConnection& c) {
    c.write("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    return c.read().status == 200;
  };
  auto first = std::make_unique<RawConnection>(server->address());
  RawConnection second(server->address());
  ASSERT_TRUE(answered(*first));
  ASSERT_TRUE(answered(second));
  // With both places taken, the third connection is closed without any request being read.
  RawConnection third(server->address());
  EXPECT_TRUE(third.closedByPeer());

  // A place that frees up is taken again (once the server has seen the close).
  first.reset();
  bool servedAgain = false;
  // The server may not yet have noticed the first close, so a new connection can still be closed
  // as over the cap and raise system_error; up to 500 tries 10 ms apart give it about five
  // seconds.
  for (int attempt = 0; attempt < 500 && !servedAgain; ++attempt) {
    RawConnection next(server->address());
    try {
      servedAgain = answered(next);
    } catch (const boost::system::system_error&) {
      std::this_thread::sleep_for(10ms);
    }
  }
  EXPECT_TRUE(servedAgain);
}

// Refused callers are answered and closed as they connect, so that any number of them
// leave every place to the others; and no caller takes more than its share.
TEST(HttpServerTest, RefusedCallersHoldNoPlaceAndEachCallerHasACap) {
  std::mutex mu;
  std::string nextCaller;  // as the screen names the next connection; "stranger" is refused
  HttpServerOptions options{.maxConnections = 3};
  options.maxConnectionsPerCaller = 2;
  // The caller name comes from `nextCaller`, which connectAs sets under the lock before it
  // connects; "stranger" gets a refusal and every other name is admitted under that name.
  options.screen = [&](const std::string&, const std::string&) -> CallerVerdict {
    std::lock_guard lock(mu);
    if (nextCaller == "stranger") return {ServerResponse::text(403, "not you")};
    return {std::nullopt, nextCaller};
  };
  auto server = mustStart([](const ServerRequest&) { return ServerResponse::text(200, "ok"); }, options);
  auto connectAs = [&](const std::string& caller) {
    {
      std::lock_guard lock(mu);
      nextCaller = caller;
    }
    return std::make_unique<RawConnection>(server->address());
  };
  auto answered = [](RawConnection& c) {
    c.write("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    return c.read().status == 200;
  };

  std::vector<std::unique_ptr<RawConnection>> strangers;
  // Twenty refused connections, far more than the cap of 3: if a refused caller held a place, the
  // callers below would be shut out.
  for (int i = 0; i < 20; ++i) {
    strangers.push_back(connectAs("stranger"));
    auto refusal = strangers.back()->read();  // written at once, before any request
    EXPECT_EQ(refusal.status, 403);
    EXPECT_EQ(refusal.body, "not you");
    EXPECT_TRUE(strangers.back()->closedByPeer());
  }
  auto a1 = connectAs("a"), a2 = connectAs("a");
  EXPECT_TRUE(answered(*a1));
  EXPECT_TRUE(answered(*a2));
  // a3 is the caller's third connection, over the per-caller cap of 2, while only two of the three
  // overall places are used.
  auto a3 = connectAs("a");
  EXPECT_TRUE(a3->closedByPeer()) << "a third connection of one caller";
  auto b1 = connectAs("b");
  EXPECT_TRUE(answered(*b1));
  // b2 is within b's own cap but would be the fourth connection overall.
  auto b2 = connectAs("b");
  EXPECT_TRUE(b2->closedByPeer()) << "beyond the overall cap";
  // Only a1, a2 and b1 count; the strangers and the two connections closed at the caps are not
  // counted as accepted.
  EXPECT_EQ(server->connectionsAccepted(), 3u);
}

TEST(HttpServerTest, ACallerWhoDoesNotReadLosesTheConnection) {
  // 32 << 20 is 33554432 bytes, sent once as a copy and once as a shared body.
  const auto huge = std::make_shared<const std::string>(32u << 20, 'x');  // more than the socket buffers hold
  auto server = mustStart(
      [&huge](const ServerRequest& r) {
        auto answer = ServerResponse::text(200, "");
        if (r.path() == "/shared") answer.sharedBody = huge;  // sent from a file where the system can
        else answer.body = *huge;
        return answer;
      },
      HttpServerOptions{.requestReadTimeout = 10s, .writeTimeout = 200ms});  // the shorter limit counts
  for (const char* path : {"/owned", "/shared"}) {
    RawConnection c(server->address());
    c.write(std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
    // A full second without reading leaves the server's write stalled well past the 200 ms limit.
    std::this_thread::sleep_for(1s);  // past the write deadline without reading
    auto head = c.read(/*headOnly=*/true);
    EXPECT_EQ(head.status, 200) << path;
    // Fewer bytes than the body arrive before the close: the server gave up on the write, for the
    // copied and the shared body alike.
    EXPECT_LT(c.drain(), huge->size()) << path;
  }
}

// The read limit runs from the end of one answer to the end of the next request: a
// caller asking often keeps its connection past it, one that stops half way loses it.
TEST(HttpServerTest, ACallerWhoDoesNotFinishItsRequestLosesTheConnection) {
  auto server = mustStart([](const ServerRequest&) { return ServerResponse::text(200, "ok"); },
                          HttpServerOptions{.requestReadTimeout = 300ms, .writeTimeout = 10s});
  RawConnection c(server->address());
  // Each gap between an answer and the next request is about 100 ms, under the 300 ms limit,
  // although the total runs past it, so the limit must start over with each request.
  for (int i = 0; i < 6; ++i) {  // 600 ms in all
    c.write("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(c.read().body, "ok");
    std::this_thread::sleep_for(100ms);
  }
  // A request cut off inside a header, then 600 ms with nothing more: twice the read limit.
  c.write("GET / HTTP/1.1\r\nHost:");
  std::this_thread::sleep_for(600ms);
  EXPECT_TRUE(c.closedByPeer());
}

TEST(HttpServerTest, ScreenedCallersAndTheServersOwnAnswersCarryTheCommonHeaders) {
  // With a body limit of 16, the Content-Length of 17 sent below is one byte over.
  HttpServerOptions options{.bodyLimit = 16};
  options.commonHeaders = {{"X-Frame-Options", "DENY"}};
  std::vector<std::string> screened;
  // Admits the first connection with an empty verdict (no refusal, empty caller name) and refuses
  // every later one; each call records "local peer".
  options.screen = [&screened](const std::string& local, const std::string& peer) -> CallerVerdict {
    screened.push_back(local + " " + peer);
    if (screened.size() == 1) return {};
    return {ServerResponse::text(403, "not you")};
  };
  int handled = 0;
  auto server = mustStart(
      [&handled](const ServerRequest&) {
        ++handled;
        return ServerResponse::text(200, "welcome");
      },
      options);

  RawConnection admitted(server->address());
  admitted.write("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  auto welcome = admitted.read();
  EXPECT_EQ(welcome.body, "welcome");
  EXPECT_NE(welcome.head.find("X-Frame-Options: DENY"), std::string::npos) << welcome.head;
  // The 413 is the server's own refusal, sent without the handler, and must still carry the common
  // header.
  admitted.write("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 17\r\n\r\n");
  auto tooLarge = admitted.read();
  EXPECT_EQ(tooLarge.status, 413);
  EXPECT_NE(tooLarge.head.find("X-Frame-Options: DENY"), std::string::npos) << tooLarge.head;

  RawConnection refused(server->address());
  refused.write("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  auto answer = refused.read();
  EXPECT_EQ(answer.status, 403);
  EXPECT_EQ(answer.body, "not you");
  EXPECT_NE(answer.head.find("X-Frame-Options: DENY"), std::string::npos) << answer.head;
  EXPECT_TRUE(refused.closedByPeer());
  // The handler ran only for the admitted connection's first request: neither the 413 nor the
  // refused caller reached it.
  EXPECT_EQ(handled, 1);
  ASSERT_EQ(screened.size(), 2u);
  // The screen's first argument is the server's own end, equal to address(), and the peer is the
  // test's loopback socket with some port.
  EXPECT_TRUE(screened[0].starts_with(server->address() + " 127.0.0.1:")) << screened[0];
}

TEST(HttpServerTest, LoopbackAddresses) {
  // An empty host before the port (":18090") counts as loopback, like localhost and any 127.x.y.z.
  for (const char* loopback : {"127.0.0.1:18090", "127.1.2.3:1", "[::1]:18090", "localhost:18090", ":18090"}) {
    EXPECT_TRUE(isLoopbackAddress(loopback)) << loopback;
  }
  for (const char* other : {"0.0.0.0:18090", "[::]:18090", "192.0.2.1:18090", "example.com:80", "127.0.0.1", ""}) {
    EXPECT_FALSE(isLoopbackAddress(other)) << other;
  }
}

TEST(HttpServerTest, StartFailuresAreErrors) {
  auto handler = [](const ServerRequest&) { return ServerResponse::text(200, ""); };
  // 99999 is above the highest TCP port 65535, and 300 is above 255 for an IPv4 octet.
  for (const char* bad : {"nonsense", "127.0.0.1:99999", "127.0.0.1:x", "300.1.1.1:0"}) {
    auto server = HttpServer::start(handler, bad);
    EXPECT_FALSE(server.ok()) << bad;
  }
  auto first = mustStart(handler);
  // The first server holds this port, so a second listen on it must fail.
  auto second = HttpServer::start(handler, first->address());
  EXPECT_FALSE(second.ok()) << "two servers on " << first->address();
}

TEST(HttpServerTest, RequestHelpers) {
  ServerRequest r;
  // The target holds two '?'; the path ends at the first one.
  r.target = "/api/v1/x?y=1?z";
  // Two headers differing only in letter case: the lookup returns the first one.
  r.headers = {{"Content-Type", "a"}, {"content-type", "b"}};
  EXPECT_EQ(r.path(), "/api/v1/x");
  EXPECT_EQ(r.header("CONTENT-TYPE"), "a");
  // An absent header gives the empty string, not an error.
  EXPECT_EQ(r.header("Accept"), "");
  r.target = "/plain";
  EXPECT_EQ(r.path(), "/plain");
  auto text = ServerResponse::text(404, "no");
  EXPECT_EQ(text.status, 404);
  EXPECT_EQ(text.body, "no");
}

}  // namespace
}  // namespace tarnel::net

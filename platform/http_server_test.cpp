// The test server itself, spoken to over raw sockets so that malformed input can be sent.
#include "platform/http_server.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace tarnel::platform {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// The status is parsed from the head so tests can compare numbers, while head keeps the raw status
// line and header lines, including the blank line that ends them, for substring checks.
struct RawAnswer {
  int status = 0;
  std::string head;  // status line and headers
  std::string body;
};

// One blocking client connection.
class RawConnection {
 public:
  explicit RawConnection(const std::string& address) {
    const auto colon = address.rfind(':');
    tcp::endpoint ep(asio::ip::make_address(address.substr(0, colon)),
                     static_cast<unsigned short>(std::stoi(address.substr(colon + 1))));
    socket_.connect(ep);
  }

  void write(const std::string& text) { asio::write(socket_, asio::buffer(text)); }

  // Reads one answer with a Content-Length body (only its head when `headOnly`).
  RawAnswer read(bool headOnly = false) {
    // read_until returns the offset just past "\r\n\r\n" but may pull further bytes into pending_.
    // Whatever follows the head stays there for the body or for the next answer, which is how two
    // pipelined answers on one connection are read apart.
    const std::size_t headEnd = asio::read_until(socket_, asio::dynamic_buffer(pending_), "\r\n\r\n");
    RawAnswer answer;
    answer.head = pending_.substr(0, headEnd);
    pending_.erase(0, headEnd);
    // The status code sits at offset 9 of the status line: "HTTP/1.1 201 Created" gives "201".
    answer.status = std::stoi(answer.head.substr(9, 3));
    std::size_t length = 0;
    // A HEAD answer announces a length but sends no body, so reading that many bytes here would
    // block.
    if (headOnly) return answer;
    // Lower-casing makes the search ignore letter case, and the leading "\r\n" anchors it to the
    // start of a header line. 17 is the length of "\r\ncontent-length:", and stoul skips the space
    // after the colon, so "Content-Length: 12" gives 12. Without the header the body is taken as
    // empty.
    if (auto at = lower(answer.head).find("\r\ncontent-length:"); at != std::string::npos) {
      length = std::stoul(answer.head.substr(at + 17));
    }
    // Only the bytes still missing are read, since read_until may already have buffered part or
    // all of the body.
    if (pending_.size() < length) {
      asio::read(socket_, asio::dynamic_buffer(pending_), asio::transfer_exactly(length - pending_.size()));
    }
    answer.body = pending_.substr(0, length);
    pending_.erase(0, length);
    return answer;
  }

  // True when the server has closed the connection (reads end of stream or an error).
  bool closedByPeer() {
    char c;
    boost::system::error_code ec;
    // Blocks until one byte, end of stream or an error arrives. A byte that does arrive counts as
    // the connection still being open.
    socket_.read_some(asio::buffer(&c, 1), ec);
    return static_cast<bool>(ec);
  }

 private:
  static std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }

  asio::io_context ioc_;
  tcp::socket socket_{ioc_};
  std::string pending_;
};

// Throws instead of using ASSERT, because gtest's fatal assertions only work in functions that
// return void.
std::unique_ptr<HttpServer> mustStart(ServerHandler handler, int threads = 2) {
  auto server = HttpServer::start(std::move(handler), "127.0.0.1:0", {.threads = threads});
  if (!server) throw std::runtime_error(server.error().text());
  return std::move(*server);
}

TEST(HttpServerTest, AnswersAndKeepsConnectionsAlive) {
  std::vector<ServerRequest> seen;
  auto server = mustStart(
      [&seen](const ServerRequest& r) {
        seen.push_back(r);
        auto answer = ServerResponse::json(201, R"({"path":")" + r.path() + "\"}");
        answer.headers.emplace_back("X-Custom", "1");
        return answer;
      },
      1);
  EXPECT_EQ(server->baseUrl(), "http://" + server->address());
  RawConnection c(server->address());
  // The body is exactly the 5 announced bytes, so the second request can follow on the same
  // connection.
  c.write("POST /a/b?q=1 HTTP/1.1\r\nHost: x\r\nX-Thing: Value\r\nContent-Length: 5\r\n\r\nhello");
  auto first = c.read();
  EXPECT_EQ(first.status, 201);
  EXPECT_EQ(first.body, R"({"path":"/a/b"})");
  EXPECT_NE(first.head.find("Content-Type: application/json"), std::string::npos) << first.head;
  EXPECT_NE(first.head.find("X-Custom: 1"), std::string::npos) << first.head;
  c.write("GET /second HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(c.read().status, 201);

  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/a/b?q=1");
  EXPECT_EQ(seen[0].header("x-thing"), "Value");
  EXPECT_EQ(seen[0].body, "hello");
  EXPECT_EQ(seen[1].method, "GET");
  // Equal connection ids and a single accepted connection show the connection was kept alive
  // between the two requests.
  EXPECT_EQ(seen[0].connectionId, seen[1].connectionId);
  EXPECT_EQ(server->connectionsAccepted(), 1u);

  RawConnection other(server->address());
  // "Connection: close" makes the server end the connection after its answer, which closedByPeer
  // observes.
  other.write("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(other.read().status, 201);
  EXPECT_TRUE(other.closedByPeer());
  EXPECT_NE(seen.back().connectionId, seen.front().connectionId);
  EXPECT_EQ(server->connectionsAccepted(), 2u);
}

TEST(HttpServerTest, BadInputIsRefusedAndTheServerGoesOn) {
  auto server = mustStart([](const ServerRequest&) { return ServerResponse::text(200, "fine"); });
  // Each case breaks a different part: the request line, a non-numeric Content-Length, and a
  // header line without a colon. Each must get 400 and a closed connection, and the last request
  // shows the server still answers afterwards.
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
    // 100000000 exceeds the default body limit of 16u << 20 = 16777216 bytes, so the server
    // answers 413 from the header alone, without the body ever being sent.
    c.write("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100000000\r\n\r\n");
    EXPECT_EQ(c.read().status, 413);
  }
  RawConnection c(server->address());
  c.write("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(c.read().body, "fine");
}

TEST(HttpServerTest, HandlerExceptionsBecome500) {
  // The thrown text is expected to appear in the 500 body.
  auto server = mustStart([](const ServerRequest&) -> ServerResponse { throw std::runtime_error("boom"); });
  RawConnection c(server->address());
  c.write("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  auto answer = c.read();
  EXPECT_EQ(answer.status, 500);
  EXPECT_NE(answer.body.find("boom"), std::string::npos);
}

TEST(HttpServerTest, AnswersHttpForbidsBecome500) {
  auto server = mustStart([](const ServerRequest& r) {
    // 1234 is not a valid status, and a 204 may not carry a body. Both answers are replaced by a
    // 500 whose body mentions "bad answer".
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
  // Both requests go out in one write. "twelve bytes" is 12 characters, announced in the HEAD
  // answer's Content-Length although no body follows that head.
  c.write("HEAD / HTTP/1.1\r\nHost: x\r\n\r\nGET / HTTP/1.1\r\nHost: x\r\n\r\n");
  auto head = c.read(/*headOnly=*/true);
  EXPECT_EQ(head.status, 200);
  EXPECT_NE(head.head.find("Content-Length: 12"), std::string::npos) << head.head;
  // The GET answer follows the HEAD answer's head directly.
  EXPECT_EQ(c.read().body, "twelve bytes");
}

TEST(HttpServerTest, DelayDoesNotHoldUpOtherConnections) {
  // One thread only: the delay must be a timer, not a sleep on that thread.
  auto server = mustStart(
      [](const ServerRequest& r) {
        auto answer = ServerResponse::text(200, r.path());
        // 30s is far beyond the 20s bound checked after stop(), so a stop that waited for this
        // delay would fail the test.
        if (r.path() == "/slow") answer.delay = 30s;
        return answer;
      },
      1);
  RawConnection slow(server->address());
  slow.write("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
  RawConnection fast(server->address());
  fast.write("GET /fast HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(fast.read().body, "/fast");

  // stop() does not wait for the delayed answer, closes the connection and can be called again.
  const auto start = std::chrono::steady_clock::now();
  server->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  EXPECT_TRUE(slow.closedByPeer());
  server->stop();
  // After stop nothing listens on the address, so the connect in the constructor throws.
  EXPECT_THROW(RawConnection{server->address()}, boost::system::system_error);
}

TEST(HttpServerTest, StartFailuresAreErrors) {
  auto handler = [](const ServerRequest&) { return ServerResponse::text(200, ""); };
  // Each address fails differently: no colon, a port above 65535, a port that is not a number, and
  // an octet above 255.
  for (const char* bad : {"nonsense", "127.0.0.1:99999", "127.0.0.1:x", "300.1.1.1:0"}) {
    auto server = HttpServer::start(handler, bad);
    EXPECT_FALSE(server.ok()) << bad;
  }
  auto first = mustStart(handler);
  // The first server still holds the port, so a second listener there must fail.
  auto second = HttpServer::start(handler, first->address());
  EXPECT_FALSE(second.ok()) << "two servers on " << first->address();
}

TEST(HttpServerTest, RequestHelpers) {
  ServerRequest r;
  // path() cuts at the first '?', so the second '?' belongs to the dropped query. header() returns
  // the first of the two headers that differ only in letter case.
  r.target = "/api/v1/x?y=1?z";
  r.headers = {{"Content-Type", "a"}, {"content-type", "b"}};
  EXPECT_EQ(r.path(), "/api/v1/x");
  EXPECT_EQ(r.header("CONTENT-TYPE"), "a");
  EXPECT_EQ(r.header("Accept"), "");
  r.target = "/plain";
  EXPECT_EQ(r.path(), "/plain");
  auto text = ServerResponse::text(404, "no");
  EXPECT_EQ(text.status, 404);
  EXPECT_EQ(text.body, "no");
  EXPECT_EQ(text.delay, 0ms);
}

}  // namespace
}  // namespace tarnel::platform

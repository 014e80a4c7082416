// The platform HTTP client against the in-process Beast server of testsupport/.
#include "platform/http.h"
#include "platform/http_internal.h"
#include "platform/peer_identity.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "testsupport/http_server.h"

#include <cstdlib>

namespace tarnel::platform {
namespace {

using namespace std::chrono_literals;
using testsupport::HttpServer;
using testsupport::ServerRequest;
using testsupport::ServerResponse;

// Records every request and answers through a replaceable function.
class Recorder {
 public:
  // The default answers every request with 200 "ok", the body most tests expect. Tests replace it
  // only before sending, since it is called outside the lock and a server with several threads may
  // run it concurrently.
  std::function<ServerResponse(const ServerRequest&)> answer = [](const ServerRequest&) {
    return ServerResponse::text(200, "ok");
  };

  // The request is recorded before the answer is computed, so it shows up even when the answer
  // function throws.
  ServerResponse operator()(const ServerRequest& r) {
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(r);
    }
    return answer(r);
  }
  // Returns a copy taken under the lock, so a test can inspect it while server threads keep
  // appending.
  std::vector<ServerRequest> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  std::mutex mutex_;
  std::vector<ServerRequest> requests_;
};

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server =
        HttpServer::start([this](const ServerRequest& r) { return recorder_(r); }, "127.0.0.1:0", {{.threads = 4}});
    ASSERT_TRUE(server.ok()) << server.error().text();
    server_ = std::move(*server);
  }
  void TearDown() override {
    // server_ is null when the assertion in SetUp failed.
    if (server_) server_->stop();
  }

  std::string url(const std::string& path) const { return server_->baseUrl() + path; }

  Recorder recorder_;
  std::unique_ptr<HttpServer> server_;
};

struct MethodCase {
  std::string method;
  std::string body;
  bool expectBody;  // whether the request carries a body (Content-Length) at all
};

TEST_F(HttpClientTest, MethodHeadersAndBodyArrive) {
  // The Content-Length rules checked here: POST and PUT always carry one, even for an empty body
  // (Content-Length: 0). Any method with a non-empty body carries one. GET, DELETE or OPTIONS
  // without a body carry none.
  const MethodCase cases[] = {
      {"GET", "", false},
      {"POST", R"({"a":1})", true},
      {"POST", "", true},
      {"PUT", "data", true},
      {"PUT", "", true},
      {"DELETE", "", false},
      {"PATCH", "p", true},
      {"OPTIONS", "", false},
      {"DELETE", "with body", true},
  };
  auto client = newHttpClient();
  for (const auto& c : cases) {
    const std::string what = c.method + " body=\"" + c.body + "\"";
    // The "%20" in the query must arrive exactly as sent, neither decoded nor encoded again.
    HttpRequest request{c.method, url("/api/v1/things?x=1&y=%20"), {{"X-Tarnel-Test", "yes"}}, c.body};
    if (!c.body.empty()) request.headers.emplace_back("Content-Type", "application/json");
    auto response = client->send(request);
    ASSERT_TRUE(response.ok()) << what << ": " << response.error().text();
    EXPECT_EQ(response->status, 200) << what;
    EXPECT_EQ(response->body, "ok") << what;

    auto seen = recorder_.requests().back();
    EXPECT_EQ(seen.method, c.method) << what;
    EXPECT_EQ(seen.target, "/api/v1/things?x=1&y=%20") << what;
    EXPECT_EQ(seen.path(), "/api/v1/things") << what;
    EXPECT_EQ(seen.header("x-tarnel-test"), "yes") << what;
    EXPECT_EQ(seen.body, c.body) << what;
    EXPECT_EQ(seen.header("Content-Length"), c.expectBody ? std::to_string(c.body.size()) : "") << what;
    // No Expect header arrives, and a Content-Type arrives only when the caller set one, so the
    // client adds neither on its own.
    EXPECT_EQ(seen.header("Expect"), "") << what;
    EXPECT_EQ(seen.header("Content-Type"), c.body.empty() ? "" : "application/json") << what;
  }
}

// (Under Wine, uploads crawl at some hundred KiB/s, hence a modest size.)
TEST_F(HttpClientTest, HeadReadsNoBody) {
  auto client = newHttpClient();
  // The default answer is "ok", so the HEAD answer announces Content-Length 2 while its body stays
  // empty.
  auto response = client->send({"HEAD", url("/head"), {}, ""});
  ASSERT_TRUE(response.ok()) << response.error().text();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "");
  EXPECT_EQ(response->header("Content-Length"), "2");
  EXPECT_EQ(recorder_.requests().back().method, "HEAD");
  // The connection stays usable after a HEAD.
  auto next = client->send({"GET", url("/"), {}, ""});
  ASSERT_TRUE(next.ok()) << next.error().text();
  EXPECT_EQ(next->body, "ok");
  // One accepted connection shows the GET reused the HEAD's connection, so the client did not wait
  // for a body the HEAD answer never sends.
  EXPECT_EQ(server_->connectionsAccepted(), 1u);
}

TEST_F(HttpClientTest, LargeBodiesTravelBothWays) {
  // (1 << 20) + 12345 is 1060921 bytes of a repeating letter pattern, so a misplaced piece would
  // show. The 4 << 20 maxBody keeps the echoed answer from being cut.
  std::string big((1 << 20) + 12345, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  recorder_.answer = [](const ServerRequest& r) { return ServerResponse::text(200, r.body); };
  auto client = newHttpClient({.timeout = 30s, .maxBody = 4 << 20});
  auto response = client->send({"POST", url("/echo"), {}, big});
  ASSERT_TRUE(response.ok()) << response.error().text();
  EXPECT_EQ(response->body.size(), big.size());
  // EXPECT_TRUE on == keeps a failure from printing both megabyte-long strings.
  EXPECT_TRUE(response->body == big);
  // A body this large still goes out without "Expect: 100-continue", so no interim answer is
  // waited for.
  EXPECT_EQ(recorder_.requests().back().header("Expect"), "");
}

TEST_F(HttpClientTest, ErrorStatusesAreResults) {
  // Every status, error statuses included, gives a successful result carrying that status, body
  // and headers. 204 is answered with an empty body, since none may follow it.
  for (int status : {201, 204, 400, 401, 404, 409, 429, 500, 503}) {
    recorder_.answer = [status](const ServerRequest&) {
      ServerResponse r =
          ServerResponse::json(status, status == 204 ? "" : R"({"status":)" + std::to_string(status) + "}");
      r.headers.emplace_back("X-Request-Status", std::to_string(status));
      return r;
    };
    auto client = newHttpClient();
    auto response = client->send({"GET", url("/status"), {}, ""});
    ASSERT_TRUE(response.ok()) << status << ": " << response.error().text();
    EXPECT_EQ(response->status, status);
    EXPECT_EQ(response->body, status == 204 ? "" : R"({"status":)" + std::to_string(status) + "}") << status;
    EXPECT_EQ(response->header("x-request-status"), std::to_string(status)) << status;
    EXPECT_EQ(response->header("CONTENT-TYPE"), "application/json") << status;
    EXPECT_EQ(response->header("X-Absent"), "") << status;
  }
}

TEST_F(HttpClientTest, ResponseHeadersKeepTheirNames) {
  recorder_.answer = [](const ServerRequest&) {
    ServerResponse r = ServerResponse::text(200, "x");
    // The leading spaces are trimmed from the value, the name keeps its letter case, and both
    // Set-Cookie lines stay separate entries in arrival order, while header() returns the first.
    r.headers.emplace_back("X-Mixed-Case", "  padded value");
    r.headers.emplace_back("Set-Cookie", "a=1");
    r.headers.emplace_back("Set-Cookie", "b=2");
    return r;
  };
  auto response = newHttpClient()->send({"GET", url("/"), {}, ""});
  ASSERT_TRUE(response.ok()) << response.error().text();
  int cookies = 0;
  bool mixed = false;
  for (const auto& [name, value] : response->headers) {
    if (name == "X-Mixed-Case") mixed = value == "padded value";
    if (name == "Set-Cookie") ++cookies;
  }
  EXPECT_TRUE(mixed);
  EXPECT_EQ(cookies, 2);
  EXPECT_EQ(response->header("set-cookie"), "a=1");
}

TEST_F(HttpClientTest, BodyIsCutAtMaxBody) {
  std::string big(200000, 'x');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('0' + i % 10);
  recorder_.answer = [&big](const ServerRequest& r) {
    return ServerResponse::text(200, r.path() == "/exact" ? big.substr(0, 1000) : big);
  };
  // Every cap is below the 200000-byte answer, so each send succeeds with exactly cap bytes, 0
  // included: a cut body is a result, not an error.
  for (std::size_t cap :
       {std::size_t{0}, std::size_t{1}, std::size_t{1000}, std::size_t{65536}, std::size_t{199999}}) {
    auto client = newHttpClient({.timeout = 15s, .maxBody = cap});
    auto response = client->send({"GET", url("/big"), {}, ""});
    ASSERT_TRUE(response.ok()) << cap << ": " << response.error().text();
    EXPECT_EQ(response->status, 200) << cap;
    EXPECT_EQ(response->body.size(), cap);
    EXPECT_TRUE(response->body == big.substr(0, cap)) << cap;
  }
  // A body of exactly maxBody bytes arrives whole.
  auto client = newHttpClient({.timeout = 15s, .maxBody = 1000});
  // 1000 bytes against a cap of 1000 leaves room for all of them, so nothing is marked as cut.
  auto response = client->send({"GET", url("/exact"), {}, ""});
  ASSERT_TRUE(response.ok()) << response.error().text();
  EXPECT_EQ(response->body, big.substr(0, 1000));
  // After a cut the client still works (the cut connection is not reused).
  response = client->send({"GET", url("/big"), {}, ""});
  ASSERT_TRUE(response.ok()) << response.error().text();
  EXPECT_EQ(response->body.size(), 1000u);
}

TEST_F(HttpClientTest, StreamedBodiesPassMaxBodyAndCanBeEnded) {
  std::string big(300000, '\0');
  // i * 31 >> 2 gives a varying byte pattern that starts with a zero byte, so a lost, doubled or
  // reordered piece changes the result.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 >> 2);
  recorder_.answer = [&big](const ServerRequest& r) {
    ServerResponse answer = ServerResponse::text(200, big);
    answer.chunked = r.path() == "/chunked";
    return answer;
  };
  // maxBody is 1000, yet all 300000 bytes pass: a streamed body goes to the sink, is not held
  // against the cap, and leaves response->body empty.
  auto client = newHttpClient({.timeout = 15s, .maxBody = 1000});
  for (const char* path : {"/sized", "/chunked"}) {
    std::string received;
    std::string length;
    HttpRequest request{"GET", url(path), {}, ""};
    // Each piece arrives with the answer's status and headers. The chunked answer has no
    // Content-Length, so length stays empty for it.
    request.onBody = [&](const HttpResponse& head, std::string_view piece) -> Status {
      EXPECT_EQ(head.status, 200);
      length = head.header("Content-Length");
      received.append(piece);
      return {};
    };
    auto response = client->send(request);
    ASSERT_TRUE(response.ok()) << path << ": " << response.error().text();
    EXPECT_TRUE(response->body.empty()) << path;
    EXPECT_TRUE(received == big) << path << ": " << received.size() << " bytes";
    EXPECT_EQ(length, std::string(path) == "/sized" ? "300000" : "") << path;
  }
  // The sink's error ends the transfer and is what send() reports.
  HttpRequest refused{"GET", url("/sized"), {}, ""};
  refused.onBody = [](const HttpResponse&, std::string_view) -> Status { return Error("disk full"); };
  auto response = client->send(refused);
  ASSERT_FALSE(response.ok());
  // The sink's text comes back unchanged, not wrapped in a transport message.
  EXPECT_EQ(response.error().text(), "disk full");
}

TEST_F(HttpClientTest, RedirectsWithinTheServerAreFollowed) {
  // /old answers 302 with an absolute path, /dir/middle answers 307 with a reference relative to
  // /dir/, and /loop points at itself. Any other path gets the final 200, naming the target and
  // body it received.
  recorder_.answer = [](const ServerRequest& r) {
    if (r.path() == "/old") {
      ServerResponse res = ServerResponse::text(302, "moved");
      res.headers.emplace_back("Location", "/dir/middle");
      res.headers.emplace_back("X-Hop", "old");
      return res;
    }
    if (r.path() == "/dir/middle") {
      ServerResponse res = ServerResponse::text(307, "moved again");
      res.headers.emplace_back("Location", "new?q=2");  // relative to /dir/
      return res;
    }
    if (r.path() == "/loop") {
      ServerResponse res = ServerResponse::text(301, "");
      res.headers.emplace_back("Location", "/loop");
      return res;
    }
    ServerResponse res = ServerResponse::text(200, "arrived at " + r.target + " with " + r.body);
    res.headers.emplace_back("X-Final", "yes");
    return res;
  };
  auto client = newHttpClient();
  // Going through a 302 and a 307 on one origin, the PUT keeps its method, its body "data" and its
  // Authorization, so the final answer reads "arrived at /dir/new?q=2 with data".
  auto response = client->send({"PUT", url("/old"), {{"Authorization", "Bearer t"}}, "data"});
  ASSERT_TRUE(response.ok()) << response.error().text();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "arrived at /dir/new?q=2 with data");
  EXPECT_EQ(response->header("X-Final"), "yes");
  EXPECT_EQ(response->header("X-Hop"), "");  // headers of the final answer only
  auto seen = recorder_.requests();
  // Three requests are expected: /old, /dir/middle and /dir/new?q=2.
  ASSERT_EQ(seen.size(), 3u);
  for (const auto& r : seen) EXPECT_EQ(r.header("Authorization"), "Bearer t") << r.target;

  // A streamed body gets only the final answer's body: a redirect's own (the usual
  // "moved" page) is never part of a download.
  std::string streamed;
  std::vector<int> statuses;
  HttpRequest download{"GET", url("/old"), {}, ""};
  download.onBody = [&](const HttpResponse& head, std::string_view piece) -> Status {
    statuses.push_back(head.status);
    streamed.append(piece);
    return {};
  };
  auto downloaded = client->send(download);
  ASSERT_TRUE(downloaded.ok()) << downloaded.error().text();
  EXPECT_EQ(downloaded->status, 200);
  EXPECT_EQ(streamed, "arrived at /dir/new?q=2 with ");
  // The sink is called once, with status 200. The final GET has no body, hence the trailing "with
  // ".
  EXPECT_EQ(statuses, std::vector<int>{200});

  auto looping = client->send({"GET", url("/loop"), {}, ""});
  ASSERT_FALSE(looping.ok());
  EXPECT_EQ(looping.error().text(), "more than 10 redirects");
  // The PUT made 3 requests and the download 3. The loop made 11: the first request plus 10
  // followed redirects, after which the 11th redirect is refused.
  EXPECT_EQ(recorder_.requests().size(), 3u + 3u + 11u);
}

// A redirect to a second server on this machine: another port is another origin.
TEST_F(HttpClientTest, RedirectsToAnotherOriginCarryNoCredentialsAndNoBody) {
  Recorder other;
  auto second = HttpServer::start([&other](const ServerRequest& r) { return other(r); });
  ASSERT_TRUE(second.ok()) << second.error().text();
  const std::string elsewhere = (*second)->baseUrl() + "/landing";
  recorder_.answer = [&](const ServerRequest& r) {
    // /found answers 302 and every other path 307, both pointing at the second server.
    ServerResponse res = ServerResponse::text(r.path() == "/found" ? 302 : 307, "");
    res.headers.emplace_back("Location", elsewhere);
    return res;
  };
  const HttpHeaders headers = {{"Authorization", "Bearer secret-token"},
                               {"Cookie", "s=1"},
                               {"Content-Type", "application/json"},
                               {"X-Device-Fingerprint", "fp"}};
  auto client = newHttpClient();

  // 307 keeps the method and the body, so it is not followed at all.
  auto posted = client->send({"POST", url("/temporary"), headers, R"({"password":"pw"})"});
  // The refusal names the body, and the second server receives nothing.
  ASSERT_FALSE(posted.ok());
  EXPECT_NE(posted.error().text().find("request body is not sent there"), std::string::npos)
      << posted.error().text();
  EXPECT_TRUE(other.requests().empty());

  // Without a body it is followed, without the credentials.
  auto fetched = client->send({"GET", url("/temporary"), headers, ""});
  ASSERT_TRUE(fetched.ok()) << fetched.error().text();
  EXPECT_EQ(fetched->body, "ok");
  // A 302 after a POST goes on as GET without the body.
  auto found = client->send({"POST", url("/found"), headers, R"({"password":"pw"})"});
  ASSERT_TRUE(found.ok()) << found.error().text();

  // Both followed requests arrive as GET /landing with no body and without Authorization or
  // Cookie, while other headers such as X-Device-Fingerprint go along.
  auto seen = other.requests();
  ASSERT_EQ(seen.size(), 2u);
  for (const ServerRequest& r : seen) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/landing");
    EXPECT_EQ(r.header("Authorization"), "");
    EXPECT_EQ(r.header("Cookie"), "");
    EXPECT_EQ(r.header("X-Device-Fingerprint"), "fp");
    EXPECT_EQ(r.body, "");
  }
  // The request that followed the 302 dropped its body and the Content-Type that described it.
  EXPECT_EQ(seen[1].header("Content-Type"), "");
}

TEST(HttpRedirectRules, DecideWhatIsSentNext) {
  using http_internal::redirected;
  const HttpHeaders auth = {{"Authorization", "Bearer t"}, {"Content-Type", "application/json"}};
  // Each case gives the request, the redirect status and the Location. It then gives either the
  // expected next url, method, body and Authorization, or, when url is empty, a piece of the
  // refusal text.
  struct Case {
    std::string what;
    HttpRequest from;
    int status;
    std::string location;
    std::string url, method, body, authorization;  // expected; url empty: refused
    std::string error;                              // a part of the refusal's text
  } cases[] = {
      {"https to http", {"GET", "https://cp.example/a", auth, ""}, 302, "http://cp.example/a", "", "", "", "", "https to http"},
      {"https to http, scheme-relative", {"GET", "https://cp.example/a", auth, ""}, 302, "//cp.example/b", "https://cp.example/b", "GET", "", "Bearer t", ""},
      {"http to https of the same host is another origin", {"GET", "http://cp.example/a", auth, ""}, 301, "https://cp.example/a", "https://cp.example/a", "GET", "", "", ""},
      {"default port written out is the same origin", {"GET", "https://cp.example/a", auth, ""}, 307, "https://CP.example:443/b#frag", "https://CP.example:443/b", "GET", "", "Bearer t", ""},
      {"another port", {"GET", "http://127.0.0.1:8080/a", auth, ""}, 307, "http://127.0.0.1:8081/a", "http://127.0.0.1:8081/a", "GET", "", "", ""},
      {"a login in the authority does not fool the origin", {"GET", "http://cp.example/a", auth, ""}, 307, "http://cp.example@evil.example/", "http://cp.example@evil.example/", "GET", "", "", ""},
      {"308 with a body to another host", {"PUT", "https://cp.example/a", auth, "x"}, 308, "https://evil.example/a", "", "", "", "", "request body"},
      {"308 with a body on the same origin", {"PUT", "https://cp.example/a", auth, "x"}, 308, "/b?c=1", "https://cp.example/b?c=1", "PUT", "x", "Bearer t", ""},
      {"303 after a PUT turns into GET", {"PUT", "https://cp.example/a", auth, "x"}, 303, "https://evil.example/done", "https://evil.example/done", "GET", "", "", ""},
      {"301 keeps a DELETE", {"DELETE", "https://cp.example/a/b", auth, ""}, 301, "c", "https://cp.example/a/c", "DELETE", "", "Bearer t", ""},
      {"query-only reference", {"GET", "https://cp.example/a/b?x=1", auth, ""}, 302, "?y=2", "https://cp.example/a/b?y=2", "GET", "", "Bearer t", ""},
      {"not http", {"GET", "https://cp.example/a", auth, ""}, 302, "file:///etc/passwd", "", "", "", "", "not http or https"},
  };
  for (const Case& c : cases) {
    auto next = redirected(c.from, c.status, c.location);
    // On a wrong verdict, the message shows the url reached or the error given.
    ASSERT_EQ(next.ok(), !c.url.empty()) << c.what << ": " << (next.ok() ? next->url : next.error().text());
    if (!next.ok()) {
      EXPECT_NE(next.error().text().find(c.error), std::string::npos) << c.what << ": " << next.error().text();
      continue;
    }
    EXPECT_EQ(next->url, c.url) << c.what;
    EXPECT_EQ(next->method, c.method) << c.what;
    EXPECT_EQ(next->body, c.body) << c.what;
    std::string authorization;
    // Only the exact name "Authorization" is looked at, as the cases spell it.
    for (const auto& [name, value] : next->headers) {
      if (name == "Authorization") authorization = value;
    }
    EXPECT_EQ(authorization, c.authorization) << c.what;
  }
}

// A proxy must never see a request meant for this machine (the engine's login, a
// password for the daemon), whether it is asked for or set for the whole machine.
class ThroughAProxy : public HttpClientTest {
 protected:
  // The base SetUp runs first, so server_ is the direct target, and proxyServer_ is a second
  // server acting as the proxy whose answers read "via proxy".
  void SetUp() override {
    HttpClientTest::SetUp();
    proxy_.answer = [](const ServerRequest&) { return ServerResponse::text(200, "via proxy"); };
    auto server = HttpServer::start([this](const ServerRequest& r) { return proxy_(r); });
    ASSERT_TRUE(server.ok()) << server.error().text();
    proxyServer_ = std::move(*server);
  }

  // Loopback requests reach the server directly; another host is reached through the proxy.
  void expectOnlyOtherHostsProxied(HttpClient& client) {
    for (const std::string& target : {url("/direct"), "http://localhost:" + server_->address().substr(10) + "/named"}) {
      // The Authorization header is the credential that must not pass through the proxy.
      auto direct = client.send({"GET", target, {{"Authorization", "Basic c2VjcmV0"}}, ""});
      ASSERT_TRUE(direct.ok()) << target << ": " << direct.error().text();
      EXPECT_EQ(direct->body, "ok") << target;
    }
    // Both loopback requests reached the direct server.
    EXPECT_EQ(recorder_.requests().size(), 2u);
    // A .invalid name never resolves, so this answer can only come from the proxy, which sees the
    // original host in the Host header.
    auto proxied = client.send({"GET", "http://tarnel-proxy-test.invalid/x", {}, ""});
    ASSERT_TRUE(proxied.ok()) << proxied.error().text();
    EXPECT_EQ(proxied->body, "via proxy");
    ASSERT_EQ(proxy_.requests().size(), 1u);
    EXPECT_EQ(proxy_.requests()[0].header("Host"), "tarnel-proxy-test.invalid");
  }

  Recorder proxy_;
  std::unique_ptr<HttpServer> proxyServer_;
};

TEST_F(ThroughAProxy, AskedForLoopbackHostsAreReachedDirectly) {
  auto client = newHttpClient({.timeout = 10s, .proxy = proxyServer_->address()});
  expectOnlyOtherHostsProxied(*client);
}

#ifndef _WIN32
// libcurl's proxy variable, read at every transfer. (WinHTTP's automatic settings come
// from the system or a PAC script; Wine applies none, so the test above stands for them.)
TEST_F(ThroughAProxy, SetForTheMachineLoopbackHostsAreReachedDirectly) {
  // The machine's http_proxy is saved and put back afterwards, so other tests in the process are
  // not routed through this proxy. A fatal failure inside the helper returns only from the helper,
  // so the restore still runs.
  std::optional<std::string> saved;
  if (const char* old = std::getenv("http_proxy")) saved = old;
  ASSERT_EQ(setenv("http_proxy", ("http://" + proxyServer_->address()).c_str(), 1), 0);
  // No proxy is asked for here; the only proxy setting is the environment variable.
  auto client = newHttpClient({.timeout = 10s});
  expectOnlyOtherHostsProxied(*client);
  if (saved) {
    setenv("http_proxy", saved->c_str(), 1);
  } else {
    unsetenv("http_proxy");
  }
}
#endif

TEST(HttpLoopbackHosts, AreTheOnesThatNeverUseAProxy) {
  for (const char* host : {"localhost", "LOCALHOST.", "127.0.0.1", "127.255.0.9", "::1", "[::1]"}) {
    EXPECT_TRUE(http_internal::isLoopbackHost(host)) << host;
  }
  // Each near miss is refused: a name that only begins with localhost, the neighbouring network,
  // three or five parts, an octet above 255, trailing letters, a hex octet, another IPv6 address,
  // and the empty string.
  for (const char* host : {"", "example.com", "localhost.example.com", "128.0.0.1", "127.0.0", "127.0.0.1.5",
                           "127.0.0.256", "127.0.0.1x", "0x7f.0.0.1", "[::2]", "10.0.0.1"}) {
    EXPECT_FALSE(http_internal::isLoopbackHost(host)) << host;
  }
}

TEST_F(HttpClientTest, OverallTimeLimitEndsASlowAnswer) {
  recorder_.answer = [](const ServerRequest&) {
    ServerResponse r = ServerResponse::text(200, "late");
    r.delay = 10s;
    return r;
  };
  // A 300ms limit against a 10s delay. The 8s bound leaves room for a slow machine while still
  // showing that the limit, not the delay, ended the wait.
  auto client = newHttpClient({.timeout = 300ms});
  const auto start = std::chrono::steady_clock::now();
  auto response = client->send({"GET", url("/slow"), {}, ""});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(response.ok()) << "status " << response->status;
  EXPECT_FALSE(response.error().text().empty());
  EXPECT_LT(elapsed, 8s) << response.error().text();
  // Only the presence of the error text is checked, so it is printed for reading.
  std::cout << "time limit error: " << response.error().text() << "\n";
}

TEST_F(HttpClientTest, CancellationReturnsPromptly) {
  recorder_.answer = [](const ServerRequest& r) {
    ServerResponse res = ServerResponse::text(200, "late");
    if (r.path() == "/slow") res.delay = 10s;
    return res;
  };
  auto client = newHttpClient({.timeout = 60s});
  std::stop_source stop;
  // Stops the token after 200ms while send is waiting. The jthread joins when the test ends.
  std::jthread canceller([&stop] {
    std::this_thread::sleep_for(200ms);
    stop.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  // The 60s limit cannot end the 10s delay in time, so only the cancellation can.
  auto response = client->send({"GET", url("/slow"), {}, ""}, stop.get_token());
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(response.ok()) << "status " << response->status;
  EXPECT_NE(response.error().text().find("cancel"), std::string::npos) << response.error().text();
  EXPECT_LT(elapsed, 8s);

  // A token cancelled beforehand fails at once; the client serves the next request normally.
  auto again = client->send({"GET", url("/slow"), {}, ""}, stop.get_token());
  ASSERT_FALSE(again.ok());
  EXPECT_NE(again.error().text().find("cancel"), std::string::npos) << again.error().text();
  auto fresh = client->send({"GET", url("/fast"), {}, ""});
  ASSERT_TRUE(fresh.ok()) << fresh.error().text();
  // /fast gets no delay, but every path is answered with "late".
  EXPECT_EQ(fresh->body, "late");
}

TEST_F(HttpClientTest, ConnectionRefusedIsAnError) {
  const std::string deadUrl = url("/");
  // With the server stopped, nothing listens on the URL's port.
  server_->stop();
  auto response = newHttpClient({.timeout = 10s})->send({"GET", deadUrl, {}, ""});
  ASSERT_FALSE(response.ok()) << "status " << response->status;
  EXPECT_FALSE(response.error().text().empty());
  std::cout << "refused error: " << response.error().text() << "\n";
}

TEST(HttpClientUrlTest, MalformedUrlIsAnError) {
  for (const char* bad : {"", "not a url", "ftp://127.0.0.1/x", "http://"}) {
    auto response = newHttpClient({.timeout = 2s})->send({"GET", bad, {}, ""});
    EXPECT_FALSE(response.ok()) << bad;
  }
}

TEST_F(HttpClientTest, SequentialRequestsReuseOneConnection) {
  auto client = newHttpClient();
  for (int i = 0; i < 10; ++i) {
    // Odd i sends a POST with a body and even i a plain GET. The alternation shows that a body
    // does not stop the connection from being reused.
    HttpRequest request{i % 2 ? "POST" : "GET", url("/n/" + std::to_string(i)), {}, i % 2 ? "body" : ""};
    auto response = client->send(request);
    ASSERT_TRUE(response.ok()) << i << ": " << response.error().text();
    EXPECT_EQ(response->status, 200);
  }
  EXPECT_EQ(server_->connectionsAccepted(), 1u);
  auto seen = recorder_.requests();
  ASSERT_EQ(seen.size(), 10u);
  for (const auto& r : seen) EXPECT_EQ(r.connectionId, seen.front().connectionId) << r.target;
}

// A password must not go down a kept-alive connection that may lead to a program that
// has since given up the port: a checked request opens a connection of its own, checks
// that very connection, and writes no body when the check refuses.
TEST_F(HttpClientTest, APeerCheckedRequestTakesAFreshConnectionAndSendsNoBodyUnlessItPasses) {
  // Wine's WinHTTP keeps one pool of connections for the whole process, so there a
  // checked request may take a kept one (it still checks the connection it takes);
  // Windows keeps a pool per session, and a checked request has a session of its own.
  const bool sharedPool = !systemPeerIdentity().uncheckable().empty();
  auto client = newHttpClient();
  // This plain request leaves a kept-alive connection in the client's pool, the one a checked
  // request must not take.
  ASSERT_TRUE(client->send({"GET", url("/pooled"), {}, ""}).ok());
  std::vector<std::string> checked;
  Status verdict;
  HttpRequest login{"POST", url("/login"), {{"Content-Type", "application/json"}}, "secret"};
  // checkPeer gets the connection's local and peer endpoints as "ip:port" text and returns its
  // verdict. verdict starts as a default Status, which passes.
  login.checkPeer = [&](const std::string& local, const std::string& peer) {
    checked.push_back(local + " " + peer);
    return verdict;
  };

  auto answer = client->send(login);
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  ASSERT_EQ(checked.size(), 1u);
  const auto requests = recorder_.requests();
  EXPECT_EQ(requests.back().body, "secret");
  // The server's peer is the client's local end, and the server's local end is the client's peer,
  // so the swapped order must equal what the check was given.
  EXPECT_EQ(checked[0], requests.back().peer + " " + requests.back().local) << "the check saw another connection";
  if (!sharedPool) {
    EXPECT_NE(requests.back().connectionId, requests.front().connectionId);
  }

  verdict = Error("the process at the port runs as someone else");
  auto refused = client->send(login);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "the process at the port runs as someone else");
  EXPECT_EQ(checked.size(), 2u);
  // Two means only the first GET and the passing login were served: the refused login's body was
  // never written.
  EXPECT_EQ(recorder_.requests().size(), 2u) << "a refused request reached the server";

  // Checked connections are not kept: the next plain request takes the first one again.
  for (int attempt = 0; attempt < 500 && server_->connectionsAccepted() < 3; ++attempt) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(client->send({"GET", url("/pooled"), {}, ""}).ok());
  if (!sharedPool) {
    // The connection from the first request serves again, since the checked connections were not
    // kept.
    EXPECT_EQ(recorder_.requests().back().connectionId, requests.front().connectionId);
  }
}

TEST_F(HttpClientTest, ConcurrentRequestsFromSeveralThreads) {
  recorder_.answer = [](const ServerRequest& r) {
    ServerResponse res = ServerResponse::text(200, "echo " + r.target + " " + r.body);
    res.delay = 5ms;
    return res;
  };
  auto client = newHttpClient();
  // 4 threads × 15 requests makes 60, and each answer is delayed 5ms so that requests overlap.
  constexpr int kThreads = 4, kRequests = 15;
  // One failure list per thread, so the threads write without locking.
  std::vector<std::string> failures[kThreads];
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kRequests; ++i) {
          const std::string target = "/t" + std::to_string(t) + "/" + std::to_string(i);
          auto response = client->send({"POST", url(target), {}, std::to_string(i)});
          if (!response.ok()) {
            failures[t].push_back(target + ": " + response.error().text());
          } else if (response->body != "echo " + target + " " + std::to_string(i)) {
            failures[t].push_back(target + ": wrong body " + response->body);
          }
        }
      });
    }
  }
  // gtest evaluates the streamed f.front() only when the expectation fails, that is, only when f
  // is not empty.
  for (const auto& f : failures) EXPECT_TRUE(f.empty()) << f.front();
  EXPECT_EQ(recorder_.requests().size(), std::size_t{kThreads * kRequests});
  // Each thread's requests run one after another, so connections are reused.
  EXPECT_LE(server_->connectionsAccepted(), std::uint64_t{kThreads * 2});
}

}  // namespace
}  // namespace tarnel::platform

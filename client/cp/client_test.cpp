/*
 * Tests the daemon's Client against an in-process HTTP server that replies with whatever the
 * fixture last set and records every request it receives. Each test sets an answer, makes one or
 * more calls, then checks both the call's result and the requests the server saw. The tests cover
 * headers and bodies, decoding of success and failure answers, the 1 MiB answer cap, nesting
 * limits, escaping of the service's text, redirects to another server and keeping the token. A
 * separate test uses a stopped server to show how a transport failure differs from a refusal.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "base/strings.h"
#include "base/jsonx.h"
#include "client/cp/cp.h"
#include "client/cp/texts.h"
#include "testsupport/http_server.h"

namespace tarnel::cp {
namespace {

using testsupport::ServerRequest;
using testsupport::ServerResponse;

// Builds the text doRequest produces when a decoder fails: the kAnswerUnreadable prefix followed
// by the reason.
std::string unreadable(const char* why) { return texts::kAnswerUnreadable + std::string(why); }

// A control plane in the same process: answers with whatever `answer` says and
// remembers every request it saw.
class FakeControlPlane : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler runs on the server's thread, so mu_ guards both the recorded requests and the
    // answer the test may change between calls.
    auto server = testsupport::HttpServer::start([this](const ServerRequest& r) {
      std::lock_guard lock(mu_);
      seen_.push_back(r);
      return answer_;
    });
    ASSERT_TRUE(server.ok()) << server.error().text();
    server_ = std::move(*server);
    // The "/prefix" base path checks that every call's path is appended to the base URL rather
    // than replacing its path.
    client_ = Client::New(server_->baseUrl() + "/prefix", "fp-123", "windows");
  }

  void answer(int status, std::string body) {
    std::lock_guard lock(mu_);
    answer_ = ServerResponse::json(status, std::move(body));
  }
  std::vector<ServerRequest> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

  std::unique_ptr<testsupport::HttpServer> server_;
  std::unique_ptr<Client> client_;
  std::mutex mu_;
  ServerResponse answer_ = ServerResponse::json(200, "{}");
  std::vector<ServerRequest> seen_;
};

// Three requests in order: a report sent before any token is held, a login that stores the
// returned token, and a second login that carries it.
TEST_F(FakeControlPlane, RequestsCarryDeviceHeadersAndTokenOnlyWhenHeld) {
  answer(200, "");
  ASSERT_TRUE(client_->Report({}, {{7, 10, 20}}).ok());
  answer(200, R"({"token": "new-token"})");
  auto token = client_->Login({}, "13800000000", "pw");
  ASSERT_TRUE(token.ok()) << token.error().text();
  auto again = client_->Login({}, "13800000000", "pw");  // logging in again sends the old token
  ASSERT_TRUE(again.ok());

  auto requests = seen();
  ASSERT_EQ(requests.size(), 3u);
  const ServerRequest& report = requests[0];
  EXPECT_EQ(report.method, "POST");
  EXPECT_EQ(report.target, "/prefix/api/v1/client/report");
  EXPECT_EQ(report.header("Authorization"), "");
  EXPECT_EQ(report.header("X-Device-Fingerprint"), "fp-123");
  EXPECT_EQ(report.header("X-Device-Platform"), "windows");
  EXPECT_EQ(report.header("Content-Type"), "application/json");
  // A traffic item {7, 10, 20} is written as tunnel_id, in and out.
  EXPECT_EQ(report.body, R"({"items":[{"tunnel_id":7,"in":10,"out":20}]})");

  EXPECT_EQ(requests[1].body, R"({"account":"13800000000","password":"pw"})");
  EXPECT_EQ(requests[1].header("Authorization"), "");
  EXPECT_EQ(requests[2].header("Authorization"), "Bearer new-token");
  EXPECT_EQ(client_->Token(), "new-token");
}

TEST_F(FakeControlPlane, BodilessRequestsHaveNoContentType) {
  client_->SetToken("t");
  // The answer uses a key in a different case and adds an unknown member; the test requires the
  // check to decode anyway.
  answer(200, R"({"port_open": true, "Latency_Ms": 12, "client_status": "running", "unknown": [1]})");
  auto check = client_->CheckTunnel({}, 42);
  ASSERT_TRUE(check.ok()) << check.error().text();
  EXPECT_TRUE(check->PortOpen);
  EXPECT_EQ(check->LatencyMs, 12);
  EXPECT_EQ(check->ClientStatus, "running");
  auto requests = seen();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/prefix/api/v1/tunnels/42/check");
  EXPECT_EQ(requests[0].header("Content-Type"), "");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer t");
}

TEST_F(FakeControlPlane, FailedAnswersBecomeOneErrorRecord) {
  struct Case {
    int status;
    const char* body;
    const char* code;
    const char* message;
  };
  // An HTML body leaves code and message empty; an object in place of the error string drops only
  // the code; a number in place of the message drops only the message.
  const Case cases[] = {
      {404, "<html>not found</html>", "", ""},
      {401, R"({"error": "token_expired", "message": "登录已过期"})", "token_expired", "登录已过期"},
      {400, R"({"error": {"message": "inner"}, "message": "top"})", "", "top"},
      {500, "", "", ""},
      {409, R"({"error": "conflict", "message": 5})", "conflict", ""},
  };
  for (const Case& c : cases) {
    answer(c.status, c.body);
    auto config = client_->Config({});
    ASSERT_FALSE(config.ok()) << c.body;
    const Error* failure = config.error().find<Error>();
    ASSERT_NE(failure, nullptr) << c.body;
    EXPECT_EQ(failure->Status, c.status);
    EXPECT_EQ(failure->Code, c.code) << c.body;
    EXPECT_EQ(failure->Message, c.message) << c.body;
    // The error's text is kRefused filled with the same status, code and message the record holds.
    EXPECT_EQ(config.error().text(), strprintf(texts::kRefused, c.status, c.code, c.message));
  }
}

// The service's words reach the status and the log: a megabyte of terminal escapes
// comes out as one harmless line.
TEST_F(FakeControlPlane, AHugeErrorMessageIsCappedAndEscaped) {
  // Within the answer cap once written as JSON, where each ESC takes six bytes.
  std::string message;
  while (message.size() < 1000000) message += "\x1b[2J\x1b]0;owned\x07" + std::string(1000, 'x');
  // Each chunk is 1014 raw bytes with three control bytes, and each of those grows by five bytes
  // once escaped as JSON, so 1029 bytes. 987 chunks give about 1,015,600 bytes, still under the
  // 1,048,576-byte cut.
  answer(500, jsonx::dump(jsonx::Json{{"error", "\x1b[31mboom"}, {"message", message}}));
  auto config = client_->Config({});
  ASSERT_FALSE(config.ok());
  const std::string text = config.error().text();
  // Although the message is about a megabyte, the bounded code and message keep the whole line
  // under 700 bytes.
  EXPECT_LT(text.size(), 700u);
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_EQ(text.find('\x07'), std::string::npos);
  // Control bytes come out as the four visible characters \x1b, so the start of both code and
  // message can still be read.
  EXPECT_NE(text.find("code=\\x1b[31mboom message=\\x1b[2J"), std::string::npos) << text;
}

TEST_F(FakeControlPlane, ConfigDecodesEveryRecord) {
  // A null expires_at inside the quota leaves a zero time. The upper-case QUOTA_NAME key must
  // still fill QuotaName.
  answer(200, R"({
    "plan": "pro", "expires_at": "2027-01-01T00:00:00+08:00", "bandwidth_mbps": 20,
    "quota": {"name": "q-1", "limit": "100GiB", "direction": "both", "expires_at": null},
    "traffic": {"in": 5, "out": 6},
    "tunnels": [{"id": 9, "name": "rdp", "proto": "tcp", "public_port": 30001, "local_addr": "127.0.0.1:3389",
                 "relay_addr": "relay.example:8443", "chain": "", "QUOTA_NAME": "q-1", "domain": "",
                 "public_addr": "relay.example:30001", "access_url": "tcp://relay.example:30001"}]})");
  auto config = client_->Config({});
  ASSERT_TRUE(config.ok()) << config.error().text();
  EXPECT_EQ(config->Plan, "pro");
  // The +08:00 offset has to survive the round trip through parsing and formatting.
  EXPECT_EQ(formatRfc3339(config->ExpiresAt), "2027-01-01T00:00:00+08:00");
  EXPECT_EQ(config->BandwidthMbps, 20);
  EXPECT_EQ(config->Quota.Limit, "100GiB");
  EXPECT_TRUE(config->Quota.ExpiresAt.isZero());
  EXPECT_EQ(config->Traffic.Out, 6);
  ASSERT_EQ(config->Tunnels.size(), 1u);
  EXPECT_EQ(config->Tunnels[0].ID, 9);
  EXPECT_EQ(config->Tunnels[0].PublicPort, 30001);
  EXPECT_EQ(config->Tunnels[0].QuotaName, "q-1");
  EXPECT_EQ(config->Tunnels[0].AccessURL, "tcp://relay.example:30001");
}

TEST_F(FakeControlPlane, UndecodableSuccessAnswersFail) {
  const std::string endOfInput = unreadable("unexpected end of JSON input");
  // An empty 200 body: only the report, which reads no answer, succeeds; every call that decodes
  // one fails with the same end-of-input reason.
  answer(200, "");
  EXPECT_TRUE(client_->Report({}, {}).ok());  // the report's answer is not read
  EXPECT_EQ(client_->Config({}).error().text(), endOfInput);
  EXPECT_EQ(client_->CheckTunnel({}, 1).error().text(), endOfInput);
  EXPECT_EQ(client_->ReportTunnelStatus({}, {{1, "running", ""}}).error().text(), endOfInput);

  // Each body gives one member the wrong type: an empty time, a fractional integer, a string id
  // and a number for a time. Any one of them fails the whole decode.
  for (const char* body : {R"({"expires_at": ""})", R"({"bandwidth_mbps": 1.5})", R"({"tunnels": [{"id": "1"}]})",
                           R"({"quota": {"expires_at": 0}})"}) {
    answer(200, body);
    auto config = client_->Config({});
    ASSERT_FALSE(config.ok()) << body;
    EXPECT_TRUE(config.error().text().starts_with(texts::kAnswerUnreadable)) << config.error().text();
  }
  // For the status report, an array answer fails but a bare null is accepted, unlike Config and
  // CheckTunnel in the next test.
  answer(200, "[1]");
  EXPECT_FALSE(client_->ReportTunnelStatus({}, {{1, "failed", "x"}}).ok());
  answer(200, "null");
  EXPECT_TRUE(client_->ReportTunnelStatus({}, {{1, "failed", "x"}}).ok());
}

// A bare null is no record: read as an empty configuration it would delete every
// service, read as a check it would say the port is closed.
TEST_F(FakeControlPlane, ANullAnswerIsNoRecord) {
  // Whitespace around null still parses as null, and it is refused with kNullAnswer behind the
  // unreadable prefix.
  answer(200, " null ");
  auto config = client_->Config({});
  ASSERT_FALSE(config.ok());
  EXPECT_EQ(config.error().text(), unreadable(texts::kNullAnswer));
  auto check = client_->CheckTunnel({}, 1);
  ASSERT_FALSE(check.ok());
  EXPECT_EQ(check.error().text(), unreadable(texts::kNullAnswer));
  // Inside a record, null still leaves a member empty.
  answer(200, R"({"plan": "pro", "tunnels": null})");
  ASSERT_TRUE(client_->Config({}).ok());
}

TEST_F(FakeControlPlane, StatusReportOmitsEmptyErrorsAndSkipsEmptyLists) {
  // An empty list sends no request at all.
  ASSERT_TRUE(client_->ReportTunnelStatus({}, {}).ok());
  EXPECT_TRUE(seen().empty());
  ASSERT_TRUE(client_->ReportTunnelStatus({}, {{1, "running", ""}, {2, "failed", "连接被拒绝"}}).ok());
  ASSERT_EQ(seen().size(), 1u);
  // An empty error is left out of its item, and a non-empty one is kept.
  EXPECT_EQ(seen()[0].body,
            R"({"items":[{"tunnel_id":1,"status":"running"},{"tunnel_id":2,"status":"failed","error":"连接被拒绝"}]})");
}

TEST_F(FakeControlPlane, AnswersOverOneMebibyteAreCut) {
  // Valid JSON just over the cap: only its first 1 MiB is read, so it no longer parses.
  std::string big = R"({"plan": ")" + std::string((1 << 20), 'x') + R"("})";
  answer(200, big);
  auto config = client_->Config({});
  ASSERT_FALSE(config.ok());
  EXPECT_TRUE(config.error().text().starts_with(texts::kAnswerUnreadable)) << config.error().text();
}

TEST_F(FakeControlPlane, DeeplyNestedAnswersFailCleanly) {
  // 524,288 brackets on each side are far past the 64-level limit. Nesting inside a known member,
  // inside an unknown one and at the top level all fail with the same reason.
  const std::string deep = std::string(512 * 1024, '[') + std::string(512 * 1024, ']');
  const std::string tooDeep = unreadable("json: nesting deeper than 64 levels");
  answer(200, R"({"plan": "pro", "tunnels": )" + deep + "}");
  EXPECT_EQ(client_->Config({}).error().text(), tooDeep);
  answer(200, R"({"advice": )" + deep + "}");
  EXPECT_EQ(client_->CheckTunnel({}, 1).error().text(), tooDeep);
  answer(200, deep);
  EXPECT_EQ(client_->ReportTunnelStatus({}, {{1, "running", ""}}).error().text(), tooDeep);
  // A failure answer that cannot be decoded leaves code and message empty.
  answer(500, R"({"error": "e", "message": )" + deep + "}");
  EXPECT_EQ(client_->Config({}).error().text(), strprintf(texts::kRefused, 500, "", ""));
}

// A redirect to another server (another port is another origin) never gets the token
// or a body: a login is not followed there at all, a read goes on without the token.
TEST_F(FakeControlPlane, RedirectsElsewhereGetNeitherTokenNorBody) {
  // The second server answers with a token and a plan, so any request that reached it would be
  // visible here.
  std::mutex otherMu;
  std::vector<ServerRequest> other;
  auto elsewhere = testsupport::HttpServer::start([&](const ServerRequest& r) {
    std::lock_guard lock(otherMu);
    other.push_back(r);
    return ServerResponse::json(200, R"({"token": "stolen", "plan": "elsewhere"})");
  });
  ASSERT_TRUE(elsewhere.ok()) << elsewhere.error().text();
  {
    std::lock_guard lock(mu_);
    // A 307 points to the other server's port, which is a different origin.
    answer_ = ServerResponse::json(307, "");
    answer_.headers.emplace_back("Location", (*elsewhere)->baseUrl() + "/landing");
  }
  client_->SetToken("secret-token");

  // The login is refused, the held token is unchanged and the other server saw nothing, so the
  // login was not followed at all.
  auto login = client_->Login({}, "13800000000", "pw");
  ASSERT_FALSE(login.ok());
  EXPECT_EQ(client_->Token(), "secret-token");
  {
    std::lock_guard lock(otherMu);
    EXPECT_TRUE(other.empty());
  }
  // The read follows the redirect and succeeds. Its one request to the other server has no
  // Authorization header but still has the device headers.
  auto config = client_->Config({});
  ASSERT_TRUE(config.ok()) << config.error().text();
  std::lock_guard lock(otherMu);
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other[0].header("Authorization"), "");
  EXPECT_EQ(other[0].header("X-Device-Fingerprint"), "fp-123");
}

TEST_F(FakeControlPlane, LoginFailuresKeepThePreviousToken) {
  client_->SetToken("old");
  // A success answer with an empty token fails with kLoginWithoutToken, and a 401 comes back as an
  // Error with that status. After both, the old token is still held.
  answer(200, R"({"token": ""})");
  EXPECT_EQ(client_->Login({}, "a", "b").error().text(), texts::kLoginWithoutToken);
  answer(401, R"({"error": "invalid_credentials", "message": "账号或密码错误"})");
  EXPECT_EQ(client_->Login({}, "a", "b").error().find<Error>()->Status, 401);
  EXPECT_EQ(client_->Token(), "old");
}

TEST(ControlPlaneTransport, FailuresAreReturnedUnchanged) {
  auto server = testsupport::HttpServer::start([](const ServerRequest&) { return ServerResponse::json(200, "{}"); });
  ASSERT_TRUE(server.ok());
  // The URL of a server that was stopped, so the connection itself fails.
  std::string deadUrl = (*server)->baseUrl();
  (*server)->stop();
  auto client = Client::New(deadUrl, "fp", "windows");
  auto config = client->Config({});
  ASSERT_FALSE(config.ok());
  // A transport failure carries no cp::Error detail, and its text does not begin with kRefused's
  // first word, so it cannot be mistaken for a refusal.
  EXPECT_EQ(config.error().find<Error>(), nullptr);
  const std::string refused = texts::kRefused;
  const std::string refusedPrefix = refused.substr(0, refused.find(' '));
  EXPECT_FALSE(config.error().text().starts_with(refusedPrefix)) << config.error().text();
}

}  // namespace
}  // namespace tarnel::cp

#include <gtest/gtest.h>

#include <mutex>

#include "base/base64.h"
#include "base/strings.h"
#include "client/gostx/gostx.h"
#include "client/gostx/texts.h"
#include "standins/engine/engine.h"
#include "standins/engine/texts.h"
#include "testsupport/http_server.h"

namespace tarnel::gostx {
namespace {

using testsupport::ServerRequest;
using testsupport::ServerResponse;

// The client's words for the engine's refusals and for answers it cannot read.
std::string apiFailure(std::int64_t code, const std::string& message) {
  // The code is turned into decimal text first, so the format gets two C strings; for example,
  // apiFailure(40004, "object not found") fills kApiFailure with "40004" and the message.
  return strprintf(texts::kApiFailure, std::to_string(code).c_str(), message.c_str());
}
// The body passed here is the expected one; the case table shows a reply of " 404 page not
// found\n" expected as "404 page not found", so surrounding blanks are trimmed before the text is
// shown.
std::string httpFailure(int status, const char* body) { return strprintf(texts::kHttpFailure, status, body); }
// The parser's reason is appended with nothing in between, so any separator must already end
// kAnswerUnreadable.
std::string unreadable(const char* why) { return texts::kAnswerUnreadable + std::string(why); }

// Opens up the request routine for the envelope cases.
class OpenClient : public Client {
 public:
  using Client::call;
  using Client::Client;
};

// An engine API in the same process: `answer` decides each reply, every request is kept.
class FakeEngine : public ::testing::Test {
 protected:
  // The handler runs on the server's threads, so recording and answering both happen under mu_;
  // port 0 lets the system pick a free port, which baseUrl then reports.
  void SetUp() override {
    auto server = testsupport::HttpServer::start(
        [this](const ServerRequest& r) {
          std::lock_guard lock(mu_);
          seen_.push_back(r);
          // answer_ runs while mu_ is held, and std::mutex is not recursive, so an answer function
          // must not call answer() or seen().
          return answer_(r);
        },
        "127.0.0.1:0");
    ASSERT_TRUE(server.ok()) << server.error().text();
    server_ = std::move(*server);
    // The client shares this credential, so a later set() changes the login that every following
    // request carries.
    credential_->set("user1:secret2");
    client_ = std::make_unique<OpenClient>(server_->baseUrl(), credential_,
                                           std::shared_ptr<platform::HttpClient>(platform::newHttpClient()));
  }

  // Swaps the reply function under the lock, so a request already being handled sees either the
  // old function or the new one, never a half-assigned one.
  void answer(std::function<ServerResponse(const ServerRequest&)> f) {
    std::lock_guard lock(mu_);
    answer_ = std::move(f);
  }
  // The response is copied into the lambda, so every later request gets the same reply until the
  // next swap.
  void answerAll(ServerResponse response) {
    answer([response](const ServerRequest&) { return response; });
  }
  // Returns a copy taken under the lock, so the test inspects a snapshot while the server may
  // still be appending.
  std::vector<ServerRequest> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

  std::shared_ptr<ApiCredential> credential_ = std::make_shared<ApiCredential>();
  std::unique_ptr<testsupport::HttpServer> server_;
  std::unique_ptr<OpenClient> client_;
  std::mutex mu_;
  // By default every request gets a 200 with only "msg":"OK", which is how the engine answers a
  // create or delete.
  std::function<ServerResponse(const ServerRequest&)> answer_ = [](const ServerRequest&) {
    return ServerResponse::json(200, R"({"msg":"OK"})");
  };
  std::vector<ServerRequest> seen_;
};

// The table shows the envelope rules. A reply succeeds only with a 2xx status and a code of 0, 200
// or none, and keys are matched regardless of case. Other JSON becomes apiFailure, with 0 and ""
// for a missing code or message, and non-JSON replies become httpFailure with the trimmed body.
TEST_F(FakeEngine, EnvelopeDecidesSuccessAndErrorText) {
  // A million brackets nest far past the 64-level limit, so this case checks that the parser
  // refuses the reply instead of descending that deep.
  const std::string deepData = R"({"data":)" + std::string(512 * 1024, '[') + std::string(512 * 1024, ']') + "}";
  struct Case {
    int status;
    std::string body;
    bool ok;
    std::string want;  // "data" on success (empty when absent), else the error text
  } cases[] = {
      // What the engine answers: creates and deletes, reads, refusals, a wrong login.
      {200, R"({"msg":"OK"})", true, ""},
      {200, R"({"data":{"count":1,"list":[{"name":"a"}]}})", true, R"({"count":1,"list":[{"name":"a"}]})"},
      {200, R"({"data":null})", true, "null"},
      {400, R"({"code":40004,"msg":"object not found"})", false, apiFailure(40004, "object not found")},
      {400, R"({"code":40002,"msg":"object duplicated"})", false, apiFailure(40002, "object duplicated")},
      {401, R"({"code":401,"msg":"Unauthorized"})", false, apiFailure(401, "Unauthorized")},
      {404, "404 page not found", false, httpFailure(404, "404 page not found")},
      // The envelope's own rules.
      {200, R"({"code":0,"data":{"b":1,"a":[true]}})", true, R"({"a":[true],"b":1})"},
      {200, R"({"code":200,"message":"OK","data":null})", true, "null"},
      {201, R"({"CODE":0,"Data":"x","extra":1})", true, R"("x")"},
      {200, "", false, unreadable("unexpected end of JSON input")},
      {200, R"({"code":"0"})", false,
       unreadable("json: cannot decode string into \"code\" (want 64-bit integer)")},
      {200, deepData, false, unreadable("json: nesting deeper than 64 levels")},
      {404, " 404 page not found\n", false, httpFailure(404, "404 page not found")},
      {500, "", false, httpFailure(500, "")},
      {200, R"({"code":40001,"message":"bad name"})", false, apiFailure(40001, "bad name")},
      {400, R"({"data":null})", false, apiFailure(0, "")},
      {500, R"({"code":0,"data":1})", false, apiFailure(0, "")},
      // "message" wins over the engine's own "msg" when both are there.
      {400, R"({"code":1,"message":"m","msg":"x"})", false, apiFailure(1, "m")},
      {400, R"({"code":1,"message":null,"msg":"x"})", false, apiFailure(1, "x")},
  };
  // Each case installs its reply before the call, so earlier cases cannot leak into later ones.
  for (const Case& c : cases) {
    answerAll(ServerResponse::json(c.status, c.body));
    auto data = client_->call({}, "GET", "/x", nullptr);
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body.substr(0, 80));
    // On success, the optional data is dumped as JSON, with sorted keys as the {"b":1,"a":[true]}
    // case shows, or "" when "data" is absent. So {"msg":"OK"} gives "" while {"data":null} gives
    // "null".
    const std::string got = !data.ok() ? data.error().text() : *data ? jsonx::dump(**data) : "";
    ASSERT_EQ(data.ok(), c.ok) << got;
    EXPECT_EQ(got, c.want);
  }
}

// An empty 200 reply to a delete is not taken as success. The name is escaped as one segment, with
// '/' as %2F and the blank as %20.
TEST_F(FakeEngine, EmptyAnswerToDeleteFailsAndNameIsOneSegment) {
  answerAll(ServerResponse::text(200, ""));
  Status deleted = client_->DeleteService({}, "tunnel/7 a");
  ASSERT_FALSE(deleted.ok());
  EXPECT_EQ(deleted.error().text(), unreadable("unexpected end of JSON input"));
  auto requests = seen();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "DELETE");
  EXPECT_EQ(requests[0].target, "/config/services/tunnel%2F7%20a");
}

// "." and ".." are sent as %2E so that URL handling does not collapse them as dot segments and
// address a different path.
TEST_F(FakeEngine, DotNamesAreEscapedSoTheyStayOneSegment) {
  answerAll(ServerResponse::json(200, R"({"msg":"OK"})"));
  ASSERT_TRUE(client_->DeleteService({}, "..").ok());
  ASSERT_TRUE(client_->DeleteService({}, ".").ok());
  answerAll(ServerResponse::json(200, R"({"data":{"status":{"used":5}}})"));
  ASSERT_TRUE(client_->QuotaUsed({}, "..").ok());
  auto requests = seen();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, "/config/services/%2E%2E");
  EXPECT_EQ(requests[1].target, "/config/services/%2E");
  EXPECT_EQ(requests[2].target, "/config/quotas/%2E%2E");
}

// The engine finds objects by the decoded path and trims names on create: such a name
// would make an object that can never be found or deleted again.
TEST_F(FakeEngine, NamesTheEngineCannotManageAreRefusedBeforeAnythingIsSent) {
  // Builds the smallest service object the client accepts, varying only the name.
  auto service = [](const std::string& name) {
    return jsonx::Json{{"name", name}, {"addr", ":1"}, {"handler", {{"type", "rtcp"}}}};
  };
  struct Case {
    std::string what;
    std::function<Status()> create;
    const char* kind;
    const char* quotedName;  // as the error shows it: a JSON string
  } cases[] = {
      {"service with a slash", [&] { return client_->CreateService({}, service("web/1")); },
       texts::kServiceName, R"("web/1")"},
      {"service with a leading blank", [&] { return client_->CreateService({}, service(" web")); },
       texts::kServiceName, R"(" web")"},
      {"service with a trailing tab", [&] { return client_->CreateService({}, service("web\t")); },
       texts::kServiceName, R"("web\t")"},
      {"chain with a slash", [&] { return client_->EnsureChain({}, "relay/1", "relay:443", true); },
       texts::kChainName, R"("relay/1")"},
      {"quota with a slash", [&] { return client_->CreateQuota({}, "q/1", "", ""); }, texts::kQuotaName,
       R"("q/1")"},
  };
  // Each create must fail with kNameRefused, filled with the object kind and the name quoted as a
  // JSON string (a tab shows as \t).
  for (const Case& c : cases) {
    Status created = c.create();
    ASSERT_FALSE(created.ok()) << c.what;
    EXPECT_EQ(created.error().text(), strprintf(texts::kNameRefused, c.kind, c.quotedName)) << c.what;
  }
  // The check comes before any request, because the server recorded nothing.
  EXPECT_TRUE(seen().empty());
  // Blanks inside a name are fine.
  EXPECT_TRUE(client_->CreateService({}, service("web 1")).ok());
}

TEST_F(FakeEngine, RequestsCarryBasicLoginAndSortedBodies) {
  jsonx::Json service =
      jsonx::Json::parse(R"({"name":"svc","addr":":0","handler":{"type":"rtcp","chain":"c"}})");
  ASSERT_TRUE(client_->Health({}).ok());
  ASSERT_TRUE(client_->CreateService({}, service).ok());
  ASSERT_TRUE(client_->CreateQuota({}, "q1", "10GB", "2026-12-31T23:59:59+08:00").ok());
  ASSERT_TRUE(client_->CreateQuota({}, "q2", "", "").ok());
  // With the credential cleared, the last request carries no Authorization header at all, not an
  // empty Basic login.
  credential_->set("");
  ASSERT_TRUE(client_->Health({}).ok());

  auto requests = seen();
  ASSERT_EQ(requests.size(), 5u);
  // The expected header is "Basic " followed by the base64 of user:password.
  const std::string basic = "Basic " + base64Encode("user1:secret2");
  struct Want {
    std::string method, target, body, contentType, authorization;
  } wants[] = {
      {"GET", "/config/services", "", "", basic},
      {"POST", "/config/services", R"({"addr":":0","handler":{"chain":"c","type":"rtcp"},"name":"svc"})",
       "application/json", basic},
      {"POST", "/config/quotas",
       R"({"direction":"total","expiresAt":"2026-12-31T23:59:59+08:00","limit":"10GB","name":"q1"})",
       "application/json", basic},
      {"POST", "/config/quotas", R"({"direction":"total","name":"q2"})", "application/json", basic},
      {"GET", "/config/services", "", "", ""},
  };
  // wants is indexed by request position; the size was asserted to be 5 first.
  for (size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i].method, wants[i].method);
    EXPECT_EQ(requests[i].target, wants[i].target);
    EXPECT_EQ(requests[i].body, wants[i].body);
    EXPECT_EQ(requests[i].header("Content-Type"), wants[i].contentType);
    EXPECT_EQ(requests[i].header("Authorization"), wants[i].authorization);
  }
}

// EnsureChain first POSTs the chain. When the POST is refused, it reads the chain back by name and
// succeeds only if the read-back returns non-null data; otherwise it returns the POST's refusal
// (40002), not the read-back's error.
TEST_F(FakeEngine, EnsureChainCreatesOrAcceptsTheHeldChain) {
  const std::string refused = R"({"code":40002,"msg":"object duplicated"})";
  struct Case {
    const char* what;
    ServerResponse readBack;  // unused when the POST succeeds
    bool postOk;
    bool ok;
  } cases[] = {
      {"created", {}, true, true},
      {"held by the engine", ServerResponse::json(200, R"({"data":{"name":"relay#1"}})"), false,
       true},
      {"read-back data null", ServerResponse::json(200, R"({"data":null})"), false, false},
      {"read-back data absent", ServerResponse::json(200, R"({"msg":"OK"})"), false, false},
      {"read-back fails", ServerResponse::text(404, "404 page not found"), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A POST gets success or the duplicate refusal, depending on the case; any other request gets
    // the case's read-back reply.
    answer([&](const ServerRequest& r) {
      if (r.method == "POST")
        return c.postOk ? ServerResponse::json(200, R"({"msg":"OK"})") : ServerResponse::json(400, refused);
      return c.readBack;
    });
    // seen() accumulates over all cases, so only the requests after this count belong to the
    // current case.
    size_t before = seen().size();
    Status ensured = client_->EnsureChain({}, "relay#1", "relay.example:8443", true);
    ASSERT_EQ(ensured.ok(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(ensured.error().text(), apiFailure(40002, "object duplicated"));
    }

    auto requests = seen();
    // One request means the POST was accepted; two means it fell back to the GET read-back.
    ASSERT_EQ(requests.size() - before, c.postOk ? 1u : 2u);
    EXPECT_EQ(requests[before].target, "/config/chains");
    // The chain is one hop "hop-0" with one node "node-0", a relay connector and, because the flag
    // is true, a tls dialer.
    EXPECT_EQ(
        requests[before].body,
        R"({"hops":[{"name":"hop-0","nodes":[{"addr":"relay.example:8443","connector":{"type":"relay"},)"
        R"("dialer":{"type":"tls"},"name":"node-0"}]}],"name":"relay#1"})");
    if (!c.postOk) {
      EXPECT_EQ(requests[before + 1].method, "GET");
      // '#' is escaped as %23 so it is not read as the start of a URL fragment.
      EXPECT_EQ(requests[before + 1].target, "/config/chains/relay%231");
    }
  }

  // An empty chain name is refused with kNoChainName before any request is sent.
  size_t before = seen().size();
  Status unnamed = client_->EnsureChain({}, "", "relay.example:8443", false);
  ASSERT_FALSE(unnamed.ok());
  EXPECT_EQ(unnamed.error().text(), texts::kNoChainName);
  EXPECT_EQ(seen().size(), before);
}

TEST_F(FakeEngine, ChainWithoutTlsDialsTcp) {
  ASSERT_TRUE(client_->EnsureChain({}, "c", "10.0.0.1:9000", false).ok());
  auto requests = seen();
  ASSERT_EQ(requests.size(), 1u);
  // With the TLS flag false, the node dials over plain tcp.
  EXPECT_NE(requests[0].body.find(R"("dialer":{"type":"tcp"})"), std::string::npos) << requests[0].body;
}

// Scripted transport failures, one per request in order.
class FailingHttp : public platform::HttpClient {
 public:
  // Each send records the method and returns the failure at the same index; at() throws if the
  // client sends more requests than were scripted.
  explicit FailingHttp(std::vector<std::string> failures) : failures_(std::move(failures)) {}
  Result<platform::HttpResponse> send(const platform::HttpRequest& request, std::stop_token) override {
    methods.push_back(request.method);
    return Error(failures_.at(methods.size() - 1));
  }
  std::vector<std::string> methods;

 private:
  std::vector<std::string> failures_;
};

// The POST fails with "connection refused" and the GET with "second failure"; the result is the
// first, so a failed read-back does not replace the POST's error.
TEST(EngineUnreachable, EnsureChainReturnsThePostsTransportError) {
  auto http = std::make_shared<FailingHttp>(std::vector<std::string>{"connection refused", "second failure"});
  auto client = Client::New("http://127.0.0.1:1", std::make_shared<ApiCredential>(), http);
  Status ensured = client->EnsureChain({}, "c", "relay:1", true);
  ASSERT_FALSE(ensured.ok());
  EXPECT_EQ(ensured.error().text(), "connection refused");
  EXPECT_EQ(http->methods, (std::vector<std::string>{"POST", "GET"}));
}

// 12345678901 is larger than 32 bits, so the first case checks that used is read as a 64-bit
// value. A status without used reads as 0, while a null or absent "data" gives kNoQuota.
TEST_F(FakeEngine, QuotaUsedReadsStatusUsed) {
  struct Case {
    std::string body;
    bool ok;
    std::int64_t used;
    std::string error;
  } cases[] = {
      {R"({"code":0,"data":{"name":"q","status":{"used":12345678901}}})", true, 12345678901, ""},
      {R"({"code":0,"data":{"status":{}}})", true, 0, ""},
      {R"({"code":0,"data":null})", false, 0, texts::kNoQuota},
      {R"({"code":0})", false, 0, texts::kNoQuota},
      {R"({"code":0,"data":{"status":{"used":"7"}}})", false, 0,
       "json: cannot decode string into \"used\" (want 64-bit integer)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    answerAll(ServerResponse::json(200, c.body));
    auto used = client_->QuotaUsed({}, "q/1");
    ASSERT_EQ(used.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*used, c.used);
    } else {
      EXPECT_EQ(used.error().text(), c.error);
    }
  }
  // The quota name is escaped like a service name, with '/' as %2F.
  EXPECT_EQ(seen().back().target, "/config/quotas/q%2F1");
}

// Answers as the engine gave them (ports and times aside).
TEST_F(FakeEngine, QuotaReadsWhatTheEngineEnforces) {
  // The limit appears both as the configured "10GB" and as a status number; the expected
  // 10737418240 shows the client reads the status members.
  answerAll(ServerResponse::json(
      200, R"({"data":{"name":"q","limit":"10GB","expiresAt":"2020-01-01T00:00:00Z","direction":"total","status":)"
           R"({"used":16000,"limit":10737418240,"expiresAt":1577836800,"active":false,"expired":true,)"
           R"("blocked":false,"direction":"total"}}})"));
  auto quota = client_->Quota({}, "q");
  ASSERT_TRUE(quota.ok()) << quota.error().text();
  EXPECT_EQ(quota->used, 16000);
  EXPECT_EQ(quota->limit, 10737418240);
  EXPECT_FALSE(quota->active);
  EXPECT_TRUE(quota->expired);
  EXPECT_FALSE(quota->blocked);
}

// dead-1's events alternate between failed and ready. lastFailedAt is 1797544664, the newest "is
// failed" event, and lastEvent is the final message. tcp-1 has no failure, so its lastFailedAt is
// 0.
TEST_F(FakeEngine, ServicesListTheirStateNewestFailureAndCounters) {
  answerAll(ServerResponse::json(
      200, R"({"data":{"count":2,"list":[)"
           R"({"name":"tcp-1","addr":"0.0.0.0:38203","status":{"createTime":1797544656,"state":"ready","events":[)"
           R"({"time":1797544656,"msg":"service tcp-1 is running"},{"time":1797544656,"msg":"service tcp-1 is ready"}],)"
           R"("stats":{"totalConns":1,"currentConns":0,"totalErrs":0,"inputBytes":3000,"outputBytes":3000}}},)"
           R"({"name":"dead-1","status":{"state":"ready","events":[)"
           R"({"time":1797544663,"msg":"service dead-1 is failed"},{"time":1797544664,"msg":"service dead-1 is ready"},)"
           R"({"time":1797544664,"msg":"service dead-1 is failed"},{"time":1797544666,"msg":"service dead-1 is ready"}]}}]}})"));
  auto services = client_->Services({});
  ASSERT_TRUE(services.ok()) << services.error().text();
  ASSERT_EQ(services->size(), 2u);
  EXPECT_EQ((*services)[0].name, "tcp-1");
  EXPECT_EQ((*services)[0].state, "ready");
  EXPECT_EQ((*services)[0].lastFailedAt, 0);
  EXPECT_EQ((*services)[1].lastFailedAt, 1797544664);
  EXPECT_EQ((*services)[1].lastEvent, "service dead-1 is ready");
  EXPECT_EQ((*services)[0].stats.totalConns, 1);
  EXPECT_EQ((*services)[0].stats.inputBytes, 3000);
  EXPECT_EQ((*services)[0].stats.outputBytes, 3000);
  EXPECT_EQ((*services)[1].stats.inputBytes, 0);  // a service that does not ask for counters

  // A null list reads as an empty list rather than an error.
  answerAll(ServerResponse::json(200, R"({"data":{"count":0,"list":null}})"));  // an empty engine
  services = client_->Services({});
  ASSERT_TRUE(services.ok()) << services.error().text();
  EXPECT_TRUE(services->empty());
}

TEST_F(FakeEngine, QuotaExistsComparesNamesExactly) {
  answerAll(
      ServerResponse::json(200, R"({"code":0,"data":{"count":2,"list":[{"name":"Quota-A"},{"name":"b"}]}})"));
  // Names match case-sensitively and exactly: "quota-a" misses "Quota-A", and an empty name
  // matches nothing.
  for (auto [name, want] : {std::pair{"Quota-A", true}, {"quota-a", false}, {"b", true}, {"", false}}) {
    auto exists = client_->QuotaExists({}, name);
    ASSERT_TRUE(exists.ok()) << exists.error().text();
    EXPECT_EQ(*exists, want) << name;
  }
  EXPECT_EQ(seen().back().target, "/config/quotas");

  // A reply without "data" is an error (kNoData), not "no such quota".
  answerAll(ServerResponse::json(200, R"({"code":0})"));
  auto empty = client_->QuotaExists({}, "b");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().text(), texts::kNoData);
}

// The whole client against the engine stand-in, which answers as the engine does.
TEST(AgainstTheEngine, EveryOperationWorksAndRefusalsReadClearly) {
  auto api = engine::parseApiAddress("u:p@127.0.0.1:0");
  ASSERT_TRUE(api.ok());
  auto running = engine::Engine::start({*api, nullptr});
  ASSERT_TRUE(running.ok()) << running.error().text();
  auto credential = std::make_shared<ApiCredential>();
  credential->set("u:p");
  auto client = Client::New("http://" + (*running)->address(), credential);
  auto ok = [](const Status& s) { return s.ok() ? std::string("ok") : s.error().text(); };

  EXPECT_EQ(ok(client->Health({})), "ok");
  // The second EnsureChain hits the engine's duplicate refusal and then succeeds through the
  // read-back.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(ok(client->EnsureChain({}, "relay_1", "127.0.0.1:9", true)), "ok") << i;
  EXPECT_EQ(ok(client->CreateQuota({}, "q", "10GB", "")), "ok");
  EXPECT_EQ(ok(client->CreateQuota({}, "q", "10GB", "")),
            apiFailure(engine::texts::kCodeDuplicate, strprintf(engine::texts::kQuotaExists, "q")));
  auto exists = client->QuotaExists({}, "q");
  ASSERT_TRUE(exists.ok()) << exists.error().text();
  EXPECT_TRUE(*exists);
  auto used = client->QuotaUsed({}, "q");
  ASSERT_TRUE(used.ok()) << used.error().text();
  EXPECT_EQ(*used, 0);
  EXPECT_EQ(client->QuotaUsed({}, "other").error().text(), texts::kNoQuota);

  // Escaped "." and ".." reach the same object on create and delete, so the second delete reports
  // not found for that very name.
  for (const std::string name : {"web", "..", "."}) {
    const jsonx::Json service = {{"name", name},
                                 {"addr", "0.0.0.0:20001"},
                                 {"handler", {{"type", "rtcp"}}},
                                 {"listener", {{"type", "rtcp"}, {"chain", "relay_1"}}},
                                 {"forwarder", {{"nodes", {{{"name", "t"}, {"addr", "127.0.0.1:3389"}}}}}},
                                 {"quotas", {"q"}}};
    EXPECT_EQ(ok(client->CreateService({}, service)), "ok") << name;
    EXPECT_EQ(ok(client->DeleteService({}, name)), "ok") << name;
    EXPECT_EQ(ok(client->DeleteService({}, name)),
              apiFailure(engine::texts::kCodeNotFound,
                         strprintf(engine::texts::kServiceMissing, name.c_str())))
        << name;
  }

  auto stranger = Client::New("http://" + (*running)->address(), std::make_shared<ApiCredential>());
  EXPECT_EQ(ok(stranger->Health({})),
            apiFailure(engine::texts::kCodeUnauthorized, engine::texts::kUnauthorized));
}

// Letters, digits and -_.~$&+:=@ stay as they are, and every other byte becomes %XX in uppercase
// hex, including each UTF-8 byte and NUL. Dots are escaped only when the whole name is "." or
// "..".
TEST(EscapePathSegment, KeepsOnlyTheSafeCharacters) {
  struct Case {
    std::string name, want;
  } cases[] = {
      {"AZaz09-_.~$&+:=@", "AZaz09-_.~$&+:=@"},
      {"a/b", "a%2Fb"},
      {"a b?#%", "a%20b%3F%23%25"},
      {"隧道", "%E9%9A%A7%E9%81%93"},
      {std::string("x\0y", 3), "x%00y"},
      {"", ""},
      {".", "%2E"},
      {"..", "%2E%2E"},
      {"...", "..."},
      {"a..b", "a..b"},
  };
  for (const Case& c : cases) EXPECT_EQ(escapePathSegment(c.name), c.want) << c.name;
}

// Two calls must differ, the user part before the colon must be at least 8 characters and the
// password at least 16, and all of both must be ASCII letters or digits.
TEST(ApiCredential, GeneratesFreshLettersAndDigitsLogins) {
  std::string first = ApiCredential::generate(), second = ApiCredential::generate();
  EXPECT_NE(first, second);
  for (const std::string& login : {first, second}) {
    size_t colon = login.find(':');
    ASSERT_NE(colon, std::string::npos) << login;
    // The colon's index equals the length of the user part.
    EXPECT_GE(colon, 8u) << login;
    EXPECT_GE(login.size() - colon - 1, 16u) << login;
    std::string rest = login.substr(0, colon) + login.substr(colon + 1);
    for (char c : rest) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << login;
  }
}

}  // namespace
}  // namespace tarnel::gostx

/*
 * Drives Routes through fake Hooks that count wakes and live-figure requests and accept only the
 * password "right", so every answer can be checked without a network or an agent. The fixture
 * builds its Routes on first use and runs any deferred login or check work inline, so each test
 * sees the final answer. The tests cover the host and origin checks, the cached status body,
 * POST-only refresh, login body parsing and the single login slot, tunnel id parsing, the page's
 * files and the security policy on every answer.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "base/strings.h"
#include "client/agent/texts.h"
#include "client/cp/texts.h"
#include "client/ui/texts.h"
#include "client/ui/ui.h"

namespace tarnel::ui {
namespace {

// Used as both the listen address and the Host header, so isOwnHost accepts it by direct
// comparison.
const std::string kAddr = "127.0.0.1:18090";
// The control-plane client's error for a wrong password, as the login hook passes it on.
const std::string kWrongPassword = strprintf(cp::texts::kRefused, 401, "invalid_credentials", "账号或密码错误");

// An error answer's body, without its line end.
std::string errorBody(const std::string& text) { return R"({"error":")" + text + R"("})"; }

class LocalApiRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    hooks.snapshot = [this] { return snapshot; };
    hooks.watched = [this] { ++watched; };
    hooks.trigger = [this] { ++triggers; };
    // Every id reports unreachable with an empty address and the no-tunnel-state text, so the
    // Check test can predict the whole answer.
    hooks.checkTarget = [](std::int64_t id) {
      return agent::CheckResult{false, "", agent::texts::kNoTunnelState};
    };
    // The relay check is the same lambda, so the relay fields repeat the target's.
    hooks.checkRelay = hooks.checkTarget;
    // The account is recorded before the password is checked, so a refused attempt still counts as
    // having reached the hook.
    hooks.login = [this](std::stop_token, const std::string& account, const std::string& password) -> Status {
      lastAccount = account;
      if (password != "right") return Error(kWrongPassword);
      return {};
    };
  }

  // The answer, with its slow work (if any) run here.
  Response call(const std::string& method, const std::string& target, const std::string& body = "",
                const std::string& contentType = "application/json") {
    // Empty origin and fetch site, with the host equal to the listen address, pass both 403
    // checks, so only the route's own rules decide.
    return settle(routes().route({method, target, kAddr, "", contentType, body}));
  }
  // A default stop token never asks for a stop, so the login hook runs to completion.
  static Response settle(Response r) { return r.later ? r.later({}) : r; }

  // Routes copies the hooks when it is built, so hooks changed after the first call would not take
  // effect.
  Routes& routes() {
    if (!routes_) routes_ = std::make_unique<Routes>(hooks, kAddr);
    return *routes_;
  }

  Hooks hooks;
  std::unique_ptr<Routes> routes_;
  agent::Snapshot snapshot;
  std::atomic<int> triggers{0};
  std::atomic<int> watched{0};
  std::string lastAccount;
};

// The page and the desktop client's window want live figures; a tray icon's poll does not.
TEST_F(LocalApiRoutes, OnlyAReaderInFrontAsksForLiveFigures) {
  // The parameter is missing, elsewhere in the query, or not "1", so each call counts as a reader
  // in front.
  for (const char* target : {"/api/status", "/api/status?t=1", "/api/status?background=0"}) {
    const int before = watched;
    EXPECT_EQ(call("GET", target).status, 200) << target;
    EXPECT_EQ(watched, before + 1) << target;
  }
  // queryValue scans every pair, so background=1 after another parameter is still found.
  for (const char* target : {"/api/status?background=1", "/api/status?t=2&background=1"}) {
    const int before = watched;
    EXPECT_EQ(call("GET", target).status, 200) << target;
    EXPECT_EQ(watched, before) << target;
  }
}

TEST_F(LocalApiRoutes, StatusIsTheSnapshotEncodedOncePerRecord) {
  snapshot.Plan = "pro";
  snapshot.Tunnels = std::make_shared<const std::vector<agent::TunnelState>>(1);
  Response r = call("GET", "/api/status?t=1");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.contentType, "application/json; charset=utf-8");
  EXPECT_TRUE(r.text().starts_with(R"({"logged_in":false,"plan":"pro",)")) << r.text();
  EXPECT_TRUE(r.text().ends_with("}\n"));
  // The snapshot equals the one last encoded, so StatusCache hands back the same shared buffer
  // rather than encoding again.
  EXPECT_EQ(call("GET", "/api/status").sharedBody, r.sharedBody);  // the same record: the same buffer

  // Any change of the record, a new tunnel list among them, is a new answer.
  snapshot.Plan = "basic";
  EXPECT_NE(call("GET", "/api/status").text().find(R"("plan":"basic")"), std::string::npos);
  auto tunnels = std::vector<agent::TunnelState>(1);
  tunnels[0].Name = "renamed";
  // A new list object with one renamed tunnel makes the snapshot unequal to the cached one, so the
  // body is encoded again.
  snapshot.Tunnels = std::make_shared<const std::vector<agent::TunnelState>>(tunnels);
  EXPECT_NE(call("GET", "/api/status").text().find(R"("name":"renamed")"), std::string::npos);
}

TEST_F(LocalApiRoutes, RefreshOnlyByPost) {
  EXPECT_EQ(call("POST", "/api/refresh").text(), "{\"ok\":true}\n");
  EXPECT_EQ(call("POST", "/api/refresh").status, 200);
  EXPECT_EQ(triggers, 2);
  // Refused with 405 before the hook, so triggers stays at 2.
  Response get = call("GET", "/api/refresh");
  EXPECT_EQ(get.status, 405);
  EXPECT_EQ(get.text(), errorBody(texts::kPostOnly) + "\n");
}

TEST_F(LocalApiRoutes, Login) {
  struct Case {
    std::string body;
    int status;
    std::string answer;
  };
  // The prefix plus 8200 bytes of padding exceeds the 8192-byte limit, so the cut body ends inside
  // a string and fails to parse despite the right password.
  const std::string tooLong = R"({"account": "a", "password": "right", "pad": ")" + std::string(8200, 'x') + "\"}";
  const Case cases[] = {
      {R"({"account": "a@x.cn", "password": "right"})", 200, R"({"ok":true})"},
      {R"({"phone": "138", "password": "right"} trailing junk)", 200, R"({"ok":true})"},
      {R"({"account": "", "phone": "", "password": "right"})", 400, errorBody(texts::kAccountRequired)},
      {R"({"account": "a"})", 400, errorBody(texts::kAccountRequired)},
      {R"({"account": "a", "password": "wrong"})", 401, errorBody(kWrongPassword)},
      {"", 400, errorBody(texts::kBadBody)},  // also a GET without body
      {"not json", 400, errorBody(texts::kBadBody)},
      {R"({"account": 5, "password": "right"})", 400, errorBody(texts::kBadBody)},
      {tooLong, 400, errorBody(texts::kBadBody)},
      {R"({"account": "a", "password": "right", "x": )" + std::string(100, '[') + std::string(100, ']') + "}", 400,
       errorBody(texts::kBadBody)},  // deeper than the JSON nesting limit
  };
  // The second case passes because only the first JSON value is decoded; the empty body skips the
  // media-type check and then fails to decode.
  for (const Case& c : cases) {
    Response r = call("POST", "/api/login", c.body);
    EXPECT_EQ(r.status, c.status) << c.body.substr(0, 60);
    EXPECT_EQ(r.text(), c.answer + "\n") << c.body.substr(0, 60);
  }
  // The wrong-password case is the last to reach the hook; every later case fails during decoding.
  EXPECT_EQ(lastAccount, "a");  // the last call that reached the hook
  EXPECT_EQ(triggers, 2);      // only successful logins wake the loop
}

TEST_F(LocalApiRoutes, PhoneIsTheOlderNameOfAccount) {
  ASSERT_EQ(call("POST", "/api/login", R"({"phone": "13800000000", "password": "right"})").status, 200);
  EXPECT_EQ(lastAccount, "13800000000");
}

TEST_F(LocalApiRoutes, OneLoginAtATime) {
  const Request login{"POST", "/api/login", kAddr, "", "application/json", R"({"account":"a","password":"right"})"};
  // The exchange marks the slot as taken and the deferred work holds the LoginSlot, so the flag
  // stays set until that work is destroyed.
  Response first = routes().route(login);
  ASSERT_TRUE(first.later);  // handed to the pool, not yet run
  Response second = routes().route(login);
  EXPECT_EQ(second.status, 429);
  EXPECT_EQ(second.text(), errorBody(texts::kLoginRunning) + "\n");

  EXPECT_EQ(first.later({}).status, 200);
  // Destroying the Response destroys the lambda and its LoginSlot, whose destructor clears the
  // flag; running the work alone does not.
  first = {};  // the login is over once its work is gone
  Response refusedByThePool = routes().route(login);
  ASSERT_TRUE(refusedByThePool.later);
  // The slot is freed even though the login never ran, so a pool that drops work cannot lock
  // logins out.
  refusedByThePool = {};  // dropped unrun, as a full pool does
  EXPECT_EQ(settle(routes().route(login)).status, 200);
  EXPECT_EQ(triggers, 2);
}

TEST_F(LocalApiRoutes, Check) {
  // Each is rejected: no id gives empty text, "x" fails to parse, 0 is refused, "1x" leaves
  // unparsed characters, and twenty digits overflow int64.
  for (const char* bad : {"/api/check", "/api/check?id=", "/api/check?id=x", "/api/check?id=0", "/api/check?id=1x",
                          "/api/check?id=99999999999999999999"}) {
    Response r = routes().route({"GET", bad, kAddr});
    EXPECT_FALSE(r.later) << bad;  // refused at once, without a worker
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_EQ(r.text(), errorBody(texts::kBadTunnelId) + "\n") << bad;
  }
  // from_chars takes a sign, so a negative id is valid and reaches both checks; the answer's keys
  // come out in the order check writes them.
  Response r = call("GET", "/api/check?x=1&id=-7");
  EXPECT_EQ(r.status, 200);
  const std::string unknown = agent::texts::kNoTunnelState;
  EXPECT_EQ(r.text(), R"({"error":")" + unknown + R"(","ok":false,"relay":"",)"
                      R"("relay_error":")" + unknown + R"(","relay_ok":false,"target":"",)"
                      R"("tunnel_id":-7})"
                      "\n");
}

TEST_F(LocalApiRoutes, PageFilesAndOtherPaths) {
  Response page = call("GET", "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
  EXPECT_NE(page.text().find("Tarnel 客户端"), std::string::npos);
  // The query is cut off before lookup, so "/?t=1" finds the same map entry and its shared body.
  EXPECT_EQ(call("GET", "/?t=1").sharedBody, page.sharedBody);  // one copy shared by every answer

  // Every file of the page at its own name, typed so the browser runs it under "nosniff".
  const std::pair<std::string, std::string> files[] = {{"/app.js", "text/javascript; charset=utf-8"},
                                                       {"/rate_graph.js", "text/javascript; charset=utf-8"},
                                                       {"/app.css", "text/css; charset=utf-8"}};
  for (const auto& [path, type] : files) {
    Response r = call("GET", path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.contentType, type) << path;
    EXPECT_FALSE(r.text().empty()) << path;
  }
  // index.html is stored under "/", so its own name only redirects there.
  Response index = call("GET", "/index.html");
  EXPECT_EQ(index.status, 301);
  EXPECT_EQ(index.location, "./");
  // The lookup is an exact match on the path with no normalisation, so prefixes, "..", and
  // trailing slashes all miss.
  for (const char* missing : {"/api/nope", "/favicon.ico", "/web/app.js", "/../app.js", "/app.js/"}) {
    EXPECT_EQ(call("GET", missing).status, 404) << missing;
  }
}

// The page runs only its own files (no inline script or style, nothing from elsewhere);
// no other answer may run or load anything.
TEST_F(LocalApiRoutes, EveryAnswerCarriesItsContentSecurityPolicy) {
  for (const char* path : {"/", "/app.js", "/app.css"}) {
    EXPECT_EQ(call("GET", path).policy, kPagePolicy) << path;
  }
  for (const std::string policy : {kPagePolicy, kAnswerPolicy}) {
    EXPECT_EQ(policy.find("unsafe-"), std::string::npos) << policy;
    EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << policy;
    EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
  }
  const Request others[] = {
      {"GET", "/api/status", kAddr},
      {"POST", "/api/refresh", kAddr},
      {"GET", "/api/refresh", kAddr},
      {"POST", "/api/login", kAddr, "", "application/json", R"({"account":"a","password":"right"})"},
      {"GET", "/api/check?id=3", kAddr},
      {"GET", "/index.html", kAddr},
      {"GET", "/nope", kAddr},
      {"GET", "/", "evil.example:18090"},  // refused: not even the page's policy
  };
  for (const Request& request : others) {
    // Every answer not taken from the page map, including a 403 for a foreign host, is expected to
    // carry the answer policy.
    EXPECT_EQ(settle(routes().route(request)).policy, kAnswerPolicy) << request.method << " " << request.target;
  }
}

TEST_F(LocalApiRoutes, OnlyThisMachinesOwnPagesMayCall) {
  struct Case {
    std::string host, origin, contentType, fetchSite;
    int status;
  };
  const Case cases[] = {
      {kAddr, "", "application/json", "", 200},
      {"localhost:18090", "http://localhost:18090", "application/json; charset=utf-8", "same-origin", 200},
      {kAddr, "", "application/json", "none", 200},  // typed by the user
      {"evil.example:18090", "", "application/json", "", 403},  // DNS rebinding
      {"", "", "application/json", "", 403},
      {kAddr, "http://evil.example", "application/json", "", 403},
      {kAddr, "null", "application/json", "", 403},
      {kAddr, "", "application/json", "cross-site", 403},
      {kAddr, "", "application/json", "same-site", 403},  // another port of this machine
      {kAddr, "", "text/plain", "", 415},
      {kAddr, "", "application/x-www-form-urlencoded", "", 415},
  };
  for (const Case& c : cases) {
    Response r = settle(routes().route(
        {"POST", "/api/login", c.host, c.origin, c.contentType, R"({"account":"a","password":"right"})", c.fetchSite}));
    EXPECT_EQ(r.status, c.status) << c.host << " " << c.origin << " " << c.contentType << " " << c.fetchSite;
  }
  EXPECT_EQ(lastAccount, "a");
  // Only the three cases answered 200 reach a successful login and wake the loop.
  EXPECT_EQ(triggers, 3);
}

}  // namespace
}  // namespace tarnel::ui

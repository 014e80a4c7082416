// The engine stand-in runs in-process; requests go over real HTTP.
#include "standins/engine/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/time.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "standins/engine/quota_book.h"
#include "standins/engine/test_api.h"
#include "standins/engine/texts.h"

namespace tarnel::engine {
namespace {

using namespace test_api;
namespace texts = engine::texts;

// This is the login the fixture's engine requires. kPassword is its password part, which the tests
// look for in log lines and in the /config answer.
constexpr char kLogin[] = "tarnel:pa55-w0rd";
constexpr char kPassword[] = "pa55-w0rd";

// A chain as the daemon creates it.
Json chainObject(const std::string& name, const std::string& relay) {
  return {{"name", name},
          {"hops",
           {{{"name", "hop-0"},
             {"nodes",
              {{{"name", "node-0"},
                {"addr", relay},
                {"connector", {{"type", "relay"}}},
                {"dialer", {{"type", "tls"}}}}}}}}}};
}

// A service as the daemon builds it.
Json serviceObject(const std::string& name, const std::string& chain, const std::string& quota = "q") {
  // The quota name is a parameter so that tests can name an unknown quota or give an empty one.
  return {{"name", name},
          {"addr", ":20001"},
          {"handler", {{"type", "rtcp"}}},
          {"listener", {{"type", "rtcp"}, {"chain", chain}}},
          {"forwarder", {{"nodes", {{{"name", name + "-target"}, {"addr", "127.0.0.1:3389"}}}}}},
          {"quotas", {quota}}};
}

class EngineApi : public ::testing::Test {
 protected:
  // Port 0 lets the engine pick a free port, and call() reads the bound address back from the
  // engine.
  void SetUp() override { startEngine("tarnel:pa55-w0rd@127.0.0.1:0"); }
  void TearDown() override { engine_.reset(); }  // before the log it writes to

  void startEngine(const std::string& api) {
    auto address = parseApiAddress(api);
    ASSERT_TRUE(address.ok()) << address.error().text();
    // The log callback may run on server and forwarding threads at the same time, so every access
    // to log_ takes logMu_.
    auto engine = Engine::start({*address, [this](const std::string& line) {
                                   std::lock_guard lock(logMu_);
                                   log_.push_back(line);
                                 }});
    ASSERT_TRUE(engine.ok()) << engine.error().text();
    engine_ = std::move(*engine);
  }

  Reply call(const std::string& method, const std::string& path, const std::string& body = "") {
    // Every fixture request carries the right Basic login.
    return send(engine_->address(), basic(kLogin), method, path, body);
  }
  Reply post(const std::string& path, const Json& body) { return call("POST", path, body.dump()); }

  std::vector<std::string> log() {
    std::lock_guard lock(logMu_);
    return log_;
  }

  std::unique_ptr<Engine> engine_;
  std::mutex logMu_;
  std::vector<std::string> log_;
};

TEST(ApiAddress, SplitsTheLoginFromTheAddress) {
  struct Case {
    std::string text;
    bool ok;
    std::string hostPort, user, password;
  } cases[] = {
      {"127.0.0.1:18081", true, "127.0.0.1:18081", "", ""},
      {":18081", true, ":18081", "", ""},
      {"u1:Secret9@127.0.0.1:18081", true, "127.0.0.1:18081", "u1", "Secret9"},
      {"u:p@ss:w@rd@127.0.0.1:1", true, "127.0.0.1:1", "u", "p@ss:w@rd"},
      {"u:@127.0.0.1:1", true, "127.0.0.1:1", "u", ""},
      {"justuser@127.0.0.1:1", false, "", "", ""},
      {":secret@127.0.0.1:1", false, "", "", ""},
      {"u:secret@", false, "", "", ""},
      {"", false, "", "", ""},
  };
  // For the refused cases, the loop also checks that the error text never contains the word
  // "secret" from the given login.
  for (const Case& c : cases) {
    auto parsed = parseApiAddress(c.text);
    ASSERT_EQ(parsed.ok(), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_EQ(parsed.error().text().find("secret"), std::string::npos)
          << "error repeats the login: " << c.text;
      continue;
    }
    EXPECT_EQ(parsed->hostPort, c.hostPort) << c.text;
    // loginRequired is expected exactly when a user is given.
    EXPECT_EQ(parsed->loginRequired, !c.user.empty()) << c.text;
    EXPECT_EQ(parsed->user, c.user) << c.text;
    EXPECT_EQ(parsed->password, c.password) << c.text;
  }
}

TEST_F(EngineApi, EveryRequestNeedsExactlyTheLogin) {
  // The wrong headers are: none at all, near-miss passwords, a user in the wrong case, no colon, a
  // leading colon, text that is not base64, another scheme, and a bare scheme name.
  const std::string wrong[] = {
      "",
      basic("tarnel:pa55-w0rdX"),
      basic("tarnel:pa55-w0r"),
      basic("Tarnel:pa55-w0rd"),
      basic("tarnel"),
      basic(":tarnel:pa55-w0rd"),
      "Basic !!not-base64!!",
      "Bearer pa55-w0rd",
      std::string("Basic"),
  };
  // An unknown path is among the requests, so the test expects 401 rather than 404 even there.
  const std::pair<std::string, std::string> requests[] = {
      {"GET", "/config/services"},
      {"POST", "/config/chains"},
      {"GET", "/no/such/endpoint"},
  };
  const std::string chain = chainObject("relay", "10.0.0.8:443").dump();
  for (const std::string& authorization : wrong) {
    for (const auto& [method, path] : requests) {
      const std::string what = method + " " + path + " with '" + authorization + "'";
      const Reply r = send(engine_->address(), authorization, method, path, method == "POST" ? chain : "");
      // Nine headers times three requests make 27 requests, and each one must get the same 401
      // body.
      EXPECT_EQ(r.status, 401) << what;
      EXPECT_EQ(r.json(), Json({{"code", 401}, {"msg", "Unauthorized"}})) << what << ": " << r.body;
    }
  }
  // None of the refused POSTs above may have created the chain.
  EXPECT_TRUE(expectData(call("GET", "/config/chains/relay"), "nothing was created").is_null());

  // The scheme name is case-insensitive, the credential is not.
  expectData(send(engine_->address(), "basic " + base64Encode(kLogin), "GET", "/config/services"),
             "lower-case scheme");
  expectData(call("GET", "/config/services"), "right login");
}

TEST(EngineWithoutLogin, AnswersRequestsWithoutAuthorization) {
  ApiAddress api;
  api.hostPort = "127.0.0.1:0";
  // With no login set, every request passes, even one whose Authorization header carries a login.
  auto engine = Engine::start({api, nullptr});
  ASSERT_TRUE(engine.ok()) << engine.error().text();
  expectData(send((*engine)->address(), "", "GET", "/config/services"), "no login");
  expectData(send((*engine)->address(), basic("any:thing"), "GET", "/config/services"),
             "a login nobody asked for");
}

TEST_F(EngineApi, ADuplicateChainIsRefusedAndTheFirstOneKept) {
  expectDone(post("/config/chains", chainObject("relay_10_0_0_8_443", "10.0.0.8:443")), "first");
  // The second POST differs only in its relay, so the refusal is by name and not by content.
  const std::string message =
      expectRefused(post("/config/chains", chainObject("relay_10_0_0_8_443", "10.0.0.9:443")), 400,
                    texts::kCodeDuplicate, "second");
  EXPECT_NE(message.find("relay_10_0_0_8_443"), std::string::npos) << message;

  const Json data = expectData(call("GET", "/config/chains/relay_10_0_0_8_443"), "read back");
  // The stored chain is still the first one.
  EXPECT_EQ(data, chainObject("relay_10_0_0_8_443", "10.0.0.8:443"));

  // A chain that does not exist reads as null, not as a refusal.
  EXPECT_TRUE(expectData(call("GET", "/config/chains/relay_other"), "missing chain").is_null());
}

TEST_F(EngineApi, ConcurrentCreationsOfOneChainLetExactlyOneSucceed) {
  std::vector<int> statuses(8);
  std::vector<std::thread> threads;
  for (int& status : statuses) {
    // Each thread writes only its own element of statuses, so the vector needs no lock.
    threads.emplace_back(
        [&] { status = post("/config/chains", chainObject("relay", "10.0.0.8:443")).status; });
  }
  for (auto& t : threads) t.join();
  // Of the 8 concurrent creations, exactly 1 must succeed and 7 must be refused as duplicates.
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 1);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 400), 7);
}

TEST_F(EngineApi, ServicesAreCheckedCreatedListedAndDeleted) {
  expectDone(post("/config/chains", chainObject("relay", "10.0.0.8:443")), "chain");

  struct Broken {
    std::string what;
    std::function<void(Json&)> change;
    std::string message;  // a part of the expected message
  } broken[] = {
      {"no name", [](Json& s) { s.erase("name"); }, "name is required"},
      {"empty name", [](Json& s) { s["name"] = ""; }, "name is required"},
      {"blank name", [](Json& s) { s["name"] = " \t "; }, "name is required"},
      {"name not text", [](Json& s) { s["name"] = 7; }, "service name is required"},
      {"addr without port", [](Json& s) { s["addr"] = "20001"; }, "addr must be host:port"},
      {"port 0", [](Json& s) { s["addr"] = ":0"; }, "addr must be host:port"},
      {"port too big", [](Json& s) { s["addr"] = ":65536"; }, "addr must be host:port"},
      {"port not digits", [](Json& s) { s["addr"] = ":2000x"; }, "addr must be host:port"},
      {"handler not an object", [](Json& s) { s["handler"] = "rtcp"; }, "want object"},
      {"unknown handler type", [](Json& s) { s["handler"]["type"] = "tcp"; }, "handler.type must be"},
      {"no listener type", [](Json& s) { s["listener"].erase("type"); }, "listener.type is required"},
      {"types differ", [](Json& s) { s["listener"]["type"] = "rudp"; }, "differ"},
      {"no chain", [](Json& s) { s["listener"].erase("chain"); }, "listener.chain is required"},
      {"no forwarder", [](Json& s) { s.erase("forwarder"); }, "forwarder.nodes is required"},
      {"no target nodes", [](Json& s) { s["forwarder"]["nodes"] = Json::array(); },
       "forwarder.nodes is required"},
      {"target without addr", [](Json& s) { s["forwarder"]["nodes"][0].erase("addr"); },
       "forwarder.nodes[0].addr is required"},
      {"quota name not text", [](Json& s) { s["quotas"] = {1}; }, "want string"},
  };
  for (const Broken& b : broken) {
    // Each case changes a fresh copy, so one broken field never hides another.
    Json service = serviceObject("web", "relay");
    b.change(service);
    const std::string message =
        expectRefused(post("/config/services", service), 400, texts::kCodeInvalid, b.what);
    EXPECT_NE(message.find(b.message), std::string::npos) << b.what << ": " << message;
  }
  // None of the broken services was stored.
  EXPECT_EQ(expectData(call("GET", "/config/services"), "list")["count"], 0);

  expectDone(post("/config/services", serviceObject("web", "relay")), "create");
  EXPECT_EQ(expectRefused(post("/config/services", serviceObject("web", "relay")), 400, texts::kCodeDuplicate,
                          "again"),
            "service web already exists");
  // The engine takes a quota name or a chain name it does not hold.
  expectDone(post("/config/services", serviceObject("rdp", "relay", "no-such-quota")), "unknown quota");
  expectDone(post("/config/services", serviceObject("ssh", "relay_x")), "unknown chain");
  Json udp = serviceObject("dns", "relay", "");
  // Both the handler and the listener become rudp, since differing types are refused.
  udp["handler"]["type"] = udp["listener"]["type"] = "rudp";
  expectDone(post("/config/services", udp), "udp");

  // Listed in the order of creation, each as it was created, with its status.
  Json list = expectData(call("GET", "/config/services"), "list");
  ASSERT_EQ(list["count"], 4);
  Json web = list["list"][0];
  EXPECT_TRUE(web["status"].is_object());
  // The engine generates status, so it is checked for shape and then removed before comparing with
  // what was sent.
  web.erase("status");
  EXPECT_EQ(web, serviceObject("web", "relay"));
  EXPECT_EQ(expectData(call("GET", "/config/services/web"), "one")["addr"], ":20001");
  EXPECT_TRUE(expectData(call("GET", "/config/services/nope"), "none").is_null());

  expectDone(call("DELETE", "/config/services/web"), "delete");
  // "Not found" is a 400 refusal like any other.
  EXPECT_EQ(expectRefused(call("DELETE", "/config/services/web"), 400, texts::kCodeNotFound, "delete again"),
            "service web not found");
  list = expectData(call("GET", "/config/services"), "list after delete");
  ASSERT_EQ(list["count"], 3);
  // Deleting the first service keeps the others in creation order.
  EXPECT_EQ(list["list"][0]["name"], "rdp");
  EXPECT_EQ(list["list"][1]["name"], "ssh");
  EXPECT_EQ(list["list"][2]["name"], "dns");
}

TEST_F(EngineApi, QuotasAreListedReadAndDeleted) {
  const Json quota = {{"name", "q-alice"},
                      {"direction", "total"},
                      {"limit", "100GB"},
                      {"expiresAt", "2999-06-30T23:59:59+08:00"}};
  expectDone(post("/config/quotas", quota), "create");
  // With only a name, the direction defaults to total, and the status shows a limit of 0 with the
  // quota active.
  expectDone(post("/config/quotas", {{"name", "q-bare"}}), "without limit and end");
  EXPECT_EQ(expectRefused(post("/config/quotas", quota), 400, texts::kCodeDuplicate, "again"),
            "quota q-alice already exists");

  const Json list = expectData(call("GET", "/config/quotas"), "list");
  ASSERT_EQ(list["list"].size(), 2u);
  EXPECT_EQ(list["list"][0]["name"], "q-alice");
  EXPECT_EQ(
      list["list"][1],
      Json({{"name", "q-bare"},
            {"direction", "total"},
            {"status",
             {{"used", 0}, {"limit", 0}, {"active", true}, {"blocked", false}, {"direction", "total"}}}}));

  // The texts as given; an end still to come reads as a time and leaves the quota active.
  Json one = expectData(call("GET", "/config/quotas/q-alice"), "one");
  EXPECT_EQ(one["expiresAt"], "2999-06-30T23:59:59+08:00");
  EXPECT_EQ(one["limit"], "100GB");
  // 100GB reads as 100 × 2^30 = 107374182400 bytes, so units are base 2 even without the "i".
  EXPECT_EQ(one["status"], Json({{"used", 0},
                                 {"limit", 107374182400},
                                 {"expiresAt", 32487753599},
                                 {"active", true},
                                 {"blocked", false},
                                 {"direction", "total"}}));

  // An unknown quota name reads as null data.
  EXPECT_TRUE(expectData(call("GET", "/config/quotas/q-bob"), "no such quota").is_null());
  // The empty name the daemon asks for without a quota: the trailing "/" is redirected
  // away, so the answer is the list.
  EXPECT_EQ(expectData(call("GET", "/config/quotas/"), "empty name")["count"], 2);

  expectDone(call("DELETE", "/config/quotas/q-alice"), "delete");
  EXPECT_EQ(expectRefused(call("DELETE", "/config/quotas/q-alice"), 400, texts::kCodeNotFound, "again"),
            "quota q-alice not found");
  EXPECT_EQ(expectData(call("GET", "/config/quotas"), "after delete")["count"], 1);
  // A deleted name can be taken again.
  expectDone(post("/config/quotas", quota), "created again");

  const std::pair<std::string, Json> badQuotas[] = {
      {"no name", {{"limit", "100GB"}}},
      {"unknown direction", {{"name", "q"}, {"direction", "sideways"}}},
      {"limit not text", {{"name", "q"}, {"limit", 100}}},
  };
  for (const auto& [what, body] : badQuotas) {
    expectRefused(post("/config/quotas", body), 400, texts::kCodeInvalid, what);
  }
  // Only q-bare and the recreated q-alice remain, since all three bad quotas were refused.
  EXPECT_EQ(expectData(call("GET", "/config/quotas"), "list")["list"].size(), 2u);
}

TEST(QuotaLimit, IsANumberWithABase2UnitOrNothing) {
  // GB and GiB both mean 2^30, so 1.5GB is 1.5 × 1073741824 = 1610612736. 8388607TiB is 2^63 −
  // 2^40 bytes and still fits a signed 64-bit count, but 8388608TiB would be 2^63 and does not.
  const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
      {"0B", 0},
      {"512B", 512},
      {"1KB", 1024},
      {"1KiB", 1024},
      {"0.5KiB", 512},
      {"1.5GB", 1610612736},
      {"2MiB", 2 << 20},
      {"10TB", 10LL << 40},
      {"8388607TiB", 8388607LL << 40},
      {"8388608TiB", std::nullopt},  // more bytes than a counter holds
      {"100", std::nullopt},
      {"10 GB", std::nullopt},
      {" 10GB", std::nullopt},
      {"10GB ", std::nullopt},
      {"10gb", std::nullopt},
      {"10G", std::nullopt},
      {"10Gb", std::nullopt},
      {"1.GB", std::nullopt},
      {".5GB", std::nullopt},
      {"-1GB", std::nullopt},
      {"1e3B", std::nullopt},
      {"ten", std::nullopt},
      {"", std::nullopt},
  };
  // The refused texts cover a missing unit, blanks, lower-case units, "b" for bytes, a bare point
  // on either side, a sign, an exponent and words. Each must give nullopt.
  for (const auto& [text, bytes] : cases) EXPECT_EQ(parseQuotaLimit(text), bytes) << '"' << text << '"';
}

// The whole configuration, login included, as the engine shows it.
TEST_F(EngineApi, TheWholeConfigurationIsOneRead) {
  const Reply empty = call("GET", "/config");
  EXPECT_EQ(empty.status, 200);
  // An empty engine lists services as null rather than an empty array, has no chains or quotas
  // keys, and shows the login in full.
  EXPECT_EQ(
      empty.json(),
      Json({{"services", nullptr},
            {"api",
             {{"addr", engine_->address()}, {"auth", {{"username", "tarnel"}, {"password", kPassword}}}}}}));

  expectDone(post("/config/chains", chainObject("relay", "10.0.0.8:443")), "chain");
  expectDone(post("/config/quotas", {{"name", "q"}}), "quota");
  expectDone(post("/config/services", serviceObject("web", "relay")), "service");
  const Json config = call("GET", "/config").json();
  EXPECT_EQ(config["chains"], Json::array({chainObject("relay", "10.0.0.8:443")}));
  // Each quota in the whole configuration equals its single read.
  EXPECT_EQ(config["quotas"], Json::array({expectData(call("GET", "/config/quotas/q"), "quota")}));
  ASSERT_EQ(config["services"].size(), 1u);
  EXPECT_EQ(config["services"][0]["name"], "web");
  EXPECT_TRUE(config["services"][0].contains("status"));
}

// The router matches the decoded path: an escape names any byte but "/", which makes
// another segment escaped or not. An object whose name holds "/" can be created but
// never read or deleted again.
TEST_F(EngineApi, NamesInPathsAreSegmentsOfTheDecodedPath) {
  // Names holding a space, '%', a non-ASCII character, ".." and '+' are all accepted on create.
  expectDone(post("/config/chains", chainObject("relay a%", "10.0.0.8:443")), "chain");
  expectDone(post("/config/services", serviceObject("web-一", "relay a%")), "service");
  expectDone(post("/config/services", serviceObject("..", "relay a%")), "dot-dot service");
  expectDone(post("/config/quotas", {{"name", "q+1"}}), "quota");

  // %20 and %25 decode to ' ' and '%'.
  EXPECT_EQ(expectData(call("GET", "/config/chains/relay%20a%25"), "escaped chain")["name"], "relay a%");
  // A '+' in a path stays a plus; it does not become a space.
  EXPECT_EQ(expectData(call("GET", "/config/quotas/q+1"), "plus is no space")["name"], "q+1");
  // The name's last character is percent-encoded here in lower-case hex.
  expectDone(call("DELETE", "/config/services/web-%e4%b8%80"), "lower-case hex");
  // %2E%2E reaches the service named "..", so it does not climb a level.
  expectDone(call("DELETE", "/config/services/%2E%2E"), "escaped dot-dot");

  expectDone(post("/config/chains", chainObject("relay/1", "10.0.0.8:443")), "chain with a slash");
  expectDone(post("/config/services", serviceObject("web/1", "relay/1")), "service with a slash");
  // An escaped slash and a plain slash both split the name across two segments, so none of these
  // routes to the chain.
  for (const std::string path :
       {"/config/chains/relay%2F1", "/config/chains/relay%2f1", "/config/chains/relay/1"}) {
    expectNoRoute(call("GET", path), path);
  }
  expectNoRoute(call("DELETE", "/config/services/web%2F1"), "the service with a slash stays");
  // Only "web/1" is left, since "web-一" and ".." were deleted above.
  EXPECT_EQ(expectData(call("GET", "/config/services"), "list")["count"], 1);

  // These are malformed escapes: a bad hex digit, a single digit, and none at all.
  for (const std::string path : {"/config/chains/relay%zz", "/config/chains/relay%2", "/config/chains/%"}) {
    const Reply r = call("GET", path);
    EXPECT_EQ(r.status, 400) << path;
    // The answer is the framework's plain-text 400, not the engine's JSON refusal.
    EXPECT_EQ(r.body, "400 Bad Request") << path;
  }
}

TEST_F(EngineApi, NamesAreTrimmedOfBlanksOnCreate) {
  // Blanks include tabs: " relay\t" is stored as "relay".
  expectDone(post("/config/chains", chainObject(" relay\t", "10.0.0.8:443")), "chain");
  EXPECT_EQ(expectData(call("GET", "/config/chains/relay"), "trimmed chain")["name"], "relay");
  EXPECT_TRUE(expectData(call("GET", "/config/chains/%20relay%09"), "as sent").is_null());
  // The duplicate check compares the trimmed name.
  expectRefused(post("/config/chains", chainObject("relay", "10.0.0.9:443")), 400, texts::kCodeDuplicate,
                "the trimmed name is taken");

  // A read finds the name as sent, so the blanks find nothing; a delete trims them too.
  expectDone(post("/config/services", serviceObject("  web ", "relay")), "service");
  EXPECT_TRUE(expectData(call("GET", "/config/services/%20%20web%20"), "read as sent").is_null());
  EXPECT_EQ(expectData(call("GET", "/config/services/web"), "read trimmed")["name"], "web");
  // A delete trims the name taken from the path, so the padded path removes "web".
  expectDone(call("DELETE", "/config/services/%20%20web%20"), "delete as sent");
  expectRefused(call("DELETE", "/config/services/web"), 400, texts::kCodeNotFound, "gone");
}

TEST_F(EngineApi, BadInputGetsARefusalAndChangesNothing) {
  // The body nests arrays 100000 deep.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  struct Case {
    std::string method, path, body;
    std::string message = "";  // when the engine's wording is known
  } refusals[] = {
      {"POST", "/config/services", "", texts::kServiceNameRequired},
      {"POST", "/config/services", "not json", texts::kServiceNameRequired},
      {"POST", "/config/services", R"({"name": "web",)", texts::kServiceNameRequired},
      {"POST", "/config/services", "null", texts::kServiceNameRequired},
      {"POST", "/config/services", "[]", texts::kServiceNameRequired},
      {"POST", "/config/services", deep, texts::kServiceNameRequired},
      {"POST", "/config/chains", "{\"name\": \"\xff\xfe\"}", texts::kChainNameRequired},
      {"POST", "/config/chains", R"({"name": "c", "hops": "10.0.0.8:443"})"},
      {"POST", "/config/chains", R"({"name": "c", "hops": [{"nodes": [{"addr": 443}]}]})"},
      {"POST", "/config/chains", R"({"name": "c", "hops": []})"},
      {"POST", "/config/quotas", R"({"name": ["q"]})", texts::kQuotaNameRequired},
  };
  // Every body that is not a JSON object, from empty to deeply nested, is refused with the
  // service-name message, as if the name were missing. Invalid UTF-8 in a chain name counts as no
  // name.
  for (const Case& c : refusals) {
    const std::string what = c.method + " " + c.path + " " + c.body.substr(0, 40);
    const std::string message = expectRefused(call(c.method, c.path, c.body), 400, texts::kCodeInvalid, what);
    if (!c.message.empty()) {
      EXPECT_EQ(message, c.message) << what;
    }
  }
  // Unknown paths and other methods on known paths get no more than the framework's 404.
  const Case noRoutes[] = {
      {"GET", "/configs", ""},
      {"PUT", "/config/quotas/q", "{}"},
      {"GET", "/config/services/web/extra", ""},
      {"PUT", "/config/services", "{}"},
      {"DELETE", "/config/chains/c", ""},
      {"DELETE", "/config/services/", ""},
  };
  // DELETE on a chain has no route, so chains cannot be deleted through this API.
  for (const Case& c : noRoutes) expectNoRoute(call(c.method, c.path, c.body), c.method + " " + c.path);

  EXPECT_EQ(expectData(call("GET", "/config/services"), "services")["count"], 0);
  EXPECT_EQ(expectData(call("GET", "/config/quotas"), "quotas")["count"], 0);
  // Refusals and requests without a route log nothing.
  EXPECT_TRUE(log().empty());
}

// One JSON line per change, as the engine logs; the service's line carries the object
// as it came, so a test can see what a client sent.
TEST_F(EngineApi, LogsOneJsonLinePerChangeAndNeverThePassword) {
  expectDone(post("/config/chains", chainObject("relay", "10.0.0.8:443")), "chain");
  expectDone(post("/config/quotas", {{"name", "q"}, {"limit", "100"}}), "quota");
  expectDone(post("/config/services", serviceObject("web", "relay")), "service");
  expectRefused(post("/config/services", serviceObject("web", "relay")), 400, texts::kCodeDuplicate,
                "refused");
  EXPECT_EQ(call("GET", "/config").status, 200);  // a read, login included
  expectDone(call("DELETE", "/config/services/web"), "delete");
  expectDone(call("DELETE", "/config/quotas/q"), "delete");

  std::vector<Json> changes;
  for (const std::string& line : log()) {
    // No line may contain the password, not even after the GET /config that shows it.
    EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
    Json j = Json::parse(line, nullptr, false);
    ASSERT_TRUE(j.is_object()) << line;
    EXPECT_TRUE(j["time"].is_string() && parseRfc3339(j["time"].get<std::string>()).ok()) << line;
    // What the service's forwarding says (its binds) is left out here.
    if (j["kind"] == "service" && j["msg"].get<std::string>().rfind("bind on ", 0) == 0) continue;
    // The time varies between runs, so it is checked above and then dropped.
    j.erase("time");
    changes.push_back(std::move(j));
  }
  // The refused duplicate and the GET /config leave no line. The limit "100", which has no unit,
  // adds a warning right after the quota's creation line.
  const std::vector<Json> expected = {
      {{"level", "info"}, {"kind", "chain"}, {"chain", "relay"}, {"msg", "chain relay created"}},
      {{"level", "info"},
       {"kind", "quota"},
       {"quota", "q"},
       {"msg", "quota q created"},
       {"direction", "total"},
       {"limit", "100"},
       {"expiresAt", ""}},
      {{"level", "warn"},
       {"kind", "quota"},
       {"quota", "q"},
       {"msg",
        R"(quota q: limit "100" is not a size with a unit (B, KB, MB, GB, TB, KiB, ...); no limit applies)"}},
      {{"level", "info"},
       {"kind", "service"},
       {"service", "web"},
       {"msg", "service web created"},
       {"config", serviceObject("web", "relay")}},
      {{"level", "info"}, {"kind", "service"}, {"service", "web"}, {"msg", "service web deleted"}},
      {{"level", "info"}, {"kind", "quota"}, {"quota", "q"}, {"msg", "quota q deleted"}},
  };
  EXPECT_EQ(changes, expected);
}

// The quota counts in the working folder's gost-quota.json: a quota created under a
// stored name goes on from its count; a file that cannot be read counts nothing, says
// so, and loses nothing else.
TEST(EngineQuotaFile, AQuotaCreatedAgainGoesOnFromTheStoredCount) {
  // The folder name is random so that runs do not share a file.
  const std::string dir = platform::joinPath(
      platform::tempDir(), "gost-quota-" + platform::sha256Hex(platform::randomBytes(8)).substr(0, 12));
  ASSERT_TRUE(platform::createDirectories(dir, 0700).ok());
  const std::string file = platform::joinPath(dir, "gost-quota.json");
  struct Case {
    std::string what;
    std::optional<std::string> content;  // none: no file
    std::int64_t used;
    bool warned;
  } cases[] = {
      {"no file", std::nullopt, 0, false},
      {"a stored count", R"({"q": 7000, "other": 5})", 7000, false},
      {"not JSON", "{\"q\": 70", 0, true},
      {"not an object", "[7000]", 0, true},
      {"a count that is no number", R"({"q": "7000"})", 0, true},
      {"a negative count", R"({"q": -1})", 0, true},
  };
  for (const Case& c : cases) {
    // The path is built from a u8string so its bytes are read as UTF-8. The file is removed first
    // so each case starts from its own content.
    std::filesystem::remove(std::filesystem::path(std::u8string(file.begin(), file.end())));
    if (c.content) {
      ASSERT_TRUE(platform::writeFile(file, *c.content, 0600).ok());
    }
    std::vector<std::string> lines;
    std::mutex mu;
    // The engine has no login, so requests send no Authorization header.
    Options options{*parseApiAddress("127.0.0.1:0"), [&](const std::string& line) {
                      std::lock_guard lock(mu);
                      lines.push_back(line);
                    }};
    options.workDir = dir;
    auto engine = Engine::start(options);
    ASSERT_TRUE(engine.ok()) << engine.error().text();
    // Each case creates q with a 1KB limit, which resumes from any count stored for q.
    expectDone(send((*engine)->address(), "", "POST", "/config/quotas", R"({"name": "q", "limit": "1KB"})"),
               c.what);
    const Json q = expectData(send((*engine)->address(), "", "GET", "/config/quotas/q"), c.what);
    EXPECT_EQ(q["status"]["used"], c.used) << c.what;
    // 1KB is 1024 bytes, so a stored count of 7000 leaves q blocked at once.
    EXPECT_EQ(q["status"]["blocked"], c.used >= 1024) << c.what;
    // Destroying the engine stops it, and the keeper writes its last counts on stop, before the
    // file is read back.
    engine->reset();
    std::lock_guard lock(mu);
    // The unreadable-file warning must be the first line logged.
    const bool warned = !lines.empty() && Json::parse(lines.front())["msg"].get<std::string>().rfind(
                                              file + " is unreadable (", 0) == 0;
    EXPECT_EQ(warned, c.warned) << c.what << ": " << (lines.empty() ? "" : lines.front());
    // Nothing was counted, so the file is as it was.
    auto after = platform::readFile(file);
    ASSERT_TRUE(after.ok());
    // A missing file stays missing, and a bad file is neither repaired nor replaced.
    EXPECT_EQ(after->exists ? std::optional(after->bytes) : std::nullopt, c.content) << c.what;
  }
  std::filesystem::remove_all(std::filesystem::path(std::u8string(dir.begin(), dir.end())));
}

}  // namespace
}  // namespace tarnel::engine

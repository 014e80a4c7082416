// The engine stand-in runs in-process; requests go over real HTTP.
#include "standins/engine/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "standins/engine/test_api.h"
#include "standins/engine/texts.h"

namespace tarnel::engine {
namespace {

using namespace test_api;
namespace texts = engine::texts;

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
  return {{"name", name},
          {"addr", ":20001"},
          {"handler", {{"type", "rtcp"}}},
          {"listener", {{"type", "rtcp"}, {"chain", chain}}},
          {"forwarder", {{"nodes", {{{"name", name + "-target"}, {"addr", "127.0.0.1:3389"}}}}}},
          {"quotas", {quota}}};
}

class EngineApi : public ::testing::Test {
 protected:
  void SetUp() override { startEngine("tarnel:pa55-w0rd@127.0.0.1:0"); }

  void startEngine(const std::string& api) {
    auto address = parseApiAddress(api);
    ASSERT_TRUE(address.ok()) << address.error().text();
    auto engine = Engine::start({*address, [this](const std::string& line) {
                                   std::lock_guard lock(logMu_);
                                   log_.push_back(line);
                                 }});
    ASSERT_TRUE(engine.ok()) << engine.error().text();
    engine_ = std::move(*engine);
  }

  Reply call(const std::string& method, const std::string& path, const std::string& body = "") {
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
  for (const Case& c : cases) {
    auto parsed = parseApiAddress(c.text);
    ASSERT_EQ(parsed.ok(), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_EQ(parsed.error().text().find("secret"), std::string::npos)
          << "error repeats the login: " << c.text;
      continue;
    }
    EXPECT_EQ(parsed->hostPort, c.hostPort) << c.text;
    EXPECT_EQ(parsed->loginRequired, !c.user.empty()) << c.text;
    EXPECT_EQ(parsed->user, c.user) << c.text;
    EXPECT_EQ(parsed->password, c.password) << c.text;
  }
}

TEST_F(EngineApi, EveryRequestNeedsExactlyTheLogin) {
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
      expectRefused(r, 401, texts::kCodeUnauthorized, what);
      EXPECT_EQ(r.wwwAuthenticate.rfind("Basic", 0), 0u) << what;
    }
  }
  expectRefused(call("GET", "/config/chains/relay"), 404, texts::kCodeNotFound, "nothing was created");

  // The scheme name is case-insensitive, the credential is not.
  expectOk(send(engine_->address(), "basic " + base64Encode(kLogin), "GET", "/config/services"),
           "lower-case scheme");
  expectOk(call("GET", "/config/services"), "right login");
}

TEST(EngineWithoutLogin, AnswersRequestsWithoutAuthorization) {
  ApiAddress api;
  api.hostPort = "127.0.0.1:0";
  auto engine = Engine::start({api, nullptr});
  ASSERT_TRUE(engine.ok()) << engine.error().text();
  expectOk(send((*engine)->address(), "", "GET", "/config/services"), "no login");
  expectOk(send((*engine)->address(), basic("any:thing"), "GET", "/config/services"),
           "a login nobody asked for");
}

TEST_F(EngineApi, ADuplicateChainIsRefusedAndTheFirstOneKept) {
  expectOk(post("/config/chains", chainObject("relay_10_0_0_8_443", "10.0.0.8:443")), "first");
  const std::string message =
      expectRefused(post("/config/chains", chainObject("relay_10_0_0_8_443", "10.0.0.9:443")), 400,
                    texts::kCodeDuplicate, "second");
  EXPECT_NE(message.find("relay_10_0_0_8_443"), std::string::npos) << message;

  const Json data = expectOk(call("GET", "/config/chains/relay_10_0_0_8_443"), "read back");
  EXPECT_EQ(data, chainObject("relay_10_0_0_8_443", "10.0.0.8:443"));

  expectRefused(call("GET", "/config/chains/relay_other"), 404, texts::kCodeNotFound, "missing chain");
}

TEST_F(EngineApi, ConcurrentCreationsOfOneChainLetExactlyOneSucceed) {
  std::vector<int> statuses(8);
  std::vector<std::thread> threads;
  for (int& status : statuses) {
    threads.emplace_back(
        [&] { status = post("/config/chains", chainObject("relay", "10.0.0.8:443")).status; });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 1);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 400), 7);
}

TEST_F(EngineApi, ServicesAreCheckedCreatedListedAndDeleted) {
  expectOk(post("/config/chains", chainObject("relay", "10.0.0.8:443")), "chain");

  struct Broken {
    std::string what;
    std::function<void(Json&)> change;
    std::string message;  // a part of the expected message
  } broken[] = {
      {"no name", [](Json& s) { s.erase("name"); }, "name is required"},
      {"empty name", [](Json& s) { s["name"] = ""; }, "name is required"},
      {"name not text", [](Json& s) { s["name"] = 7; }, "want string"},
      {"addr without port", [](Json& s) { s["addr"] = "20001"; }, "addr must be host:port"},
      {"port 0", [](Json& s) { s["addr"] = ":0"; }, "addr must be host:port"},
      {"port too big", [](Json& s) { s["addr"] = ":65536"; }, "addr must be host:port"},
      {"port not digits", [](Json& s) { s["addr"] = ":2000x"; }, "addr must be host:port"},
      {"handler not an object", [](Json& s) { s["handler"] = "rtcp"; }, "want object"},
      {"unknown handler type", [](Json& s) { s["handler"]["type"] = "tcp"; }, "handler.type must be"},
      {"no listener type", [](Json& s) { s["listener"].erase("type"); }, "listener.type is required"},
      {"types differ", [](Json& s) { s["listener"]["type"] = "rudp"; }, "differ"},
      {"no chain", [](Json& s) { s["listener"].erase("chain"); }, "listener.chain is required"},
      {"unknown chain", [](Json& s) { s["listener"]["chain"] = "relay_x"; }, "chain \"relay_x\" not found"},
      {"no forwarder", [](Json& s) { s.erase("forwarder"); }, "forwarder.nodes is required"},
      {"no target nodes", [](Json& s) { s["forwarder"]["nodes"] = Json::array(); },
       "forwarder.nodes is required"},
      {"target without addr", [](Json& s) { s["forwarder"]["nodes"][0].erase("addr"); },
       "forwarder.nodes[0].addr is required"},
      {"quota name not text", [](Json& s) { s["quotas"] = {1}; }, "want string"},
  };
  for (const Broken& b : broken) {
    Json service = serviceObject("web", "relay");
    b.change(service);
    const std::string message =
        expectRefused(post("/config/services", service), 400, texts::kCodeInvalid, b.what);
    EXPECT_NE(message.find(b.message), std::string::npos) << b.what << ": " << message;
  }
  EXPECT_EQ(expectOk(call("GET", "/config/services"), "list")["count"], 0);

  expectOk(post("/config/services", serviceObject("web", "relay")), "create");
  expectRefused(post("/config/services", serviceObject("web", "relay")), 400, texts::kCodeDuplicate, "again");
  // The engine tolerates a quota name it does not hold; so does the stand-in.
  expectOk(post("/config/services", serviceObject("rdp", "relay", "no-such-quota")), "unknown quota");
  Json udp = serviceObject("dns", "relay", "");
  udp["handler"]["type"] = udp["listener"]["type"] = "rudp";
  expectOk(post("/config/services", udp), "udp");

  Json list = expectOk(call("GET", "/config/services"), "list");
  ASSERT_EQ(list["count"], 3);
  EXPECT_EQ(list["list"][2], serviceObject("web", "relay"));

  expectOk(call("DELETE", "/config/services/web"), "delete");
  expectRefused(call("DELETE", "/config/services/web"), 404, texts::kCodeNotFound, "delete again");
  list = expectOk(call("GET", "/config/services"), "list after delete");
  ASSERT_EQ(list["count"], 2);
  EXPECT_EQ(list["list"][0]["name"], "dns");
  EXPECT_EQ(list["list"][1]["name"], "rdp");
}

TEST_F(EngineApi, QuotasAreListedWithTheirCounters) {
  const Json quota = {{"name", "q-alice"},
                      {"direction", "total"},
                      {"limit", "100"},
                      {"expiresAt", "2025-06-30T23:59:59+08:00"}};
  expectOk(post("/config/quotas", quota), "create");
  expectOk(post("/config/quotas", {{"name", "q-bare"}}), "without limit and end");
  expectRefused(post("/config/quotas", quota), 400, texts::kCodeDuplicate, "again");

  const Json list = expectOk(call("GET", "/config/quotas"), "list");
  ASSERT_EQ(list["list"].size(), 2u);
  EXPECT_EQ(list["list"][0]["name"], "q-alice");
  EXPECT_EQ(list["list"][1], Json({{"name", "q-bare"}, {"direction", "total"}, {"status", {{"used", 0}}}}));

  Json one = expectOk(call("GET", "/config/quotas/q-alice"), "one");
  EXPECT_EQ(one["expiresAt"], "2025-06-30T23:59:59+08:00");
  EXPECT_EQ(one["limit"], "100");
  EXPECT_EQ(one["status"]["used"], 0);

  // No such quota, also the empty name the daemon asks for without a quota: success, null data.
  for (const std::string path : {"/config/quotas/q-bob", "/config/quotas/"}) {
    EXPECT_TRUE(expectOk(call("GET", path), path).is_null()) << path;
  }

  const std::pair<std::string, Json> badQuotas[] = {
      {"no name", {{"limit", "100"}}},
      {"unknown direction", {{"name", "q"}, {"direction", "sideways"}}},
      {"limit not text", {{"name", "q"}, {"limit", 100}}},
      {"end not RFC 3339", {{"name", "q"}, {"expiresAt", "2025-06-30 23:59"}}},
  };
  for (const auto& [what, body] : badQuotas) {
    expectRefused(post("/config/quotas", body), 400, texts::kCodeInvalid, what);
  }
  EXPECT_EQ(expectOk(call("GET", "/config/quotas"), "list")["list"].size(), 2u);
}

TEST_F(EngineApi, NamesInPathsArePercentDecodedSegments) {
  const std::string chain = "relay/a b%";
  const std::string service = "web/一";
  expectOk(post("/config/chains", chainObject(chain, "10.0.0.8:443")), "chain");
  expectOk(post("/config/services", serviceObject(service, chain)), "service");
  expectOk(post("/config/quotas", {{"name", "q/1"}}), "quota");

  EXPECT_EQ(expectOk(call("GET", "/config/chains/relay%2Fa%20b%25"), "escaped chain")["name"], chain);
  EXPECT_EQ(expectOk(call("GET", "/config/chains/relay%2fa%20b%25"), "lower-case hex")["name"], chain);
  expectRefused(call("GET", "/config/chains/relay/a%20b%25"), 404, texts::kCodeNotFound, "unescaped slash");
  EXPECT_EQ(expectOk(call("GET", "/config/quotas/q%2F1"), "escaped quota")["name"], "q/1");
  expectOk(call("DELETE", "/config/services/web%2F%E4%B8%80"), "escaped service");

  for (const std::string path : {"/config/chains/relay%zz", "/config/chains/relay%2", "/config/chains/%"}) {
    expectRefused(call("GET", path), 400, texts::kCodeInvalid, path);
  }
}

TEST_F(EngineApi, BadInputGetsAnErrorEnvelopeAndChangesNothing) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  struct Case {
    std::string method, path, body;
    int status, code;
  } cases[] = {
      {"POST", "/config/services", "", 400, texts::kCodeInvalid},
      {"POST", "/config/services", "not json", 400, texts::kCodeInvalid},
      {"POST", "/config/services", R"({"name": "web",)", 400, texts::kCodeInvalid},
      {"POST", "/config/services", "null", 400, texts::kCodeInvalid},
      {"POST", "/config/services", "[]", 400, texts::kCodeInvalid},
      {"POST", "/config/services", deep, 400, texts::kCodeInvalid},
      {"POST", "/config/chains", "{\"name\": \"\xff\xfe\"}", 400, texts::kCodeInvalid},
      {"POST", "/config/chains", R"({"name": "c", "hops": "10.0.0.8:443"})", 400, texts::kCodeInvalid},
      {"POST", "/config/chains", R"({"name": "c", "hops": [{"nodes": [{"addr": 443}]}]})", 400,
       texts::kCodeInvalid},
      {"POST", "/config/chains", R"({"name": "c", "hops": []})", 400, texts::kCodeInvalid},
      {"POST", "/config/quotas", R"({"name": ["q"]})", 400, texts::kCodeInvalid},
      {"GET", "/config", "", 404, texts::kCodeNotFound},
      {"GET", "/config/services/web/extra", "", 404, texts::kCodeNotFound},
      {"PUT", "/config/services", "{}", 405, texts::kCodeMethodNotAllowed},
      {"DELETE", "/config/chains/c", "", 405, texts::kCodeMethodNotAllowed},
  };
  for (const Case& c : cases) {
    const std::string what = c.method + " " + c.path + " " + c.body.substr(0, 40);
    const Reply r = call(c.method, c.path, c.body);
    expectRefused(r, c.status, c.code, what);
    if (c.status == 405) {
      EXPECT_FALSE(r.allow.empty()) << what;
    }
  }
  EXPECT_EQ(expectOk(call("GET", "/config/services"), "services")["count"], 0);
  EXPECT_EQ(expectOk(call("GET", "/config/quotas"), "quotas")["count"], 0);
  EXPECT_TRUE(log().empty());
}

TEST_F(EngineApi, LogsOneLinePerChangeAndNeverThePassword) {
  expectOk(post("/config/chains", chainObject("relay", "10.0.0.8:443")), "chain");
  expectOk(post("/config/quotas", {{"name", "q"}, {"limit", "100"}}), "quota");
  expectOk(post("/config/services", serviceObject("web", "relay")), "service");
  expectRefused(post("/config/services", serviceObject("web", "relay")), 400, texts::kCodeDuplicate,
                "refused");
  expectOk(call("GET", "/config/services"), "a read");
  expectOk(call("DELETE", "/config/services/web"), "delete");

  const std::vector<std::string> expected = {
      R"(chain "relay" created)",
      R"(quota "q" created: direction total, limit "100", expires never)",
      R"(service "web" created: {"addr":":20001","forwarder":{"nodes":[{"addr":"127.0.0.1:3389","name":"web-target"}]},)"
      R"("handler":{"type":"rtcp"},"listener":{"chain":"relay","type":"rtcp"},"name":"web","quotas":["q"]})",
      R"(service "web" deleted)",
  };
  // What the service's forwarding says (dialling the relay) is left out here.
  std::vector<std::string> changes = log();
  std::erase_if(changes, [](const std::string& line) { return line.rfind(R"(service "web": )", 0) == 0; });
  EXPECT_EQ(changes, expected);
  for (const std::string& line : log()) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
}

}  // namespace
}  // namespace tarnel::engine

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
      EXPECT_EQ(r.status, 401) << what;
      EXPECT_EQ(r.json(), Json({{"code", 401}, {"msg", "Unauthorized"}})) << what << ": " << r.body;
    }
  }
  EXPECT_TRUE(expectData(call("GET", "/config/chains/relay"), "nothing was created").is_null());

  // The scheme name is case-insensitive, the credential is not.
  expectData(send(engine_->address(), "basic " + base64Encode(kLogin), "GET", "/config/services"),
             "lower-case scheme");
  expectData(call("GET", "/config/services"), "right login");
}

TEST(EngineWithoutLogin, AnswersRequestsWithoutAuthorization) {
  ApiAddress api;
  api.hostPort = "127.0.0.1:0";
  auto engine = Engine::start({api, nullptr});
  ASSERT_TRUE(engine.ok()) << engine.error().text();
  expectData(send((*engine)->address(), "", "GET", "/config/services"), "no login");
  expectData(send((*engine)->address(), basic("any:thing"), "GET", "/config/services"), "a login nobody asked for");
}

TEST_F(EngineApi, ADuplicateChainIsRefusedAndTheFirstOneKept) {
  expectDone(post("/config/chains", chainObject("relay_10_0_0_8_443", "10.0.0.8:443")), "first");
  const std::string message =
      expectRefused(post("/config/chains", chainObject("relay_10_0_0_8_443", "10.0.0.9:443")), 400,
                    texts::kCodeDuplicate, "second");
  EXPECT_NE(message.find("relay_10_0_0_8_443"), std::string::npos) << message;

  const Json data = expectData(call("GET", "/config/chains/relay_10_0_0_8_443"), "read back");
  EXPECT_EQ(data, chainObject("relay_10_0_0_8_443", "10.0.0.8:443"));

  // A chain that does not exist reads as null, not as a refusal.
  EXPECT_TRUE(expectData(call("GET", "/config/chains/relay_other"), "missing chain").is_null());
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
  expectDone(post("/config/chains", chainObject("relay", "10.0.0.8:443")), "chain");

  struct Broken {
    std::string what;
    std::function<void(Json&)> change;
    std::string message;  // a part of the expected message
  } broken[] = {
      {"no name", [](Json& s) { s.erase("name"); }, "name is required"},
      {"empty name", [](Json& s) { s["name"] = ""; }, "name is required"},
      {"blank name", [](Json& s) { s["name"] = " \t "; }, "name is required"},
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
  EXPECT_EQ(expectData(call("GET", "/config/services"), "list")["count"], 0);

  expectDone(post("/config/services", serviceObject("web", "relay")), "create");
  expectRefused(post("/config/services", serviceObject("web", "relay")), 400, texts::kCodeDuplicate, "again");
  // The engine tolerates a quota name it does not hold; so does the stand-in.
  expectDone(post("/config/services", serviceObject("rdp", "relay", "no-such-quota")), "unknown quota");
  Json udp = serviceObject("dns", "relay", "");
  udp["handler"]["type"] = udp["listener"]["type"] = "rudp";
  expectDone(post("/config/services", udp), "udp");

  Json list = expectData(call("GET", "/config/services"), "list");
  ASSERT_EQ(list["count"], 3);
  EXPECT_EQ(list["list"][2], serviceObject("web", "relay"));

  expectDone(call("DELETE", "/config/services/web"), "delete");
  // "Not found" is a 400 refusal like any other.
  expectRefused(call("DELETE", "/config/services/web"), 400, texts::kCodeNotFound, "delete again");
  list = expectData(call("GET", "/config/services"), "list after delete");
  ASSERT_EQ(list["count"], 2);
  EXPECT_EQ(list["list"][0]["name"], "dns");
  EXPECT_EQ(list["list"][1]["name"], "rdp");
}

TEST_F(EngineApi, QuotasAreListedWithTheirCounters) {
  const Json quota = {{"name", "q-alice"},
                      {"direction", "total"},
                      {"limit", "100"},
                      {"expiresAt", "2025-06-30T23:59:59+08:00"}};
  expectDone(post("/config/quotas", quota), "create");
  expectDone(post("/config/quotas", {{"name", "q-bare"}}), "without limit and end");
  expectRefused(post("/config/quotas", quota), 400, texts::kCodeDuplicate, "again");

  const Json list = expectData(call("GET", "/config/quotas"), "list");
  ASSERT_EQ(list["list"].size(), 2u);
  EXPECT_EQ(list["list"][0]["name"], "q-alice");
  EXPECT_EQ(list["list"][1], Json({{"name", "q-bare"}, {"direction", "total"}, {"status", {{"used", 0}}}}));

  Json one = expectData(call("GET", "/config/quotas/q-alice"), "one");
  EXPECT_EQ(one["expiresAt"], "2025-06-30T23:59:59+08:00");
  EXPECT_EQ(one["limit"], "100");
  EXPECT_EQ(one["status"]["used"], 0);

  EXPECT_TRUE(expectData(call("GET", "/config/quotas/q-bob"), "no such quota").is_null());
  // The empty name the daemon asks for without a quota: the trailing "/" is redirected
  // away, so the answer is the list.
  EXPECT_EQ(expectData(call("GET", "/config/quotas/"), "empty name")["count"], 2);

  const std::pair<std::string, Json> badQuotas[] = {
      {"no name", {{"limit", "100"}}},
      {"unknown direction", {{"name", "q"}, {"direction", "sideways"}}},
      {"limit not text", {{"name", "q"}, {"limit", 100}}},
      {"end not RFC 3339", {{"name", "q"}, {"expiresAt", "2025-06-30 23:59"}}},
  };
  for (const auto& [what, body] : badQuotas) {
    expectRefused(post("/config/quotas", body), 400, texts::kCodeInvalid, what);
  }
  EXPECT_EQ(expectData(call("GET", "/config/quotas"), "list")["list"].size(), 2u);
}

// The router matches the decoded path: an escape names any byte but "/", which makes
// another segment escaped or not. An object whose name holds "/" can be created but
// never read or deleted again.
TEST_F(EngineApi, NamesInPathsAreSegmentsOfTheDecodedPath) {
  expectDone(post("/config/chains", chainObject("relay a%", "10.0.0.8:443")), "chain");
  expectDone(post("/config/services", serviceObject("web-一", "relay a%")), "service");
  expectDone(post("/config/services", serviceObject("..", "relay a%")), "dot-dot service");
  expectDone(post("/config/quotas", {{"name", "q+1"}}), "quota");

  EXPECT_EQ(expectData(call("GET", "/config/chains/relay%20a%25"), "escaped chain")["name"], "relay a%");
  EXPECT_EQ(expectData(call("GET", "/config/quotas/q+1"), "plus is no space")["name"], "q+1");
  expectDone(call("DELETE", "/config/services/web-%e4%b8%80"), "lower-case hex");
  expectDone(call("DELETE", "/config/services/%2E%2E"), "escaped dot-dot");

  expectDone(post("/config/chains", chainObject("relay/1", "10.0.0.8:443")), "chain with a slash");
  expectDone(post("/config/services", serviceObject("web/1", "relay/1")), "service with a slash");
  for (const std::string path : {"/config/chains/relay%2F1", "/config/chains/relay%2f1", "/config/chains/relay/1"}) {
    expectNoRoute(call("GET", path), path);
  }
  expectNoRoute(call("DELETE", "/config/services/web%2F1"), "the service with a slash stays");
  EXPECT_EQ(expectData(call("GET", "/config/services"), "list")["count"], 1);

  for (const std::string path : {"/config/chains/relay%zz", "/config/chains/relay%2", "/config/chains/%"}) {
    const Reply r = call("GET", path);
    EXPECT_EQ(r.status, 400) << path;
    EXPECT_EQ(r.body, "400 Bad Request") << path;
  }
}

TEST_F(EngineApi, NamesAreTrimmedOfBlanksOnCreate) {
  expectDone(post("/config/chains", chainObject(" relay\t", "10.0.0.8:443")), "chain");
  EXPECT_EQ(expectData(call("GET", "/config/chains/relay"), "trimmed chain")["name"], "relay");
  EXPECT_TRUE(expectData(call("GET", "/config/chains/%20relay%09"), "as sent").is_null());
  expectRefused(post("/config/chains", chainObject("relay", "10.0.0.9:443")), 400, texts::kCodeDuplicate,
                "the trimmed name is taken");

  expectDone(post("/config/services", serviceObject("  web ", "relay")), "service");
  expectRefused(call("DELETE", "/config/services/%20%20web%20"), 400, texts::kCodeNotFound, "as sent");
  expectDone(call("DELETE", "/config/services/web"), "trimmed");
}

TEST_F(EngineApi, BadInputGetsARefusalAndChangesNothing) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  struct Case {
    std::string method, path, body;
  } refusals[] = {
      {"POST", "/config/services", ""},
      {"POST", "/config/services", "not json"},
      {"POST", "/config/services", R"({"name": "web",)"},
      {"POST", "/config/services", "null"},
      {"POST", "/config/services", "[]"},
      {"POST", "/config/services", deep},
      {"POST", "/config/chains", "{\"name\": \"\xff\xfe\"}"},
      {"POST", "/config/chains", R"({"name": "c", "hops": "10.0.0.8:443"})"},
      {"POST", "/config/chains", R"({"name": "c", "hops": [{"nodes": [{"addr": 443}]}]})"},
      {"POST", "/config/chains", R"({"name": "c", "hops": []})"},
      {"POST", "/config/quotas", R"({"name": ["q"]})"},
  };
  for (const Case& c : refusals) {
    expectRefused(call(c.method, c.path, c.body), 400, texts::kCodeInvalid, c.method + " " + c.body.substr(0, 40));
  }
  // Unknown paths and other methods on known paths get no more than the framework's 404.
  const Case noRoutes[] = {
      {"GET", "/config", ""},
      {"GET", "/config/services/web/extra", ""},
      {"PUT", "/config/services", "{}"},
      {"DELETE", "/config/chains/c", ""},
      {"DELETE", "/config/services/", ""},
  };
  for (const Case& c : noRoutes) expectNoRoute(call(c.method, c.path, c.body), c.method + " " + c.path);

  EXPECT_EQ(expectData(call("GET", "/config/services"), "services")["count"], 0);
  EXPECT_EQ(expectData(call("GET", "/config/quotas"), "quotas")["count"], 0);
  EXPECT_TRUE(log().empty());
}

TEST_F(EngineApi, LogsOneLinePerChangeAndNeverThePassword) {
  expectDone(post("/config/chains", chainObject("relay", "10.0.0.8:443")), "chain");
  expectDone(post("/config/quotas", {{"name", "q"}, {"limit", "100"}}), "quota");
  expectDone(post("/config/services", serviceObject("web", "relay")), "service");
  expectRefused(post("/config/services", serviceObject("web", "relay")), 400, texts::kCodeDuplicate,
                "refused");
  expectData(call("GET", "/config/services"), "a read");
  expectDone(call("DELETE", "/config/services/web"), "delete");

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

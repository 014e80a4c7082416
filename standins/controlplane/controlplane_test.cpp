// The stand-in runs in-process; requests go over real HTTP from a small Beast client.
#include "standins/controlplane/controlplane.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "platform/http.h"
#include "standins/controlplane/faults.h"
#include "standins/controlplane/request_log.h"
#include "standins/controlplane/router.h"
#include "standins/controlplane/seed.h"
#include "standins/controlplane/store.h"

namespace tarnel::controlplane {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;

// Shared seed: node 1 owns ports 20001 to 20003, so alice's two seeded tunnels take 20001 and
// 20002 and leave one port free; node 2 is offline. The bob account has no token, plan or tunnels,
// so each of its logins issues a new token.
constexpr char kSeed[] = R"({
  "nodes": [
    {"id": 1, "name": "上海一号", "region": "cn-east", "host": "sh1.example.net", "relay_addr": "10.0.0.8:443",
     "ports": {"min": 20001, "max": 20003}},
    {"id": 2, "name": "维护中", "host": "off.example.net", "relay_addr": "10.0.0.9:443", "status": "offline"}
  ],
  "accounts": [
    {"account": "13800000000", "password": "secret-pass", "token": "tok-alice",
     "plan": "专业版", "expires_at": "2026-12-31T23:59:59+08:00", "bandwidth_mbps": 20,
     "quota": {"name": "q-alice", "limit": "100", "direction": "total"},
     "tunnels": [
       {"id": 7, "name": "rdp", "proto": "tcp", "node_id": 1, "local_addr": "127.0.0.1:3389"},
       {"id": 8, "name": "web", "proto": "http", "node_id": 1, "local_addr": "127.0.0.1:8080",
        "domain": "app.example.com"}]},
    {"account": "bob@example.com", "password": "bob-password"}
  ],
  "release": {"version": "1.0.14", "url": "http://dl.example.net/tarnel-setup.exe", "sha256": "ab", "notes": "n"}
})";

// The header value that authenticates as alice, whose seeded token is tok-alice.
constexpr char kAlice[] = "Bearer tok-alice";

// One HTTP answer as the tests read it.
struct Reply {
  int status = 0;
  std::string body;
  std::string contentType;
  // Parses without exceptions: a body that is not JSON gives a discarded value, so a check against
  // it fails as a mismatch instead of aborting the test.
  Json json() const { return Json::parse(body, nullptr, false); }
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// One request on a fresh connection.
Reply send(const std::string& address, const std::string& method, const std::string& target,
           const std::string& body = "", const Headers& headers = {}) {
  // Each request gets its own io_context and connection, so nothing carries over from one request
  // to the next.
  asio::io_context ioc;
  asio::ip::tcp::socket socket(ioc);
  const auto colon = address.rfind(':');
  boost::system::error_code ec;
  socket.connect({asio::ip::make_address(address.substr(0, colon)),
                  static_cast<unsigned short>(std::stoi(address.substr(colon + 1)))},
                 ec);
  // A failure is recorded with ADD_FAILURE and an empty Reply with status 0 comes back, so the
  // caller's own checks fail too instead of reading garbage.
  if (ec) {
    ADD_FAILURE() << "connect " << address << ": " << ec.message();
    return {};
  }
  // Version 11 is HTTP/1.1; prepare_payload below sets the length headers to match the body.
  http::request<http::string_body> request(http::string_to_verb(method), target, 11);
  request.set(http::field::host, address);
  // Set after Host, so a test can override it.
  for (const auto& [name, value] : headers) request.set(name, value);
  request.body() = body;
  request.prepare_payload();
  http::write(socket, request, ec);
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> response;
  if (!ec) http::read(socket, buffer, response, ec);
  if (ec) {
    ADD_FAILURE() << method << " " << target << ": " << ec.message();
    return {};
  }
  return {static_cast<int>(response.result_int()), response.body(),
          std::string(response[http::field::content_type])};
}

class ControlPlaneTest : public ::testing::Test {
 protected:
  // Every fixture test starts on kSeed; a test can call start again to swap in another server.
  void SetUp() override { start(kSeed); }

  // The Options fields are filled in order: listen, seed, faults. Assigning server_ destroys the
  // previous ControlPlane, which stops it.
  void start(const std::string& seed, const std::string& faults = "") {
    auto started = ControlPlane::start({"127.0.0.1:0", seed, faults});
    ASSERT_TRUE(started.ok()) << started.error().text();
    server_ = std::move(*started);
  }

  Reply get(const std::string& target, const Headers& headers = {}) {
    return send(server_->address(), "GET", target, "", headers);
  }
  Reply call(const std::string& method, const std::string& target, const std::string& body,
             const Headers& headers = {}) {
    // Content-Type: application/json is added after the caller's headers; the request log test
    // reads it back.
    Headers all = headers;
    all.emplace_back("Content-Type", "application/json");
    return send(server_->address(), method, target, body, all);
  }
  Reply asAlice(const std::string& method, const std::string& target, const std::string& body = "") {
    // Without a body the request goes out without Content-Type; with one it goes through call,
    // which adds the JSON header.
    return body.empty() ? send(server_->address(), method, target, "", {{"Authorization", kAlice}})
                        : call(method, target, body, {{"Authorization", kAlice}});
  }
  // Admin switches need no token; any status other than 200 marks the test failed and shows the
  // body.
  void admin(const std::string& method, const std::string& target, const std::string& body = "") {
    Reply r = call(method, target, body);
    ASSERT_EQ(r.status, 200) << method << " " << target << ": " << r.body;
  }
  // EXPECT instead of ASSERT, because gtest's ASSERT cannot be used in a function that returns a
  // value.
  Json adminGet(const std::string& target) {
    Reply r = get(target);
    EXPECT_EQ(r.status, 200) << target << ": " << r.body;
    return r.json();
  }

  std::unique_ptr<ControlPlane> server_;
};

// Login returns the seeded token when there is one and a new working token otherwise; bad
// credentials and bad input are told apart by status.
TEST_F(ControlPlaneTest, LoginIssuesTokensThatOpenTheConfiguration) {
  // The seeded token comes back for its account.
  Reply alice = call("POST", "/api/v1/auth/login", R"({"account":"13800000000","password":"secret-pass"})");
  ASSERT_EQ(alice.status, 200) << alice.body;
  EXPECT_EQ(alice.json()["token"], "tok-alice");

  // Without a seeded token each login issues a new one, and it works.
  Reply bob =
      call("POST", "/api/v1/auth/login", R"({"account":"bob@example.com","password":"bob-password"})");
  ASSERT_EQ(bob.status, 200) << bob.body;
  const std::string token = bob.json()["token"];
  EXPECT_FALSE(token.empty());
  Reply config = get("/api/v1/client/config", {{"Authorization", "Bearer " + token}});
  ASSERT_EQ(config.status, 200) << config.body;
  EXPECT_EQ(config.json()["tunnels"], Json::array());

  // An unknown account also gets 401; an empty password is refused as bad input (400) rather than
  // as bad credentials.
  Reply wrong = call("POST", "/api/v1/auth/login", R"({"account":"13800000000","password":"nope"})");
  EXPECT_EQ(wrong.status, 401);
  // Login answers failures in the daemon shape: "error" is a code string.
  EXPECT_EQ(wrong.json(), Json::parse(R"({"error":"invalid_credentials","message":"账号或密码错误"})"));
  Reply unknown = call("POST", "/api/v1/auth/login", R"({"account":"nobody","password":"secret-pass"})");
  EXPECT_EQ(unknown.status, 401);
  Reply empty = call("POST", "/api/v1/auth/login", R"({"account":"13800000000","password":""})");
  EXPECT_EQ(empty.status, 400);
  EXPECT_EQ(empty.json()["error"], "invalid_request");
}

// Every endpoint that needs a token must refuse each of four bad credentials with 401, in the
// failure shape of its caller.
TEST_F(ControlPlaneTest, TokenEndpointsRefuseMissingOrUnknownTokens) {
  struct Endpoint {
    const char* method;
    const char* path;
    bool daemonShape;  // "error" a code string; otherwise an object with "message"
  };
  // The tunnel id 7 exists for alice, so only the token can cause the refusal.
  const Endpoint endpoints[] = {
      {"GET", "/api/v1/client/config", true},
      {"POST", "/api/v1/client/report", true},
      {"POST", "/api/v1/client/tunnel-status", true},
      {"POST", "/api/v1/tunnels/7/check", false},
      {"GET", "/api/v1/nodes", false},
      {"POST", "/api/v1/tunnels", false},
      {"PUT", "/api/v1/tunnels/7", false},
      {"DELETE", "/api/v1/tunnels/7", false},
  };
  // No header, an empty bearer, an unknown token, and the right token without the "Bearer "
  // prefix.
  const Headers credentials[] = {{},
                                 {{"Authorization", "Bearer "}},
                                 {{"Authorization", "Bearer tok-guess"}},
                                 {{"Authorization", "tok-alice"}}};
  for (const Endpoint& e : endpoints) {
    for (const Headers& h : credentials) {
      // The same "{}" body goes to every endpoint; on POST /api/v1/tunnels it would be a 400, so a
      // 401 shows the token is checked first.
      Reply r = send(server_->address(), e.method, e.path, "{}", h);
      const std::string which =
          std::string(e.method) + " " + e.path + " with " + (h.empty() ? "none" : h[0].second);
      ASSERT_EQ(r.status, 401) << which;
      const Json body = r.json();
      EXPECT_EQ(body["message"], "登录已失效，请重新登录") << which;
      // The two shapes differ only in where the code and message sit.
      if (e.daemonShape) {
        EXPECT_EQ(body["error"], "unauthorized") << which;
      } else {
        EXPECT_EQ(body["error"]["message"], "登录已失效，请重新登录") << which;
      }
    }
  }
}

// Alice's configuration: plan fields pass through as seeded, traffic starts at zero, and each
// tunnel is completed from its node.
TEST_F(ControlPlaneTest, ConfigurationCarriesPlanQuotaAndCompletedTunnels) {
  Reply r = asAlice("GET", "/api/v1/client/config");
  ASSERT_EQ(r.status, 200) << r.body;
  const Json c = r.json();
  EXPECT_EQ(c["plan"], "专业版");
  EXPECT_EQ(c["expires_at"], "2026-12-31T23:59:59+08:00");  // the zone offset as seeded
  EXPECT_EQ(c["bandwidth_mbps"], 20);
  EXPECT_EQ(c["quota"],
            Json::parse(R"({"name":"q-alice","limit":"100","direction":"total","expires_at":null})"));
  EXPECT_EQ(c["traffic"], Json::parse(R"({"in":0,"out":0})"));
  // Tunnel 7 has no public_port in the seed and gets 20001, the first of node 1's range; tunnel 8
  // then gets 20002. For a tcp tunnel public_addr is host:port and access_url equals it.
  ASSERT_EQ(c["tunnels"].size(), 2u);
  // Relay address and ports come from the node, ports in seed order from its range.
  EXPECT_EQ(c["tunnels"][0], Json::parse(R"({"id":7,"name":"rdp","proto":"tcp","public_port":20001,
      "local_addr":"127.0.0.1:3389","relay_addr":"10.0.0.8:443","chain":"","quota_name":"q-alice","domain":"",
      "public_addr":"sh1.example.net:20001","access_url":"sh1.example.net:20001","node_id":1})"));
  // An http tunnel's access_url is its scheme and domain with the public port 20002.
  EXPECT_EQ(c["tunnels"][1]["access_url"], "http://app.example.com:20002");

  // Bob has no plan: the times are null, never an empty text the daemon would refuse.
  Reply bob =
      call("POST", "/api/v1/auth/login", R"({"account":"bob@example.com","password":"bob-password"})");
  const Json b =
      get("/api/v1/client/config", {{"Authorization", "Bearer " + bob.json()["token"].get<std::string>()}})
          .json();
  EXPECT_TRUE(b["expires_at"].is_null());
  EXPECT_TRUE(b["quota"]["expires_at"].is_null());
}

// The relay stand-in becomes the node, and the check connects to the tunnel's public port.
TEST(ControlPlaneWithRelay, ListsTheRelayAsANodeAndProbesPublicPorts) {
  asio::io_context io;
  // A real listener on a free port stands for the tunnel's public port, so the probe finds it
  // open.
  asio::ip::tcp::acceptor open(io, {asio::ip::make_address("127.0.0.1"), 0});
  const int port = open.local_endpoint().port();
  const std::string seed = R"({"nodes": [{"id": 1, "host": "127.0.0.1", "relay_addr": "127.0.0.1:1"}],
      "accounts": [{"account": "a@example.com", "password": "password-1", "token": "tok",
      "tunnels": [{"id": 1, "proto": "tcp", "node_id": 1, "public_port": )" + std::to_string(port) +
                           R"(, "local_addr": "127.0.0.1:22"}]}]})";
  auto cp = ControlPlane::start({"127.0.0.1:0", seed, "", "127.0.0.1:7999"});
  ASSERT_TRUE(cp.ok()) << cp.error().text();
  const Headers auth = {{"Authorization", "Bearer tok"}};
  const Json nodes = send((*cp)->address(), "GET", "/api/v1/nodes", "", auth).json();
  ASSERT_EQ(nodes["nodes"].size(), 1u) << nodes;
  // The node list shows the node's host, not the relay address.
  EXPECT_EQ(nodes["nodes"][0]["host"], "127.0.0.1");
  const Json config = send((*cp)->address(), "GET", "/api/v1/client/config", "", auth).json();
  EXPECT_EQ(config["tunnels"][0]["relay_addr"], "127.0.0.1:7999");

  Json check = send((*cp)->address(), "POST", "/api/v1/tunnels/1/check", "", auth).json();
  EXPECT_EQ(check["port_open"], true) << check;
  EXPECT_EQ(check["port_error"], "");
  EXPECT_TRUE(check["latency_ms"].is_number_integer());
  // Once the listener is closed, the same probe fails.
  open.close();
  check = send((*cp)->address(), "POST", "/api/v1/tunnels/1/check", "", auth).json();
  EXPECT_EQ(check["port_open"], false) << check;
  EXPECT_EQ(check["port_error"].get<std::string>().rfind("dial tcp 127.0.0.1:" + std::to_string(port) + ": ", 0), 0u);
}

TEST_F(ControlPlaneTest, ReportsAreRecordedAndFeedTrafficAndTheCheck) {
  // Before any status report the check has nothing from the client.
  Reply before = asAlice("POST", "/api/v1/tunnels/7/check");
  // The check answers 200 even when the port is closed; the failure is in its fields.
  ASSERT_EQ(before.status, 200) << before.body;
  EXPECT_EQ(before.json()["port_open"], false);
  // Nobody answers at the public address: the probe's error says where it dialled.
  EXPECT_EQ(before.json()["port_error"].get<std::string>().rfind("dial tcp sh1.example.net:20001: ", 0), 0u)
      << before.body;
  EXPECT_EQ(before.json()["client_status"], "");

  // Two traffic reports for tunnel 7: the configuration sums them, 1500 + 500 = 2000 in and 0 + 3
  // = 3 out, while the admin log keeps each report as sent.
  ASSERT_EQ(
      asAlice("POST", "/api/v1/client/report", R"({"items":[{"tunnel_id":7,"in":1500,"out":0}]})").status,
      200);
  ASSERT_EQ(
      asAlice("POST", "/api/v1/client/report", R"({"items":[{"tunnel_id":7,"in":500,"out":3}]})").status,
      200);
  // One status report covering two tunnels; the check for tunnel 7 shows only what was reported
  // for 7.
  Reply status = asAlice("POST", "/api/v1/client/tunnel-status",
                         R"({"items":[{"tunnel_id":7,"status":"failed","error":"连接被拒绝"},
                                      {"tunnel_id":8,"status":"running"}]})");
  ASSERT_EQ(status.status, 200) << status.body;
  EXPECT_TRUE(status.json().is_object());  // the daemon decodes this answer

  EXPECT_EQ(asAlice("GET", "/api/v1/client/config").json()["traffic"], Json::parse(R"({"in":2000,"out":3})"));
  const Json check = asAlice("POST", "/api/v1/tunnels/7/check").json();
  EXPECT_EQ(check["client_status"], "failed");
  EXPECT_EQ(check["client_error"], "连接被拒绝");
  EXPECT_EQ(check["access_url"], "sh1.example.net:20001");

  // traffic holds one entry per report in arrival order, so [1] is the second report;
  // tunnel_status holds the single status report with both items.
  const Json reports = adminGet("/_admin/reports");
  ASSERT_EQ(reports["traffic"].size(), 2u);
  EXPECT_EQ(reports["traffic"][1]["account"], "13800000000");
  EXPECT_EQ(reports["traffic"][1]["items"], Json::parse(R"([{"tunnel_id":7,"in":500,"out":3}])"));
  ASSERT_EQ(reports["tunnel_status"].size(), 1u);
  EXPECT_EQ(reports["tunnel_status"][0]["items"][1], Json::parse(R"({"tunnel_id":8,"status":"running"})"));

  admin("DELETE", "/_admin/reports");
  EXPECT_EQ(adminGet("/_admin/reports")["traffic"], Json::array());
}

TEST_F(ControlPlaneTest, GuiManagesItsOwnTunnels) {
  const Json nodes = asAlice("GET", "/api/v1/nodes").json();
  // Both nodes are listed, the offline one too; node 1 has no status in the seed and is shown
  // online.
  ASSERT_EQ(nodes["nodes"].size(), 2u);
  EXPECT_EQ(nodes["nodes"][0], Json::parse(R"({"id":1,"name":"上海一号","region":"cn-east",
      "host":"sh1.example.net","status":"online"})"));

  // The last free port of node 1; a web tunnel answers with its domain address.
  Reply created =
      asAlice("POST", "/api/v1/tunnels",
              R"({"domain":"shop.example.com","local_addr":"127.0.0.1:80","node_id":1,"proto":"https"})");
  ASSERT_EQ(created.status, 200) << created.body;
  const Json tunnel = created.json()["tunnel"];
  // 20001 and 20002 are held by tunnels 7 and 8, so the new tunnel gets 20003, and its domain URL
  // uses the https scheme.
  EXPECT_EQ(tunnel["public_port"], 20003);
  EXPECT_EQ(tunnel["relay_addr"], "10.0.0.8:443");
  EXPECT_EQ(created.json()["domain_url"], "https://shop.example.com:20003");
  EXPECT_NE(created.json()["warning"], "");
  const std::string path = "/api/v1/tunnels/" + std::to_string(tunnel["id"].get<std::int64_t>());

  // Node 1 has no free port left, which is a conflict (409); node 2 is offline, which is bad input
  // (400).
  Reply full =
      asAlice("POST", "/api/v1/tunnels", R"({"local_addr":"127.0.0.1:22","node_id":1,"proto":"tcp"})");
  EXPECT_EQ(full.status, 409) << full.body;
  Reply offline =
      asAlice("POST", "/api/v1/tunnels", R"({"local_addr":"127.0.0.1:22","node_id":2,"proto":"tcp"})");
  EXPECT_EQ(offline.status, 400) << offline.body;

  Reply updated = asAlice("PUT", path, R"({"domain":"www.example.com","local_addr":"127.0.0.1:8443"})");
  ASSERT_EQ(updated.status, 200) << updated.body;
  EXPECT_EQ(updated.json()["access_url"], "https://www.example.com:20003");
  const Json config = asAlice("GET", "/api/v1/client/config").json();
  // The new tunnel is third in the configuration, after the two seeded ones.
  ASSERT_EQ(config["tunnels"].size(), 3u);
  EXPECT_EQ(config["tunnels"][2]["local_addr"], "127.0.0.1:8443");

  // Another account neither sees nor touches it.
  Reply bob =
      call("POST", "/api/v1/auth/login", R"({"account":"bob@example.com","password":"bob-password"})");
  const Headers bobAuth = {{"Authorization", "Bearer " + bob.json()["token"].get<std::string>()}};
  // Another account's tunnel answers 404 for delete and check alike.
  EXPECT_EQ(send(server_->address(), "DELETE", path, "", bobAuth).status, 404);
  EXPECT_EQ(send(server_->address(), "POST", path + "/check", "", bobAuth).status, 404);

  // The second delete finds nothing and gets 404; alice is back to her two seeded tunnels.
  ASSERT_EQ(asAlice("DELETE", path).status, 200);
  EXPECT_EQ(asAlice("DELETE", path).status, 404);
  EXPECT_EQ(asAlice("GET", "/api/v1/client/config").json()["tunnels"].size(), 2u);
}

// Every malformed request is a 400 with a message, and none of them leaves a trace in reports or
// tunnels.
TEST_F(ControlPlaneTest, BadInputGetsA400AndChangesNothing) {
  struct Case {
    const char* method;
    const char* path;
    const char* body;
  };
  // Each case breaks one rule: a body that is not an object, a wrong type, a fractional, negative
  // or overflowing counter, a null or non-UTF-8 status, a malformed or out-of-range path id, a PUT
  // without domain, with port 70000 or clearing a web tunnel's domain, an unknown node or
  // protocol, an address without port, a web tunnel without or with a bad domain, a phone number
  // as email, a short password, an unusable account.
  const Case cases[] = {
      {"POST", "/api/v1/auth/login", "not json"},
      {"POST", "/api/v1/auth/login", R"(["13800000000","secret-pass"])"},
      {"POST", "/api/v1/auth/login", R"({"account":13800000000,"password":"secret-pass"})"},
      {"POST", "/api/v1/client/report", R"({"items":{"tunnel_id":7}})"},
      {"POST", "/api/v1/client/report", R"({"items":[{"tunnel_id":7,"in":1.5,"out":0}]})"},
      {"POST", "/api/v1/client/report", R"({"items":[{"tunnel_id":7,"in":-1,"out":0}]})"},
      {"POST", "/api/v1/client/report", R"({"items":[{"tunnel_id":7,"in":18446744073709551615,"out":0}]})"},
      {"POST", "/api/v1/client/report", R"({"items":[{"tunnel_id":1e300,"in":1,"out":0}]})"},
      {"POST", "/api/v1/client/tunnel-status", R"({"items":[{"tunnel_id":7,"status":null}]})"},
      {"POST", "/api/v1/client/tunnel-status", "{\"items\":[{\"tunnel_id\":7,\"status\":\"\xff\"}]}"},
      {"POST", "/api/v1/tunnels/99999999999999999999999/check", ""},
      {"POST", "/api/v1/tunnels/-7/check", ""},
      {"POST", "/api/v1/tunnels/7x/check", ""},
      {"PUT", "/api/v1/tunnels/0", R"({"local_addr":"127.0.0.1:1","domain":""})"},
      {"PUT", "/api/v1/tunnels/7", R"({"local_addr":"127.0.0.1:1"})"},
      {"PUT", "/api/v1/tunnels/7", R"({"local_addr":"127.0.0.1:70000","domain":""})"},
      {"PUT", "/api/v1/tunnels/8", R"({"local_addr":"127.0.0.1:80","domain":""})"},
      {"POST", "/api/v1/tunnels", R"({"node_id":"1","proto":"tcp","local_addr":"127.0.0.1:22"})"},
      {"POST", "/api/v1/tunnels", R"({"node_id":99,"proto":"tcp","local_addr":"127.0.0.1:22"})"},
      {"POST", "/api/v1/tunnels", R"({"node_id":1,"proto":"ftp","local_addr":"127.0.0.1:22"})"},
      {"POST", "/api/v1/tunnels", R"({"node_id":1,"proto":"tcp","local_addr":"nohost"})"},
      {"POST", "/api/v1/tunnels", R"({"node_id":1,"proto":"http","local_addr":"127.0.0.1:80"})"},
      {"POST", "/api/v1/tunnels",
       R"({"node_id":1,"proto":"http","local_addr":"127.0.0.1:80","domain":"a b"})"},
      {"POST", "/api/v1/auth/send-code", R"({"email":"13800000000"})"},
      {"POST", "/api/v1/auth/register", R"({"account":"x@example.com","password":"short","code":""})"},
      {"POST", "/api/v1/auth/register", R"({"account":"not an account","password":"long-enough","code":""})"},
  };
  for (const Case& c : cases) {
    // All go as alice, so a 400 is about the input, not the token.
    Reply r = asAlice(c.method, c.path, c.body);
    const std::string which = std::string(c.method) + " " + c.path + " " + c.body;
    // A refusal must still carry a message a user can read.
    EXPECT_EQ(r.status, 400) << which << " -> " << r.body;
    EXPECT_FALSE(r.json()["message"].get<std::string>().empty()) << which;
  }
  // Nothing was recorded or changed by the refused requests.
  const Json reports = adminGet("/_admin/reports");
  EXPECT_EQ(reports["traffic"], Json::array());
  EXPECT_EQ(reports["tunnel_status"], Json::array());
  const Json config = asAlice("GET", "/api/v1/client/config").json();
  EXPECT_EQ(config["tunnels"].size(), 2u);
  EXPECT_EQ(config["tunnels"][0]["local_addr"], "127.0.0.1:3389");

  // An unknown path is 404; a known path with a wrong method, GET on login, is 405.
  EXPECT_EQ(get("/api/v1/nope").status, 404);
  EXPECT_EQ(get("/api/v1/auth/login").status, 405);
}

TEST_F(ControlPlaneTest, FaultsAnswerForTheirEndpointAndRunOut) {
  // Three faults: a 502 with a plain body for two config requests, a token refusal for every
  // tunnel's check through "*", and a bodyless 200 for reports.
  admin(
      "POST", "/_admin/fault",
      R"({"path":"/api/v1/client/config","method":"GET","status":502,"body":"<html>bad gateway</html>","times":2})");
  admin("POST", "/_admin/fault", R"({"path":"/api/v1/tunnels/*/check","unauthorized":true})");
  admin("POST", "/_admin/fault", R"({"path":"/api/v1/client/report","status":200})");

  for (int i = 0; i < 2; ++i) {
    Reply r = asAlice("GET", "/api/v1/client/config");
    EXPECT_EQ(r.status, 502);
    EXPECT_EQ(r.body, "<html>bad gateway</html>");
    // A fault body goes out as plain UTF-8 text, even when it looks like HTML.
    EXPECT_EQ(r.contentType, "text/plain; charset=utf-8");
  }
  EXPECT_EQ(asAlice("GET", "/api/v1/client/config").status, 200);  // used up

  // A token refusal in the shape of the real one, for every tunnel id.
  Reply check = asAlice("POST", "/api/v1/tunnels/8/check");
  EXPECT_EQ(check.status, 401);
  EXPECT_EQ(check.json()["error"]["message"], "登录已失效，请重新登录");
  // A success status without a body answers empty and skips the real work.
  Reply report = asAlice("POST", "/api/v1/client/report", R"({"items":[{"tunnel_id":7,"in":9,"out":0}]})");
  EXPECT_EQ(report.status, 200);
  EXPECT_EQ(report.body, "");
  EXPECT_EQ(adminGet("/_admin/reports")["traffic"], Json::array());

  // Two remain: the config fault ran out after its two uses and is no longer listed.
  EXPECT_EQ(adminGet("/_admin/fault")["faults"].size(), 2u);
  admin("DELETE", "/_admin/fault");
  EXPECT_EQ(asAlice("POST", "/api/v1/tunnels/8/check").status, 200);

  // A status fault without a body answers in the endpoint's failure shape.
  admin("POST", "/_admin/fault", R"({"path":"/api/v1/client/config","status":500})");
  EXPECT_EQ(asAlice("GET", "/api/v1/client/config").json()["error"], "injected_fault");

  // Refused faults: no path, a path without leading "/", no effect at all, status 99, a status
  // combined with unauthorized or close, percent 0 or 101, a body without a status, a negative
  // delay, zero times, and a body that is not an object.
  const char* badFaults[] = {
      R"({"status":500})",
      R"({"path":"api","status":500})",
      R"({"path":"/x"})",
      R"({"path":"/x","status":99})",
      R"({"path":"/x","status":500,"unauthorized":true})",
      R"({"path":"/x","status":500,"close":true})",
      R"({"path":"/x","status":500,"percent":0})",
      R"({"path":"/x","status":500,"percent":101})",
      R"({"path":"/x","body":"b"})",
      R"({"path":"/x","delay_ms":-1})",
      R"({"path":"/x","status":500,"times":0})",
      "[]",
  };
  for (const char* body : badFaults) EXPECT_EQ(call("POST", "/_admin/fault", body).status, 400) << body;
}

TEST_F(ControlPlaneTest, CommandLineFaultsAreActiveFromTheStart) {
  // Flag form: entries separated by ";", each "[METHOD ]PATH=effect,option..."; times=1 lets the
  // health fault answer once.
  start(kSeed, "GET /healthz=503,times=1; /api/v1/nodes=unauthorized");
  EXPECT_EQ(get("/healthz").status, 503);
  Reply healthy = get("/healthz");
  EXPECT_EQ(healthy.status, 200);
  EXPECT_EQ(healthy.body, "ok");
  EXPECT_EQ(asAlice("GET", "/api/v1/nodes").status, 401);

  // Options follow the effect; the refused forms mirror the JSON rules: no effect, an unknown
  // effect, zero times, no leading "/", a status with unauthorized, a negative delay, close with a
  // status, percent 0 or 101.
  EXPECT_TRUE(parseFaultFlag("/x=close,delay=100,percent=30").ok());
  for (const char* bad : {"/x", "/x=abc", "/x=500,times=0", "x=500", "/x=500,unauthorized", "/x=delay=-5",
                          "/x=close,500", "/x=500,percent=0", "/x=500,percent=101"}) {
    EXPECT_FALSE(parseFaultFlag(bad).ok()) << bad;
  }
}

// The soak's failing share of requests: a drawn fault answers only some of them, and the
// rest go on to the next matching fault, which keeps its `times` for its own turn.
TEST_F(ControlPlaneTest, PercentFaultsAnswerAShareAndCloseFaultsHangUp) {
  // The 30% fault is added first, so it is drawn first for each request.
  admin("POST", "/_admin/fault", R"({"path":"/healthz","status":503,"percent":30})");
  admin("POST", "/_admin/fault", R"({"path":"/healthz","status":502,"times":1})");
  int failed = 0, badGateway = 0;
  // The 502 fault, added second, sees only requests the 30% fault lets through and answers exactly
  // one of them, since times is 1.
  for (int i = 0; i < 400; ++i) {
    const int status = get("/healthz").status;
    failed += status == 503;
    badGateway += status == 502;
  }
  EXPECT_GT(failed, 60);  // 120 expected; these bounds are more than six deviations away
  EXPECT_LT(failed, 180);
  EXPECT_EQ(badGateway, 1);

  admin("DELETE", "/_admin/fault");
  // close drops the connection without an answer after the 50 ms delay, so the client call fails;
  // times 1 leaves the next request normal.
  admin("POST", "/_admin/fault", R"({"path":"/api/v1/client/config","close":true,"delay_ms":50,"times":1})");
  auto client = platform::newHttpClient({std::chrono::seconds(5)});
  auto hungUp = client->send({"GET", server_->baseUrl() + "/api/v1/client/config", {{"Authorization", kAlice}}, ""});
  EXPECT_FALSE(hungUp.ok()) << "status " << hungUp->status;
  EXPECT_EQ(asAlice("GET", "/api/v1/client/config").status, 200);
}

// The delay is handed to the HTTP server with the answer, so it is checked on the router.
TEST(ControlPlaneRouterTest, DelayFaultDelaysTheUsualAnswer) {
  auto seed = parseSeed(kSeed);
  ASSERT_TRUE(seed.ok()) << seed.error().text();
  auto store = Store::open(std::move(*seed));
  ASSERT_TRUE(store.ok());
  FaultTable faults;
  RequestLog log;
  // No HTTP server here: the router's Answer is read as returned, delay field included.
  Router router(**store, faults, log);
  auto fault = parseFault(Json::parse(R"({"path":"/api/v1/client/config","delay_ms":2000,"times":1})"));
  ASSERT_TRUE(fault.ok()) << fault.error().text();
  faults.add(*fault);

  ServerRequest request{"GET", "/api/v1/client/config", {{"Authorization", kAlice}}, "", 1, "127.0.0.1:1"};
  Answer delayed = router.handle(request);
  EXPECT_EQ(delayed.status, 200);
  // The answer itself is the usual 200, carrying a 2000 ms delay; with times 1 the next answer has
  // none.
  EXPECT_EQ(delayed.delay, std::chrono::milliseconds(2000));
  EXPECT_EQ(router.handle(request).delay, std::chrono::milliseconds(0));
}

TEST_F(ControlPlaneTest, RequestsAreRecordedWithoutSecrets) {
  // Device headers are recorded as sent, while the password in the body is masked as "***".
  call("POST", "/api/v1/auth/login", R"({"account":"13800000000","password":"secret-pass"})",
       {{"X-Device-Fingerprint", "0123456789abcdef01234567"}, {"X-Device-Platform", "windows"}});
  // An empty bearer is logged as "empty"; the valid token below is logged as "valid" with its
  // account, and the token text itself never appears.
  send(server_->address(), "GET", "/api/v1/nodes", "", {{"Authorization", "Bearer "}});
  send(server_->address(), "GET", "/api/v1/nodes", "", {{"Authorization", kAlice}});
  get("/dl/latest.json?t=1700000000");
  call("GET", "/_admin/reports", "");  // test switches are not recorded

  const Json all = adminGet("/_admin/requests")["requests"];
  // Four entries: login, two node lists and the manifest; the admin call is left out.
  ASSERT_EQ(all.size(), 4u) << all.dump();
  EXPECT_EQ(all[0]["method"], "POST");
  EXPECT_EQ(all[0]["auth"], "none");
  EXPECT_EQ(all[0]["fingerprint"], "0123456789abcdef01234567");
  EXPECT_EQ(all[0]["platform"], "windows");
  EXPECT_EQ(all[0]["content_type"], "application/json");
  EXPECT_EQ(all[0]["body"], R"({"account":"13800000000","password":"***"})");
  EXPECT_EQ(all[0]["body"].get<std::string>().find("secret-pass"), std::string::npos);
  EXPECT_EQ(all[1]["auth"], "empty");
  EXPECT_TRUE(all[1]["fingerprint"].is_null());
  EXPECT_EQ(all[2]["auth"], "valid");
  EXPECT_EQ(all[2]["account"], "13800000000");
  EXPECT_EQ(all[2].dump().find("tok-alice"), std::string::npos);
  // Path and query are recorded as separate fields.
  EXPECT_EQ(all[3]["path"], "/dl/latest.json");
  EXPECT_EQ(all[3]["query"], "t=1700000000");

  // The filter is percent-decoded to "/api/v1/nodes" and matches the two node requests.
  EXPECT_EQ(adminGet("/_admin/requests?path=%2Fapi%2Fv1%2Fnodes")["requests"].size(), 2u);
  admin("DELETE", "/_admin/requests");
  EXPECT_EQ(adminGet("/_admin/requests")["requests"], Json::array());
}

// The tunnel switch replaces, adds and removes tunnels per account, passing odd values through and
// answering store conflicts by status.
TEST_F(ControlPlaneTest, TestsCanReplaceAddAndRemoveTunnels) {
  // PUT replaces alice's seeded tunnels with one given in full; its public_addr takes the host
  // from relay_addr and the tunnel's own port 30000.
  admin("PUT", "/_admin/tunnels",
        R"({"account":"13800000000","tunnels":[{"id":40,"name":"ssh","proto":"UDP","public_port":30000,
            "local_addr":"127.0.0.1:22","relay_addr":"relay.example.net:7000","chain":"c1"}]})");
  Json tunnels = asAlice("GET", "/api/v1/client/config").json()["tunnels"];
  ASSERT_EQ(tunnels.size(), 1u);
  EXPECT_EQ(tunnels[0]["proto"], "UDP");  // test switches hand odd values on unchanged
  EXPECT_EQ(tunnels[0]["chain"], "c1");
  EXPECT_EQ(tunnels[0]["public_addr"], "relay.example.net:30000");

  // Only proto and node_id are given; the store fills in id, name and port, checked below.
  admin("POST", "/_admin/tunnels", R"({"account":"13800000000","tunnel":{"proto":"tcp","node_id":1}})");
  tunnels = adminGet("/_admin/tunnels?account=13800000000")["tunnels"];
  ASSERT_EQ(tunnels.size(), 2u);
  EXPECT_EQ(tunnels[1]["id"], 41);  // after the highest id in use
  EXPECT_EQ(tunnels[1]["name"], "tunnel-41");
  EXPECT_EQ(tunnels[1]["public_port"], 20001);  // the seeded tunnels that held ports are gone

  // Id 40 belongs to alice, yet adding it for bob is a 409: ids are unique across accounts.
  EXPECT_EQ(call("POST", "/_admin/tunnels", R"({"account":"bob@example.com","tunnel":{"id":40}})").status,
            409);
  // An unknown account is 404, the same id twice in one list is 409, and an id of the wrong type
  // is refused as input with 400.
  EXPECT_EQ(call("PUT", "/_admin/tunnels", R"({"account":"nobody","tunnels":[]})").status, 404);
  EXPECT_EQ(
      call("PUT", "/_admin/tunnels", R"({"account":"bob@example.com","tunnels":[{"id":5},{"id":5}]})").status,
      409);
  EXPECT_EQ(call("PUT", "/_admin/tunnels", R"({"account":"13800000000","tunnels":[{"id":"x"}]})").status,
            400);

  // DELETE takes account and id from the body; only 41 remains.
  admin("DELETE", "/_admin/tunnels", R"({"account":"13800000000","id":40})");
  tunnels = asAlice("GET", "/api/v1/client/config").json()["tunnels"];
  ASSERT_EQ(tunnels.size(), 1u);
  EXPECT_EQ(tunnels[0]["id"], 41);
}

TEST_F(ControlPlaneTest, RegistrationNeedsTheMailedCodeForEmailAccounts) {
  // No mail is sent; the issued code is read back through /_admin/codes.
  ASSERT_EQ(call("POST", "/api/v1/auth/send-code", R"({"email":"new@example.com"})").status, 200);
  const Json codes = adminGet("/_admin/codes")["codes"];
  ASSERT_EQ(codes.size(), 1u);
  const std::string code = codes[0]["code"];
  EXPECT_EQ(code.size(), 6u);
  // A code that surely differs from the issued one.
  const std::string wrongCode = code == "000000" ? "111111" : "000000";

  Reply wrong =
      call("POST", "/api/v1/auth/register",
           R"({"account":"new@example.com","password":"long-enough","code":")" + wrongCode + R"("})");
  EXPECT_EQ(wrong.status, 400);
  EXPECT_EQ(wrong.json()["error"]["message"], "验证码错误或已过期");

  Reply ok = call("POST", "/api/v1/auth/register",
                  R"({"account":"new@example.com","password":"long-enough","code":")" + code + R"("})");
  ASSERT_EQ(ok.status, 200) << ok.body;
  const std::string token = ok.json()["token"];
  EXPECT_EQ(get("/api/v1/client/config", {{"Authorization", "Bearer " + token}}).status, 200);
  EXPECT_EQ(
      call("POST", "/api/v1/auth/login", R"({"account":"new@example.com","password":"long-enough"})").status,
      200);

  // The code is used up, and the account now exists.
  Reply again = call("POST", "/api/v1/auth/register",
                     R"({"account":"new@example.com","password":"long-enough","code":")" + code + R"("})");
  EXPECT_EQ(again.status, 409);

  // Phone accounts register without a code; a password counts characters, not bytes.
  EXPECT_EQ(call("POST", "/api/v1/auth/register",
                 R"({"account":"13900000000","password":"密码八个字符呢","code":""})")
                .status,
            400);
  // The password just refused has seven characters (21 bytes in UTF-8); this one has eight and is
  // accepted.
  EXPECT_EQ(call("POST", "/api/v1/auth/register",
                 R"({"account":"13900000000","password":"八个字符的密码啊","code":""})")
                .status,
            200);
}

TEST_F(ControlPlaneTest, ReleaseManifestAndHealthProbe) {
  // The query is ignored; the manifest is the seed's release.
  Reply release = get("/dl/latest.json?t=1700000000");
  ASSERT_EQ(release.status, 200);
  EXPECT_EQ(release.json()["version"], "1.0.14");
  EXPECT_EQ(release.json()["sha256"], "ab");
  Reply health = get("/healthz");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, "ok");

  // A seed without a release serves no manifest: 404.
  start(R"({"accounts":[]})");
  EXPECT_EQ(get("/dl/latest.json").status, 404);
}

TEST(ControlPlaneSeedTest, BadSeedsAreRefusedWithTheirReason) {
  struct Case {
    const char* seed;
    const char* reason;
  };
  // Each bad seed must fail start with its reason somewhere in the error text; an empty reason
  // marks a seed that must start. The id 9007199254740992 is 2^53, one past the largest tunnel id.
  const Case cases[] = {
      {"{", "种子文件不是合法的 JSON 对象"},
      {R"({"accounts":[{"account":"a"}]})", "缺少字段 accounts[0].password"},
      {R"({"accounts":[{"account":"a","password":"p","bandwidth_mbps":"20"}]})",
       "accounts[0].bandwidth_mbps"},
      {R"({"accounts":[{"account":"a","password":"p","expires_at":"tomorrow"}]})", "RFC 3339"},
      {R"({"accounts":[{"account":"a","password":"p","quota":{"expires_at":""}}]})", ""},
      {R"({"accounts":[{"account":"a","password":"p"},{"account":"a","password":"q"}]})", "账号 a 重复"},
      {R"({"accounts":[{"account":"a","password":"p","token":"t"},{"account":"b","password":"q","token":"t"}]})",
       "令牌重复"},
      {R"({"accounts":[{"account":"a","password":"p","tunnels":[{"node_id":3}]}]})", "不存在的节点 3"},
      {R"({"accounts":[{"account":"a","password":"p","tunnels":[{"id":9007199254740992}]}]})", "超出范围"},
      {R"({"nodes":[{"id":1,"host":"h","relay_addr":"r:1"},{"id":1,"host":"h","relay_addr":"r:1"}]})",
       "重复"},
      {R"({"nodes":[{"id":1,"host":"h","relay_addr":"r:1","ports":{"min":10,"max":9}}]})", "ports.max"},
      {R"({"nodes":[{"id":1,"host":"h","relay_addr":"r:1","ports":{"min":1,"max":1}}],
          "accounts":[{"account":"a","password":"p","tunnels":[{"node_id":1},{"node_id":1}]}]})",
       "节点没有空闲端口"},
  };
  for (const Case& c : cases) {
    auto started = ControlPlane::start({"127.0.0.1:0", c.seed, ""});
    if (std::string(c.reason).empty()) {
      // An empty expiry text means none.
      EXPECT_TRUE(started.ok()) << c.seed;
      continue;
    }
    ASSERT_FALSE(started.ok()) << c.seed;
    // find, not equality: the reason is only part of the error text.
    EXPECT_NE(started.error().text().find(c.reason), std::string::npos)
        << c.seed << " -> " << started.error().text();
  }
}

}  // namespace
}  // namespace tarnel::controlplane

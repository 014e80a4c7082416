#include <stop_token>
#include <thread>

#include "base/strings.h"
#include "client/gui/controlplane_fixture.h"
#include "client/gui/local_api.h"
#include "client/gui/remote_api.h"
#include "client/gui/texts.h"

namespace tarnel::gui {
namespace {

using ControlPlaneClient = ControlPlaneTest;

TEST_F(ControlPlaneClient, ListsNodesWithTheTokenUnderAnyNumberOfTrailingSlashes) {
  for (const char* slashes : {"", "/", "///"}) {
    credential c = cred_;
    c.Server += slashes;
    auto nodes = listNodes(c);
    ASSERT_TRUE(nodes.ok()) << slashes << nodes.error().text();
    ASSERT_EQ(nodes->size(), 2u);
    EXPECT_EQ((*nodes)[0].ID, 1);
    EXPECT_EQ((*nodes)[0].Name, "上海一号");
    EXPECT_EQ((*nodes)[1].Status, "offline");
  }
  jsonx::Json sent = requests("/api/v1/nodes");
  ASSERT_EQ(sent.size(), 3u);  // a doubled slash would not match the path
  for (const auto& r : sent) {
    EXPECT_EQ(r["auth"], "valid");
    EXPECT_TRUE(r["content_type"].is_null());  // no body, no content type
  }
}

TEST_F(ControlPlaneClient, FailedAnswersBecomeOneLineWithTheStatus) {
  // A page whose 120-byte cut falls inside a three-byte character.
  std::string page = "<html><body>!";
  while (page.size() < 500) page += "网关错误";
  struct Case {
    const char* name;
    int status;
    std::string body, message;  // the message shown with the status
  } cases[] = {
      {"both messages", 400, R"({"error":{"message":"节点不在线"},"message":"外层"})", "节点不在线"},
      {"top-level message", 409, R"({"message":"端口已用完"})", "端口已用完"},
      {"error as a string", 400, R"({"error":"bad","message":"m"})", R"({"error":"bad","message":"m"})"},
      // 120 bytes would end inside a character: the text stops before it, at 118.
      {"html page", 502, "\n  " + page + "  \n", page.substr(0, 118)},
      {"empty body", 500, "", texts::kRequestFailed},
  };
  for (const Case& c : cases) {
    fault("/api/v1/nodes", c.status, c.body);
    auto nodes = listNodes(cred_);
    ASSERT_FALSE(nodes.ok()) << c.name;
    EXPECT_EQ(nodes.error().text(), strprintf(texts::kHttpFailure, c.message.c_str(), c.status)) << c.name;
  }

  // Not logged in: the request still goes out, with "Bearer " alone, and the refusal comes back.
  credential loggedOut = cred_;
  loggedOut.Token = "";
  Status refused = deleteRemoteTunnel(loggedOut, 7);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), strprintf(texts::kHttpFailure, "登录已失效，请重新登录", 401));
  EXPECT_EQ(requests("/api/v1/tunnels/7")[0]["auth"], "empty");

  auto down = listNodes({"http://127.0.0.1:1", "tok", ""});
  EXPECT_FALSE(down.ok());
}

TEST_F(ControlPlaneClient, AnEmptySuccessFailsOnlyWhereAnAnswerIsRead) {
  fault("/api/v1/nodes", 204, "");
  auto nodes = listNodes(cred_);
  ASSERT_FALSE(nodes.ok());
  EXPECT_EQ(nodes.error().text(), "unexpected end of JSON input");

  fault("/api/v1/tunnels/7", 204, "");
  EXPECT_TRUE(deleteRemoteTunnel(cred_, 7).ok());
  fault("/api/v1/tunnels/7/check", 200, R"({"port_open":"yes"})");
  EXPECT_FALSE(checkTunnelRemote(cred_, 7).ok());
}

TEST_F(ControlPlaneClient, CreateUpdateCheckAndDeleteSendTheDocumentedBodies) {
  auto tcp = createRemoteTunnel(cred_, 1, "tcp", "127.0.0.1:8080", "");
  ASSERT_TRUE(tcp.ok()) << tcp.error().text();
  EXPECT_EQ(tcp->AccessAddress, "127.0.0.1:20003");  // no domain URL: the tunnel's own address (7 and 8 hold 20001-2)
  EXPECT_EQ(tcp->Warning, "");
  auto web = createRemoteTunnel(cred_, 1, "http", "127.0.0.1:80", "app.example.com");
  ASSERT_TRUE(web.ok()) << web.error().text();
  EXPECT_EQ(web->AccessAddress, "http://app.example.com:20004");
  EXPECT_EQ(web->Warning, "请把域名 app.example.com 解析到节点 127.0.0.1 后再访问");
  jsonx::Json created = requests("/api/v1/tunnels");
  ASSERT_EQ(created.size(), 2u);
  EXPECT_EQ(created[0]["body"], R"({"local_addr":"127.0.0.1:8080","node_id":1,"proto":"tcp"})");
  EXPECT_EQ(created[1]["body"], R"({"domain":"app.example.com","local_addr":"127.0.0.1:80","node_id":1,"proto":"http"})");
  EXPECT_EQ(created[0]["content_type"], "application/json");

  auto updated = updateRemoteTunnel(cred_, 8, "127.0.0.1:5353", "");
  ASSERT_TRUE(updated.ok()) << updated.error().text();
  EXPECT_EQ(*updated, "127.0.0.1:20002");
  EXPECT_EQ(requests("/api/v1/tunnels/8")[0]["body"], R"({"domain":"","local_addr":"127.0.0.1:5353"})");

  fault("/api/v1/tunnels/8/check", 200,
        R"({"port_open":true,"latency_ms":35,"advice":"正常","client_status":"running","extra":1})");
  auto check = checkTunnelRemote(cred_, 8);
  ASSERT_TRUE(check.ok()) << check.error().text();
  EXPECT_TRUE(check->PortOpen);
  EXPECT_EQ(check->LatencyMs, 35);
  EXPECT_EQ(check->ClientStatus, "running");
  EXPECT_EQ(requests("/api/v1/tunnels/8/check")[0]["method"], "POST");

  ASSERT_TRUE(deleteRemoteTunnel(cred_, 8).ok());
  EXPECT_EQ(admin("GET", "/_admin/tunnels?account=user@example.com")["tunnels"].size(), 3u);  // 7 and the two new

  // Neither address in the answer: an empty access address.
  fault("/api/v1/tunnels", 200, R"({"tunnel":{"id":99}})");
  auto bare = createRemoteTunnel(cred_, 1, "tcp", "127.0.0.1:1", "");
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare->AccessAddress, "");
}

TEST_F(ControlPlaneClient, RegistersWithoutATokenAndNeedsOneBack) {
  ASSERT_TRUE(sendRegisterCode(cred_.Server + "/", "new@example.com").ok());
  std::string code = admin("GET", "/_admin/codes")["codes"][0]["code"];
  auto token = registerAccount(cred_.Server, "new@example.com", "password-2", code);
  ASSERT_TRUE(token.ok()) << token.error().text();
  EXPECT_FALSE(token->empty());
  jsonx::Json sent = requests("/api/v1/auth/*");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["auth"], "none");
  EXPECT_EQ(sent[0]["body"], R"({"email":"new@example.com"})");
  EXPECT_EQ(sent[1]["body"], R"({"account":"new@example.com","code":")" + code + R"(","password":"***"})");

  auto exists = registerAccount(cred_.Server, "new@example.com", "password-2", "");
  ASSERT_FALSE(exists.ok());
  EXPECT_NE(exists.error().text().find("（HTTP "), std::string::npos) << exists.error().text();
  Status badAddress = sendRegisterCode(cred_.Server, "no-at-sign");
  EXPECT_EQ(badAddress.error().text(), strprintf(texts::kHttpFailure, "邮箱地址无效", 400));

  fault("/api/v1/auth/register", 200, R"({"account":"x"})");
  auto tokenless = registerAccount(cred_.Server, "13800000000", "password-3", "");
  ASSERT_FALSE(tokenless.ok());
  EXPECT_EQ(tokenless.error().text(), texts::kNoTokenReturned);
}

// A window's task that is stopped (its window closed, the program quitting) must not
// sit out the answer of a slow control plane.
TEST_F(ControlPlaneClient, ATaskStopEndsItsWaitingRequestAtOnce) {
  admin("POST", "/_admin/fault", {{"path", "/api/v1/nodes"}, {"delay_ms", 2000}, {"times", 2}});
  std::stop_source stop;
  Result<std::vector<nodeInfo>> nodes = Error("not run");
  auto start = std::chrono::steady_clock::now();
  std::thread task([&] {
    taskStopScope scope(stop.get_token());
    nodes = listNodes(cred_);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  stop.request_stop();
  task.join();
  EXPECT_FALSE(nodes.ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

  // Outside the scope the thread's requests are not stopped: this one waits for its answer.
  std::thread later([&] {
    { taskStopScope scope(stop.get_token()); }
    nodes = listNodes(cred_);
  });
  later.join();
  EXPECT_TRUE(nodes.ok()) << nodes.error().text();
}

}  // namespace
}  // namespace tarnel::gui

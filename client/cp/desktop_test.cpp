// The desktop client's calls against the control-plane stand-in: what they send, and
// how they read the answers.
#include <gtest/gtest.h>

#include "client/cp/cp.h"
#include "standins/controlplane/seeded_test.h"

namespace tarnel::cp {
namespace {

// The test's wording of a refusal: the status and the body as they came.
std::string refusalText(int status, const std::string& body) {
  return std::to_string(status) + " " + body;
}

class DesktopClient : public controlplane::SeededTest {
 protected:
  // The client for one call, at the stand-in's address followed by `suffix`.
  std::unique_ptr<Client> client(std::optional<std::string> token = kToken, const std::string& suffix = "") {
    return Client::NewDesktop(cp_->baseUrl() + suffix, std::move(token), refusalText, http_);
  }
};

TEST_F(DesktopClient, ListsNodesWithTheTokenUnderAnyNumberOfTrailingSlashes) {
  for (const char* slashes : {"", "/", "///"}) {
    auto nodes = client(kToken, slashes)->Nodes({});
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
    EXPECT_TRUE(r["fingerprint"].is_null() && r["platform"].is_null()) << "the daemon's device headers";
  }
}

TEST_F(DesktopClient, AnyStatusOutsideTwoHundredsIsARefusalInTheCallersWords) {
  for (int status : {400, 409, 502}) {
    fault("/api/v1/nodes", status, R"({"message":"no"})");
    auto nodes = client()->Nodes({});
    ASSERT_FALSE(nodes.ok()) << status;
    EXPECT_EQ(nodes.error().text(), refusalText(status, R"({"message":"no"})"));
    EXPECT_EQ(nodes.error().find<Error>(), nullptr) << "the daemon's record of a refusal";
  }

  // Not logged in: the request still goes out, with "Bearer " alone, and the service refuses.
  Status refused = client("")->DeleteTunnel({}, 7);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().text().starts_with("401 ")) << refused.error().text();
  EXPECT_EQ(requests("/api/v1/tunnels/7")[0]["auth"], "empty");
}

TEST_F(DesktopClient, AnEmptySuccessFailsOnlyWhereAnAnswerIsRead) {
  fault("/api/v1/nodes", 204, "");
  auto nodes = client()->Nodes({});
  ASSERT_FALSE(nodes.ok());
  EXPECT_EQ(nodes.error().text(), "unexpected end of JSON input");

  fault("/api/v1/tunnels/7", 204, "");
  EXPECT_TRUE(client()->DeleteTunnel({}, 7).ok());
  fault("/api/v1/tunnels/7/check", 200, R"({"port_open":"yes"})");
  EXPECT_FALSE(client()->CheckTunnel({}, 7).ok());
}

TEST_F(DesktopClient, CreateUpdateCheckAndDeleteSendTheDocumentedBodies) {
  auto tcp = client()->CreateTunnel({}, 1, "tcp", "127.0.0.1:8080", "");
  ASSERT_TRUE(tcp.ok()) << tcp.error().text();
  EXPECT_EQ(tcp->AccessAddress,
            "127.0.0.1:20003");  // no domain URL: the tunnel's own address (7 and 8 hold 20001-2)
  EXPECT_EQ(tcp->Warning, "");
  auto web = client()->CreateTunnel({}, 1, "http", "127.0.0.1:80", "app.example.com");
  ASSERT_TRUE(web.ok()) << web.error().text();
  EXPECT_EQ(web->AccessAddress, "http://app.example.com:20004");
  EXPECT_EQ(web->Warning, "请把域名 app.example.com 解析到节点 127.0.0.1 后再访问");
  jsonx::Json created = requests("/api/v1/tunnels");
  ASSERT_EQ(created.size(), 2u);
  EXPECT_EQ(created[0]["body"], R"({"local_addr":"127.0.0.1:8080","node_id":1,"proto":"tcp"})");
  EXPECT_EQ(created[1]["body"],
            R"({"domain":"app.example.com","local_addr":"127.0.0.1:80","node_id":1,"proto":"http"})");
  EXPECT_EQ(created[0]["content_type"], "application/json");

  auto updated = client()->UpdateTunnel({}, 8, "127.0.0.1:5353", "");
  ASSERT_TRUE(updated.ok()) << updated.error().text();
  EXPECT_EQ(*updated, "127.0.0.1:20002");
  EXPECT_EQ(requests("/api/v1/tunnels/8")[0]["body"], R"({"domain":"","local_addr":"127.0.0.1:5353"})");

  fault("/api/v1/tunnels/8/check", 200,
        R"({"port_open":true,"latency_ms":35,"advice":"正常","client_status":"running","extra":1})");
  auto check = client()->CheckTunnel({}, 8);
  ASSERT_TRUE(check.ok()) << check.error().text();
  EXPECT_TRUE(check->PortOpen);
  EXPECT_EQ(check->LatencyMs, 35);
  EXPECT_EQ(check->ClientStatus, "running");
  EXPECT_EQ(requests("/api/v1/tunnels/8/check")[0]["method"], "POST");

  ASSERT_TRUE(client()->DeleteTunnel({}, 8).ok());
  EXPECT_EQ(admin("GET", "/_admin/tunnels?account=user@example.com")["tunnels"].size(),
            3u);  // 7 and the two new

  // Neither address in the answer: an empty access address.
  fault("/api/v1/tunnels", 200, R"({"tunnel":{"id":99}})");
  auto bare = client()->CreateTunnel({}, 1, "tcp", "127.0.0.1:1", "");
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare->AccessAddress, "");
}

TEST_F(DesktopClient, RegistersWithoutAToken) {
  ASSERT_TRUE(client(std::nullopt, "/")->SendCode({}, "new@example.com").ok());
  std::string code = admin("GET", "/_admin/codes")["codes"][0]["code"];
  auto token = client(std::nullopt)->Register({}, "new@example.com", "password-2", code);
  ASSERT_TRUE(token.ok()) << token.error().text();
  EXPECT_FALSE(token->empty());
  jsonx::Json sent = requests("/api/v1/auth/*");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["auth"], "none");
  EXPECT_EQ(sent[1]["auth"], "none");
  EXPECT_EQ(sent[0]["body"], R"({"email":"new@example.com"})");
  EXPECT_EQ(sent[1]["body"], R"({"account":"new@example.com","code":")" + code + R"(","password":"***"})");

  // An answer without a token gives none; the caller says what that means.
  fault("/api/v1/auth/register", 200, R"({"account":"x"})");
  auto tokenless = client(std::nullopt)->Register({}, "13800000000", "password-3", "");
  ASSERT_TRUE(tokenless.ok()) << tokenless.error().text();
  EXPECT_EQ(*tokenless, "");
}

}  // namespace
}  // namespace tarnel::cp

// The desktop client's control-plane calls as its user meets them: refusals in the
// service's words with the status, and a task's stop. What the calls send is tested
// with the control-plane client (client/cp/desktop_test.cpp).
#include <stop_token>
#include <thread>

#include "base/strings.h"
#include "client/gui/controlplane_fixture.h"
#include "client/gui/remote_api.h"
#include "client/gui/shared_http.h"
#include "client/gui/texts.h"

namespace tarnel::gui {
namespace {

using ControlPlaneClient = ControlPlaneTest;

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

TEST_F(ControlPlaneClient, RegistrationFailuresReadAsTheServiceSaysThem) {
  ASSERT_TRUE(sendRegisterCode(cred_.Server, "new@example.com").ok());
  std::string code = admin("GET", "/_admin/codes")["codes"][0]["code"];
  ASSERT_TRUE(registerAccount(cred_.Server, "new@example.com", "password-2", code).ok());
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

#include <gtest/gtest.h>

#include <atomic>

#include "client/ui/ui.h"

namespace tarnel::ui {
namespace {

const std::string kAddr = "127.0.0.1:18090";

class Routes : public ::testing::Test {
 protected:
  void SetUp() override {
    hooks.snapshot = [this] { return snapshot; };
    hooks.trigger = [this] { ++triggers; };
    hooks.checkTarget = [](std::int64_t id) {
      return agent::CheckResult{false, "", "本地还没有这条隧道的运行状态，请先点「立即同步」"};
    };
    hooks.checkRelay = hooks.checkTarget;
    hooks.login = [this](std::stop_token, const std::string& account, const std::string& password) -> Status {
      lastAccount = account;
      if (password != "right") return Error("控制面错误 status=401 code=invalid_credentials message=账号或密码错误");
      return {};
    };
  }

  Response call(const std::string& method, const std::string& target, const std::string& body = "",
                const std::string& contentType = "application/json") {
    return route(hooks, kAddr, {method, target, kAddr, "", contentType, body}, {});
  }

  Hooks hooks;
  agent::Snapshot snapshot;
  std::atomic<int> triggers{0};
  std::string lastAccount;
};

TEST_F(Routes, StatusIsTheSnapshot) {
  snapshot.Plan = "pro";
  Response r = call("GET", "/api/status?t=1");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.contentType, "application/json; charset=utf-8");
  EXPECT_TRUE(r.body.starts_with(R"({"logged_in":false,"plan":"pro",)")) << r.body;
  EXPECT_TRUE(r.body.ends_with("}\n"));
}

TEST_F(Routes, RefreshOnlyByPost) {
  EXPECT_EQ(call("POST", "/api/refresh").body, "{\"ok\":true}\n");
  EXPECT_EQ(call("POST", "/api/refresh").status, 200);
  EXPECT_EQ(triggers, 2);
  Response get = call("GET", "/api/refresh");
  EXPECT_EQ(get.status, 405);
  EXPECT_EQ(get.body, "{\"error\":\"只支持 POST\"}\n");
}

TEST_F(Routes, Login) {
  struct Case {
    std::string body;
    int status;
    std::string answer;
  };
  const std::string tooLong = R"({"account": "a", "password": "right", "pad": ")" + std::string(8200, 'x') + "\"}";
  const Case cases[] = {
      {R"({"account": "a@x.cn", "password": "right"})", 200, R"({"ok":true})"},
      {R"({"phone": "138", "password": "right"} trailing junk)", 200, R"({"ok":true})"},
      {R"({"account": "", "phone": "", "password": "right"})", 400, R"({"error":"账号（手机号或邮箱）和密码必填"})"},
      {R"({"account": "a"})", 400, R"({"error":"账号（手机号或邮箱）和密码必填"})"},
      {R"({"account": "a", "password": "wrong"})", 401,
       R"({"error":"控制面错误 status=401 code=invalid_credentials message=账号或密码错误"})"},
      {"", 400, R"({"error":"请求体非法"})"},  // also a GET without body
      {"not json", 400, R"({"error":"请求体非法"})"},
      {R"({"account": 5, "password": "right"})", 400, R"({"error":"请求体非法"})"},
      {tooLong, 400, R"({"error":"请求体非法"})"},
  };
  for (const Case& c : cases) {
    Response r = call("POST", "/api/login", c.body);
    EXPECT_EQ(r.status, c.status) << c.body.substr(0, 60);
    EXPECT_EQ(r.body, c.answer + "\n") << c.body.substr(0, 60);
  }
  EXPECT_EQ(lastAccount, "a");  // the last call that reached the hook
  EXPECT_EQ(triggers, 2);      // only successful logins wake the loop
}

TEST_F(Routes, PhoneIsTheOlderNameOfAccount) {
  ASSERT_EQ(call("POST", "/api/login", R"({"phone": "13800000000", "password": "right"})").status, 200);
  EXPECT_EQ(lastAccount, "13800000000");
}

TEST_F(Routes, Check) {
  for (const char* bad : {"/api/check", "/api/check?id=", "/api/check?id=x", "/api/check?id=0", "/api/check?id=1x",
                          "/api/check?id=99999999999999999999"}) {
    Response r = call("GET", bad);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_EQ(r.body, "{\"error\":\"隧道号非法\"}\n") << bad;
  }
  Response r = call("GET", "/api/check?x=1&id=-7");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body,
            R"({"error":"本地还没有这条隧道的运行状态，请先点「立即同步」","ok":false,"relay":"",)"
            R"("relay_error":"本地还没有这条隧道的运行状态，请先点「立即同步」","relay_ok":false,"target":"",)"
            R"("tunnel_id":-7})"
            "\n");
}

TEST_F(Routes, PageAndOtherPaths) {
  Response page = call("GET", "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
  EXPECT_NE(page.body.find("Tarnel 客户端"), std::string::npos);
  Response index = call("GET", "/index.html");
  EXPECT_EQ(index.status, 301);
  EXPECT_EQ(index.location, "./");
  EXPECT_EQ(call("GET", "/api/nope").status, 404);
  EXPECT_EQ(call("GET", "/favicon.ico").status, 404);
}

TEST_F(Routes, OnlyThisMachinesOwnPagesMayCall) {
  auto withHeaders = [&](const std::string& host, const std::string& origin, const std::string& contentType) {
    return route(hooks, kAddr, {"POST", "/api/login", host, origin, contentType, R"({"account":"a","password":"right"})"},
                 {});
  };
  EXPECT_EQ(withHeaders(kAddr, "", "application/json").status, 200);
  EXPECT_EQ(withHeaders("localhost:18090", "http://localhost:18090", "application/json; charset=utf-8").status, 200);
  EXPECT_EQ(withHeaders("evil.example:18090", "", "application/json").status, 403);  // DNS rebinding
  EXPECT_EQ(withHeaders("", "", "application/json").status, 403);
  EXPECT_EQ(withHeaders(kAddr, "http://evil.example", "application/json").status, 403);
  EXPECT_EQ(withHeaders(kAddr, "null", "application/json").status, 403);
  EXPECT_EQ(withHeaders(kAddr, "", "text/plain").status, 415);
  EXPECT_EQ(withHeaders(kAddr, "", "application/x-www-form-urlencoded").status, 415);
  EXPECT_EQ(lastAccount, "a");
  EXPECT_EQ(triggers, 2);
}

}  // namespace
}  // namespace tarnel::ui

#include <gtest/gtest.h>

#include "base/base64.h"
#include "client/gui/redact.h"

namespace tarnel::gui {
namespace {

// Each text as the bundle would carry it: known secrets in every form they travel in,
// and credentials of unknown value by their shape. What is no secret stays.
TEST(Redactor, RemovesSecretsByValueAndByShape) {
  redactor r;
  r.addSecret("tk-7Hq2ZfX9wLr4Mv8N");
  r.addSecret("pa\"ss wo/rd");
  r.addLogin("EngUser7x2P", "EngPass5t8Yu2Io6");
  const std::string basic = base64Encode("EngUser7x2P:EngPass5t8Yu2Io6");
  struct Case {
    std::string in, out;
    int removed;
  } cases[] = {
      {"token tk-7Hq2ZfX9wLr4Mv8N leaked", "token [removed] leaked", 1},
      {"sig " + base64Encode("tk-7Hq2ZfX9wLr4Mv8N"), "sig [removed]", 1},
      {R"({"note": "pa\"ss wo/rd"})", R"({"note": "[removed]"})", 1},
      {"GET /x?p=pa%22ss%20wo%2Frd&q=1", "GET /x?p=[removed]&q=1", 1},
      {"-api EngUser7x2P:EngPass5t8Yu2Io6@127.0.0.1:18081", "-api [removed]@127.0.0.1:18081", 1},
      {"Authorization: Basic " + basic, "Authorization: Basic [removed]", 1},
      // Of unknown value.
      {"authorization: basic Zm9vOmJhcg==", "authorization: basic [removed]", 1},
      {"Authorization: Bearer eyJhbGciOi.J9.x-y_z", "Authorization: Bearer [removed]", 1},
      {R"(map[Authorization:[Bearer abc] "authorization": "Basic Zm9v")",
       R"(map[Authorization:[Bearer [removed]] "authorization": "Basic [removed]")", 2},
      {"proxy https://alice:UrlPass-93kd@proxy.example:8080/p and ftp://bob@h",
       "proxy https://[removed]@proxy.example:8080/p and ftp://[removed]@h", 2},
      {R"({"access_token":"abc","name":"n","Password": 1234,"auth":{"username":"u","password":"p"},"secret":null})",
       R"({"access_token":"[removed]","name":"n","Password": "[removed]","auth":"[removed]","secret":null})",
       3},
      {R"({"api_secret" : "a\"b\\", "x": "y"})", R"({"api_secret" : "[removed]", "x": "y"})", 1},
      {"GET /cb?code=1&access_token=abc.def&state=2 password=hunter2;",
       "GET /cb?code=1&access_token=[removed]&state=2 password=[removed];", 2},
      // Nothing secret here.
      {R"({"logged_in": true, "quota_used": 5, "tunnels": [{"name": "web"}]} basic checks, a bearer of news, http://host:80/ a@b)",
       R"({"logged_in": true, "quota_used": 5, "tunnels": [{"name": "web"}]} basic checks, a bearer of news, http://host:80/ a@b)",
       0},
      {R"(half a member "token": )", R"(half a member "token": )", 0},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    redactor::result got = r.apply(c.in);
    EXPECT_EQ(got.text, c.out) << c.in;
    EXPECT_EQ(got.removed, c.removed) << c.in;
  }
}

TEST(Redactor, ALongerSecretIsRemovedWholeWhenAShorterOneIsPartOfIt) {
  redactor r;
  r.addSecret("abc123");
  r.addSecret("xxabc123yy");
  EXPECT_EQ(r.apply("xxabc123yy abc123").text, "[removed] [removed]");
}

}  // namespace
}  // namespace tarnel::gui

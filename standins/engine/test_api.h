// What the engine stand-in's tests share: requests over real HTTP with the platform's
// client (the one the daemon uses), and checks that answers have exactly the engine's
// shapes.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/base64.h"
#include "base/jsonx.h"
#include "platform/http.h"

namespace tarnel::engine::test_api {

using jsonx::Json;

struct Reply {
  int status = 0;
  std::string body;
  std::string contentType;
  Json json() const { return Json::parse(body, nullptr, false); }
};

inline std::string basic(const std::string& userColonPassword) {
  return "Basic " + base64Encode(userColonPassword);
}

// `authorization` is sent as the Authorization header when not empty. Redirects are
// followed, as the daemon's client follows them.
inline Reply send(const std::string& address, const std::string& authorization, const std::string& method,
                  const std::string& path, const std::string& body = "") {
  const auto client = platform::newHttpClient();
  platform::HttpRequest request{method, "http://" + address + path, {}, body};
  if (!body.empty()) request.headers.emplace_back("Content-Type", "application/json");
  if (!authorization.empty()) request.headers.emplace_back("Authorization", authorization);
  auto response = client->send(request);
  if (!response) {
    ADD_FAILURE() << method << " " << path << ": " << response.error().text();
    return {};
  }
  return {response->status, response->body, response->header("Content-Type")};
}

// A create or delete that worked: HTTP 200 and exactly {"msg":"OK"}.
inline void expectDone(const Reply& r, const std::string& what) {
  EXPECT_EQ(r.status, 200) << what << ": " << r.body;
  EXPECT_EQ(r.json(), Json({{"msg", "OK"}})) << what << ": " << r.body;
}

// A read: HTTP 200 and {"data": ...} with nothing else. Returns "data".
inline Json expectData(const Reply& r, const std::string& what) {
  EXPECT_EQ(r.status, 200) << what << ": " << r.body;
  const Json j = r.json();
  if (!j.is_object() || j.size() != 1 || !j.contains("data")) {
    ADD_FAILURE() << what << ": not a read answer: " << r.body;
    return Json();
  }
  return j["data"];
}

// A refusal: the HTTP status and exactly {"code": code, "msg": "..."}. Returns "msg".
inline std::string expectRefused(const Reply& r, int status, int code, const std::string& what) {
  EXPECT_EQ(r.status, status) << what << ": " << r.body;
  const Json j = r.json();
  if (!j.is_object() || j.size() != 2 || !j.contains("code") || !j.contains("msg") || !j["msg"].is_string()) {
    ADD_FAILURE() << what << ": not a refusal: " << r.body;
    return "";
  }
  EXPECT_EQ(j["code"], code) << what << ": " << r.body;
  const std::string message = j["msg"].get<std::string>();
  EXPECT_FALSE(message.empty()) << what;
  return message;
}

// No route for the method and the decoded path: the framework's plain-text 404.
inline void expectNoRoute(const Reply& r, const std::string& what) {
  EXPECT_EQ(r.status, 404) << what << ": " << r.body;
  EXPECT_EQ(r.body, "404 page not found") << what;
  EXPECT_EQ(r.contentType.rfind("text/plain", 0), 0u) << what << ": " << r.contentType;
}

}  // namespace tarnel::engine::test_api

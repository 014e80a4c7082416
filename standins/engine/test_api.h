// What the engine stand-in's tests share: requests over real HTTP with the platform's
// client (the one the daemon uses), and checks of the answer envelope.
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
  std::string wwwAuthenticate;
  std::string allow;
  Json json() const { return Json::parse(body, nullptr, false); }
};

inline std::string basic(const std::string& userColonPassword) {
  return "Basic " + base64Encode(userColonPassword);
}

// `authorization` is sent as the Authorization header when not empty.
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
  return {response->status, response->body, response->header("WWW-Authenticate"), response->header("Allow")};
}

// Every answer, success or not, is one envelope; the message stands under both keys.
inline void expectEnvelope(const Reply& r, const std::string& what) {
  const Json j = r.json();
  ASSERT_TRUE(j.is_object()) << what << ": " << r.body;
  ASSERT_TRUE(j.contains("code") && j["code"].is_number_integer()) << what << ": " << r.body;
  ASSERT_TRUE(j.contains("message") && j["message"].is_string()) << what << ": " << r.body;
  EXPECT_EQ(j["msg"], j["message"]) << what;
  EXPECT_TRUE(j.contains("data")) << what << ": " << r.body;
}

// Checks a success and returns its "data".
inline Json expectOk(const Reply& r, const std::string& what) {
  expectEnvelope(r, what);
  EXPECT_EQ(r.status, 200) << what << ": " << r.body;
  const Json j = r.json();
  if (!j.is_object()) return Json();
  EXPECT_EQ(j.value("code", -1), 0) << what << ": " << r.body;
  return j.contains("data") ? j["data"] : Json();
}

// Checks a refusal and returns its message.
inline std::string expectRefused(const Reply& r, int status, int code, const std::string& what) {
  expectEnvelope(r, what);
  EXPECT_EQ(r.status, status) << what << ": " << r.body;
  const Json j = r.json();
  if (!j.is_object()) return "";
  EXPECT_EQ(j.value("code", -1), code) << what << ": " << r.body;
  const std::string message = j["message"].is_string() ? j["message"].get<std::string>() : "";
  EXPECT_FALSE(message.empty()) << what;
  return message;
}

}  // namespace tarnel::engine::test_api

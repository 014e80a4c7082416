// For the tests of the control plane's clients (client/cp, the desktop client's tasks):
// the stand-in in-process with one account (token kToken), an online and an offline
// node, and a TCP and a UDP tunnel, plus its test switches (faults, recorded requests,
// e-mail codes).
#pragma once

#include <gtest/gtest.h>

#include "base/jsonx.h"
#include "platform/http.h"
#include "standins/controlplane/controlplane.h"

namespace tarnel::controlplane {

class SeededTest : public ::testing::Test {
 protected:
  static constexpr const char* kToken = "tok";
  static constexpr const char* kAccount = "user@example.com";

  void SetUp() override {
    auto cp = ControlPlane::start({"127.0.0.1:0", R"({
      "nodes": [{"id": 1, "name": "上海一号", "host": "127.0.0.1", "relay_addr": "127.0.0.1:7000",
                 "ports": {"min": 20001, "max": 20999}},
                {"id": 2, "name": "北京二号", "host": "bj2.example.net", "relay_addr": "127.0.0.1:7000",
                 "status": "offline"}],
      "accounts": [{"account": "user@example.com", "password": "password-1", "token": "tok",
        "tunnels": [{"id": 7, "name": "rdp", "proto": "tcp", "node_id": 1, "local_addr": "127.0.0.1:3389"},
                    {"id": 8, "name": "dns", "proto": "udp", "node_id": 1, "local_addr": "127.0.0.1:53",
                     "domain": "dns.example.com"}]}]})",
                                   ""});
    ASSERT_TRUE(cp.ok()) << cp.error().text();
    cp_ = std::move(*cp);
  }

  // A test switch of the stand-in; its answer.
  jsonx::Json admin(const std::string& method, const std::string& path, const jsonx::Json& body = nullptr) {
    auto answer = http_->send({method,
                               cp_->baseUrl() + path,
                               {{"Content-Type", "application/json"}},
                               body.is_null() ? "" : body.dump()});
    EXPECT_TRUE(answer.ok() && answer->status == 200)
        << path << (answer ? answer->body : answer.error().text());
    return answer ? jsonx::Json::parse(answer->body, nullptr, false) : jsonx::Json();
  }
  // The next request to `path` (any method) is answered with this status and body.
  void fault(const std::string& path, int status, const std::string& body) {
    admin("POST", "/_admin/fault", {{"path", path}, {"status", status}, {"body", body}, {"times", 1}});
  }
  // The requests the clients sent to paths matching `pattern`, oldest first.
  jsonx::Json requests(const std::string& pattern) {
    return admin("GET", "/_admin/requests?path=" + pattern)["requests"];
  }

  std::unique_ptr<ControlPlane> cp_;
  std::shared_ptr<platform::HttpClient> http_ = platform::newHttpClient();
};

}  // namespace tarnel::controlplane

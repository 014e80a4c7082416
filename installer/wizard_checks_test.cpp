#include <gtest/gtest.h>

#include "installer/installer.h"
#include "testsupport/http_server.h"

namespace tarnel::installer {
namespace {

TEST(NormalizeWizardServer, AddsTheSchemeAndDropsTrailingSlashes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"api.example.com//", "https://api.example.com"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"https://api.example.com/base/", "https://api.example.com/base"},
      {"HTTP://api.example.com", "https://HTTP://api.example.com"},  // the scheme is compared exactly
  };
  for (const Case& c : cases) {
    auto out = normalizeWizardServer(c.in);
    ASSERT_TRUE(out.ok()) << c.in;
    EXPECT_EQ(*out, c.out) << c.in;
  }
  auto empty = normalizeWizardServer("");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().text(), "服务地址不能为空");
}

TEST(ProbeServer, PassesOnlyA200FromHealthz) {
  int status = 200;
  std::string path;
  auto server = testsupport::HttpServer::start([&](const testsupport::ServerRequest& r) {
    path = r.target;
    return testsupport::ServerResponse::text(status, status == 204 ? "" : "ok");  // 204 carries no body
  });
  ASSERT_TRUE(server.ok());
  EXPECT_TRUE(probeServer((*server)->baseUrl()).ok());
  EXPECT_EQ(path, "/healthz");
  for (int other : {204, 404, 503}) {
    status = other;
    Status probed = probeServer((*server)->baseUrl());
    ASSERT_FALSE(probed.ok()) << other;
    EXPECT_EQ(probed.error().text(), "健康检查返回 " + std::to_string(other));
  }
  std::string gone = (*server)->baseUrl();
  (*server)->stop();
  server->reset();
  EXPECT_FALSE(probeServer(gone).ok());
}

}  // namespace
}  // namespace tarnel::installer

/*
 * Tests the wizard's two checks. checkInstallDir must trim ordinary and ideographic blanks and
 * refuse empty or relative folders, each with its own text. probeServer must pass only a 200 from
 * /healthz. A local server records the path asked for and answers with whatever status the test
 * sets before each probe.
 */
#include <gtest/gtest.h>

#include "installer/wizard_checks.h"
#include "platform/paths.h"
#include "testsupport/http_server.h"

namespace tarnel::installer {
namespace {

// A relative folder was installed into wherever the installer ran and registered
// relative, so later upgrades went to %TEMP%\Tarnel.
TEST(CheckInstallDir, TakesOnlyAbsoluteFoldersTrimmed) {
  const std::string absolute = platform::tempDir();
  // Blanks on both sides, U+3000 among them, must go, leaving the absolute path unchanged.
  auto typed = checkInstallDir("\u3000 " + absolute + " \u3000");
  ASSERT_TRUE(typed.ok()) << typed.error().text();
  EXPECT_EQ(*typed, absolute);
  struct Case {
    const char* typed;
    const char* error;
  } cases[] = {
      {"", "请填写安装目录"},
      {" \u3000\t", "请填写安装目录"},
      {"Tarnel", "安装目录须是完整路径（例如 D:\\Tarnel）：Tarnel"},
      {" Tools\\Tarnel\u3000", "安装目录须是完整路径（例如 D:\\Tarnel）：Tools\\Tarnel"},
  };
  for (const Case& c : cases) {
    auto refused = checkInstallDir(c.typed);
    ASSERT_FALSE(refused.ok()) << c.typed;
    EXPECT_EQ(refused.error().text(), c.error) << c.typed;
  }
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
  // Even 204, a success, fails, and the error text carries the status number.
  for (int other : {204, 404, 503}) {
    status = other;
    Status probed = probeServer((*server)->baseUrl());
    ASSERT_FALSE(probed.ok()) << other;
    EXPECT_EQ(probed.error().text(), "健康检查返回 " + std::to_string(other));
  }
  std::string gone = (*server)->baseUrl();
  (*server)->stop();
  // With the server destroyed, nothing answers at the old address, so the probe fails on the
  // connection itself.
  server->reset();
  EXPECT_FALSE(probeServer(gone).ok());
}

}  // namespace
}  // namespace tarnel::installer

// The traffic label of the real tarnel-gui.exe: the quota as the engine enforces it, from
// a scripted daemon (scripted_daemon.cpp) in tarneld's place, since no test moves
// gigabytes through the engine stand-in.
#include <filesystem>

#include "base/jsonx.h"
#include "platform/paths.h"
#include "testsupport/program.h"
#include "tests/gui/desktop_test.h"

namespace tarnel::guitest {
namespace {

constexpr std::int64_t GiB = std::int64_t(1) << 30;

class DesktopTraffic : public DesktopTest {
 protected:
  void SetUp() override {
    prepare(kDemoSeed);
    // This program lives in <build>/tests/gui, beside the scripted daemon.
    const auto here = std::filesystem::path(platform::executablePath()).parent_path();
    std::filesystem::copy_file(here / "scripted_daemon.exe", dir_ + "\\tarneld.exe",
                               std::filesystem::copy_options::overwrite_existing);
  }

  // What the daemon answers from now on.
  void serve(const jsonx::Json& status) {
    ASSERT_TRUE(testsupport::writeFileWhole(dir_ + "\\status.json", status.dump()).ok());
  }
};

TEST_F(DesktopTraffic, ShowsTheQuotaTheEngineEnforces) {
  jsonx::Json status = {
      {"logged_in", true},
      {"plan", "演示版"},
      {"expires_at", "2027-12-31T23:59:59+08:00"},
      {"quota_used", GiB + GiB / 2},
      // The engine's reading of the text is what shows, never the text.
      {"quota_limit", "10GB"},
      {"quota_known", true},
      {"quota_limit_bytes", 10 * GiB},
      {"quota_active", true},
      {"quota_expired", false},
      {"quota_blocked", false},
      {"gost_running", true},
      {"tunnels", jsonx::Json::array({{{"id", 1},
                                        {"name", "demo-web"},
                                        {"proto", "tcp"},
                                        {"public_port", 20001},
                                        {"local_addr", "127.0.0.1:8080"},
                                        {"public_addr", "127.0.0.1:20001"},
                                        {"status", "running"}}})},
  };
  serve(status);
  startGui();
  ASSERT_TRUE(showsState("流量：1.5 GB / 10 GB")) << log();
  shots("traffic");

  status["quota_active"] = false;
  status["quota_expired"] = true;
  serve(status);
  EXPECT_TRUE(showsState("流量：1.5 GB / 10 GB · 已过期"));
  shots("traffic-expired");
}

}  // namespace
}  // namespace tarnel::guitest

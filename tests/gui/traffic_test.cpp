// What only a scripted daemon (scripted_daemon.cpp, in tarneld's place) shows the real
// tarnel-gui.exe, since no test moves gigabytes through the engine stand-in or breaks
// its tunnels on cue: the quota as the engine enforces it, each tunnel's figures, and
// the tray's notifications as the status changes from poll to poll.
#include <filesystem>

#include "base/jsonx.h"
#include "client/gui/texts.h"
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

// The engine's figures per tunnel, beside its state; an older daemon's "-" is covered by
// the reader's own tests.
TEST_F(DesktopTraffic, ShowsEachTunnelsConnectionsAndTraffic) {
  auto tunnel = [](int id, const char* name, const char* proto, const char* status, int conns, std::int64_t in,
                   std::int64_t out) {
    jsonx::Json t = {{"id", id},
                     {"name", name},
                     {"proto", proto},
                     {"public_port", 20000 + id},
                     {"local_addr", "127.0.0.1:" + std::to_string(8080 + id)},
                     {"public_addr", "127.0.0.1:" + std::to_string(20000 + id)},
                     {"status", status},
                     {"conns", conns},
                     {"bytes_in", in},
                     {"bytes_out", out},
                     {"rates", jsonx::Json::array({{1797544658000, 1200, 56000}, {1797544660000, 0, 0}})}};
    if (std::string(proto) == "http") t["domain"] = t["access_url"] = "nas.example.com";
    if (std::string(status) == "failed") t["error"] = "本地目标 127.0.0.1:8083 连不上";
    return t;
  };
  serve({{"logged_in", true},
         {"plan", "专业版"},
         {"quota_used", 3 * GiB},
         {"quota_limit", "100GB"},
         {"quota_known", true},
         {"quota_limit_bytes", 100 * GiB},
         {"quota_active", true},
         {"quota_expires_at", 1830268799},
         {"today_bytes", GiB + GiB / 5},
         {"gost_running", true},
         {"tunnels", jsonx::Json::array({tunnel(1, "demo-web", "tcp", "running", 12, 123456, 7890123),
                                         tunnel(2, "remote-desktop", "tcp", "running", 1, 512 * GiB, 37 * GiB),
                                         tunnel(3, "nas", "http", "failed", 0, 0, 0),
                                         tunnel(4, "idle", "udp", "running", 0, 1023, 0)})}});
  startGui();
  HWND table = children(window_, "SysListView32").at(0);
  ASSERT_TRUE(waitUntil([&] { return rowCount(table) == 4; })) << log();
  struct Row {
    const char *conns, *traffic;
  } rows[] = {{"12", "7.6 MB"}, {"1", "549 GB"}, {"0", "0 B"}, {"0", "1023 B"}};
  for (int row = 0; row < 4; ++row) {
    EXPECT_EQ(cell(table, row, 6), rows[row].conns) << row;
    EXPECT_EQ(cell(table, row, 7), rows[row].traffic) << row;
  }
  EXPECT_EQ(cell(table, 2, 5), std::string(gui::texts::kFailedPrefix) + "本地目标 127.0.0.1:8083 连不上");
  EXPECT_EQ(cell(table, 2, 8), "nas.example.com");
  // Every column's title and figures fit its width, at the default size and the least.
  for (int column = 0; column < 9; ++column) {
    const std::string title = gui::texts::kColumns[column];
    const int width = int(SendMessageW(table, LVM_GETCOLUMNWIDTH, column, 0));
    // A cell draws its text with a margin on either side.
    EXPECT_LT(stringWidth(table, title) + 12, width) << title;
    for (int row = 0; row < 4 && column >= 6 && column <= 7; ++row) {
      EXPECT_LT(stringWidth(table, cell(table, row, column)) + 12, width) << title << " row " << row;
    }
  }
  // The columns up to the traffic are in view without scrolling, at the default size
  // and at the least the window takes.
  auto inView = [&] {
    RECT client;
    GetClientRect(table, &client);
    int right = 0;
    for (int column = 0; column <= 7; ++column) right += int(SendMessageW(table, LVM_GETCOLUMNWIDTH, column, 0));
    // Room for a vertical scroll bar too, which more tunnels bring.
    return right + GetSystemMetrics(SM_CXVSCROLL) <= client.right;
  };
  EXPECT_TRUE(inView());
  shots("tunnel-figures");
  SetWindowPos(window_, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_TRUE(waitUntil([&] { return inView(); }, 2s));
  shots("tunnel-figures-least");
}

// Wine shows no balloons; gui.log names each one the tray showed (the toolkit's own
// test reads what reaches the shell).
TEST_F(DesktopTraffic, TheTrayTellsOfFailuresOnlyWhileTheWindowIsAway) {
  auto status = [](const char* web, const char* site) {
    auto tunnel = [](int id, const char* name, const char* state) {
      jsonx::Json t = {{"id", id}, {"name", name}, {"proto", "tcp"}, {"public_port", 20000 + id}, {"status", state}};
      if (std::string(state) == "failed") t["error"] = "本地目标连不上";
      return t;
    };
    return jsonx::Json{{"logged_in", true},
                       {"today_bytes", 0},
                       {"tunnels", jsonx::Json::array({tunnel(1, "demo-web", web), tunnel(2, "demo-site", site)})}};
  };
  const std::string told = formatHead(gui::texts::kLogNotified);
  serve(status("running", "running"));
  startGui();
  HWND table = children(window_, "SysListView32").at(0);
  auto shows = [&](int row, const std::string& state) {
    return waitUntil([&] { return rowCount(table) == 2 && cell(table, row, 5).starts_with(state); });
  };
  ASSERT_TRUE(shows(0, gui::texts::kRunning)) << log();

  // In front of the user: the table says it.
  serve(status("failed", "running"));
  ASSERT_TRUE(shows(0, gui::texts::kFailedPrefix));
  // Closed to the tray: a failure the window showed has no recovery to tell.
  PostMessageW(window_, WM_CLOSE, 0, 0);
  ASSERT_TRUE(waitUntil([&] { return !IsWindowVisible(window_); }));
  serve(status("running", "running"));
  ASSERT_TRUE(shows(0, gui::texts::kRunning));
  EXPECT_EQ(countOf(log(), told), 0) << log();

  serve(status("running", "failed"));
  EXPECT_TRUE(waitUntil([&] { return countOf(log(), told) == 1; }, 10s)) << log();
  EXPECT_NE(log().find(told + gui::texts::kNotifyFailedTitle + ": 隧道「demo-site」运行失败：本地目标连不上"),
            std::string::npos)
      << log();
  serve(status("running", "running"));
  EXPECT_TRUE(waitUntil([&] { return countOf(log(), told) == 2; }, 10s)) << log();
  EXPECT_NE(log().find(told + gui::texts::kNotifyRecoveredTitle + ": 隧道「demo-site」已恢复运行"), std::string::npos)
      << log();
}

}  // namespace
}  // namespace tarnel::guitest

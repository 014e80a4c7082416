/*
 * Runs the tunnel background tasks against a control-plane test server and a fake daemon, and
 * records what each task does to the window. The fixture's host() sends settle and refresh into
 * events_ and show into boxes_, so a test can check order as well as content. Tests change a
 * path's answer with fault() before a call and read daemon_.seen() for the requests the daemon
 * received. A last test covers registration followed by a login through the daemon.
 */
#include "base/strings.h"
#include "client/gui/controlplane_fixture.h"
#include "client/gui/fake_daemon.h"
#include "client/gui/registration.h"
#include "client/gui/texts.h"
#include "client/gui/tunnel_tasks.h"

namespace tarnel::gui {
namespace {

using testsupport::ServerResponse;

// Runs the background tasks against the stand-in and a fake daemon, and writes down
// what they did to the window, in order.
class TunnelTasks : public ControlPlaneTest {
 protected:
  // Each call makes a fresh host that shares the fixture's vectors, so several tasks in one test
  // append to the same record.
  actionHost host() {
    actionHost h;
    h.daemonBase = daemon_.base();
    h.settle = [this] { events_.push_back("settle"); };
    h.refresh = [this] { events_.push_back("refresh"); };
    h.show = [this](notice n) { boxes_.push_back(n); };
    return h;
  }
  // The canned answer holds the target and the relay that the check test expects to see in its
  // report.
  FakeDaemon daemon_{ServerResponse::json(200, R"({"target":"127.0.0.1:3389","ok":true,"relay":"127.0.0.1:7000",
    "relay_ok":true})")};
  std::vector<std::string> events_;
  std::vector<notice> boxes_;
};

TEST_F(TunnelTasks, CreateSyncsTheDaemonThenShowsTheAddress) {
  createTunnelTask(cred_, {1, "http", "127.0.0.1:80", "app.example.com"}, host());
  EXPECT_EQ(daemon_.seen(), std::vector<std::string>{"POST /api/refresh"});
  EXPECT_EQ(events_, (std::vector<std::string>{"settle", "refresh"}));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].icon, boxIcon::Information);
  EXPECT_EQ(boxes_[0].title, texts::kCreatedTitle);
  // The address and the warning come from the test server's answer for an http tunnel on node 1.
  EXPECT_EQ(boxes_[0].text, texts::kCreatedText + std::string("http://app.example.com:20003") + texts::kCreatedWarning +
                                "请把域名 app.example.com 解析到节点 127.0.0.1 后再访问");
}

TEST_F(TunnelTasks, CreateFailuresAndSilentSuccess) {
  // A 502 with an HTML body: the box shows the body as the message, with the status added by
  // kHttpFailure.
  fault("/api/v1/tunnels", 502, "<html>bad gateway</html>");
  createTunnelTask(cred_, {1, "tcp", "127.0.0.1:80", ""}, host());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].icon, boxIcon::Error);
  EXPECT_EQ(boxes_[0].title, texts::kCreateFailedTitle);
  EXPECT_EQ(boxes_[0].text, strprintf(texts::kHttpFailure, "<html>bad gateway</html>", 502));
  // A failure returns before syncAndRefresh, so the daemon gets no request and neither settle nor
  // refresh runs.
  EXPECT_TRUE(daemon_.seen().empty());  // nothing to sync
  EXPECT_TRUE(events_.empty());

  // No address in the answer: the table refreshes, no box, and the warning is not shown either.
  fault("/api/v1/tunnels", 200, R"({"warning":"w","tunnel":{}})");
  // The tunnel object is empty, so AccessAddress is empty and the task returns after syncing.
  // boxes_ still holds only the earlier error.
  createTunnelTask(cred_, {1, "tcp", "127.0.0.1:80", ""}, host());
  EXPECT_EQ(events_, (std::vector<std::string>{"settle", "refresh"}));
  EXPECT_EQ(boxes_.size(), 1u);
}

TEST_F(TunnelTasks, SaveAlwaysConfirmsAndAddsTheAddressWhenGiven) {
  // The first save gets the server's default answer, which has an address. The second gets an
  // empty access_url, so only kSavedText is shown. The third, for tunnel 99, ends in a 404 box.
  saveTunnelTask(cred_, 8, {0, "udp", "127.0.0.1:5353", ""}, host());
  fault("/api/v1/tunnels/8", 200, R"({"access_url":""})");
  saveTunnelTask(cred_, 8, {0, "udp", "127.0.0.1:5353", ""}, host());
  saveTunnelTask(cred_, 99, {0, "udp", "127.0.0.1:5353", ""}, host());
  ASSERT_EQ(boxes_.size(), 3u);
  EXPECT_EQ(boxes_[0].title, texts::kSavedTitle);
  EXPECT_EQ(boxes_[0].text, texts::kSavedText + std::string(texts::kSavedAddress) + "127.0.0.1:20002");
  EXPECT_EQ(boxes_[1].text, texts::kSavedText);
  EXPECT_EQ(boxes_[2].title, texts::kSaveFailedTitle);
  EXPECT_EQ(boxes_[2].text, strprintf(texts::kHttpFailure, "隧道不存在", 404));
  // Two syncs: the save for tunnel 99 failed and returned before reaching the daemon.
  EXPECT_EQ(daemon_.seen().size(), 2u);
}

TEST_F(TunnelTasks, DeleteShowsOnlyFailures) {
  deleteTunnelTask(cred_, 7, host());
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(events_, (std::vector<std::string>{"settle", "refresh"}));
  EXPECT_EQ(daemon_.seen(), std::vector<std::string>{"POST /api/refresh"});

  // Logged out: no local test, the request goes out and its refusal is shown.
  credential loggedOut = cred_;
  // With an empty token, the server answers 401 and the box shows that refusal.
  loggedOut.Token = "";
  deleteTunnelTask(loggedOut, 8, host());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].title, texts::kDeleteFailedTitle);
  EXPECT_EQ(boxes_[0].text, strprintf(texts::kHttpFailure, "登录已失效，请重新登录", 401));
}

TEST_F(TunnelTasks, CheckAsksTheDaemonAndTheControlPlaneEvenWhenTheDaemonIsDown) {
  tunnelState rdp{7, "rdp", "tcp", 20001, "127.0.0.1:3389", "", "", "127.0.0.1:20001", "127.0.0.1:20001", "running", ""};
  fault("/api/v1/tunnels/7/check", 200, R"({"port_open":true,"latency_ms":4,"client_status":"running"})");
  checkTunnelTask(cred_, rdp, host());
  EXPECT_EQ(daemon_.seen(), std::vector<std::string>{"GET /api/check?id=7"});

  actionHost down = host();
  // Port 1 on loopback, where the local check fails while the remote check still runs.
  down.daemonBase = "http://127.0.0.1:1";
  fault("/api/v1/tunnels/7/check", 500, "");
  checkTunnelTask(cred_, rdp, down);

  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[0].title, texts::kCheckTitle);
  const std::string header = strprintf(texts::kReportHeader, "rdp", "TCP", "127.0.0.1:20001");
  EXPECT_EQ(boxes_[0].text, header + strprintf(texts::kReportLocalOk, "127.0.0.1:3389") +
                                strprintf(texts::kReportRelayOk, "127.0.0.1:7000") +
                                strprintf(texts::kReportPort, strprintf(texts::kReportListening, 4LL).c_str()) +
                                strprintf(texts::kReportClient, "running"));
  // The daemon's dial error differs by platform: the row around it is checked, and that no relay row follows.
  const std::string_view localFailed = texts::kReportLocalFailed;
  // The position of the placeholder. The text before and after it is compared, which skips the
  // dial error that differs by platform.
  const std::size_t error = localFailed.find("%s");
  const std::string remoteFailed =
      strprintf(texts::kReportPortFailed, strprintf(texts::kHttpFailure, texts::kRequestFailed, 500).c_str());
  EXPECT_TRUE(boxes_[1].text.starts_with(header + std::string(localFailed.substr(0, error)))) << boxes_[1].text;
  EXPECT_TRUE(boxes_[1].text.ends_with(std::string(localFailed.substr(error + 2)) + remoteFailed)) << boxes_[1].text;
  for (const char* relayRow : {texts::kReportRelayOk, texts::kReportRelayDown}) {
    const std::string_view row = relayRow;
    // Neither kind of relay row appears when the local check failed.
    EXPECT_EQ(boxes_[1].text.find(row.substr(0, row.find("%s"))), std::string::npos) << boxes_[1].text;
  }
  // Both checks reached the control plane, including the one made while the daemon was down.
  EXPECT_EQ(requests("/api/v1/tunnels/7/check").size(), 2u);
}

TEST_F(ControlPlaneTest, RegisterThenLogInThroughTheDaemon) {
  FakeDaemon daemon(ServerResponse::json(200, R"({"ok":true})"));
  // An empty result means success. The daemon's login body carries the password unchanged, spaces
  // included.
  EXPECT_EQ(registerAndLogin(daemon.base(), cred_.Server, {"13800000001", " pass word ", ""}), "");
  EXPECT_EQ(daemon.last().body, R"({"account":"13800000001","password":" pass word "})");

  // The account exists now: refused by the control plane, no login.
  EXPECT_EQ(registerAndLogin(daemon.base(), cred_.Server, {"13800000001", " pass word ", ""}),
            texts::kRegisterFailed + strprintf(texts::kHttpFailure, "账号已存在", 409));
  // Still one daemon request: a refused registration never tries to log in.
  EXPECT_EQ(daemon.seen().size(), 1u);

  fault("/api/v1/auth/register", 200, "{}");
  EXPECT_EQ(registerAndLogin(daemon.base(), cred_.Server, {"13800000002", "password-2", ""}),
            texts::kRegisterFailed + std::string(texts::kNoTokenReturned));
  EXPECT_EQ(daemon.seen().size(), 1u);

  FakeDaemon refusing(ServerResponse::json(401, R"({"error":"账号或密码错误"})"));
  EXPECT_EQ(registerAndLogin(refusing.base(), cred_.Server, {"13800000003", "password-3", ""}),
            texts::kAutoLoginFailed + std::string(R"({"error":"账号或密码错误"})"));
}

}  // namespace
}  // namespace tarnel::gui

#include <gtest/gtest.h>

#include "base/strings.h"
#include "client/gui/daemon_records.h"
#include "client/gui/remote_api.h"
#include "client/gui/texts.h"
#include "client/gui/tunnel_tasks.h"

namespace tarnel::gui {
namespace {

TEST(CheckReport, EveryRowOfTheReport) {
  const tunnelState t{7, "rdp", "tcp", 20001, "127.0.0.1:3389", "", "", "", "rdp.example.com:20001", "", ""};
  const std::string header = strprintf(texts::kReportHeader, "rdp", "TCP", "rdp.example.com:20001");
  const localCheck allGood{"127.0.0.1:3389", true, "", "1.2.3.4:8443", true, ""};
  const localCheck relayDown{"127.0.0.1:3389", true, "", "1.2.3.4:8443", false, "i/o timeout"};
  const localCheck targetDown{"127.0.0.1:3389", false, "connection refused", "1.2.3.4:8443", true, ""};
  const remoteCheck listening{true, "", 35, "", "", "online", ""};
  const Error daemonDown("dial tcp 127.0.0.1:18090: connection refused");
  // The control plane's refusal as the remote API reports it.
  const Error refused(strprintf(texts::kHttpFailure, "登录已失效，请重新登录", 401));

  const std::string targetOk = strprintf(texts::kReportLocalOk, "127.0.0.1:3389");
  const std::string relayOk = strprintf(texts::kReportRelayOk, "1.2.3.4:8443");
  const std::string relayUnreachable = strprintf(texts::kReportRelayDown, "1.2.3.4:8443", "i/o timeout");
  const std::string localFailed = strprintf(texts::kReportLocalFailed, daemonDown.text().c_str());
  const std::string remoteFailed = strprintf(texts::kReportPortFailed, refused.text().c_str());
  const std::string notListening = strprintf(texts::kReportPort, texts::kReportNotListening);
  auto listeningFor = [](long long ms) {
    return strprintf(texts::kReportPort, strprintf(texts::kReportListening, ms).c_str());
  };
  auto client = [](const char* status) { return strprintf(texts::kReportClient, status); };
  auto advice = [](const char* conclusion) { return strprintf(texts::kReportAdvice, conclusion); };

  struct Case {
    const char* name;
    Result<localCheck> local;
    Result<remoteCheck> remote;
    std::string body;  // after the header
  } cases[] = {
      {"all good", allGood, remoteCheck{true, "", 12, "x", "隧道正常", "running", ""},
       targetOk + relayOk + listeningFor(12) + client("running") + advice("隧道正常")},
      {"relay down, port listening", relayDown, listening,
       targetOk + relayUnreachable + listeningFor(35) + client("online") + texts::kReportRelayAdvice},
      {"target down, port closed with reason, client error", targetDown,
       remoteCheck{false, "connection refused", 0, "", "客户端报告隧道失败", "failed", "dial: refused"},
       strprintf(texts::kReportLocalDown, "127.0.0.1:3389", "connection refused") + relayOk + notListening +
           strprintf(texts::kReportProbeError, "connection refused") + client("failed") +
           strprintf(texts::kReportClientError, "dial: refused") + advice("客户端报告隧道失败")},
      {"port closed without reason, no client report", allGood, remoteCheck{false, "", 0, "", "", "", "ignored"},
       targetOk + relayOk + notListening + texts::kReportNoClient},
      {"port error is not shown when listening", allGood, remoteCheck{true, "stale", 1, "", "", "running", ""},
       targetOk + relayOk + listeningFor(1) + client("running")},
      {"daemon not running", daemonDown, listening, localFailed + listeningFor(35) + client("online")},
      {"remote refused, relay down: advice still last", relayDown, refused,
       targetOk + relayUnreachable + remoteFailed + texts::kReportRelayAdvice},
      {"both failed", daemonDown, refused, localFailed + remoteFailed},
  };
  for (const Case& c : cases) EXPECT_EQ(checkReport(t, c.local, c.remote), header + c.body) << c.name;
}

}  // namespace
}  // namespace tarnel::gui

#include <gtest/gtest.h>

#include "client/gui/local_api.h"
#include "client/gui/remote_api.h"
#include "client/gui/tunnel_tasks.h"

namespace tarnel::gui {
namespace {

TEST(CheckReport, EveryRowOfTheReport) {
  const tunnelState t{7, "rdp", "tcp", 20001, "127.0.0.1:3389", "", "", "", "rdp.example.com:20001", "", ""};
  const std::string header = "隧道：rdp（TCP）\n外部地址：rdp.example.com:20001\n\n";
  const std::string relayAdvice =
      "\n补充：本机到节点中转端口连不上，请检查本机网络或防火墙是否拦截了到节点的 8443（或中转端口）出站连接。";
  const localCheck allGood{"127.0.0.1:3389", true, "", "1.2.3.4:8443", true, ""};
  const localCheck relayDown{"127.0.0.1:3389", true, "", "1.2.3.4:8443", false, "i/o timeout"};
  const localCheck targetDown{"127.0.0.1:3389", false, "connection refused", "1.2.3.4:8443", true, ""};
  const remoteCheck listening{true, "", 35, "", "", "online", ""};
  const Error daemonDown("dial tcp 127.0.0.1:18090: connection refused");
  const Error refused("登录已失效，请重新登录（HTTP 401）");

  struct Case {
    const char* name;
    Result<localCheck> local;
    Result<remoteCheck> remote;
    std::string body;  // after the header
  } cases[] = {
      {"all good", allGood, remoteCheck{true, "", 12, "x", "隧道正常", "running", ""},
       "本机目标：可连接（127.0.0.1:3389）\n节点中转：可连接（1.2.3.4:8443）\n节点端口：已监听（12 ms）\n"
       "客户端上报：running\n\n结论：隧道正常"},
      {"relay down, port listening", relayDown, listening,
       "本机目标：可连接（127.0.0.1:3389）\n节点中转：连不上（1.2.3.4:8443）\n原因：i/o timeout\n"
       "节点端口：已监听（35 ms）\n客户端上报：online\n" + relayAdvice},
      {"target down, port closed with reason, client error", targetDown,
       remoteCheck{false, "connection refused", 0, "", "客户端报告隧道失败", "failed", "dial: refused"},
       "本机目标：连不上（127.0.0.1:3389）\n原因：connection refused\n节点中转：可连接（1.2.3.4:8443）\n"
       "节点端口：未监听\n探测错误：connection refused\n客户端上报：failed\n上报错误：dial: refused\n\n"
       "结论：客户端报告隧道失败"},
      {"port closed without reason, no client report", allGood, remoteCheck{false, "", 0, "", "", "", "ignored"},
       "本机目标：可连接（127.0.0.1:3389）\n节点中转：可连接（1.2.3.4:8443）\n节点端口：未监听\n"
       "客户端上报：暂无（客户端可能未登录或未同步）\n"},
      {"port error is not shown when listening", allGood, remoteCheck{true, "stale", 1, "", "", "running", ""},
       "本机目标：可连接（127.0.0.1:3389）\n节点中转：可连接（1.2.3.4:8443）\n节点端口：已监听（1 ms）\n"
       "客户端上报：running\n"},
      {"daemon not running", daemonDown, listening,
       "本机目标：检测失败（dial tcp 127.0.0.1:18090: connection refused）\n节点端口：已监听（35 ms）\n"
       "客户端上报：online\n"},
      {"remote refused, relay down: advice still last", relayDown, refused,
       "本机目标：可连接（127.0.0.1:3389）\n节点中转：连不上（1.2.3.4:8443）\n原因：i/o timeout\n"
       "节点端口：检测失败（登录已失效，请重新登录（HTTP 401））\n" + relayAdvice},
      {"both failed", daemonDown, refused,
       "本机目标：检测失败（dial tcp 127.0.0.1:18090: connection refused）\n"
       "节点端口：检测失败（登录已失效，请重新登录（HTTP 401））\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(checkReport(t, c.local, c.remote), header + c.body) << c.name;
}

}  // namespace
}  // namespace tarnel::gui

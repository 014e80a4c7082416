// tarneld: the background daemon. Parses its options, loads state.json, settles the
// control-plane address, optionally logs in once, and then runs the sync loop on this
// thread until the console or the system asks it to stop.
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <stop_token>
#include <string>
#include <thread>

#include "base/flags.h"
#include "base/strings.h"
#include "client/agent/agent.h"
#include "client/cp/cp.h"
#include "client/gostx/gostx.h"
#include "client/password_source.h"
#include "client/state/state.h"
#include "client/ui/ui.h"
#include "net/http_server.h"
#include "platform/args.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/signals.h"
#include "platform/sysinfo.h"

namespace tarnel {
namespace {

struct Options {
  std::string server, gost, localApi, ui, account, phone, password, passwordFile, statePath;
};

// gost.exe beside our own executable; the bare name when our path is unknown.
std::string defaultGostPath() {
  std::string self = platform::executablePath();
  std::string name = std::string("gost") + platform::exeSuffix();
  if (self.empty()) return name;
  return platform::joinPath(platform::dirName(self), name);
}

void registerOptions(flags::FlagSet& set, Options& o) {
  set.addString("server", &o.server, "", "控制面地址，例如 https://api.tarnel.net");
  set.addString("gost", &o.gost, defaultGostPath(), "gost 可执行文件路径");
  set.addString("local-api", &o.localApi, "127.0.0.1:18081", "本地 gost API 监听地址");
  set.addString("ui", &o.ui, "127.0.0.1:18090", "本地管理界面监听地址");
  set.addString("account", &o.account, "", "首次运行登录账号（手机号或邮箱）");
  set.addString("phone", &o.phone, "", "首次运行登录手机号（-account 的旧别名）");
  set.addString("password", &o.password, "",
                "首次运行登录密码（命令行上的密码本机其他程序可以看到，建议改用 -password-file，或用 \"-\" 从标准输入读取）");
  set.addString("password-file", &o.passwordFile, "", "首次运行登录密码所在的文件，取其第一行（建议用它代替 -password）");
  set.addString("state", &o.statePath, state::DefaultPath(), "状态文件路径");
}

// The local API and the engine's API serve this machine alone: an address another
// machine could reach is a usage error.
int checkLoopbackOnly(const Options& o) {
  for (const auto& [flag, address] : {std::pair{"-ui", &o.ui}, std::pair{"-local-api", &o.localApi}}) {
    if (net::isLoopbackAddress(*address)) continue;
    std::fprintf(stderr, "%s 只接受本机回环地址（127.0.0.1、::1 或 localhost 加端口），不接受 %s\n", flag,
                 address->c_str());
    return 2;
  }
  return -1;
}

[[noreturn]] void fatal(const std::string& message) {
  platform::logLine(message);
  std::exit(1);
}

int run(const std::vector<std::string>& args) {
  Options o;
  flags::FlagSet set("tarneld");
  registerOptions(set, o);
  if (int code = flags::parseOrExitCode(set, {args.begin() + 1, args.end()}); code >= 0) return code;
  if (int code = checkLoopbackOnly(o); code >= 0) return code;

  platform::setupLog("[tarnel-client] ");

  auto loaded = state::Load(o.statePath);
  if (!loaded) fatal("读取状态失败: " + loaded.error().text());
  state::State st = std::move(*loaded);

  if (!o.server.empty() && state::SwitchServer(st, o.server)) {
    platform::logLine("控制面地址已改为 " + st.Server + "，原登录已作废，请重新登录");
  }
  if (st.Server.empty()) st.Server = state::configServer();
  if (st.Server.empty()) fatal("缺少 -server，且状态文件中没有控制面地址");
  if (Status saved = state::Save(st, o.statePath); !saved) platform::logLine("保存状态失败: " + saved.error().text());

  auto cpClient = cp::Client::New(std::string(trimRight(st.Server, '/')), st.Fingerprint, platform::osName());
  cpClient->SetToken(st.Token);

  if (!o.password.empty() && o.password != "-" && platform::commandLineVisibleToOtherUsers()) {
    platform::logLine("警告：命令行上的 -password 本机其他用户可以看到，请改用 -password-file 或 -password -（标准输入）");
  }
  auto password = startupPassword(o.password, o.passwordFile, stdin);
  if (!password) fatal(password.error().text());
  const std::string& account = o.account.empty() ? o.phone : o.account;
  if (!account.empty() || !password->empty()) {
    if (account.empty() || password->empty()) fatal("-account 与 -password 需同时提供");
    // Never cancelled: the client's own time limit bounds the login.
    auto token = cpClient->Login({}, account, *password);
    if (!token) fatal("登录失败: " + token.error().text());
    st.Token = *token;
    st.Phone = account;
    if (Status saved = state::Save(st, o.statePath); !saved) {
      platform::logLine("保存登录状态失败: " + saved.error().text());
    }
    platform::logLine("已登录 " + account);
  }

  // The engine is not started here: the first sync cycle starts it.
  auto credential = std::make_shared<gostx::ApiCredential>();
  // The engine runs beside the state, never wherever the daemon happened to be started.
  auto supervisor = gostx::NewSupervisor(o.gost, o.localApi, platform::dirName(o.statePath), credential);
  auto engineApi = gostx::Client::New("http://" + std::string(trimRight(o.localApi, '/')), credential);
  agent::Agent agent(*cpClient, *supervisor, *engineApi, std::move(st), o.statePath);

  std::stop_source stopSource;
  platform::StopSignals signals(stopSource);

  // The local server runs beside the sync loop; without it the daemon still syncs.
  ui::Server server(o.ui, ui::agentHooks(agent, *cpClient));
  std::jthread localServer;
  try {
    localServer = std::jthread([&server, stop = stopSource.get_token()] {
      platform::logLine("管理界面: http://" + server.Addr);
      if (Status ended = server.Run(stop); !ended) platform::logLine("管理界面退出: " + ended.error().text());
    });
  } catch (const std::system_error& e) {
    platform::logLine(std::string("管理界面退出: ") + e.what());
  }

  agent.Run(stopSource.get_token());
  supervisor->Stop();
  return 0;
}

}  // namespace
}  // namespace tarnel

int main(int argc, char** argv) {
  tarnel::platform::shareOneHeap();
  tarnel::platform::prepareConsoleOutput();
  return tarnel::run(tarnel::platform::commandLineArgs(argc, argv));
}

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
#include "client/programs/programs.h"
#include "client/state/state.h"
#include "client/texts.h"
#include "client/ui/ui.h"
#include "net/http_server.h"
#include "platform/args.h"
#include "platform/dll_search.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/signals.h"
#include "platform/sysinfo.h"

namespace tarnel {
namespace {

struct Options {
  std::string server, gost, localApi, ui, account, phone, password, passwordFile, statePath, logFile;
  bool tunnelFigures = true;
};

// The engine beside our own executable; the bare name when our path is unknown.
std::string defaultGostPath() {
  std::string self = platform::executablePath();
  std::string name = programs::fileOf(programs::kEngine);
  if (self.empty()) return name;
  return platform::joinPath(platform::dirName(self), name);
}

void registerOptions(flags::FlagSet& set, Options& o) {
  set.addString("server", &o.server, "", daemon::texts::kHelpServer);
  set.addString("gost", &o.gost, defaultGostPath(), daemon::texts::kHelpGost);
  set.addString("local-api", &o.localApi, "127.0.0.1:18081", daemon::texts::kHelpLocalApi);
  set.addString("ui", &o.ui, "127.0.0.1:18090", daemon::texts::kHelpUi);
  set.addString("account", &o.account, "", daemon::texts::kHelpAccount);
  set.addString("phone", &o.phone, "", daemon::texts::kHelpPhone);
  set.addString("password", &o.password, "", daemon::texts::kHelpPassword);
  set.addString("password-file", &o.passwordFile, "", daemon::texts::kHelpPasswordFile);
  set.addString("state", &o.statePath, state::DefaultPath(), daemon::texts::kHelpState);
  set.addString("log", &o.logFile, "", daemon::texts::kHelpLog);
  set.addBool("figures", &o.tunnelFigures, true, daemon::texts::kHelpFigures);
}

// The local API and the engine's API serve this machine alone: an address another
// machine could reach is a usage error.
int checkLoopbackOnly(const Options& o) {
  for (const auto& [flag, address] : {std::pair{"-ui", &o.ui}, std::pair{"-local-api", &o.localApi}}) {
    if (net::isLoopbackAddress(*address)) continue;
    std::fprintf(stderr, "%s\n", strprintf(daemon::texts::kLoopbackOnly, flag, address->c_str()).c_str());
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
  flags::FlagSet set(daemon::texts::kProgram);
  registerOptions(set, o);
  if (int code = flags::parseOrExitCode(set, {args.begin() + 1, args.end()}); code >= 0) return code;
  if (int code = checkLoopbackOnly(o); code >= 0) return code;

  // The log rotates itself, so a service that answers errors every cycle cannot fill the disk.
  if (!platform::setupLog(daemon::texts::kLogPrefix, o.logFile, platform::kLogRotateAt)) {
    platform::logf(daemon::texts::kLogFileUnusable, o.logFile.c_str());
  }

  auto loaded = state::Load(o.statePath);
  if (!loaded) fatal(daemon::texts::kStateUnreadable + loaded.error().text());
  state::State st = std::move(*loaded);

  if (!o.server.empty() && state::SwitchServer(st, o.server)) {
    platform::logf(daemon::texts::kServerSwitched, st.Server.c_str());
  }
  // client.json's address, or the built-in default: the desktop client's, never empty.
  if (st.Server.empty()) st.Server = state::configServer();
  if (state::loginTravelsInClear(st.Server)) platform::logf(daemon::texts::kLoginInClear, st.Server.c_str());
  if (Status saved = state::Save(st, o.statePath); !saved) {
    platform::logLine(daemon::texts::kStateNotSaved + saved.error().text());
  }

  auto cpClient = cp::Client::New(st.Server, st.Fingerprint, platform::osName());
  cpClient->SetToken(st.Token);

  if (!o.password.empty() && o.password != "-" && platform::commandLineVisibleToOtherUsers()) {
    platform::logLine(daemon::texts::kPasswordVisible);
  }
  auto password = startupPassword(o.password, o.passwordFile, stdin);
  if (!password) fatal(password.error().text());
  const std::string& account = o.account.empty() ? o.phone : o.account;
  if (!account.empty() || !password->empty()) {
    if (account.empty() || password->empty()) fatal(daemon::texts::kAccountAndPassword);
    // Never cancelled: the client's own time limit bounds the login.
    auto token = cpClient->Login({}, account, *password);
    if (!token) fatal(daemon::texts::kLoginFailed + token.error().text());
    st.Token = *token;
    st.Phone = account;
    if (Status saved = state::Save(st, o.statePath); !saved) {
      platform::logLine(daemon::texts::kLoginNotSaved + saved.error().text());
    }
    platform::logLine(daemon::texts::kLoggedIn + account);
  }

  // The engine is not started here: the first sync cycle starts it.
  auto credential = std::make_shared<gostx::ApiCredential>();
  // The engine runs beside the state, never wherever the daemon happened to be started.
  auto supervisor = gostx::NewSupervisor(o.gost, o.localApi, platform::dirName(o.statePath), credential);
  auto engineApi = gostx::Client::New("http://" + std::string(trimRight(o.localApi, '/')), credential);
  agent::Options agentOptions;
  agentOptions.ownListeners = {o.ui, o.localApi};
  agentOptions.tunnelFigures = o.tunnelFigures;
  agent::Agent agent(*cpClient, *supervisor, *engineApi, std::move(st), o.statePath, agentOptions);

  std::stop_source stopSource;
  platform::StopSignals signals(stopSource);

  // The local server runs beside the sync loop; without it the daemon still syncs.
  ui::Server server(o.ui, ui::agentHooks(agent, *cpClient, *supervisor));
  std::jthread localServer;
  try {
    localServer = std::jthread([&server, stop = stopSource.get_token()] {
      platform::logLine(daemon::texts::kUiListening + server.Addr);
      if (Status ended = server.Run(stop); !ended) {
        platform::logLine(daemon::texts::kUiEnded + ended.error().text());
      }
    });
  } catch (const std::system_error& e) {
    platform::logLine(daemon::texts::kUiEnded + std::string(e.what()));
  }

  agent.Run(stopSource.get_token());
  supervisor->Stop();
  return 0;
}

}  // namespace
}  // namespace tarnel

int main(int argc, char** argv) {
  // First thing: winhttp, bcrypt, crypt32 and iphlpapi are delay-loaded, and must come
  // from the system folder, never from beside the program.
  tarnel::platform::loadLibrariesFromSystemFolderOnly();
  tarnel::platform::shareOneHeap();
  tarnel::platform::prepareConsoleOutput();
  return tarnel::run(tarnel::platform::commandLineArgs(argc, argv));
}

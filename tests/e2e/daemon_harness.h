// What end-to-end tests of the daemon share: the control-plane stand-in in-process,
// the daemon (which starts its engine) as a real process, and the questions tests ask
// them. The daemon is stopped with Ctrl+C where that can be sent, so no engine outlives it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/jsonx.h"
#include "platform/http.h"
#include "standins/controlplane/controlplane.h"
#include "tests/e2e/engine_choice.h"
#include "tests/e2e/program.h"

namespace tarnel::e2e {

using jsonx::Json;

// "127.0.0.1:PORT" that nobody listens on right now, and not handed out before.
std::string freeAddress();

// The pid of the first engine start that the daemon's log `output` records; 0 when none.
int enginePidIn(const std::string& output);
// The same of the latest engine start.
int latestEnginePidIn(const std::string& output);

class DaemonHarness {
 public:
  ~DaemonHarness();
  // `relay`: the relay stand-in serving every node of the seed (empty: none).
  Status startControlPlane(const std::string& seed, const std::string& relay = "");
  // A daemon logged in with `token` of `account`, in a fresh directory named `dir`,
  // running `engine`, with the engine's API on `engineApi` (empty: a free address).
  Status startDaemon(const std::string& dir, const std::string& account, const std::string& token,
                     const std::string& engineApi = "", const Engine& engine = standinEngine());
  void stopDaemon();

  controlplane::ControlPlane& cp() { return *cp_; }
  Program& daemon() { return *daemon_; }
  bool daemonRunning() const { return daemon_ != nullptr; }
  const std::string& statePath() const { return statePath_; }

  Json admin(const std::string& method, const std::string& path, const std::string& body);
  Json status();  // the daemon's /api/status, null while it cannot be read
  void refresh();  // one wake-up of the sync loop
  // Wakes the sync loop and waits until a cycle that began since has ended; false after
  // a minute.
  bool cycle();
  bool tunnelStatus(const std::string& name, const std::string& wanted);
  // The daemon's record of one tunnel; null when it lists none of that name.
  Json tunnel(const std::string& name);
  // The running engine's own list of services (GET /config/services, with the login the
  // daemon gave it), an array; null while it cannot be read.
  Json engineServices();
  // The service of that name in that list; null when there is none.
  Json engineService(const std::string& name);

 private:
  std::unique_ptr<controlplane::ControlPlane> cp_;
  std::unique_ptr<platform::HttpClient> http_ = platform::newHttpClient({std::chrono::seconds(10), 4 << 20});
  std::unique_ptr<Program> daemon_;
  std::string statePath_, ui_;
};

// The daemon's status changes only when a cycle ends, and its log is a process's
// output: both are asked again until they say yes or `limit` is over.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace tarnel::e2e

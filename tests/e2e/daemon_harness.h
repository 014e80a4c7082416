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
#include "tests/e2e/program.h"

namespace tarnel::e2e {

using jsonx::Json;

// "127.0.0.1:PORT" that nobody listens on right now, and not handed out before.
std::string freeAddress();

// The pid of the first engine start that the daemon's log `output` records; 0 when none.
int enginePidIn(const std::string& output);

class DaemonHarness {
 public:
  ~DaemonHarness();
  // `relay`: the relay stand-in serving every node of the seed (empty: none).
  Status startControlPlane(const std::string& seed, const std::string& relay = "");
  // A daemon logged in with `token` of `account`, in a fresh directory named `dir`,
  // with its engine's API on `engineApi` (empty: a free address).
  Status startDaemon(const std::string& dir, const std::string& account, const std::string& token,
                     const std::string& engineApi = "");
  void stopDaemon();

  controlplane::ControlPlane& cp() { return *cp_; }
  Program& daemon() { return *daemon_; }
  bool daemonRunning() const { return daemon_ != nullptr; }
  const std::string& statePath() const { return statePath_; }

  Json admin(const std::string& method, const std::string& path, const std::string& body);
  Json status();  // the daemon's /api/status, null while it cannot be read
  void refresh();  // one wake-up of the sync loop
  bool tunnelStatus(const std::string& name, const std::string& wanted);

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

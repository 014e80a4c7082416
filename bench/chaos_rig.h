// What the chaos runs share: the service side (echo service, relay, control plane with
// one account), the real daemon as a child process (which starts its own engine), and the
// questions the runs ask them. The same code runs on Linux and, as .exe files, under
// Wine. The service side runs in the chaos program itself, or in a program of its own
// (bench_chaos_services) that describes it in a file: under Wine, the Linux build of
// that program keeps the relay and the control plane on Linux, where a real service's
// servers run, and only the client's programs under Wine.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/jsonx.h"
#include "base/result.h"
#include "platform/http.h"
#include "platform/process.h"
#include "platform/process_info.h"

namespace tarnel::chaos {

using jsonx::Json;

struct Tunnel {
  std::string name;
  bool udp = false;
  std::string publicAddress;  // "127.0.0.1:PORT" on the relay
};

// One payload sent through a tunnel and what came back.
struct Exchange {
  bool complete = false;     // every byte came back
  std::int64_t sent = 0;
  std::int64_t returned = 0;
  std::int64_t wrongBytes = 0;  // bytes back that differ from what was sent at their place, or extra ones
  std::int64_t firstWrong = -1;  // the offset of the first of them
};

// The stand-ins of the service side with one account of `tcp` TCP and `udp` UDP tunnels.
class Services {
 public:
  static Result<std::unique_ptr<Services>> start(int tcp, int udp);
  ~Services();

  // What a run needs of them, as JSON for a services file, and back.
  Json describe() const;
  static Result<std::unique_ptr<Services>> read(const std::string& file);

  const std::string& controlPlaneUrl() const { return controlPlaneUrl_; }
  const std::vector<Tunnel>& tunnels() const { return tunnels_; }

 private:
  struct StandIns;
  Services() = default;
  std::unique_ptr<StandIns> standIns_;  // none when read from a file
  std::string controlPlaneUrl_;
  std::vector<Tunnel> tunnels_;
};

// Where a run finds a service side that runs elsewhere: a services file's path.
constexpr char kServicesVariable[] = "TARNEL_CHAOS_SERVICES";

class Rig {
 public:
  static constexpr char kAccount[] = "chaos@tarnel.local";

  // The service side with `tcp` TCP and `udp` UDP tunnels: started in this process, or,
  // where TARNEL_CHAOS_SERVICES names a services file, the one it describes (which must
  // have as many). The daemon's files go to `dir`.
  static Result<std::unique_ptr<Rig>> start(int tcp, int udp, const std::string& dir);
  ~Rig();

  // Starts the daemon on the rig's state file, on fresh ports. `login`: it logs in with
  // the account's password first (the state file has no token yet).
  Status startDaemon(bool login);
  // Forced end (SIGKILL / TerminateProcess); returns the engines it had started.
  std::vector<platform::ChildProcess> killDaemon();
  // Ends the daemon as the system would at shut-down (Ctrl+C where it can be sent).
  void stopDaemon();
  // Whether the daemon ended without being asked to; its exit code then.
  bool daemonEnded() const { return daemonEnded_; }
  int daemonExitCode() const { return daemonExitCode_; }
  int daemonPid() const;
  std::vector<platform::ChildProcess> engines() const;

  const std::vector<Tunnel>& tunnels() const { return services_->tunnels(); }
  const std::string& statePath() const { return statePath_; }
  const std::string& daemonLog() const { return logPath_; }
  const std::string& controlPlaneUrl() const { return services_->controlPlaneUrl(); }

  // The control plane's test switches; null when it did not answer 200.
  Json admin(const std::string& method, const std::string& path, const std::string& body = "");
  // The daemon's /api/status; null while it cannot be read.
  Json status();
  // Every tunnel "running" with the engine up and the account logged in.
  bool allRunning();
  // A login through the daemon's local API, as the desktop client sends it.
  Status login();
  void refresh();
  // Whether the control plane accepts this token.
  bool tokenValid(const std::string& token);

  // `bytes` of fresh random data through the tunnel and back.
  Exchange exchange(const Tunnel& tunnel, std::size_t bytes, std::chrono::milliseconds timeout);

 private:
  Rig() = default;
  void forgetDaemon();
  std::string uiUrl() const;

  std::unique_ptr<Services> services_;
  std::unique_ptr<platform::HttpClient> http_ = platform::newHttpClient({std::chrono::seconds(10), 4 << 20});
  std::string dir_, statePath_, logPath_;
  mutable std::mutex uiMu_;
  std::string ui_;  // the daemon's local API; a restarted daemon gets a new one
  std::shared_ptr<platform::Process> daemon_;
  std::thread waiter_;  // reaps the daemon and notes its end
  std::atomic<bool> daemonEnded_{false}, stopping_{false};
  std::atomic<int> daemonExitCode_{0};
  std::atomic<std::uint64_t> payloadSeed_{1};
};

}  // namespace tarnel::chaos

// The GUI's client of the daemon's loopback API: the status record, the login, the
// sync request and the local test of a tunnel, over the process's one HTTP client.
#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/time.h"
#include "platform/peer_identity.h"

namespace tarnel::platform {
class HttpClient;
}

namespace tarnel::gui {

// The daemon's loopback API; not configurable.
inline constexpr const char* kLocalBase = "http://127.0.0.1:18090";

// One tunnel as the daemon reports it.
struct tunnelState {
  std::int64_t ID = 0;
  std::string Name, Proto;
  int PublicPort = 0;
  std::string LocalAddr, RelayAddr, Domain, PublicAddr, AccessURL, Status, Error;
};

// The daemon's status record, as far as the window uses it.
struct snapshot {
  bool LoggedIn = false;
  std::string Plan;
  Time ExpiresAt;
  std::int64_t BandwidthMbps = 0;
  std::int64_t QuotaUsed = 0;  // bytes the engine counted
  std::string QuotaLimit;       // the control plane's text; the engine may read it as no cap
  // The engine's reading of the quota; an older daemon sends none of these, which
  // reads as nothing known.
  bool QuotaKnown = false;
  std::int64_t QuotaLimitBytes = 0;  // 0: no cap
  bool QuotaActive = false, QuotaExpired = false, QuotaBlocked = false;
  bool GostRunning = false;
  std::vector<tunnelState> Tunnels;
  std::string Message;
};

// The daemon's answer to a local test of one tunnel.
struct localCheck {
  std::string Target;
  bool OK = false;
  std::string Error, Relay;
  bool RelayOK = false;
  std::string RelayError;
};

// The one HTTP client of the process: 15 s per request, connections reused, stopped
// with the calling thread's task (taskStopScope).
platform::HttpClient& sharedHttp();
// While it lives, requests that this thread sends through a client made by
// stoppedWithTask end as soon as `stop` is requested: how a background task's stop
// token reaches every call below without passing through each of them.
class taskStopScope {
 public:
  explicit taskStopScope(std::stop_token stop);
  ~taskStopScope();
  taskStopScope(const taskStopScope&) = delete;
  taskStopScope& operator=(const taskStopScope&) = delete;

 private:
  std::stop_token stop_;
  const std::stop_token* previous_;
};
std::unique_ptr<platform::HttpClient> stoppedWithTask(std::unique_ptr<platform::HttpClient> client);

// Calls of the daemon's API; `base` is kLocalBase outside tests. Each blocks.
Result<snapshot> localStatus(const std::string& base);
// Sends the password on a connection of its own, and only once the process at its
// other end is checkDaemonPeer's (`identity` tells; a test plays another user through it).
Status localLogin(const std::string& base, const std::string& account, const std::string& password,
                  const platform::PeerIdentity& identity = platform::systemPeerIdentity());
// Passes when the process at the other end of our connection (ends `local`, `peer`) is
// one of our user's ordinary programs; the error says the password was not sent.
Status checkDaemonPeer(const platform::PeerIdentity& identity, const std::string& local, const std::string& peer);
// The start-up probe: a 200 from the status path, from a program listening as our user
// (a daemon of another user's on the port is logged and counts as none).
bool ourDaemonAnswers(platform::HttpClient& probe, const std::string& base,
                      const platform::PeerIdentity& identity = platform::systemPeerIdentity());
void localRefresh(const std::string& base);
Result<localCheck> checkTargetLocal(const std::string& base, std::int64_t tunnelId);
// How those calls read a 200 answer's body.
Result<snapshot> decodeSnapshot(std::string_view body);
Result<localCheck> decodeLocalCheck(std::string_view body);

// One line of text from a failed answer's body, or `fallback`.
std::string errText(const std::string& body, const std::string& fallback);

}  // namespace tarnel::gui
